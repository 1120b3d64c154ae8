// The line stages of the version 1 reader: each unit's ".line" table is selected (and checked)
// after the entries are read; the scopes with code go to the stages that flatten them; and each
// unit's rows are placed under the scopes of their addresses, each row ending where the next
// begins and the table's row of line 0 ending the unit's code.

#include <memory>
#include <string>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

namespace symbols {

namespace {

constexpr int kDwarf1LinesFilesStage = 47409;

} // namespace

CDWARF1Lines* CDWARF1::LineReader() {
    return lines_.get();
}

std::shared_ptr<CDWARFDIEExtras> CDWARF1::CreateDIEExtras() {
    return std::make_shared<CDWARF1DIEExtras>(lines_.get());
}

void CDWARF1::ReadLineTables() {
    const Guard guard(Mutex());
    // The line tables are read in the entries' byte order: both sections are the file's.
    if (!lines_) {
        CObjFile* file = OwningObjFile();
        lines_ = std::make_unique<CDWARF1Lines>(file, file == nullptr ? nullptr : &file->Reporter(),
                                                0, DIEReader().NeedsSwap());
        lines_->BeginLines(Producer(), 0);
    }
    std::int64_t step = 1;
    StartProgressStage(kDwarf1LinesFilesStage, LineTableCount(step), step);
    for (const auto& unit : ProcessingTables().line_state.unit_statement_lists) {
        lines_->SelectTable(unit.second);
        AdvanceProgress();
    }
}

bool CDWARF1::RunLineStage(int progress_id) {
    if (progress_id != progress_phase_lines_phase1and2)
        return true;
    const Guard guard(Mutex());
    if (!OpenScopeCollectionStage())
        return false;
    // The functions of a unit stay scopes of their code, also those that "remove_scopes" lists
    // (every function directly in a unit): without them no function would be found around an
    // address of its own code outside its blocks.
    CommonState()->remove_scopes.items.clear();
    CollectAddressScopes();
    return true;
}

std::int64_t CDWARF1::SourceScopingEstimate(std::int64_t& step) {
    return LineTableCount(step);
}

bool CDWARF1::ScopeSourceAddressesImpl() {
    MapUnitLines();
    return true;
}

void CDWARF1::MapUnitLines() {
    const Guard guard(Mutex());
    if (!lines_)
        return;
    lines_->EndLines();
    LineProcessingState& state = ProcessingTables().line_state;
    WarnedFiles warned;
    for (const auto& unit : state.unit_statement_lists) {
        AdvanceProgress();
        const CDWARFEntry* u = Entries().At(unit.first);
        // Each unit's own table, whatever the producer: the last one selected is only one unit's.
        lines_->SelectTable(unit.second);
        if (u == nullptr || !lines_->HasTable() ||
            !(lines_->FirstAddress() < lines_->LastAddress()))
            continue;
        const int file = SharedFileTable()->IndexOfKey(u->offset);
        if (file < 0)
            continue;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
        for (; lines_->AtEntry(); lines_->NextEntry())
            rows.emplace_back(lines_->EntryAddress(), lines_->EntryLine());
        // The row of line 0 after the usable ones (when the table has one) is where the unit's
        // code ends.
        const bool ended = lines_->CursorIndex() < lines_->EntryCount();
        const std::uint32_t end = ended ? lines_->EntryAddress() : 0;
        for (std::size_t i = 0; i <= rows.size(); ++i) {
            if (i == rows.size() && !ended)
                break;
            ScopedLineRow row;
            row.file = static_cast<std::uint32_t>(file);
            if (i < rows.size()) {
                row.address = rows[i].first;
                row.line = rows[i].second;
                row.end_address = i + 1 < rows.size() ? rows[i + 1].first : end;
                row.end_of_sequence = i + 1 == rows.size() && !ended;
            } else {
                row.address = end;
                row.line = rows.empty() ? 0 : rows.back().second;
                row.end_of_sequence = true;
            }
            if (InsertScopedRow(Entries(), row, state.global_group.addr_scope_source_map,
                                AddressFileLineScopeMap(), state.pending_scope_ends,
                                AddressFileLineScopeMap()))
                continue;
            LineValue value;
            value.file_line.file = row.file;
            value.file_line.line = row.line;
            ReportUnscopable(*this, row.address, value, warned);
        }
    }
}

} // namespace symbols
