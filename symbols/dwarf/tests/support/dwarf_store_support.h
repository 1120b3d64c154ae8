#pragma once

// What the tests of the DWARF reader build their entry stores with: a reader over a small fake
// object file of a real multiplexer, whose entry reader is a stand-in answering attributes from
// a table and whose version answers (locations, type canonicalisation, line stages) the test
// sets; entries made field by field or decoded from 56-byte records.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/symbol_table_maker.h"

namespace dwarf_testing {

using symbols::CDWARFEntry;

// One attribute of a table entry: its code and its value (for a reference, the offset it names).
struct DIEAttributeValue {
    std::uint32_t attribute = 0;
    std::uint64_t value = 0;
    // The class of the attribute's form; invalid unless the test says.
    symbols::FormClass form = symbols::fc_invalid;
};

// Attributes by .debug_info offset, in each entry's order.
class TableDIE : public symbols::CDWARFDIE {
public:
    std::map<std::uint32_t, std::vector<DIEAttributeValue>> attributes;
    // Tags by offset; an entry without one reads as invalid.
    std::map<std::uint32_t, symbols::DIEKind> tags;
    symbols::DIEKind ReadTag() override {
        const auto at = tags.find(positioned);
        return at == tags.end() ? symbols::dk_invalid : at->second;
    }
    bool Seek(std::uint32_t offset) override;
    symbols::FormClass FormClass() override {
        return found_ != nullptr ? found_->form : symbols::fc_invalid;
    }
    std::uint64_t SectionSize() override { return size; }
    std::uint64_t ReadReference() override;
    std::uint64_t ReadConstant() override { return found_ != nullptr ? found_->value : 0; }
    bool FindAttribute(symbols::DIEAttribute code) override;
    bool FindAnyAttribute(const symbols::DIEAttribute* codes) override;
    bool FindAttributeIndex(const symbols::DIEAttribute* codes, std::uint32_t& count) override;

    std::uint64_t size = 0;
    std::uint32_t positioned = symbols::kNoEntry;
    int positions = 0;

private:
    // The first attribute of the positioned entry that the test accepts, made the one found.
    template <class Test>
    bool FindFirst(Test accepts);

    const DIEAttributeValue* found_ = nullptr;
};

// A version 2-5 reader whose version answers come from the test.
class TestReader : public symbols::CDWARF2 {
public:
    explicit TestReader(CObjFile* file);

    TableDIE& DIE() { return static_cast<TableDIE&>(DIEReader()); }
    ObjFileExprPtr EntryLocation(const CDWARFEntry& entry, bool* needs_list, std::uint64_t address,
                                 bool list_flag, std::uint8_t extra) override;
    std::uint64_t CanonicalTypeIndex(std::uint64_t index) override;
    std::int64_t SourceScopingEstimate(std::int64_t& step) override;

    // Locations by entry offset; entries without one have none.
    std::map<std::uint32_t, std::vector<CObjFileExpr::Operand>> locations;
    // The canonical index answers the index itself unless it is mapped here.
    std::map<std::uint64_t, std::uint64_t> canonical;
    int canonicalisations = 0;
    // The line stages that fail, by progress id, and those run, in order.
    std::set<int> failing_stages;
    std::vector<int> stages_run;
    std::int64_t scoping_total = 0;
    std::int64_t scoping_step = 0;
    int scopings = 0;
    int label_maps = 0;
    bool InitLabelMap() override {
        ++label_maps;
        return true;
    }

protected:
    bool RunLineStage(int progress_id) override;
    bool ScopeSourceAddressesImpl() override {
        ++scopings;
        return true;
    }
};

// Makes the multiplexer and loads a program of one fake file (a code section of 0x1000 bytes
// at 0x80000000) at the path; answers the file's owner number.
std::uint32_t LoadFakeProgram(CObjFileManagerImpl& manager, std::unique_ptr<CObjFileMux>& mux,
                              const char* path);

// A program of one fake file loaded by a multiplexer, and a test reader over it.
struct ReaderFixture {
    // The program's path is the fake file's name.
    explicit ReaderFixture(const std::string& program = "/work/dwarf.elf");
    ~ReaderFixture();

    // Appends an entry numbered by its position.
    CDWARFEntry& Add(std::uint32_t offset, int symbol_kind,
                     std::uint32_t parent = symbols::kNoEntry, const char* name = nullptr);
    // Links `child` as the last child of `parent`.
    void Link(std::uint32_t parent, std::uint32_t child);
    CDWARFEntry& At(std::uint32_t number) { return *reader->Entries().At(number); }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CObjFile* file = nullptr;
    std::uint32_t owner = 0;
    std::unique_ptr<TestReader> reader;
};

// The size of one encoded entry record.
constexpr std::size_t kEntryRecordSize = 56;
// The names that encoded records choose from by number (0 is no name).
const std::vector<const char*>& RecordNames();
// Appends the entries that `bytes` encode, 56 bytes each, little-endian: the six links, the two
// values, the target, the four flag bytes, a name number, and the type kind, record kind,
// modifier and scope bytes. A short tail is ignored.
void DecodeEntryRecords(const std::uint8_t* bytes, std::size_t size,
                        symbols::CDWARFEntryList& store);

} // namespace dwarf_testing
