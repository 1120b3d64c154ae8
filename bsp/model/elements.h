#pragma once
// The concrete classes of the board support model, one per element kind of description files.
// Fields are public data: the loader fills them and every reader of a description reads them.
// ReadParameter and FinishLoad of each class are defined with the loader, beside the value
// readers they share; the rest is defined here.
#include <cstdint>
#include <string>
#include <utility>

#include "bsp/model/object.h"
#include "bsp/model/value_types.h"
#include "foundation/numbers/integer_variant.h"
#include "library/path_value.h"

namespace bsp {

// One loaded description file, the root of a tree. Its name is the whole file path with
// backslashes turned into slashes; directory is the path without its last component.
class Doc : public Cloneable<Doc, ObjectImpl> {
public:
    ObjectType GetType() const override { return kDocType; }
    void ValidateName(const Object* parent, const std::string& name) const override;

    std::string directory;
    // The word the loader was given; kept, not interpreted.
    std::uint32_t kind = 0;

protected:
    bool WritesName() const override;
};

class Board : public Cloneable<Board, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kBoardType; }
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
};

class SoC : public Cloneable<SoC, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kSoCType; }
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void FinishLoad(const xml::Node& element, zel::logger& report) override;
};

class CoreInfo : public Cloneable<CoreInfo, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kCoreInfoType; }
};

// References to another description file.
class SoCLink : public Cloneable<SoCLink, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kSoCLinkType; }
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    path_util::Path path;
};

class ProcessorLink : public Cloneable<ProcessorLink, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kProcessorLinkType; }
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    path_util::Path path;
};

class XQConfiguration : public Cloneable<XQConfiguration, ObjectImpl> {
public:
    ObjectType GetType() const override { return kXQConfigurationType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    path_util::Path path;
};

// A core identification value and the file that describes that core.
class CoreID : public Cloneable<CoreID, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kCoreIDType; }
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    std::uint32_t coreIdValue = 0;
    path_util::Path path;
};

// The register description of every core whose name matches the processor's name.
class Processor : public Cloneable<Processor, ObjectWithProcessorName> {
public:
    ObjectType GetType() const override { return kProcessorType; }
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    Endian endian = kDefaultEndian;
};

// A group of registers.
class Module : public Cloneable<Module, ObjectWithDescription> {
public:
    ObjectType GetType() const override { return kModuleType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
};

// One register. address is a number text ("0x", "0o", "0b" or "0" prefix) or a register
// reference beginning with "$"; with memory type "cp" a number encodes a coprocessor register.
class Reg : public Cloneable<Reg, ObjectWithDescription> {
public:
    Reg();
    ObjectType GetType() const override { return kRegType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    std::string address = "0x0";
    std::string memoryTypeName;
    AccessWidth width = kWidth32;
    Access access = kReadWrite;
    Endian endian = kDefaultEndian;
    Radix radix = kHex;
    integer_variant readMask;
    integer_variant writeAndMask;
    integer_variant writeOrMask;
    Memory::Timings timings;
};

// One bit field of its parent register; its children are the field's named values.
class Format : public Cloneable<Format, ObjectWithDescription> {
public:
    Format();
    ObjectType GetType() const override { return kFormatType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    // The parent register's fields, or a fallback when the parent is not a register.
    AccessWidth RegisterWidth() const;
    std::string RegisterMemoryTypeName() const;
    std::string RegisterAddress() const;
    integer_variant RegisterReadMask() const;
    integer_variant RegisterWriteAndMask() const;
    integer_variant RegisterWriteOrMask() const;

    std::string defaultValue;
    integer_variant mask;
    // Positive: shift left; negative: shift right (see ShiftMagnitude for the size).
    std::int32_t shift = 0;
    Radix radix = kHex;
};

// A named value of a bit field.
class Value : public Cloneable<Value, ObjectWithDescription> {
public:
    Value();
    ObjectType GetType() const override { return kValueType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    integer_variant value;
};

class MemoryBlock : public Cloneable<MemoryBlock, ObjectWithDescription> {
public:
    MemoryBlock();
    ObjectType GetType() const override { return kMemoryBlockType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    integer_variant start;
    integer_variant end;
    AccessWidth width = kWidth32;
    Access access = kReadWrite;
    // 1 when the block is cacheable.
    std::int32_t cacheable = 0;
    Memory::Timings timings;
};

class SharedMemory : public Cloneable<SharedMemory, ObjectWithDescription> {
public:
    SharedMemory();
    ObjectType GetType() const override { return kSharedMemoryType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    integer_variant start;
};

// A memory type that registers name through memoryTypeName.
class MemoryType : public Cloneable<MemoryType, ObjectWithDescription> {
public:
    ObjectType GetType() const override { return kMemoryTypeType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    MemoryTypeValue value{0};
    MemoryKind kind = kDynamic;
};

class User : public Cloneable<User, ObjectWithDescription> {
public:
    ObjectType GetType() const override { return kUserType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
};

// A group of settings. Under a processor it may be unnamed and is written without a name.
class Settings : public Cloneable<Settings, ObjectImpl> {
public:
    ObjectType GetType() const override { return kSettingsType; }
    void ValidateName(const Object* parent, const std::string& name) const override;

protected:
    bool WritesName() const override;
};

// One named setting; its value is the text content of its element.
class Setting : public Cloneable<Setting, ObjectImpl> {
public:
    ObjectType GetType() const override { return kSettingType; }
    void ValidateName(const Object* parent, const std::string& name) const override;
    void ReadParameter(const xml::Node& node, zel::logger& report) override;
    void WriteParameters(xml::Node& element, int indent) const override;

    std::string value;

protected:
    bool ClosesLine() const override;
};

// A new default object of the class with that type number (0 to 18); any other number gives a
// new Doc. Defined with the loader, whose factory it is.
ObjectPtr CreateObject(std::int32_t type);

// Whether the object is one the table of memory-mapped I/O registers shows: a module, register,
// format or value (not a processor, processor link, document or any other class).
bool IsRegisterMapElement(const Object& object);

// The handlers of WalkByType, one per class; each does nothing unless overridden.
class ObjectVisitor {
public:
    virtual ~ObjectVisitor();
    virtual void Visit(const Doc&) {}
    virtual void Visit(const Processor&) {}
    virtual void Visit(const ProcessorLink&) {}
    virtual void Visit(const Module&) {}
    virtual void Visit(const Reg&) {}
    virtual void Visit(const Format&) {}
    virtual void Visit(const Value&) {}
    virtual void Visit(const MemoryBlock&) {}
    virtual void Visit(const SharedMemory&) {}
    virtual void Visit(const MemoryType&) {}
    virtual void Visit(const User&) {}
    virtual void Visit(const SoC&) {}
    virtual void Visit(const SoCLink&) {}
    virtual void Visit(const Board&) {}
    virtual void Visit(const CoreInfo&) {}
    virtual void Visit(const XQConfiguration&) {}
    virtual void Visit(const Settings&) {}
    virtual void Visit(const Setting&) {}
    virtual void Visit(const CoreID&) {}
};

// Runs the visitor's handler for the object's class, then walks each child in order. Throws
// zel::type_not_found for a null object or one of a class the walk does not know.
void WalkByType(const Object* object, ObjectVisitor& visitor);
void WalkByType(const ObjectPtr& object, ObjectVisitor& visitor);

// The first Setting child whose MatchesName accepts name; the end of the children when none.
TypedChildIterator<Setting, ChildIterator> FindSetting(Object& object, const std::string& name);
TypedChildIterator<const Setting, ConstChildIterator> FindSetting(const Object& object,
                                                                  const std::string& name);
std::pair<std::string, std::string> SettingNameAndValue(const Setting& setting);
// The directory of the nearest Doc at or above object; empty when there is none.
std::string DocumentDirectory(const Object& object);

} // namespace bsp
