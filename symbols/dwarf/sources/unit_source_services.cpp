/*
 * Answers the source passes from the tables of one CDWARF2 reader, mostly by reference, so that
 * what the passes write lands in the reader itself. Program lists, unit groups and global rows
 * come from its line processing state; the file map, include directories, overlaid units and
 * temporary lines come from its pass state. Both ways of placing a row use the global group's
 * scope map and the reader's address-to-file/line/scope map: placeScoped serves the temporary
 * rows, InsertScopedRow those of the line reader.
 */
#include "symbols/dwarf/sources/unit_source_services.h"

#include "objfile/handles.h"
#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/functions/function_pass_services.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

namespace symbols {

namespace {

constexpr int kSourceInvalidOverlayAddress = 47603;
constexpr int kSourceOverlayConflict = 47604;

LineProcessingState& SourceLineState(CDWARF2& reader) {
    return reader.ProcessingTables().line_state;
}

} // namespace

CDWARFEntryList& CDWARF2UnitSourceServices::Entries() {
    return reader_.Entries();
}

CDWARFStringPool& CDWARF2UnitSourceServices::StringPool() {
    return reader_.StringPool();
}

CDWARFFileTable& CDWARF2UnitSourceServices::FileTable() {
    return *reader_.SharedFileTable();
}

// Returns the owning pointer itself, so that MapUnitLines can destroy the line reader and later
// calls see null.
std::unique_ptr<CDWARF2Lines>& CDWARF2UnitSourceServices::LineReader() {
    return reader_.OwnedLineReader();
}

const std::vector<std::pair<std::uint32_t, std::uint32_t>>&
CDWARF2UnitSourceServices::LinePrograms() {
    return SourceLineState(reader_).unit_statement_lists;
}

const std::vector<UnitMacroRecord>& CDWARF2UnitSourceServices::MacroUnits() {
    return SourceLineState(reader_).unit_macros;
}

UnitFileMap& CDWARF2UnitSourceServices::FileMap() {
    return reader_.Passes().unit_files;
}

IncludeDirectoryMap& CDWARF2UnitSourceServices::IncludeDirectories() {
    return reader_.Passes().include_directories;
}

CDWARFEntry* CDWARF2UnitSourceServices::UnitAt(std::uint32_t offset) {
    CDWARFEntry* e = reader_.FindDIE(offset, false);
    // The offset may name an entry of another kind. Only a source-file entry counts as a unit;
    // otherwise the passes get null and skip the collection.
    return e != nullptr && e->symbol_kind == CDWARFEntry::ek_src_file ? e : nullptr;
}

const char* CDWARF2UnitSourceServices::CompilationDirectory(const CDWARFEntry& unit) {
    // The directory is found by the unit's entry index, whereas overlays and groups go by its
    // .debug_info offset.
    return reader_.EntryNameOf(unit.index);
}

std::uint64_t CDWARF2UnitSourceServices::OverlayOfOffset(std::uint32_t offset) {
    return reader_.OffsetSteps().OverlayOf(offset);
}

bool CDWARF2UnitSourceServices::UnitInOverlay(std::uint32_t offset) {
    return reader_.Passes().overlaid_units.count(offset) != 0;
}

AddressLineMap& CDWARF2UnitSourceServices::GroupRows(std::uint32_t unit_offset) {
    return SourceLineState(reader_).Group(unit_offset).rows;
}

// Receives the markers that MapUnitLines sets; PlaceGlobalRow works on the
// address-to-file/line/scope map instead.
AddressLineMap& CDWARF2UnitSourceServices::GlobalRows() {
    return SourceLineState(reader_).rows;
}

CUnitSourceServices::AreaKind CDWARF2UnitSourceServices::OverlayAreaOf(std::uint64_t address) {
    CObjFile* file = reader_.OwningObjFile();
    // Without an object file the address counts as lying in any overlay area, so MapUnitLines
    // offers the rows for global placement and sets no marker.
    if (file == nullptr)
        return AreaKind::any_overlay_area;
    const handles::OverlayAreaHandle area =
        file->OverlayArea(TargetAddress(address, TargetAddress::kind_64));
    if (area == handles::AnyOverlayAreaHandle())
        return AreaKind::any_overlay_area;
    return file->IsABadOverlayAreaHandle(area) ? AreaKind::bad : AreaKind::good;
}

int CDWARF2UnitSourceServices::Machine() {
    CObjFile* file = reader_.OwningObjFile();
    // Zero equals neither Korva machine number, so no overlay warning is raised without an object
    // file.
    return file == nullptr ? 0 : file->Machine();
}

int CDWARF2UnitSourceServices::ProducerKind() {
    return reader_.Producer();
}

void CDWARF2UnitSourceServices::OverlayWarning(CDWARFEntry& /*unit*/, std::uint64_t address) {
    CDWARF2FunctionPassServices sections(reader_);
    // An address inside some overlay is reported as a conflict, one outside them as invalid.
    // Limiting this to once per unit is left to the caller.
    reader_.ReportWarning(sections.AddressInAnyOverlay(address) ? kSourceOverlayConflict
                                                                : kSourceInvalidOverlayAddress,
                          std::string());
}

bool CDWARF2UnitSourceServices::placeScoped(std::uint64_t address, std::uint32_t file,
                                            std::uint32_t line, std::uint8_t pe, std::uint8_t eb) {
    ScopeSourceMap& map = SourceLineState(reader_).global_group.addr_scope_source_map;
    const auto scope = FindScope(address, map);
    // With no scope for the address, nothing is written and the caller learns it from the false
    // result.
    if (scope == map.end())
        return false;
    AddLineRecord(reader_.AddressFileLineScopeMap(), address, file, line, pe, eb, scope, map,
                  false);
    return true;
}

bool CDWARF2UnitSourceServices::PlaceGlobalRow(const GlobalLineRecord& row) {
    // The last row of a collection needs no scope: where the code ends none is warned of.
    LineProcessingState& state = SourceLineState(reader_);
    // The fields are filled by position, with last ahead of end_address, so a change to the order
    // in ScopedLineRow must be matched here. The end line and end flags are not passed on.
    const ScopedLineRow scoped{row.address, row.file, row.line,       row.pe,
                               row.eb,      row.last, row.end_address};
    return InsertScopedRow(reader_.Entries(), scoped, state.global_group.addr_scope_source_map,
                           reader_.AddressFileLineScopeMap(), state.pending_scope_ends,
                           reader_.AddressFileLineScopeMap(), scope_hints_);
}

void CDWARF2UnitSourceServices::ReportUnscopable(std::uint64_t address, const LineValue& row,
                                                 std::set<std::uint32_t>& warned) {
    // The qualifier is needed because the member of the same name hides the namespace function,
    // and the member does not take the reader as an argument.
    symbols::ReportUnscopable(reader_, address, row, warned);
}

void CDWARF2UnitSourceServices::AddStatementRow(std::uint32_t file, std::uint32_t line,
                                                std::uint64_t address,
                                                std::pair<std::uint64_t, std::uint64_t> code) {
    reader_.AddStatementRow(file, line, address, code);
}

void CDWARF2UnitSourceServices::ReserveLineRecords(std::uint64_t count) {
    auto& records = reader_.AddressFileLineScopeMap().items;
    // A reserve call takes a total and not an increment, so the present size is added: with 100
    // records held and a count of 900, room is made for 1000.
    records.reserve(records.size() + count);
    auto& index = reader_.FileLineIndex();
    index.reserve(index.size() + count);
    reader_.ReserveStatementRows(count);
}

const std::vector<AddressLineRecord>& CDWARF2UnitSourceServices::TemporaryLineTable() {
    return reader_.Passes().temporary_lines;
}

bool CDWARF2UnitSourceServices::AddScopedLineRecord(const AddressLineRecord& row) {
    // A temporary row outside every scope gives false; MapUnitLines ignores the result, so such a
    // row adds no record.
    return placeScoped(row.address, row.file_line.file, row.file_line.line, row.pe, row.eb);
}

// The macro reader chose its section by the file's sections, so the unit's kind of macro
// information does not choose again.
void CDWARF2UnitSourceServices::ReadMacros(CDWARFEntry& unit,
                                           const std::map<std::uint32_t, std::int32_t>& files,
                                           std::uint32_t offset, std::uint32_t /*kind*/,
                                           bool last) {
    // A reader without a macro reader skips the unit silently.
    if (CDWARFMacros* macros = reader_.Macros())
        macros->ReadUnit(unit, files, offset, last);
}

void CDWARF2UnitSourceServices::StartProgress(int stage, std::int64_t total, std::int64_t step) {
    reader_.StartProgressStage(stage, total, step);
}

void CDWARF2UnitSourceServices::AdvanceProgress(int count) {
    // The reader advances one step per call, so a count of zero, as AddSourceFile passes, makes no
    // call.
    for (int i = 0; i < count; ++i)
        reader_.AdvanceProgress();
}

void CDWARF2UnitSourceServices::ReportMemory(const char* phase) {
    reader_.ReportMemory(phase);
}

} // namespace symbols
