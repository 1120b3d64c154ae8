// The declaration coordinates of the symbols: the pass that turns the raw (entry, unit file
// number, line) triples of the symbol processor into the reader's table of (entry, file-table
// index, line), its dump, and the query by symbol.

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <utility>

#include "objfile/obj_file.h"
#include "objfile/obj_file_messages.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

void CDWARF::AnalyseSymbolCoordinates() {
    const Guard guard(mutex_);
    temp_s* state = TempState();
    const std::size_t n = state == nullptr ? 0 : state->declaration_coordinates.size();
    if (n != 0) {
        StartProgressStage(progress_phase_symbol_coordinates, static_cast<std::int64_t>(n), 1);
        // Only the version 2-5 reader's line programs list files: the version 1 reader knows
        // no file of any unit, and its table stays empty.
        CDWARF2* version2 = AsDWARF2();
        for (const DeclarationCoordinate& raw : state->declaration_coordinates) {
            AdvanceProgress();
            CDWARFEntry* unit = entries_.Find(entries_.At(raw.start), CDWARFEntry::ek_src_file);
            if (unit == nullptr || version2 == nullptr)
                continue;
            // The unit file map counts a unit's files from 1 in the line program's order.
            const std::int64_t position = UnitFilePosition(unit->offset, raw.file);
            const UnitFileMap& files = version2->Passes().unit_files;
            const auto mapped =
                position < 0 ? files.end()
                             : files.find({unit->index, static_cast<std::uint32_t>(position + 1)});
            if (mapped == files.end() || mapped->second < 0 ||
                !HasSourceFile(unit->offset, raw.file))
                continue;
            DeclarationCoordinate coordinate;
            coordinate.start = raw.start;
            coordinate.file = static_cast<std::uint32_t>(mapped->second);
            coordinate.line = raw.line;
            // An entry already in the table keeps its first coordinates.
            symbol_coordinates_.Insert(coordinate);
        }
        ReportMemory("AnalyseSymbolCoordinates");
    }
    DumpDeclarationCoordinates(ObjFileDebug::DebugStream());
}

std::optional<CDWARF::DeclarationCoordinate> CDWARF::referredCoordinate(const CDWARFEntry& entry) {
    static const DIEAttribute kReferences[] = {at_specification, at_abstract_origin, at_invalid};
    std::set<std::uint32_t> visited;
    std::optional<std::uint32_t> line;
    // An entry declared through another one (an optimised copy of a function, a definition in
    // the file of its declaration) takes what it does not say itself from that one: a
    // definition may give its own line but not its file.
    for (const CDWARFEntry* at = &entry; at != nullptr && visited.insert(at->index).second;) {
        auto recorded = symbol_coordinates_.Find(at->index);
        if (recorded != symbol_coordinates_.end()) {
            DeclarationCoordinate coordinate = *recorded;
            coordinate.line = line.value_or(coordinate.line);
            return coordinate;
        }
        if (at->IsSynthetic() || !die_reader_->Seek(at->offset))
            return std::nullopt;
        if (!line && die_reader_->FindAttribute(at_decl_line))
            line = static_cast<std::uint32_t>(die_reader_->ReadConstant());
        if (!die_reader_->Seek(at->offset) || !die_reader_->FindAnyAttribute(kReferences))
            return std::nullopt;
        const std::uint64_t reference = die_reader_->ReadReference();
        at = reference > 0xFFFFFFFFu ? nullptr
                                     : FindDIE(static_cast<std::uint32_t>(reference), false);
    }
    return std::nullopt;
}

void CDWARF::DumpDeclarationCoordinates(std::ostream& out) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayDeclarationCoordinates())
        return;
    out << '\n' << "Symbol Coordinate Declarations" << '\n';
    // (unit entry, file-table index) -> the symbols declared there.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::set<std::uint32_t>> groups;
    for (const DeclarationCoordinate& c : symbol_coordinates_) {
        const CDWARFEntry* unit = entries_.Find(entries_.At(c.start), CDWARFEntry::ek_src_file);
        groups[{unit == nullptr ? kNoEntry : unit->index, c.file}].insert(c.start);
    }
    bool first = true;
    std::uint32_t previous_unit = kNoEntry;
    std::uint32_t previous_file = kNoEntry;
    for (const auto& [key, symbols_there] : groups) {
        if (first || key.first != previous_unit) {
            if (const CDWARFEntry* unit = entries_.At(key.first))
                WriteEntryLine(*unit, out, elp_all);
            out << '\n';
        } else if (key.second != previous_file) {
            const char* name = file_table_->NameOf(static_cast<int>(key.second));
            out << (name == nullptr ? "" : name) << '\n';
        }
        first = false;
        previous_unit = key.first;
        previous_file = key.second;
        for (const std::uint32_t number : symbols_there) {
            out << '\t';
            if (const CDWARFEntry* entry = entries_.At(number))
                WriteEntryLine(*entry, out, elp_all);
            out << '\n';
        }
        out << '\n';
    }
}

std::pair<CDWARF::FileH, int> CDWARF::DeclarationCoordinates(const SymH& symbol) {
    const Guard guard(mutex_);
    const CDWARFEntry* entry = entries_.At(EntryNumberOf(symbol.Index()));
    if (entry == nullptr || entry->name == nullptr || *entry->name == '\0')
        return {handles::NullFileHandle(), 0};
    const std::optional<DeclarationCoordinate> found = referredCoordinate(*entry);
    if (!found)
        return {handles::NullFileHandle(), 0};
    return {file_table_->HandleAt(static_cast<int>(found->file)), static_cast<int>(found->line)};
}

} // namespace symbols
