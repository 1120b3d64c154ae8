#pragma once

// The location answers over the tables of a version 2 to 5 reader: its entries and DIE decoder,
// its address table, location lists and call-frame tables, its final scope map and the facts of
// its object file. Every call runs under the reader's mutex, which the caller holds.

#include <cstdint>
#include <string>

#include "symbols/dwarf/locations/entry_locations.h"

namespace symbols {

class CDWARF2;

class CDWARF2EntryLocationServices : public CEntryLocationServices {
public:
    explicit CDWARF2EntryLocationServices(CDWARF2& reader) : reader_(reader) {}

    CDWARFEntryList& Entries() override;
    CDWARFDIE& Decoder() override;
    CDWARFEntry* FindDIE(std::uint32_t offset, bool position) override;
    bool Is64BitAddress() override;
    bool IsBigEndian() override;
    int Producer() override;
    int ProcessorFamily() override;
    int Machine() override;
    std::int32_t AddressKind() override;
    bool InSection(std::uint64_t address) override;
    int EntrySize(const CDWARFEntry& entry) override;
    int BaseTypeSize(int kind) override;
    std::uint32_t UnitStart(const CDWARFEntry& entry) override;
    CDWARFEntry* ScopeEntryAt(std::uint64_t address) override;
    handles::HiSymHandle SymbolHandleOf(const CDWARFEntry& entry) override;
    std::uint64_t IndexedAddress(const CDWARFEntry* entry, std::uint64_t index) override;
    // The frame tables' rules, copied; an address no table covers has none.
    ObjFileExprPtr CallFrameAddress(std::uint64_t address) override;
    ObjFileExprPtr RegisterRule(int reg, std::uint64_t address) override;
    bool InLastPass() override;
    void ReportWarning(int number, const std::string& detail) override;
    CDWARF2LocationList* LocationLists() override;
    CDWARFEntry* MemberDefinition(const CDWARFEntry& member) override;
    CDWARFEntry* MemberFunctionDefinition(const CDWARFEntry& member) override;
    ObjFileExprPtr SyntheticMemberLocation(std::uint32_t offset) override;
    std::uint64_t LowestStart(const CDWARFEntry& function) override;
    // Without the type analyser an entry's type is the entry's own type index.
    std::uint64_t AnalyseType(CDWARFEntry& entry, bool fromSymbol, std::uint64_t index) override;
    std::uint64_t TypeIndexOfEntry(const CDWARFEntry& entry) override;
    bool IsBadTypeIndex(std::uint64_t index) override;

private:
    CDWARFEntry* definitionOf(const CDWARFEntry& member, int kind);

    CDWARF2& reader_;
};

} // namespace symbols
