#pragma once

// The source passes over the tables of a version 2 to 5 reader: its line reader, file table,
// string pool, entry-name map and line-processing state, and the overlay answers of its object
// file. A row offered to the global rows takes the scope that holds its address in the global
// group's address-to-scope map; every call runs under the reader's mutex, which the caller
// holds.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/sources/unit_source_passes.h"

namespace symbols {

class CDWARF2;

class CDWARF2UnitSourceServices : public CUnitSourceServices {
public:
    explicit CDWARF2UnitSourceServices(CDWARF2& reader) : reader_(reader) {}

    CDWARFEntryList& Entries() override;
    CDWARFStringPool& StringPool() override;
    CDWARFFileTable& FileTable() override;
    std::unique_ptr<CDWARF2Lines>& LineReader() override;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& LinePrograms() override;
    const std::vector<UnitMacroRecord>& MacroUnits() override;
    UnitFileMap& FileMap() override;
    IncludeDirectoryMap& IncludeDirectories() override;
    CDWARFEntry* UnitAt(std::uint32_t offset) override;
    const char* CompilationDirectory(const CDWARFEntry& unit) override;
    std::uint64_t OverlayOfOffset(std::uint32_t offset) override;
    bool UnitInOverlay(std::uint32_t offset) override;
    AddressLineMap& GroupRows(std::uint32_t unit_offset) override;
    AddressLineMap& GlobalRows() override;
    AreaKind OverlayAreaOf(std::uint64_t address) override;
    int Machine() override;
    int ProducerKind() override;
    void OverlayWarning(CDWARFEntry& unit, std::uint64_t address) override;
    // A row with a scope becomes a line record of that scope; the last row of a collection
    // counts as placed also without one.
    bool PlaceGlobalRow(const GlobalLineRecord& row) override;
    void ReportUnscopable(std::uint64_t address, const LineValue& row,
                          std::set<std::uint32_t>& warned) override;
    void AddStatementRow(std::uint32_t file, std::uint32_t line, std::uint64_t address,
                         std::pair<std::uint64_t, std::uint64_t> code) override;
    void ReserveLineRecords(std::uint64_t count) override;
    const std::vector<AddressLineRecord>& TemporaryLineTable() override;
    bool AddScopedLineRecord(const AddressLineRecord& row) override;
    // The macro reader takes no units yet: the units' macro information is left unread.
    void ReadMacros(CDWARFEntry& unit, const std::map<std::uint32_t, std::int32_t>& files,
                    std::uint32_t offset, std::uint32_t kind, bool last) override;
    void StartProgress(int stage, std::int64_t total, std::int64_t step) override;
    void AdvanceProgress(int count) override;
    void ReportMemory(const char* phase) override;

private:
    bool placeScoped(std::uint64_t address, std::uint32_t file, std::uint32_t line, std::uint8_t pe,
                     std::uint8_t eb);

    CDWARF2& reader_;
    // Where the last global row's scopes were found.
    ScopeHints scope_hints_;
};

} // namespace symbols
