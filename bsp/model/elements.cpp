/*
 * Gives each kind of board element its naming rule, its XML parameters and the helpers that walk
 * or search the tree. The write methods fill an element that WriteXml of the base class has
 * created. They leave out many values that equal their default, so the constructors and the tests
 * for defaults must stay in step. Bit fields take their register's settings through the parent
 * pointer at the time of the call.
 */
#include "bsp/model/elements.h"

#include <limits>

#include "bsp/model/errors.h"
#include "bsp/model/schema_names.h"

namespace bsp {
namespace {

const std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

// True when the mask covers every bit of the width; higher bits are ignored. At one byte low is
// 0xFF, so 0xFF and 0xFFFF both pass, while at four bytes neither does.
bool AllOnesWithin(const integer_variant& value, AccessWidth width) {
    const std::uint32_t bits = 8 * AccessWidthBytes(width);
    // Shifting a 64-bit value by 64 is undefined in C++, so that width takes the constant instead.
    const std::uint64_t low = bits == 64 ? kAllOnes : (std::uint64_t{1} << bits) - 1;
    return (value.to_uint64() & low) == low;
}

// The type counts as well as the number: a zero held in another integer type fails and is written
// out. A default tested here must be built from std::int32_t{0}.
bool IsSigned32Zero(const integer_variant& value) {
    return value.is_int32() && value.to_int32() == 0;
}

std::string ValueText(const integer_variant& value) {
    return value.to_string();
}

// The flag element written for each code of a field; kNone where the code is the default and
// nothing is written.
constexpr std::int32_t kNone = -1;
// The enum's number is the index into these tables, so the order of the entries is tied to the
// enums.
const std::int32_t kEndianFlags[] = {schema::kLittleEndian, schema::kBigEndian, kNone};
const std::int32_t kWidthFlags[] = {schema::kByte, schema::kWord, kNone, schema::kQword};
const std::int32_t kAccessFlags[] = {schema::kReadOnly, schema::kWriteOnly, kNone,
                                     schema::kReadOnce, schema::kWriteOnce};
const std::int32_t kRadixFlags[] = {schema::kBin, schema::kOct, schema::kDec, kNone};

// N is deduced from the table, so the bound follows its length, and a code outside it writes
// nothing. With kWidthFlags, code 1 writes kWord, code 2 nothing and code 3 kQword.
template <std::size_t N>
void WriteCodeFlag(xml::Node& element, std::int32_t code, const std::int32_t (&flags)[N],
                   int spaces) {
    if (code >= 0 && static_cast<std::size_t>(code) < N && flags[code] != kNone) {
        WriteFlagParameter(element, flags[code], spaces);
    }
}

void WriteEndian(xml::Node& element, Endian endian, int spaces) {
    WriteCodeFlag(element, endian, kEndianFlags, spaces);
}
void WriteWidth(xml::Node& element, AccessWidth width, int spaces) {
    WriteCodeFlag(element, width, kWidthFlags, spaces);
}
void WriteAccess(xml::Node& element, Access access, int spaces) {
    WriteCodeFlag(element, access, kAccessFlags, spaces);
}
void WriteRadix(xml::Node& element, Radix radix, int spaces) {
    WriteCodeFlag(element, radix, kRadixFlags, spaces);
}

void WriteTimings(xml::Node& element, const Memory::Timings& timings, int spaces) {
    if (!timings.IsDefault()) {
        WriteTextParameter(element, schema::kTimings, spaces, Memory::ToText(timings));
    }
}

void WritePath(xml::Node& element, const path_util::Path& path, int spaces) {
    // Joined so that a rooted path keeps its single leading separator on the way back in.
    WriteTextParameter(element, schema::kSource, spaces, path_util::JoinPath(path, '/'));
}

// False for null, so an object without a parent counts as not under a processor.
bool IsProcessor(const Object* object) {
    return object != nullptr && object->GetType() == kProcessorType;
}

// T selects the Visit overload at compile time; the result lets WalkByType stop at the first class
// that fits.
template <class T>
bool VisitAs(const Object& object, ObjectVisitor& visitor) {
    if (const T* typed = dynamic_cast<const T*>(&object)) {
        visitor.Visit(*typed);
        return true;
    }
    return false;
}

} // namespace

// Doc

void Doc::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

// The name is the path of the file itself, so the element goes out without a name attribute.
bool Doc::WritesName() const {
    return false;
}

// Links

void SoCLink::WriteParameters(xml::Node& element, int indent) const {
    WritePath(element, path, indent);
}

void ProcessorLink::WriteParameters(xml::Node& element, int indent) const {
    WritePath(element, path, indent);
}

void XQConfiguration::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

void XQConfiguration::WriteParameters(xml::Node& element, int indent) const {
    WritePath(element, path, indent);
}

void CoreID::WriteParameters(xml::Node& element, int indent) const {
    WriteTextParameter(element, schema::kCoreIdValue, indent + 1,
                       ValueText(integer_variant(coreIdValue)));
    WritePath(element, path, indent);
}

// Register description

void Processor::WriteParameters(xml::Node& element, int indent) const {
    WriteEndian(element, endian, indent);
}

void Module::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

// 64 ones pass AllOnesWithin at any width, so untouched masks stay unwritten even if the width
// changes later. The OR mask needs the signed 32-bit type that IsSigned32Zero asks for.
Reg::Reg() : readMask(kAllOnes), writeAndMask(kAllOnes), writeOrMask(std::int32_t{0}) {}

void Reg::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

// The start address is written even at its default of "0x0". The masks depend on the width: a read
// mask of 0xFF is left out for a one-byte register but written for a four-byte one.
void Reg::WriteParameters(xml::Node& element, int indent) const {
    const int spaces = indent + 1;
    if (!memoryTypeName.empty()) {
        WriteTextParameter(element, schema::kMemoryTypeName, spaces, memoryTypeName);
    }
    WriteTextParameter(element, schema::kStart, spaces, address);
    WriteWidth(element, width, spaces);
    WriteAccess(element, access, spaces);
    if (!AllOnesWithin(readMask, width)) {
        WriteTextParameter(element, schema::kReadMask, spaces, ValueText(readMask));
    }
    if (!AllOnesWithin(writeAndMask, width)) {
        WriteTextParameter(element, schema::kWriteAndMask, spaces, ValueText(writeAndMask));
    }
    if (!IsSigned32Zero(writeOrMask)) {
        WriteTextParameter(element, schema::kWriteOrMask, spaces, ValueText(writeOrMask));
    }
    WriteEndian(element, endian, spaces);
    WriteRadix(element, radix, spaces);
    WriteTimings(element, timings, spaces);
}

Format::Format() : mask(kAllOnes) {}

void Format::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

// The mask is judged against the parent register's width, so 0xFFFF is left out under a two-byte
// register and written under a four-byte one. The shift's sign selects the element and the text
// holds only the size; a shift of 0 writes neither.
void Format::WriteParameters(xml::Node& element, int indent) const {
    const int spaces = indent + 1;
    if (!defaultValue.empty()) {
        WriteTextParameter(element, schema::kDefaultValue, spaces, defaultValue);
    }
    if (!AllOnesWithin(mask, RegisterWidth())) {
        WriteTextParameter(element, schema::kFormatMask, spaces, ValueText(mask));
    }
    if (shift > 0) {
        WriteTextParameter(element, schema::kShiftLeft, spaces, std::to_string(shift));
    } else if (shift < 0) {
        WriteTextParameter(element, schema::kShiftRight, spaces,
                           std::to_string(ShiftMagnitude(shift)));
    }
    WriteRadix(element, radix, indent);
}

namespace {
// Null both without a parent and with a parent of another class, as dynamic_cast passes null
// through; the accessors below then use their fallbacks.
const Reg* ParentRegister(const Format& format) {
    return dynamic_cast<const Reg*>(format.GetParent());
}
} // namespace

AccessWidth Format::RegisterWidth() const {
    const Reg* reg = ParentRegister(*this);
    return reg != nullptr ? reg->width : kWidth32;
}

std::string Format::RegisterMemoryTypeName() const {
    const Reg* reg = ParentRegister(*this);
    return reg != nullptr ? reg->memoryTypeName : std::string();
}

std::string Format::RegisterAddress() const {
    const Reg* reg = ParentRegister(*this);
    return reg != nullptr ? reg->address : std::string("0x0");
}

// The fallback has 32 ones, in line with the fallback width, whereas a new register holds 64.
integer_variant Format::RegisterReadMask() const {
    const Reg* reg = ParentRegister(*this);
    return reg != nullptr ? reg->readMask : integer_variant(std::uint32_t{0xFFFFFFFFu});
}

integer_variant Format::RegisterWriteAndMask() const {
    const Reg* reg = ParentRegister(*this);
    return reg != nullptr ? reg->writeAndMask : integer_variant(std::uint32_t{0xFFFFFFFFu});
}

integer_variant Format::RegisterWriteOrMask() const {
    const Reg* reg = ParentRegister(*this);
    return reg != nullptr ? reg->writeOrMask : integer_variant(std::int32_t{0});
}

Value::Value() : value(std::int32_t{0}) {}

void Value::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

void Value::WriteParameters(xml::Node& element, int indent) const {
    WriteTextParameter(element, schema::kValue, indent + 1, ValueText(value));
}

// Memories

MemoryBlock::MemoryBlock() : start(std::int32_t{0}), end(std::uint32_t{0xFFFFFFFFu}) {}

// Only an empty name or one already found in the parent is refused, so a block's name may begin
// with a digit or hold blanks.
void MemoryBlock::ValidateName(const Object* parent, const std::string& name) const {
    ValidatePlainName(parent, name);
}

// Both bounds are written even when untouched, as 0 and 0xFFFFFFFF. The cacheable flag needs
// exactly 1; any other number writes nothing.
void MemoryBlock::WriteParameters(xml::Node& element, int indent) const {
    const int spaces = indent + 1;
    WriteTextParameter(element, schema::kStart, spaces, ValueText(start));
    WriteTextParameter(element, schema::kEnd, spaces, ValueText(end));
    WriteWidth(element, width, spaces);
    WriteAccess(element, access, spaces);
    if (cacheable == 1) {
        WriteFlagParameter(element, schema::kCacheable, spaces);
    }
    WriteTimings(element, timings, spaces);
}

SharedMemory::SharedMemory() : start(std::int32_t{0}) {}

void SharedMemory::ValidateName(const Object* parent, const std::string& name) const {
    ValidatePlainName(parent, name);
}

void SharedMemory::WriteParameters(xml::Node& element, int indent) const {
    WriteTextParameter(element, schema::kStart, indent + 1, ValueText(start));
}

void MemoryType::ValidateName(const Object* parent, const std::string& name) const {
    ValidatePlainName(parent, name);
}

// Only the static kind has a flag; its absence stands for dynamic, the kind a new object starts
// with.
void MemoryType::WriteParameters(xml::Node& element, int indent) const {
    WriteTextParameter(element, schema::kMemoryTypeValue, indent + 1, MemoryTypeValueText(value));
    if (kind == kStatic) {
        WriteFlagParameter(element, schema::kStatic, indent + 1);
    }
}

void User::ValidateName(const Object* parent, const std::string& name) const {
    ValidateIdentifier(parent, name);
}

// Settings

void Settings::ValidateName(const Object* parent, const std::string& name) const {
    // Under a processor no check runs at all, so empty and duplicate names pass.
    if (!IsProcessor(parent)) {
        ValidatePlainName(parent, name);
    }
}

// Looks at the current parent, while ValidateName judges the one passed in. A named group moved
// under a processor keeps its name in memory but is written without it.
bool Settings::WritesName() const {
    return !IsProcessor(GetParent());
}

void Setting::ValidateName(const Object* parent, const std::string& name) const {
    ValidatePlainName(parent, name);
}

// The value becomes the element's own text, with no parameter element around it; an empty value
// adds no text node.
void Setting::WriteParameters(xml::Node& element, int) const {
    if (!value.empty()) {
        element.appendChild(element.ownerDocument().createTextNode(value));
    }
}

// A line break before the end tag would become part of the element's text, and so of a value such
// as "on".
bool Setting::ClosesLine() const {
    return false;
}

// Walk and tree helpers

ObjectVisitor::~ObjectVisitor() = default;

bool IsRegisterMapElement(const Object& object) {
    switch (object.GetType()) {
    case kModuleType:
    case kRegType:
    case kFormatType:
    case kValueType:
        return true;
    default:
        return false;
    }
}

// Visits an object before its children, so a handler can rely on the handlers of all its ancestors
// within the walk having run.
void WalkByType(const Object* object, ObjectVisitor& visitor) {
    if (object == nullptr) {
        throw zel::type_not_found();
    }
    const Object& o = *object;
    // The chain stops at the first match, so one handler runs per object. A new element class must
    // be added here and to ObjectVisitor, or the walk throws on meeting it.
    const bool known = VisitAs<Doc>(o, visitor) || VisitAs<Processor>(o, visitor) ||
                       VisitAs<ProcessorLink>(o, visitor) || VisitAs<Module>(o, visitor) ||
                       VisitAs<Reg>(o, visitor) || VisitAs<Format>(o, visitor) ||
                       VisitAs<Value>(o, visitor) || VisitAs<MemoryBlock>(o, visitor) ||
                       VisitAs<SharedMemory>(o, visitor) || VisitAs<MemoryType>(o, visitor) ||
                       VisitAs<User>(o, visitor) || VisitAs<SoC>(o, visitor) ||
                       VisitAs<SoCLink>(o, visitor) || VisitAs<Board>(o, visitor) ||
                       VisitAs<CoreInfo>(o, visitor) || VisitAs<XQConfiguration>(o, visitor) ||
                       VisitAs<Settings>(o, visitor) || VisitAs<Setting>(o, visitor) ||
                       VisitAs<CoreID>(o, visitor);
    if (!known) {
        throw zel::type_not_found();
    }
    // An empty child pointer met here ends the whole walk by exception, after earlier handlers
    // have run. Loops over the ancestors' children are still open during a handler, so it must not
    // change those lists.
    for (const ObjectPtr& child : o) {
        WalkByType(child.get(), visitor);
    }
}

void WalkByType(const ObjectPtr& object, ObjectVisitor& visitor) {
    WalkByType(object.get(), visitor);
}

namespace {
// Shared by the const and non-const overloads, which differ only in the iterator type. Callers
// must compare the result with the end before using it.
template <class Iterator, class Owner>
Iterator FindSettingIn(Owner& object, const std::string& name) {
    Iterator it(object.begin());
    const Iterator end(object.end());
    while (it != end && !it->MatchesName(name)) {
        ++it;
    }
    return it;
}
} // namespace

TypedChildIterator<Setting, ChildIterator> FindSetting(Object& object, const std::string& name) {
    return FindSettingIn<TypedChildIterator<Setting, ChildIterator>>(object, name);
}

TypedChildIterator<const Setting, ConstChildIterator> FindSetting(const Object& object,
                                                                  const std::string& name) {
    return FindSettingIn<TypedChildIterator<const Setting, ConstChildIterator>>(object, name);
}

std::pair<std::string, std::string> SettingNameAndValue(const Setting& setting) {
    return {setting.GetName(), setting.value};
}

// The search begins with the object itself. An empty result can mean either no document above or a
// document whose directory is empty.
std::string DocumentDirectory(const Object& object) {
    for (const Object* o = &object; o != nullptr; o = o->GetParent()) {
        if (const Doc* doc = dynamic_cast<const Doc*>(o)) {
            return doc->directory;
        }
    }
    return std::string();
}

} // namespace bsp
