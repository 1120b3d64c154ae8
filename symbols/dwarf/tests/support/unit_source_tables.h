#pragma once

// What the tests and the fuzz program of the source passes run them over: the reader's side of
// the passes on tables of their own (units registered on a test-built entry list, a file table,
// the scope stages' line groups), every call recorded, and a line site that places code from an
// address on in 64 KiB sections and keeps the numbers of its reports.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/sources/unit_source_passes.h"

namespace dwarf_testing {

class CodeFromLineSite : public symbols::CDWARF2LineSite {
public:
    explicit CodeFromLineSite(std::uint64_t first_code = 0) : first_code_(first_code) {}
    bool PlaceAddress(std::uint64_t address, std::uint64_t, std::uint64_t& section) override;
    void ReportWarning(int number, const std::string&) override { reports.push_back(number); }
    void Warning(int number, const std::string&) override { reports.push_back(number); }
    void Error(int number, const std::string&) override { reports.push_back(number); }
    void Advance(int) override {}
    std::vector<int> reports;

private:
    std::uint64_t first_code_;
};

// The fuzz programs' layout of line sections: a setting byte, a 4-byte little-endian length,
// that many bytes of .debug_line (fewer when the input ends), the rest .debug_line_str. Each
// section is a copy of exactly its size, so that the sanitizer sees a read past either.
struct LineSectionsInput {
    LineSectionsInput(const std::uint8_t* data, std::size_t size);
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> line;
    std::vector<std::uint8_t> strings;
    std::shared_ptr<symbols::CDWARF2Strings> line_str;
};

// One macro-reader call.
struct MacroCall {
    std::uint32_t unit_offset;
    std::map<std::uint32_t, std::int32_t> files;
    std::uint32_t offset;
    std::uint32_t kind;
    bool last;
};

class UnitSourceTables : public symbols::CUnitSourceServices {
public:
    UnitSourceTables();

    // A unit entry at the offset with its full name (and compilation directory unless empty),
    // registered in the file table under its offset as the unit pass registers it.
    symbols::CDWARFEntry& AddUnit(std::uint32_t offset, const std::string& name,
                                  const std::string& dir);

    symbols::CDWARFEntryList& Entries() override { return entries; }
    symbols::CDWARFStringPool& StringPool() override { return pool; }
    symbols::CDWARFFileTable& FileTable() override { return table; }
    std::unique_ptr<symbols::CDWARF2Lines>& LineReader() override { return lines; }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& LinePrograms() override {
        return programs;
    }
    const std::vector<symbols::UnitMacroRecord>& MacroUnits() override { return macros; }
    symbols::UnitFileMap& FileMap() override { return file_map; }
    symbols::IncludeDirectoryMap& IncludeDirectories() override { return includes; }
    symbols::CDWARFEntry* UnitAt(std::uint32_t offset) override;
    const char* CompilationDirectory(const symbols::CDWARFEntry& unit) override;
    std::uint64_t OverlayOfOffset(std::uint32_t) override { return 0x80000000u; }
    bool UnitInOverlay(std::uint32_t offset) override { return overlaid.count(offset) != 0; }
    symbols::AddressLineMap& GroupRows(std::uint32_t unit_offset) override {
        return state.Group(unit_offset).rows;
    }
    symbols::AddressLineMap& GlobalRows() override { return state.rows; }
    AreaKind OverlayAreaOf(std::uint64_t) override { return area; }
    int Machine() override { return machine; }
    void OverlayWarning(symbols::CDWARFEntry& unit, std::uint64_t) override {
        overlay_warnings.push_back(unit.offset);
    }
    bool PlaceGlobalRow(const symbols::GlobalLineRecord& row) override {
        placed.push_back(row);
        return place;
    }
    void ReportUnscopable(std::uint64_t address, const symbols::LineValue& row,
                          std::set<std::uint32_t>& warned) override {
        unscopable.push_back(address);
        warned.insert(row.file_line.file);
    }
    void ReserveLineRecords(std::uint64_t count) override { reserved = count; }
    const std::vector<symbols::AddressLineRecord>& TemporaryLineTable() override {
        return temporary;
    }
    bool AddScopedLineRecord(const symbols::AddressLineRecord& row) override {
        scoped.push_back(row.address);
        return true;
    }
    void ReadMacros(symbols::CDWARFEntry& unit, const std::map<std::uint32_t, std::int32_t>& files,
                    std::uint32_t offset, std::uint32_t kind, bool last) override {
        macro_calls.push_back({unit.offset, files, offset, kind, last});
    }
    void StartProgress(int stage, std::int64_t total, std::int64_t) override {
        stages.emplace_back(stage, total);
    }
    void AdvanceProgress(int) override {}
    void ReportMemory(const char* phase) override { memory_reports.push_back(phase); }
    int ProducerKind() override { return producer; }

    symbols::CDWARFEntryList entries;
    symbols::CDWARFStringPool pool;
    symbols::CDWARFFileTable table;
    symbols::LineProcessingState state;
    std::unique_ptr<symbols::CDWARF2Lines> lines;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> programs;
    std::vector<symbols::UnitMacroRecord> macros;
    symbols::UnitFileMap file_map;
    symbols::IncludeDirectoryMap includes;
    std::map<std::uint32_t, std::string> directories;
    std::set<std::uint32_t> overlaid;
    AreaKind area = AreaKind::any_overlay_area;
    int machine = 8;
    int producer = 1;
    bool place = true;
    std::vector<std::uint32_t> overlay_warnings;
    std::vector<symbols::GlobalLineRecord> placed;
    std::vector<std::uint64_t> unscopable;
    std::uint64_t reserved = 0;
    std::vector<symbols::AddressLineRecord> temporary;
    std::vector<std::uint64_t> scoped;
    std::vector<MacroCall> macro_calls;
    std::vector<std::pair<int, std::int64_t>> stages;
    std::vector<std::string> memory_reports;
};

} // namespace dwarf_testing
