// The line stages that tie the address records of "Addr_FileLineScopeMap" and of the overlays'
// maps to the file/line index "FileLine_AFLSIndexMap": the non-overlaid records grouped by file
// (47426), the index built from them with each record's source index and the overlay-start
// records (47427), the overlaid records' elements merged in (47428) and the per-overlay maps
// linked back (47429).
//
// Every stage gathers, sorts and merges once; the index comes out as inserting each element in
// turn would leave it. A map index or source index read back is checked against the container it
// names before it is used.

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

#include "objfile/handles.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"

namespace symbols {

namespace {

constexpr std::uint64_t kFileLineNoOverlay = 0x80000000u;

using FileLineElement = CDWARF::FileLineIndexRecord;

// The index order: file, line, then map index, all as signed 32-bit numbers.
bool FileLineElementLess(const FileLineElement& a, const FileLineElement& b) {
    const auto af = static_cast<std::int32_t>(a.file);
    const auto bf = static_cast<std::int32_t>(b.file);
    if (af != bf)
        return af < bf;
    const auto al = static_cast<std::int32_t>(a.line);
    const auto bl = static_cast<std::int32_t>(b.line);
    if (al != bl)
        return al < bl;
    return static_cast<std::int32_t>(a.address_record) <
           static_cast<std::int32_t>(b.address_record);
}

// Merges the sorted elements into the sorted index: each lands where an insertion would put it.
void MergeIntoFileLineIndex(std::vector<FileLineElement>& index,
                            std::vector<FileLineElement>& added) {
    std::stable_sort(added.begin(), added.end(), FileLineElementLess);
    if (index.empty() || added.empty() || !FileLineElementLess(added.front(), index.back())) {
        index.insert(index.end(), added.begin(), added.end());
        return;
    }
    std::vector<FileLineElement> merged;
    merged.reserve(std::max(index.capacity(), index.size() + added.size()));
    // Equal elements (the index holds no two) keep the present one first.
    std::merge(index.begin(), index.end(), added.begin(), added.end(), std::back_inserter(merged),
               FileLineElementLess);
    index.swap(merged);
}

LineProcessingState& FileLineState(CDWARF& reader) {
    return reader.ProcessingTables().line_state;
}

std::int64_t FileLineStageStep(std::int64_t total) {
    const std::int64_t step = total / 100;
    return step < 1 ? 1 : step;
}

} // namespace

bool CDWARF::RunFileLineStage(const Stage& stage) {
    switch (stage.progress_id) {
    case progress_phase_lines_phase5:
        return GroupFileLines(stage);
    case progress_phase_lines_phase6:
        return BuildFileLineIndex(stage);
    case progress_phase_lines_phase7:
        return BuildOverlayedFileLineIndex(stage);
    case progress_phase_lines_phase8:
        return LinkOverlayedAddressMaps(stage);
    default:
        return true;
    }
}

// --- The estimates.

std::int64_t CDWARF::FileLineTreeEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    const auto total = static_cast<std::int64_t>(FileLineState(*this).file_lines.size());
    step = FileLineStageStep(total);
    return total;
}

std::int64_t CDWARF::OverlayUnitEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    step = 1;
    return static_cast<std::int64_t>(FileLineState(*this).groups.size());
}

std::int64_t CDWARF::OverlayLinkEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    if (FileLineState(*this).groups.empty()) {
        step = 1;
        return 0;
    }
    const auto total = static_cast<std::int64_t>(file_line_index_.size());
    step = FileLineStageStep(total);
    return total;
}

std::size_t CDWARF::FileLineIndexCapacity() {
    const Guard guard(mutex_);
    const std::size_t n = addr_file_line_scope_.size();
    std::size_t total = n + n / 16;
    for (const auto& group : FileLineState(*this).groups)
        total += group.second.ov_addr_file_line_scope_map.size();
    return total;
}

// --- 47426.

bool CDWARF::GroupFileLines(const Stage& stage) {
    const Guard guard(mutex_);
    if (OpenLineStage(stage) == 0)
        return true;
    auto& tree = FileLineState(*this).file_lines;
    for (std::size_t i = 0; i < addr_file_line_scope_.size(); ++i) {
        AdvanceProgress();
        const AddressFileLineScopeRecord& r = addr_file_line_scope_[i];
        // A record of overlaid code gets its element with the overlays' records; one without a
        // scope has no unit to place it and counts as outside every overlay.
        if (CDWARFEntry* scope = entries_.At(r.scope)) {
            const CDWARFEntry* owner = entries_.ScopeOwner(*scope);
            const std::uint32_t offset = owner == nullptr ? scope->offset : owner->offset;
            if (offset_steps_.OverlayOf(offset) != kFileLineNoOverlay)
                continue;
        }
        tree[static_cast<std::int32_t>(r.file)].push_back(
            {r.file, r.line, static_cast<std::uint32_t>(i)});
    }
    return true;
}

// --- 47427.

void CDWARF::LinkFileLineIndex() {
    const std::size_t records = addr_file_line_scope_.size();
    for (std::size_t i = 0; i < file_line_index_.size(); ++i) {
        const FileLineIndexRecord& element = file_line_index_[i];
        const auto m = static_cast<std::int32_t>(element.address_record);
        if (m < 0 || static_cast<std::size_t>(m) >= records)
            continue;
        AddressFileLineScopeRecord& record = addr_file_line_scope_[static_cast<std::size_t>(m)];
        // A statement of another line at the record's address does not become its source.
        if (record.file == element.file && record.line == element.line)
            record.file_line = static_cast<std::uint32_t>(i);
    }
}

void CDWARF::AddStatementElements() {
    // Several lines can start at one address, of which the address map keeps one: each other
    // line with a statement there gets an element of its own naming that address's record, so
    // that the line is found and placed there too.
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> added;
    const auto& records = addr_file_line_scope_.items;
    for (const StatementRow& row : statement_rows_) {
        const auto at = std::lower_bound(records.begin(), records.end(), row.address,
                                         [](const AddressFileLineScopeRecord& r,
                                            std::uint64_t address) { return r.start < address; });
        if (at == records.end() || at->start != row.address || at->file_line == kNoSourceIndex ||
            (at->file == row.file && at->line == row.line))
            continue;
        added.emplace(row.file, row.line, static_cast<std::uint32_t>(at - records.begin()));
    }
    if (added.empty())
        return;
    std::vector<FileLineIndexRecord> elements;
    for (const auto& element : added)
        elements.push_back({std::get<0>(element), std::get<1>(element), std::get<2>(element)});
    MergeIntoFileLineIndex(file_line_index_, elements);
    LinkFileLineIndex();
}

void CDWARF::InsertUnscopedAddressRecord(std::uint64_t address, std::uint32_t file,
                                         std::uint32_t line, std::uint8_t pe, std::uint8_t eb) {
    AddressFileLineScopeRecord record;
    record.start = address;
    record.file = file;
    record.line = line;
    record.pe = pe;
    record.eb = eb;
    record.file_line = kNoSourceIndex;
    // A record without a scope counts as overlaid: no element of the index names it.
    record.payload.flag = 1;
    const auto inserted = addr_file_line_scope_.Insert(record);
    if (!inserted.second)
        return;
    // The records after it moved up one place.
    for (auto at = inserted.first + 1; at != addr_file_line_scope_.end(); ++at) {
        if (at->payload.flag != 0 || at->file_line >= file_line_index_.size())
            continue;
        file_line_index_[at->file_line].address_record =
            static_cast<std::uint32_t>(at - addr_file_line_scope_.begin());
    }
}

std::uint64_t CDWARF::OverlayLoadAddress(std::uint64_t overlay) {
    if (objfile_ == nullptr)
        return ~std::uint64_t(0);
    std::vector<handles::OverlayAreaHandle> areas;
    objfile_->OverlayAreas(areas);
    for (const handles::OverlayAreaHandle& area : areas) {
        std::vector<handles::OverlayHandle> overlays;
        objfile_->Overlays(area, overlays);
        for (const handles::OverlayHandle& h : overlays)
            if (handles::HandleId(h) == overlay)
                return objfile_->StartAddr(h).value;
    }
    return ~std::uint64_t(0);
}

bool CDWARF::BuildFileLineIndex(const Stage& stage) {
    const Guard guard(mutex_);
    if (OpenLineStage(stage) == 0)
        return true;
    file_line_index_.reserve(FileLineIndexCapacity());
    LineProcessingState& state = FileLineState(*this);
    std::vector<FileLineIndexRecord> added;
    for (auto& file : state.file_lines) {
        AdvanceProgress();
        added.insert(added.end(), file.second.begin(), file.second.end());
    }
    MergeIntoFileLineIndex(file_line_index_, added);
    LinkFileLineIndex();
    // Each overlay's address starts a record of no file, so that a look-up there finds no line
    // of the code outside the overlays.
    std::vector<std::uint64_t> overlays;
    for (const auto& group : state.groups) {
        const std::uint64_t overlay = offset_steps_.OverlayOf(group.first);
        if (overlay != kFileLineNoOverlay)
            overlays.push_back(overlay);
    }
    std::sort(overlays.begin(), overlays.end());
    overlays.erase(std::unique(overlays.begin(), overlays.end()), overlays.end());
    for (const std::uint64_t overlay : overlays) {
        const std::uint64_t address = OverlayLoadAddress(overlay);
        if (address != ~std::uint64_t(0))
            InsertUnscopedAddressRecord(address, ~std::uint32_t(0), 0, 0, 0);
    }
    AddStatementElements();
    return true;
}

// --- 47428.

bool CDWARF::BuildOverlayedFileLineIndex(const Stage& stage) {
    const Guard guard(mutex_);
    if (OpenLineStage(stage) == 0)
        return true;
    LineProcessingState& state = FileLineState(*this);
    // The units of one overlay share its map, by address; overlays count in ascending order.
    state.overlay_lines.clear();
    for (auto& group : state.groups) {
        AdvanceProgress();
        const std::uint64_t overlay = offset_steps_.OverlayOf(group.first);
        auto at = state.overlay_lines.find(overlay);
        if (at == state.overlay_lines.end())
            at = state.overlay_lines
                     .emplace(overlay, SortedVector<AddressFileLineScopeRecord>(
                                           "ov_addr_file_line_scope_map"))
                     .first;
        for (const AddressFileLineScopeRecord& r : group.second.ov_addr_file_line_scope_map)
            at->second.Insert(r);
    }
    std::vector<FileLineIndexRecord> added;
    std::int64_t running = 0;
    for (const auto& overlay : state.overlay_lines)
        for (const AddressFileLineScopeRecord& r : overlay.second) {
            added.push_back({r.file, r.line, static_cast<std::uint32_t>(-1 - running)});
            ++running;
        }
    MergeIntoFileLineIndex(file_line_index_, added);
    LinkFileLineIndex();
    return true;
}

// --- 47429.

CDWARF::OverlayLineMap* CDWARF::OverlayRecordOf(std::uint32_t running, std::size_t& position) {
    auto at = std::upper_bound(
        overlay_line_maps_.begin(), overlay_line_maps_.end(), running,
        [](std::uint32_t r, const OverlayLineMap& m) { return r < m.first_position; });
    if (at == overlay_line_maps_.begin())
        return nullptr;
    --at;
    const std::uint32_t offset = running - at->first_position;
    if (offset >= at->map.size())
        return nullptr;
    position = offset;
    return &*at;
}

bool CDWARF::LinkOverlayedAddressMaps(const Stage& stage) {
    const Guard guard(mutex_);
    if (OpenLineStage(stage) == 0)
        return true;
    LineProcessingState& state = FileLineState(*this);
    // Overlay records stay ordered by overlay, which the search by overlay needs and in which
    // 47428 counted the running positions.
    for (auto& overlay : state.overlay_lines) {
        if (overlay.second.empty())
            continue;
        auto at = std::lower_bound(
            overlay_line_maps_.begin(), overlay_line_maps_.end(), overlay.first,
            [](const OverlayLineMap& m, std::uint64_t key) { return m.overlay < key; });
        if (at == overlay_line_maps_.end() || at->overlay != overlay.first) {
            OverlayLineMap record;
            record.overlay = overlay.first;
            at = overlay_line_maps_.insert(at, std::move(record));
        }
        for (const AddressFileLineScopeRecord& r : overlay.second)
            at->map.Insert(r);
    }
    state.overlay_lines.clear();
    state.groups.clear();
    std::uint32_t first = 0;
    for (OverlayLineMap& record : overlay_line_maps_) {
        record.first_position = first;
        first += static_cast<std::uint32_t>(record.map.size());
    }
    for (std::size_t i = 0; i < file_line_index_.size(); ++i) {
        AdvanceProgress();
        const auto m = static_cast<std::int32_t>(file_line_index_[i].address_record);
        if (m >= 0)
            continue;
        std::size_t position = 0;
        if (OverlayLineMap* record = OverlayRecordOf(static_cast<std::uint32_t>(-1 - m), position))
            record->map[position].file_line = static_cast<std::uint32_t>(i);
    }
    return true;
}

} // namespace symbols
