#pragma once

// The section table of an object file: its sections and segments, whatever the file's format,
// with the vocabulary of section dumps.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"
#include "objfile/table_base.h"

// One section description. The ELF section table fills it out; the defaults here are the answers
// of a description that stands for no entry.
class ISectionInfo {
public:
    virtual ~ISectionInfo() = default;
    virtual bool IsOverlay() const { return false; }
    virtual void SetOverlay(bool) {}
    virtual std::int64_t OverlayID() const { return -1; }
    virtual std::int64_t OverlayAreaID() const { return -1; }
    virtual void SetOverlayID(std::int64_t) {}
    virtual void SetOverlayAreaID(std::int64_t) {}
    virtual std::int64_t LayoutOverlayID() const { return -1; }
    // -1 also for the none marker and for all ones.
    virtual std::int64_t LayoutOverlayAreaID() const { return -1; }
    virtual std::uint64_t Addr() const { return 0; }
    virtual std::uint32_t Size() const { return 0; }
    virtual std::uint64_t MemorySize() const { return 0; }
    virtual std::uint64_t DataOffset() const { return 0; }
    // Whether the entry is loaded for the machine; with a non-zero flag on the Korva machines
    // only the overlay entries are.
    virtual bool IsInLayout(bool, std::uint8_t, int) const { return true; }
    virtual std::int32_t ProgramLink() const { return -1; }
    virtual void SetProgramLink(std::int32_t) {}
    virtual std::int32_t SectionLink() const { return -1; }
    virtual void SetSectionLink(std::int32_t) {}
    virtual const char* Name() const { return ""; }
    virtual std::int32_t AddressSpace() const { return 0; }
    virtual std::uint8_t Attributes() const { return 0; }
    virtual std::int32_t Type() const { return 0; }
    virtual bool IsLoadable() const { return false; }
};

// Access to the per-section descriptions.
class CSectionTable_TestInterface {
public:
    virtual ~CSectionTable_TestInterface() = default;
    virtual std::int32_t SectionInfoCount() { return 0; }
    // Never null: an index outside the table answers a shared default description.
    virtual const ISectionInfo* SectionInfoAt(std::uint64_t index) const;
    virtual ISectionInfo* SectionInfoAt(std::uint64_t index);
    virtual std::int32_t HeaderSectionCount() { return 0; }
};

// Values of `Type`.
enum SectionType : std::uint8_t {
    section_invalid = 0,
    section_standard,
    section_uninitialised,
    section_symboltable,
    section_stringtable,
    section_relocations,
    section_information,
    section_dynamic,
    section_hash,
    section_debuginfo,
    section_phdr,
    section_interpreter,
};

// Bits of `Attributes`.
enum SectionAttributes : std::uint8_t {
    section_writable = 0x01,
    section_allocated = 0x02,
    section_executable = 0x08,
    section_s = 0x40,
    section_m = 0x80,
};

// Values of `AddressSpace`.
enum AddressSpace : std::int32_t {};

std::ostream& operator<<(std::ostream& out, SectionType type);
std::ostream& operator<<(std::ostream& out, SectionAttributes attributes);
std::ostream& operator<<(std::ostream& out, AddressSpace space);
// The C qualifier of an address space; empty for a space without one.
std::string AddressSpaceQualifier(std::int32_t kind);
// The written name of "no address space", which has no qualifier.
constexpr const char* kNoSpaceName = "NoSpace";
// The address space of a qualifier, compared exactly; kNoSpaceName gives -1 and any other text
// that is no qualifier 0.
std::int32_t AddressSpaceOfQualifier(const std::string& name);

class CSectionTable : public TCTable<handles::SectionHandle, true>,
                      public CSectionTable_TestInterface {
public:
    using H = handles::SectionHandle;
    explicit CSectionTable(CObjFile* file) : TCTable(file) {}

    // One line: name, relocation mark, type, attributes, the three addresses, size, offset,
    // alignment, word size and address space. A derived table may give a non-zero detail a
    // longer form.
    virtual std::ostream& Print(std::ostream& out, const H& h, std::uint64_t detail,
                                std::uint64_t extra);
    TableRange<H> end() override { return TableRange<H>{this, H(), H()}; }
    bool at_end(const H& h) override { return IsABadHandle(h); }
    H first_symbol() override { return handles::NullSectionHandle(); }
    virtual bool IsABadHandle(const H& h) = 0;
    virtual bool IsASpecialSectionHandle(const H& h) = 0;
    virtual bool IsALoadableSection(const H&) { return false; }
    virtual const char* FileName() = 0;
    virtual bool HasRelocations() = 0;
    virtual bool HasSegments() { return false; }
    virtual std::uint64_t Reserved() { return 0; }
    virtual H Handle(const std::string&) { return handles::NullSectionHandle(); }
    virtual const char* Name(const H& h) = 0;
    virtual std::uint8_t Type(const H& h) = 0;
    virtual std::uint8_t Attributes(const H& h) = 0;
    virtual std::int32_t AddressSpace(const H& h) = 0;
    virtual std::int64_t Size(const H& h) = 0;
    virtual std::uint64_t MemorySize(const H& h) = 0;
    virtual std::uint64_t Alignment(const H& h) = 0;
    virtual std::int32_t WordSize(const H& h) = 0;
    virtual std::uint64_t DataOffset(const H& h) = 0;
    // The number of bytes copied, 0 without contents, -1 for a bad handle or argument.
    virtual std::int64_t GetContents(const H& h, std::uint32_t offset, void* destination,
                                     std::uint64_t length) = 0;
    virtual const std::uint8_t* GetContentsPtr(const H& h) = 0;
    virtual bool HasRelocations(const H& h) = 0;
    virtual std::uint64_t AddrImpl(const H& h) = 0;
    virtual std::uint64_t LoadAddrImpl(const H& h) = 0;
    virtual std::uint64_t LowestAddress() = 0;
    virtual std::uint64_t EndAddress() = 0;
    virtual H FirstHandleForOwner(std::uint32_t) { return handles::NullSectionHandle(); }
    virtual H HandleForOwner(std::uint32_t, const std::string&) {
        return handles::NullSectionHandle();
    }

    // The addresses in the owning file's address kind.
    TargetAddress Addr(const H& h);
    TargetAddress LoadAddr(const H& h);

private:
    std::shared_ptr<void> kept_;
};

// The table of a file without sections. It knows no sections: a handle is bad only when it is
// null or carries no owner, and every per-section question answers the fixed empty value (no
// name, all ones for sizes and addresses, 0 for the rest).
class CDefaultSectionTable : public CSectionTable {
public:
    using CSectionTable::CSectionTable;
    std::int32_t Elements() override { return 0; }
    H iterate(H& h) override {
        (void)h;
        return handles::NullSectionHandle();
    }
    bool IsABadHandle(const H& h) override {
        return h == handles::NullSectionHandle() || h.Owner() == 0;
    }
    bool IsASpecialSectionHandle(const H&) override { return false; }
    const char* FileName() override { return nullptr; }
    bool HasRelocations() override { return false; }
    const char* Name(const H&) override { return nullptr; }
    std::uint8_t Type(const H&) override { return 0; }
    std::uint8_t Attributes(const H&) override { return 0; }
    std::int32_t AddressSpace(const H&) override { return 0; }
    std::int64_t Size(const H&) override { return -1; }
    std::uint64_t MemorySize(const H&) override { return ~std::uint64_t(0); }
    std::uint64_t Alignment(const H&) override { return 0; }
    std::int32_t WordSize(const H&) override { return 0; }
    std::uint64_t DataOffset(const H&) override { return 0; }
    std::int64_t GetContents(const H&, std::uint32_t, void*, std::uint64_t) override { return -1; }
    const std::uint8_t* GetContentsPtr(const H&) override { return nullptr; }
    bool HasRelocations(const H&) override { return false; }
    std::uint64_t AddrImpl(const H&) override { return ~std::uint64_t(0); }
    std::uint64_t LoadAddrImpl(const H&) override { return ~std::uint64_t(0); }
    std::uint64_t LowestAddress() override { return ~std::uint64_t(0); }
    std::uint64_t EndAddress() override { return 0; }
    // The value as it was given.
    virtual std::uint64_t Identity(std::uint64_t value) { return value; }
};
