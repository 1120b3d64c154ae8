#pragma once

// The line stages that turn the reader's scopes into address maps and its line rows into
// scoped line records: the temporary maps of every scope-and-line group (47422), the final map
// from an address to its innermost scope with the overlays' maps and the overlap warnings
// (47423), and the scoping of every group's rows (47425), with one warning per source file
// whose rows lie in no scope.
//
// A row's file number comes from the line programs: one outside the file table is a file
// without a name, which no unit holds.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/scopes/scope_address_flattener.h"

namespace symbols {

// The scope entries of one group of units with their address map, and the group's rows with
// the scoped records made from them. The set points into `entries`, which keeps its elements
// in place: a group can move, not be copied.
struct ScopeAndLineGroup {
    explicit ScopeAndLineGroup(CDWARFEntryList* store = nullptr)
        : scopes(ScopeOrder{store, false}) {}
    ScopeAndLineGroup(ScopeAndLineGroup&&) = default;
    ScopeAndLineGroup& operator=(ScopeAndLineGroup&&) = default;
    ScopeAndLineGroup(const ScopeAndLineGroup&) = delete;
    ScopeAndLineGroup& operator=(const ScopeAndLineGroup&) = delete;

    // Adds a scope with its payload; false, adding nothing, when the set holds a scope of the
    // same range at the same depth.
    bool AddScope(CDWARFEntry& entry, const LinePayload& payload);

    std::deque<ScopeEntry> entries;
    ScopeEntrySet scopes;
    SortedVector<ScopeSourceRecord> addr_scope_source_map{"addr_scope_source_map"};
    std::set<std::uint32_t> numbers;
    // The rows by address; a row's mark is its unit-check flag.
    AddressLineMap rows;
    SortedVector<CDWARF::AddressFileLineScopeRecord> ov_addr_file_line_scope_map{
        "ov_addr_file_line_scope_map"};
};

using ScopeSourceMap = SortedVector<ScopeSourceRecord>;
using ScopedLineMap = SortedVector<CDWARF::AddressFileLineScopeRecord>;
// The file numbers already warned about in one scoping run.
using WarnedFiles = std::set<std::uint32_t>;

// The flattener's sink over the reader's object file: a progress step of the current stage per
// scope, the warnings kept for the caller, addresses as the object file shows them.
class CFlattenerProgress : public DWARFScopeAddressFlattener::cprogress {
public:
    explicit CFlattenerProgress(CDWARF& reader) : reader_(&reader) {}
    void Step() override;
    void Warning(const std::string& text) override { warnings_.push_back(text); }
    std::string AddressText(std::uint64_t address) override;
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    CDWARF* reader_;
    std::vector<std::string> warnings_;
};

// Whether a dump of the stages is wanted: the reader's file is not in operating mode 0 and its
// display setting is on.
bool ScopeDumpWanted(CDWARF& reader, bool (CObjFile::*setting)());

// The stages; each answers 1. The temporary maps' stage dumps them when the file's
// DisplayTempAddrScope is on, the final maps' stage "m_Addr_ScopeMap" under DisplayAddrScope.
int BuildTemporaryScopeMaps(CDWARF& reader, const CDWARF::Stage& stage);
int BuildFinalScopeMaps(CDWARF& reader, const CDWARF::Stage& stage);
int ScopeSourceAddresses(CDWARF& reader, const CDWARF::Stage& stage);

// The first scope after `after` in the start-ordered set that is a function without a parent;
// the set's end when there is none.
ScopeEntrySet::const_iterator NextParentlessFunctionRecord(const ScopeEntrySet& scopes,
                                                           ScopeEntrySet::const_iterator after);

// The record of the scope map whose interval holds the address (the last one starting at or
// before it, whose answer has not ended there); the map's end when none does. The search
// starts from the position found last (`hint`, updated): rows come in address order, so the
// scope of a row is mostly that of the row before or the next one. The position is checked
// against the map, never trusted.
template <class Record>
typename SortedVector<Record>::iterator FindScope(std::uint64_t address, SortedVector<Record>& map,
                                                  std::size_t& hint) {
    const std::size_t n = map.size();
    // Whether `i` is the last record that starts at or before the address.
    const auto last_at_or_before = [&](std::size_t i) {
        return i < n && map.items[i].start <= address &&
               (i + 1 == n || map.items[i + 1].start > address);
    };
    std::size_t position = hint;
    if (!last_at_or_before(position) && !last_at_or_before(++position)) {
        const auto at =
            std::upper_bound(map.begin(), map.end(), address,
                             [](std::uint64_t a, const Record& r) { return a < r.start; });
        if (at == map.begin())
            return map.end();
        position = static_cast<std::size_t>(at - map.begin()) - 1;
    }
    hint = position;
    const auto at = map.begin() + static_cast<std::ptrdiff_t>(position);
    if (at->entry == nullptr || address >= at->end)
        return map.end();
    return at;
}

// The same with no position known.
template <class Record>
typename SortedVector<Record>::iterator FindScope(std::uint64_t address,
                                                  SortedVector<Record>& map) {
    std::size_t hint = map.size();
    return FindScope(address, map, hint);
}

// A line record at the address under the scope (none for null).
CDWARF::AddressFileLineScopeRecord MakeLineRecord(std::uint64_t address, std::uint32_t file,
                                                  std::uint32_t line, std::uint8_t pe,
                                                  std::uint8_t eb, const ScopeSourceRecord* scope,
                                                  bool derived);
// Inserts a line record at the address under the scope at `scope` (none at the map's end); a
// record already at the address is replaced unless it was made from a row and the new one is
// derived.
void AddLineRecord(ScopedLineMap& out, std::uint64_t address, std::uint32_t file,
                   std::uint32_t line, std::uint8_t pe, std::uint8_t eb,
                   ScopeSourceMap::iterator scope, ScopeSourceMap& map, bool derived);

// A line row of the version 2-5 readers: where its code starts and ends (the next row's
// address) and whether it ends its sequence.
struct ScopedLineRow {
    std::uint64_t address = 0;
    std::uint32_t file = 0;
    std::uint32_t line = 0;
    std::uint8_t pe = 0;
    std::uint8_t eb = 0;
    bool end_of_sequence = false;
    std::uint64_t end_address = 0;
};

// Inserts a row into `out` under its scope in `map`. Records made where a scope ends wait in
// `pending` (by address) until a row lies beyond them, and then go into `final_map`; where the
// code leaves an inner scope, the enclosing scope's line from before the inner one carries on at
// its end, and where a row enters a nested scope that ends before the enclosing one, the row's
// line does in the enclosing scope at the nested one's end. True once the row is in; the row's
// end-of-sequence flag when its address has no scope.
// FindScope's positions for a row's scope and for that of the last record, kept by the caller
// from row to row.
struct ScopeHints {
    std::size_t row = 0;
    std::size_t last = 0;
};
bool InsertScopedRow(CDWARFEntryList& entries, const ScopedLineRow& row, ScopeSourceMap& map,
                     ScopedLineMap& out, ScopedLineMap& pending, ScopedLineMap& final_map,
                     ScopeHints& hints);
// Queues the record that carries the enclosing scope's line on at the end of `inner`.
void QueueScopeEnd(ScopeSourceMap& map, ScopedLineMap& out, ScopedLineMap& pending,
                   ScopeSourceMap::iterator inner);

// Scopes the rows into `out`, warning about rows without a scope once per file of `warned`.
void ScopeRows(CDWARF& reader, ScopeSourceMap& map, AddressLineMap& rows, ScopedLineMap& out,
               WarnedFiles& warned);
// Where the code has left the inner scope `previous` for the row at `address`: a derived record
// at the inner scope's end carries the enclosing scope's last file and line on.
void CloseInnerScope(CDWARF& reader, ScopeSourceMap& map, ScopedLineMap& out, std::uint64_t address,
                     const LineValue& row, ScopeSourceMap::iterator previous, WarnedFiles& warned);
// The warning for a row at `address` that no scope holds, once per file; nothing in operating
// mode 0.
void ReportUnscopable(CDWARF& reader, std::uint64_t address, const LineValue& row,
                      WarnedFiles& warned);
// Whether the file table lists the unit among the units of the file; false for a file number
// outside the table and for no unit.
bool FileBelongsToUnit(CDWARF& reader, std::uint32_t file, const CDWARFEntry* unit);

} // namespace symbols
