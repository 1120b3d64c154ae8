/*
 * Joins line-number programs to their units in three passes that share the tables behind s_.
 * ReadLineTables registers source files and records a file-table index for each unit and file
 * number. AnalyseMacros hands a unit's slice of that map to the macro reader, so ReadLineTables
 * has to run before it. MapUnitLines finds a file index for each line entry collection, sends its
 * rows to a unit group or the global placement, or sets a single marker, and finally destroys the
 * line reader.
 */
#include "symbols/dwarf/sources/unit_source_passes.h"

#include <cstring>
#include <strings.h>

#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/processor/debug_source_path.h"
#include "symbols/path_components.h"

namespace symbols {

void CUnitSourcePasses::ReadLineTables() {
    const auto& programs = s_.LinePrograms();
    CDWARF2Lines* lines = s_.LineReader().get();
    if (programs.empty() || lines == nullptr || !lines->HasLineData())
        return;
    s_.StartProgress(kFilesStage, static_cast<std::int64_t>(programs.size()), 1);
    CDWARFEntryList& entries = s_.Entries();
    IncludeDirectoryMap& includes = s_.IncludeDirectories();
    for (const auto& [unit_index, offset] : programs) {
        // Counted before the checks below, so the stage still reaches its total when a unit is
        // skipped.
        s_.AdvanceProgress(1);
        CDWARFEntry* found = entries.At(unit_index);
        if (found == nullptr)
            continue;
        CDWARFEntry& unit = *found;
        lines->SetCompilationDirectory(s_.CompilationDirectory(unit));
        if (!lines->ProcessUnit(offset, unit.offset, unit.name, s_.OverlayOfOffset(unit.offset)))
            continue;
        const std::uint32_t directories = lines->IncludeDirectoryCount();
        for (std::uint32_t i = 0; i < directories; ++i) {
            // The map keeps a bare pointer, so the text has to belong to the string pool and not
            // to the line reader, which MapUnitLines destroys.
            const char* text = s_.StringPool().Intern(lines->IncludeDirectory(i));
            if (text == nullptr)
                continue;
            includes.directories.emplace(unit.offset, text);
            ++includes.count;
        }
        // The number also advances past names that AddSourceFile skips, so it stays the line
        // program's own numbering: when file 2 is skipped, the next is still 3.
        for (std::uint32_t n = 1; lines->MoreSourceFiles(); ++n)
            AddSourceFile(unit, lines->CurrentFileName(), n);
    }
    s_.ReportMemory("AnalyseSrcInfoFileNames");
}

// Returns 1 on every path, so the result does not tell whether the file was registered; a skipped
// file just gets no entry in the file map.
int CUnitSourcePasses::AddSourceFile(CDWARFEntry& unit, const char* name, std::uint32_t number) {
    if (name == nullptr || *name == '\0')
        return 1;
    const char* path = s_.StringPool().Intern(ResolveDebugSourcePath(path_buffer_, nullptr, name));
    if (path == nullptr || *path == '\0')
        return 1;
    s_.AdvanceProgress(0);
    const char* unit_name = unit.name == nullptr ? "" : unit.name;
    CDWARFFileTable& table = s_.FileTable();
    const std::pair<std::uint32_t, std::uint32_t> key{unit.index, number};
    // Equality is tested first because an equal name would also pass the substring test. With the
    // unit name /src/a/main.cpp, a file main.cpp is part of it and gets no entry, while util.h is
    // added.
    if (std::strcmp(path, unit_name) != 0) {
        if (std::strstr(unit_name, path) != nullptr)
            return 1;
        // Files of line programs take the table's automatic keys, which no unit offset meets;
        // the unit stays reachable through the record's data.
        s_.FileMap()[key] = table.AddFileAutoKey(
            path, reinterpret_cast<void*>(static_cast<std::uintptr_t>(unit.index)), nullptr);
    } else {
        s_.FileMap()[key] = table.IndexOfName(path);
    }
    return 1;
}

void CUnitSourcePasses::AnalyseMacros() {
    const auto& macros = s_.MacroUnits();
    if (macros.empty())
        return;
    s_.StartProgress(kMacrosStage, static_cast<std::int64_t>(macros.size()), 1);
    CDWARFEntryList& entries = s_.Entries();
    const UnitFileMap& file_map = s_.FileMap();
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const auto& [unit_index, offset, kind] = macros[i];
        if (CDWARFEntry* unit = entries.At(unit_index)) {
            std::map<std::uint32_t, std::int32_t> files;
            // Keys sort by unit and then by file number, so (unit, 0) comes before the unit's file
            // 1. With keys (7,1), (7,2) and (8,1), unit 7 collects two files and stops at unit 8.
            for (auto at = file_map.lower_bound({unit_index, 0});
                 at != file_map.end() && at->first.first == unit_index; ++at)
                files.emplace(at->first.second, at->second);
            s_.ReadMacros(*unit, files, offset, kind, i + 1 == macros.size());
        }
        s_.AdvanceProgress(1);
    }
}

int CUnitSourcePasses::MapUnitLines() {
    std::unique_ptr<CDWARF2Lines>& reader = s_.LineReader();
    if (reader != nullptr) {
        CDWARF2Lines& lines = *reader;
        const std::uint64_t n = lines.LineCount();
        // Leaves an eighth of slack above the line count: 800 lines reserve room for 900 records.
        s_.ReserveLineRecords(n + n / 8);
        lines.BeginLines(s_.ProducerKind(), 1);
        std::set<std::uint32_t> warned;
        while (lines.MoreLECs()) {
            s_.AdvanceProgress(1);
            const std::int32_t file = FileIndexOfLineFile(lines.CurrentFileName());
            if (file == -1)
                continue;
            CDWARFEntry* unit = s_.UnitAt(lines.UnitKey());
            if (unit == nullptr)
                continue;
            if (s_.UnitInOverlay(unit->offset)) {
                AddGroupRows(file, s_.GroupRows(unit->offset));
                continue;
            }
            const std::uint64_t start = lines.UnitMinAddress();
            const CUnitSourceServices::AreaKind area = s_.OverlayAreaOf(start);
            if (area == CUnitSourceServices::AreaKind::any_overlay_area) {
                AddGlobalRows(file, warned);
                continue;
            }
            const int machine = s_.Machine();
            // The insertion stands last so that a unit is remembered only when the other
            // conditions hold. It succeeds once per unit, which limits the warning to one for the
            // life of this object.
            if (area == CUnitSourceServices::AreaKind::good && start != 0 &&
                start != ~std::uint64_t(0) &&
                (machine == kKorvaMachine || machine == kKorvaMachine2) &&
                overlay_warned_units_.insert(unit->offset).second)
                s_.OverlayWarning(*unit, start);
            // The collection's rows are not placed here; one marker with file 0xFFFFFFFF takes the
            // start address, replacing a record already there.
            LineValue marker;
            marker.file_line.file = ~std::uint32_t(0);
            s_.GlobalRows()[start] = marker;
        }
    }
    for (const AddressLineRecord& row : s_.TemporaryLineTable())
        s_.AddScopedLineRecord(row);
    // From here on ReadLineTables returns at once and FileIndexOfLineFile gives -1.
    reader.reset();
    return 1;
}

std::int32_t CUnitSourcePasses::FileIndexOfLineFile(const char* name) {
    CDWARF2Lines* lines = s_.LineReader().get();
    if (name == nullptr || lines == nullptr)
        return -1;
    CDWARFEntry* unit = s_.UnitAt(lines->UnitKey());
    if (unit == nullptr)
        return -1;
    const char* directory = s_.CompilationDirectory(*unit);
    const char* unit_name = unit->name == nullptr ? "" : unit->name;
    CDWARFFileTable& table = s_.FileTable();
    const char* full = ResolveDebugSourcePath(path_buffer_, directory, name);
    // Compared without regard to case; a match is answered by the unit's offset key and not by the
    // spelling of the name.
    if (full != nullptr && strcasecmp(full, unit_name) == 0)
        return table.IndexOfKey(unit->offset);
    // The name against the directory (an absolute name stands alone), its "." and ".."
    // folded, every separator a '/'.
    const std::string joined =
        directory == nullptr ? std::string(name) : JoinPath(directory, name, '/');
    // With directory /src/app and name ../inc/a.h this gives /src/inc/a.h, sought first inside the
    // unit name and then in the table.
    const std::string path = CObjFileMux::ConvertPathSeparators(NormalisePath(joined, '/'), '/');
    if (std::strstr(unit_name, path.c_str()) != nullptr)
        return table.IndexOfKey(unit->offset);
    return table.IndexOfName(path.c_str());
}

void CUnitSourcePasses::AddGroupRows(std::int32_t file, AddressLineMap& rows) {
    CDWARF2Lines& lines = *s_.LineReader();
    bool seen = false;
    std::uint64_t last = 0;
    while (lines.NextLine()) {
        last = lines.LineAddress();
        seen = true;
        // A repeated address reuses its record, so the later row wins. Clearing the mark also
        // removes one left by an earlier collection that ended at this address.
        LineValue& row = rows[last];
        row.file_line.file = static_cast<std::uint32_t>(file);
        row.file_line.line = lines.LineNumber();
        row.pe = lines.LinePrologueEnd() ? 1 : 0;
        row.eb = lines.LineEpilogueBegin() ? 1 : 0;
        row.mark = 0;
    }
    // Without the test, an empty collection would create a record at address 0.
    if (seen)
        rows[last].mark = 1;
}

void CUnitSourcePasses::AddGlobalRows(std::int32_t file, std::set<std::uint32_t>& warned) {
    CDWARF2Lines& lines = *s_.LineReader();
    while (lines.NextLine()) {
        bool more = false;
        const CDWARF2Lines::lec_type::row_s* row = lines.CurrentLine(more);
        if (row == nullptr)
            break;
        if (row->statement && row->address != ~std::uint64_t(0))
            s_.AddStatementRow(static_cast<std::uint32_t>(file), row->line, row->address,
                               lines.CurrentCodeRange());
        GlobalLineRecord record;
        record.address = row->address;
        record.file = static_cast<std::uint32_t>(file);
        record.line = row->line;
        record.pe = row->prologue_end ? 1 : 0;
        record.eb = row->epilogue_begin ? 1 : 0;
        if (more) {
            const CDWARF2Lines::lec_type::row_s* next = row + 1;
            record.end_address = next->address;
            record.end_line = next->line;
            record.end_pe = next->prologue_end ? 1 : 0;
            record.end_eb = next->epilogue_begin ? 1 : 0;
        } else {
            if (row->address == ~std::uint64_t(0))
                continue;
            record.last = true;
        }
        if (!s_.PlaceGlobalRow(record)) {
            LineValue value;
            value.file_line.file = record.file;
            value.file_line.line = record.line;
            value.pe = record.pe;
            value.eb = record.eb;
            s_.ReportUnscopable(record.address, value, warned);
        }
    }
}

} // namespace symbols
