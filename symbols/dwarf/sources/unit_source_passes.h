#pragma once

// The three passes of the version 2 to 5 reader that join the line-number programs of
// .debug_line to the units of .debug_info: the source files and include directories of every
// unit's line program, registered in the file table with a map from each unit's file numbers to
// file-table indices; each unit's macro information handed to the macro reader with that map;
// and the rows of every line entry collection, in address order, put into the line group of an
// overlaid unit or placed among the global rows.
//
// The passes reach the reader through `CUnitSourceServices`, which the reader implements over
// its own tables and tests over tables of their own. Unit keys and file names come from outside
// data: a collection whose unit key names no entry, or whose file matches no file-table index,
// contributes no rows.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_name_index.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf_file_table.h"

namespace symbols {

// (unit entry index, line-program file number counted from 1) to a file-table index.
using UnitFileMap = std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t>;
// A unit's macro information: (unit entry index, macro offset, macro kind).
using UnitMacroRecord = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
// The include directories of the units, by the unit's .debug_info offset (pooled texts), and
// the number of elements added.
struct IncludeDirectoryMap {
    std::multimap<std::uint32_t, const char*> directories;
    std::uint64_t count = 0;
};
// A row offered to the global row placement: where it starts, its file, line and flags, and
// where the next row of its collection starts with that row's line and flags; the last row of a
// collection has no end (`last` set).
struct GlobalLineRecord {
    std::uint64_t address = 0;
    std::uint32_t file = 0;
    std::uint32_t line = 0;
    std::uint8_t pe = 0;
    std::uint8_t eb = 0;
    std::uint64_t end_address = 0;
    std::uint32_t end_line = 0;
    std::uint8_t end_pe = 0;
    std::uint8_t end_eb = 0;
    bool last = false;
};

class CUnitSourceServices {
public:
    // What the object file answers for the overlay area of an address.
    enum class AreaKind { any_overlay_area, good, bad };

    virtual ~CUnitSourceServices() = default;
    virtual CDWARFEntryList& Entries() = 0;
    virtual CDWARFStringPool& StringPool() = 0;
    virtual CDWARFFileTable& FileTable() = 0;
    // The line reader; null once the line passes are over.
    virtual std::unique_ptr<CDWARF2Lines>& LineReader() = 0;
    // (unit entry index, .debug_line offset) and the macro records, in the order the units were
    // read.
    virtual const std::vector<std::pair<std::uint32_t, std::uint32_t>>& LinePrograms() = 0;
    virtual const std::vector<UnitMacroRecord>& MacroUnits() = 0;
    virtual UnitFileMap& FileMap() = 0;
    virtual IncludeDirectoryMap& IncludeDirectories() = 0;
    // The unit entry at a .debug_info offset; null for none.
    virtual CDWARFEntry* UnitAt(std::uint32_t offset) = 0;
    // The compilation directory registered for the unit; null when none.
    virtual const char* CompilationDirectory(const CDWARFEntry& unit) = 0;
    // The overlay that the offset step map gives for an offset; 0x80000000 for none.
    virtual std::uint64_t OverlayOfOffset(std::uint32_t offset) = 0;
    // Whether the unit at the offset was placed in an overlay.
    virtual bool UnitInOverlay(std::uint32_t offset) = 0;
    // The line group of an overlaid unit, made empty when absent.
    virtual AddressLineMap& GroupRows(std::uint32_t unit_offset) = 0;
    // The common build's global rows.
    virtual AddressLineMap& GlobalRows() = 0;
    virtual AreaKind OverlayAreaOf(std::uint64_t address) = 0;
    virtual int Machine() = 0;
    // The producer kind the line reader's second pass is started with.
    virtual int ProducerKind() = 0;
    // The overlay warning of a unit whose code starts at the address (47603 or 47604).
    virtual void OverlayWarning(CDWARFEntry& unit, std::uint64_t address) = 0;
    // The common reader's placement of a global row; false when it places it nowhere.
    virtual bool PlaceGlobalRow(const GlobalLineRecord& row) = 0;
    virtual void ReportUnscopable(std::uint64_t address, const LineValue& row,
                                  std::set<std::uint32_t>& warned) = 0;
    // A row where a breakpoint on its line may be placed (a file-table index, a line, an address
    // and the code range of the row's sequence); tables that place breakpoints by their line
    // records keep none.
    virtual void AddStatementRow(std::uint32_t, std::uint32_t, std::uint64_t,
                                 std::pair<std::uint64_t, std::uint64_t>) {}
    // Room for that many records in each of the two line containers.
    virtual void ReserveLineRecords(std::uint64_t count) = 0;
    // The temporary line table of the common build, and the scoping of one of its rows into the
    // address-to-file/line/scope map (false when no scope holds the address).
    virtual const std::vector<AddressLineRecord>& TemporaryLineTable() = 0;
    virtual bool AddScopedLineRecord(const AddressLineRecord& row) = 0;
    // The macro reader: a unit, its file numbers' file-table indices, its macro offset and kind,
    // and whether it is the last unit handed over.
    virtual void ReadMacros(CDWARFEntry& unit, const std::map<std::uint32_t, std::int32_t>& files,
                            std::uint32_t offset, std::uint32_t kind, bool last) = 0;
    virtual void StartProgress(int stage, std::int64_t total, std::int64_t step) = 0;
    virtual void AdvanceProgress(int count) = 0;
    virtual void ReportMemory(const char* phase) = 0;
};

class CUnitSourcePasses {
public:
    static constexpr int kFilesStage = 47409;
    static constexpr int kMacrosStage = 47410;
    // The Korva family's ELF machine numbers.
    static constexpr int kKorvaMachine = 174;
    static constexpr int kKorvaMachine2 = 19796;

    explicit CUnitSourcePasses(CUnitSourceServices& services) : s_(services) {}

    void ReadLineTables();
    void AnalyseMacros();
    int MapUnitLines();

    // Registers a file that the unit's line program lists as number n.
    int AddSourceFile(CDWARFEntry& unit, const char* name, std::uint32_t number);
    // The file-table index of a file of the line reader's current unit; -1 for none.
    std::int32_t FileIndexOfLineFile(const char* name);
    // The rows of the current collection into a group, and among the global rows.
    void AddGroupRows(std::int32_t file, AddressLineMap& rows);
    void AddGlobalRows(std::int32_t file, std::set<std::uint32_t>& warned);

private:
    CUnitSourceServices& s_;
    std::string path_buffer_;
    std::set<std::uint32_t> overlay_warned_units_;
};

} // namespace symbols
