#pragma once

// Small object files for the tests of the object-file interface and the multiplexer: a raw
// file that is only a name and a time, and a file of a few sections laid out as given.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/raw_file.h"
#include "objfile/section_table.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/file_table.h"
#include "symbols/lo_symbol_table.h"

namespace objfile_testing {

class NamedRawFile : public CRawFile {
public:
    NamedRawFile(std::string name, std::uint32_t time) : name_(std::move(name)), time_(time) {}
    bool Open() override { return true; }
    bool Close() override { return true; }
    std::uint64_t Read(std::uint64_t, void*, std::uint64_t) override { return ~std::uint64_t(0); }
    std::uint32_t Time() override { return time_; }
    std::uint64_t Size() override { return 0; }
    void Release() override {}
    const char* Name() override { return name_.c_str(); }
    std::ostream& Print(std::ostream& out) override { return out << name_; }

private:
    std::string name_;
    std::uint32_t time_;
};

// An image in memory whose options the test chooses (the others as every raw file answers
// them); it counts the calls of Close and the bytes read.
class OptionRawFile : public CRawFileFromImageArray {
public:
    OptionRawFile(std::vector<std::uint8_t> bytes, std::map<int, bool> options)
        : CRawFileFromImageArray(std::make_shared<const RawFileBytes>(std::move(bytes))),
          options_(std::move(options)) {}
    bool Permits(int option) override {
        const auto found = options_.find(option);
        return found == options_.end() ? CRawFileFromImageArray::Permits(option) : found->second;
    }
    void SetPermits(int option, bool on) { options_[option] = on; }
    bool Close() override {
        ++closes;
        return true;
    }
    std::uint64_t Read(std::uint64_t offset, void* destination, std::uint64_t length) override {
        const std::uint64_t got = CRawFileFromImageArray::Read(offset, destination, length);
        if (got != read_failed)
            bytes_read += got;
        return got;
    }
    int closes = 0;
    std::uint64_t bytes_read = 0;

private:
    std::map<int, bool> options_;
};

struct FakeSection {
    std::string name;
    std::uint64_t address;
    std::int64_t size;
    std::uint8_t attributes;
};

class FakeObjFile;

class FakeSectionTable : public CSectionTable {
public:
    FakeSectionTable(FakeObjFile& file, std::vector<FakeSection> sections);

    std::int32_t Elements() override { return static_cast<std::int32_t>(sections_.size()); }
    H first_symbol() override {
        return sections_.empty() ? handles::NullSectionHandle() : H(owner_, 0);
    }
    H iterate(H& h) override;
    bool IsABadHandle(const H& h) override;
    bool IsASpecialSectionHandle(const H&) override { return false; }
    const char* FileName() override;
    bool HasRelocations() override { return false; }
    H Handle(const std::string& name) override { return HandleForOwner(owner_, name); }
    const char* Name(const H& h) override;
    std::uint8_t Type(const H& h) override { return IsABadHandle(h) ? 0 : section_standard; }
    std::uint8_t Attributes(const H& h) override;
    std::int32_t AddressSpace(const H&) override { return 0; }
    std::int64_t Size(const H& h) override;
    std::uint64_t MemorySize(const H& h) override { return static_cast<std::uint64_t>(Size(h)); }
    std::uint64_t Alignment(const H& h) override { return IsABadHandle(h) ? 0 : 4; }
    std::int32_t WordSize(const H& h) override { return IsABadHandle(h) ? 0 : 1; }
    std::uint64_t DataOffset(const H&) override { return 0; }
    std::int64_t GetContents(const H& h, std::uint32_t, void*, std::uint64_t) override {
        return IsABadHandle(h) ? -1 : 0;
    }
    const std::uint8_t* GetContentsPtr(const H&) override { return nullptr; }
    bool HasRelocations(const H&) override { return false; }
    std::uint64_t AddrImpl(const H& h) override;
    std::uint64_t LoadAddrImpl(const H& h) override { return AddrImpl(h); }
    std::uint64_t LowestAddress() override;
    std::uint64_t EndAddress() override;
    H FirstHandleForOwner(std::uint32_t owner) override;
    H HandleForOwner(std::uint32_t owner, const std::string& name) override;

private:
    const FakeSection* at(const H& h);

    std::vector<FakeSection> sections_;
    std::uint32_t owner_ = 1;
};

// What a fake file does when its tables are asked for.
struct FakeBehaviour {
    bool executable = true;
    bool abort_debug_tables = false;
    bool cancel_debug_tables = false;
    int setup_result = 0;
    // What the file hands to the multiplexer's extended file.
    std::vector<std::string> extended_descriptions;
};

// The attributes of a code section.
constexpr std::uint8_t fake_code_section = section_allocated | section_executable;

// How a fake file is laid out and how it behaves.
struct FakeFileLayout {
    std::vector<FakeSection> sections;
    FakeBehaviour behaviour;
};

class FakeObjFile : public CObjFile {
public:
    FakeObjFile(std::shared_ptr<CRawFile> raw, CObjFileMux& mux, std::vector<FakeSection> sections,
                int address_kind = 1, FakeBehaviour behaviour = FakeBehaviour());

    CSectionTable* SectionTable() override;
    symbols::CLoSymbolTable* LoSymbolTable() override;
    symbols::CLoSymbolTable* DynamicLoSymbolTable() override;
    symbols::CHiSymbolTable* HiSymbolTable() override;
    symbols::CFileTable* FileTable() override;
    bool HasFilesInfo() override { return true; }
    int address_kind() override { return address_kind_; }
    void RelocateDebugInfo() override { ++relocations; }
    std::uint64_t EntryPointImpl() override { return LowestOrZero(); }
    // Like a linked file, it answers its own lowest address and its highest end.
    std::uint64_t StartAddressImpl() override { return LowestOrZero(); }
    using CObjFile::StartAddressImpl;
    std::uint64_t EndAddressImpl() override { return sections_.EndAddress(); }
    using CObjFile::EndAddressImpl;
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t StartAddrImpl(const handles::OverlayHandle&) override { return 0; }
    std::uint64_t EndAddrImpl(const handles::OverlayHandle&) override { return 0; }
    bool IDAddressImpl(const handles::SectionHandle& h, std::uint64_t& out) override;
    int InstructionModeImpl(std::uint64_t) override { return 2; }
    void ResetLookupCaches() override { ++cache_resets; }
    void GiveExtendedDescriptions(ExtendedDescriptions& into) override;

    std::uint64_t LowestOrZero() {
        const std::uint64_t low = sections_.LowestAddress();
        return low == ~std::uint64_t(0) ? 0 : low;
    }

    int section_reads = 0;
    int linkage_reads = 0;
    int dynamic_reads = 0;
    int debug_reads = 0;
    int file_reads = 0;
    int relocations = 0;
    int cache_resets = 0;
    int descriptions_given = 0;

private:
    int address_kind_;
    FakeBehaviour behaviour_;
    FakeSectionTable sections_;
    symbols::CDefaultLoSymbolTable linkage_;
    symbols::CDefaultLoSymbolTable dynamic_;
    symbols::CDefaultHiSymbolTable debug_;
    symbols::CDefaultFileTable files_;
};

} // namespace objfile_testing
