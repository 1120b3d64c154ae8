/*
 * Turns the collected code scopes and address-to-line rows into address-ordered maps, in stages
 * that RunScopeStage picks by progress id. The flattening stages reduce nested scopes to intervals
 * of the innermost scope, once with line payloads for the temporary maps and once without for the
 * reader's final maps. ScopeSourceAddresses then looks each row up in the temporary maps, so these
 * must be built first, and writes records that join line and scope. Where a nested scope ends
 * between rows, a derived record carries a line of the enclosing scope on from there. The stages
 * share the LineProcessingState in the reader's processing tables, and each holds the reader's
 * lock while it runs.
 */
#include "symbols/dwarf/scopes/scope_source_stages.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iomanip>
#include <iterator>

#include "objfile/obj_file.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

namespace {

constexpr int kOverlappingCodeBlocks = 47632;
// This one numbers the warning itself, while kIgnoredSourceEntry selects the message from which
// ReportUnscopable formats the warning's text.
constexpr int kUnscopableSource = 47602;
constexpr int kIgnoredSourceEntry = 47608;

// total / divisor, at least 1.
std::int64_t ScopeStageStep(std::int64_t total, std::int64_t divisor) {
    // The division rounds down: 1000 over 256 gives 3, and 100 over 256 gives 0, which is raised
    // to 1.
    const std::int64_t step = total / divisor;
    return step < 1 ? 1 : step;
}

// Opens the stage's progress with its estimate; answers the count.
std::int64_t OpenScopeStage(CDWARF& reader, const CDWARF::Stage& stage, bool unless_empty) {
    std::int64_t step = 0;
    // The estimate is a member function of the reader, reached through a pointer in the stage. It
    // answers the total and fills in `step` by reference, so it has to run before
    // StartProgressStage.
    const std::int64_t total = (reader.*(stage.estimate))(step);
    if (total != 0 || !unless_empty)
        reader.StartProgressStage(stage.progress_id, total, step);
    return total;
}

// Answers the live state by reference: what one stage stores here is what the next one reads.
LineProcessingState& ScopeLineState(CDWARF& reader) {
    return reader.ProcessingTables().line_state;
}

} // namespace

// --- The tables.

bool ScopeAndLineGroup::AddScope(CDWARFEntry& entry, const LinePayload& payload) {
    // The set below keeps the address of this new element, so `entries` must be a container whose
    // push_back leaves earlier elements where they are.
    entries.push_back(ScopeEntry{&entry, payload});
    // Scopes arrive mostly in ascending order: the end is tried first, which costs one
    // comparison for a scope past the last one and a normal search for any other.
    const std::size_t before = scopes.size();
    // Insertion with a hint answers only an iterator, not whether anything was added, so the size
    // before and after tells.
    scopes.insert(scopes.end(), &entries.back());
    if (scopes.size() != before)
        return true;
    // The set already holds a scope that ranks equal, and that one keeps its payload. The element
    // just pushed is the last and nothing points to it, so it can be dropped.
    entries.pop_back();
    return false;
}

// Empties the state and ties it to `store`. It has to run before Group, OverlayScopes or any scope
// insertion, since they order by the store kept here. `scope_entries` is replaced rather than
// cleared because clear() would keep the old comparator, and with it the old store.
void LineProcessingState::OrderOver(CDWARFEntryList& store) {
    store_ = &store;
    global_group = ScopeAndLineGroup(&store);
    groups.clear();
    scope_entries = ScopeMarkMap(ScopeOrder{&store, false});
    overlay_scope_entries.clear();
    rows.clear();
    file_lines.clear();
    overlay_lines.clear();
    pending_scope_ends.clear();
}

// Finds the group of the key or creates it empty on first use, bound to the store that OrderOver
// set.
ScopeAndLineGroup& LineProcessingState::Group(std::uint32_t key) {
    auto at = groups.find(key);
    if (at == groups.end())
        at = groups.emplace(key, ScopeAndLineGroup(store_)).first;
    return at->second;
}

// Like Group, creates on demand. The comparator must be passed in here, as it carries the store by
// which the scopes are ordered.
ScopeMarkMap& LineProcessingState::OverlayScopes(std::uint64_t overlay) {
    auto at = overlay_scope_entries.find(overlay);
    if (at == overlay_scope_entries.end())
        at = overlay_scope_entries.emplace(overlay, ScopeMarkMap(ScopeOrder{store_, false})).first;
    return at->second;
}

// --- The flattener's sink.

void CFlattenerProgress::Step() {
    reader_->AdvanceProgress();
}

// Without an object file the address is written with at least eight digits: 0x1234 becomes
// 0x00001234. The longest result, 18 characters and the terminator, fits the buffer.
std::string CFlattenerProgress::AddressText(std::uint64_t address) {
    if (CObjFile* file = reader_->OwningObjFile())
        return file->FormatAddress(address);
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIx64, address);
    return text;
}

// --- The stages.

int BuildTemporaryScopeMaps(CDWARF& reader, const CDWARF::Stage& stage) {
    const CDWARF::Guard guard(reader.Mutex());
    // Opened even when the estimate is 0, unlike in ScopeSourceAddresses.
    OpenScopeStage(reader, stage, false);
    CFlattenerProgress progress(reader);
    const char* label = reader.DebugInfoSectionName();
    LineProcessingState& state = ScopeLineState(reader);
    // Global scopes and each group's scopes are flattened in separate runs, so scopes of different
    // groups are not compared with each other and cannot clip one another.
    DWARFScopeAddressFlattener::Flatten(reader.Entries(), state.global_group.addr_scope_source_map,
                                        state.global_group.scopes, progress, label);
    for (auto& group : state.groups)
        DWARFScopeAddressFlattener::Flatten(reader.Entries(), group.second.addr_scope_source_map,
                                            group.second.scopes, progress, label);
    if (ScopeDumpWanted(reader, &CObjFile::DisplayTempAddrScope))
        reader.DumpTempAddressScope(ObjFileDebug::DebugStream());
    // The overlaps are told by the final maps' stage.
    return 1;
}

// Flattens the reader-wide scopes into the map that look-ups by address search, then each
// overlay's scopes into a map of its own. Overlays are kept apart because their code may share
// addresses.
int BuildFinalScopeMaps(CDWARF& reader, const CDWARF::Stage& stage) {
    const CDWARF::Guard guard(reader.Mutex());
    OpenScopeStage(reader, stage, false);
    CFlattenerProgress progress(reader);
    const char* label = reader.DebugInfoSectionName();
    LineProcessingState& state = ScopeLineState(reader);
    DWARFScopeAddressFlattener::Flatten(reader.Entries(), reader.AddressScopeMap(),
                                        state.scope_entries, progress, label);
    for (auto& overlay : state.overlay_scope_entries)
        DWARFScopeAddressFlattener::Flatten(reader.Entries(),
                                            reader.OverlayAddressScopeMap(overlay.first),
                                            overlay.second, progress, label);
    // One progress object served all the runs above, so the overlaps of the main map and of the
    // overlays are reported together, after the flattening is done.
    for (const std::string& text : progress.Warnings())
        reader.ReportWarning(kOverlappingCodeBlocks, text);
    if (ScopeDumpWanted(reader, &CObjFile::DisplayAddrScope))
        reader.DumpAddressScope(ObjFileDebug::DebugStream());
    return 1;
}

// --- The dumps of the scope maps.

namespace {

// Hexadecimal, at least eight digits, zero-filled; the stream keeps the base and fill.
std::ostream& ScopeDumpHex(std::ostream& out, std::uint64_t value) {
    // Eight digits is a minimum: 0x1f prints as 0000001f, while a wider value is written in full.
    // The width must be set for each number, as it lasts for one item.
    return out << std::hex << std::setfill('0') << std::setw(8) << value;
}

// The scope's range, after the start of the record that names it ("*" when the record starts
// inside the scope rather than at its start).
std::ostream& ScopeDumpRange(std::ostream& out, std::uint64_t start, const CDWARFEntry& scope) {
    // For a scope [0x1000, 0x1080) that resumes at 0x1040 after a nested one, this prints
    // 00001040*[00001000, 00001080).
    ScopeDumpHex(out, start) << (start != scope.value ? "*" : " ") << '[';
    ScopeDumpHex(out, scope.value) << ", ";
    return ScopeDumpHex(out, scope.value2) << ')';
}

void DumpTempScopeList(CDWARF& reader, std::ostream& out, const ScopeSourceMap& map) {
    for (const ScopeSourceRecord& r : map) {
        if (r.entry == nullptr)
            continue;
        ScopeDumpRange(out, r.start, *r.entry) << ' ';
        // The indent grows with the scope's depth in the entry tree, so the flat list still shows
        // the nesting.
        ObjFileDebug::WriteIndent(out, static_cast<int>(reader.Entries().Depth(*r.entry, false)));
        WriteEntryLine(*r.entry, out, elp_parent) << " [";
        ScopeDumpHex(out, r.payload.function) << ", ";
        ScopeDumpHex(out, r.payload.unit) << "]\n";
    }
}

// The operating mode the dumps restore the debug indentation for.
int ScopeDumpMode(CDWARF& reader) {
    const CObjFile* file = reader.OwningObjFile();
    return file == nullptr ? 0 : file->OperatingMode();
}

} // namespace

// Mode 0 turns the dumps off before the setting is asked. Without an object file there is no
// setting to ask, and the answer is no.
bool ScopeDumpWanted(CDWARF& reader, bool (CObjFile::*setting)()) {
    CObjFile* file = reader.OwningObjFile();
    return file != nullptr && file->OperatingMode() != 0 && (file->*setting)();
}

namespace {

// The title and the global group's list, then for each group its title line and its list.
template <class ListGroup>
void DumpTempGroups(CDWARF& reader, std::ostream& out, const char* title, ListGroup list) {
    LineProcessingState& state = ScopeLineState(reader);
    CDWARFEntryList& entries = reader.Entries();
    out << '\n' << title << '\n';
    list(state.global_group);
    for (const auto& group : state.groups) {
        // The group's unit by its offset, looked for without the resolver, which would report
        // a key that names no entry.
        const auto unit = std::find_if(entries.begin(), entries.end(), [&](const CDWARFEntry& e) {
            // The offset alone does not decide: the entry must also be a source-file unit. When
            // none matches, the title line is written with an empty file name.
            return e.offset == group.first && e.symbol_kind == CDWARFEntry::ek_src_file;
        });
        // The overlay in the number base the stream has been left in.
        out << '\n'
            << title << " - overlay=" << reader.OffsetSteps().OverlayOf(group.first)
            << " file=" << (unit == entries.end() ? "" : unit->name) << '\n';
        list(group.second);
    }
    out << '\n';
}

} // namespace

int CDWARF::DumpTempAddressScope(std::ostream& out) {
    const Guard guard(mutex_);
    const ObjFileDebug::DebugIndentGuard indentation(false, ScopeDumpMode(*this));
    DumpTempGroups(*this, out, "Temp\tAddress -> Scope", [&](const ScopeAndLineGroup& g) {
        DumpTempScopeList(*this, out, g.addr_scope_source_map);
    });
    return 1;
}

// Lists the scopes as they go into the flattener, with their full ranges, where
// DumpTempAddressScope lists the intervals that come out. Nested and overlapping ranges therefore
// both appear here unclipped.
int CDWARF::DumpTempStartAddressScope(std::ostream& out) {
    const Guard guard(mutex_);
    const ObjFileDebug::DebugIndentGuard indentation(false, ScopeDumpMode(*this));
    DumpTempGroups(*this, out, "Temp\tStart Address -> Scope", [&](const ScopeAndLineGroup& g) {
        for (const ScopeEntry* scope : g.scopes) {
            out << '[';
            ScopeDumpHex(out, scope->entry->value) << ", ";
            ScopeDumpHex(out, scope->entry->value2) << ") ";
            ObjFileDebug::WriteIndent(out, static_cast<int>(entries_.Depth(*scope->entry, false)));
            WriteEntryLine(*scope->entry, out, elp_parent) << '\n';
        }
    });
    return 1;
}

// Covers the reader's main map only; the maps of the overlays are not walked.
int CDWARF::DumpAddressScope(std::ostream& out) {
    const Guard guard(mutex_);
    const ObjFileDebug::DebugIndentGuard indentation(false, ScopeDumpMode(*this));
    out << "\nAddress -> Scope\n";
    for (const AddressScopeRecord& r : addr_scope_) {
        // A record without an entry marks overlaid code and has no scope range to print.
        if (r.entry == nullptr)
            continue;
        ScopeDumpRange(out, r.start, *r.entry);
        ObjFileDebug::WriteIndent(out, static_cast<int>(entries_.Depth(*r.entry, false)));
        WriteEntryLine(*r.entry, out, elp_all) << '\n';
    }
    return 1;
}

int ScopeSourceAddresses(CDWARF& reader, const CDWARF::Stage& stage) {
    const CDWARF::Guard guard(reader.Mutex());
    if (OpenScopeStage(reader, stage, true) == 0)
        return 1;
    // Shared by all the groups, so a file is warned about once in the whole stage, not once per
    // group.
    WarnedFiles warned;
    reader.SetLineState(2);
    LineProcessingState& state = ScopeLineState(reader);
    // The rows outside the groups are scoped here for a DWARF 1 reader only. GroupScopingEstimate
    // applies the same condition, so the total matches the rows walked.
    if (reader.AsDWARF1() != nullptr) {
        ScopedLineMap& out = reader.AddressFileLineScopeMap();
        const std::size_t n = state.rows.size();
        // The extra quarter leaves room for derived records, which come on top of one record per
        // row: 1000 rows reserve 1250 places.
        out.items.reserve(out.size() + n + n / 4);
        ScopeRows(reader, state.global_group.addr_scope_source_map, state.rows, out, warned);
    }
    for (auto& group : state.groups)
        ScopeRows(reader, group.second.addr_scope_source_map, group.second.rows,
                  group.second.ov_addr_file_line_scope_map, warned);
    return 1;
}

// --- Scoping rows.

CDWARF::AddressFileLineScopeRecord MakeLineRecord(std::uint64_t address, std::uint32_t file,
                                                  std::uint32_t line, std::uint8_t pe,
                                                  std::uint8_t eb, const ScopeSourceRecord* scope,
                                                  bool derived) {
    // The record names its scope by index, not by pointer, so readers go back through the entry
    // list. Without a scope, both scope and payload keep their defaults.
    CDWARF::AddressFileLineScopeRecord record;
    record.start = address;
    record.file = file;
    record.line = line;
    record.pe = pe;
    record.eb = eb;
    record.derived = derived ? 1 : 0;
    if (scope != nullptr) {
        record.scope = scope->entry->index;
        record.payload = scope->payload;
    }
    return record;
}

void AddLineRecord(ScopedLineMap& out, std::uint64_t address, std::uint32_t file,
                   std::uint32_t line, std::uint8_t pe, std::uint8_t eb,
                   ScopeSourceMap::iterator scope, ScopeSourceMap& map, bool derived) {
    // Keeps one record per address. The end iterator of `map` stands for no scope and is turned
    // into null here, since it must not be dereferenced.
    const CDWARF::AddressFileLineScopeRecord record = MakeLineRecord(
        address, file, line, pe, eb, scope == map.end() ? nullptr : &*scope, derived);
    const auto existing = out.Find(address);
    if (existing == out.end()) {
        out.Insert(record);
        return;
    }
    // A derived record yields to one that came straight from a row; in every other case the later
    // record wins. If the end of a block put a derived record at 0x1040, a row at 0x1040 replaces
    // it, but not the other way round.
    if (existing->derived == 0 && derived)
        return;
    *existing = record;
}

// Gives each row the innermost scope at its address. Before adding the row, it compares that scope
// with the scope at the last record written, and fills in a derived record where a scope ended in
// between or will end before the next row. Rows have to come in ascending address order, as the
// test against the last record relies on it.
void ScopeRows(CDWARF& reader, ScopeSourceMap& map, AddressLineMap& rows, ScopedLineMap& out,
               WarnedFiles& warned) {
    CDWARFEntryList& entries = reader.Entries();
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        const std::uint64_t address = row->first;
        const LineValue& l = row->second;
        const std::uint32_t file = l.file_line.file;
        const std::uint32_t line = l.file_line.line;
        reader.AdvanceProgress();
        const auto s = FindScope(address, map);
        if (s == map.end()) {
            // A row with a mark is dropped silently when no scope holds it; an unmarked one is
            // reported.
            if (l.mark == 0)
                ReportUnscopable(reader, address, l, warned);
            continue;
        }
        if (!out.empty()) {
            const auto p = FindScope(out.items.back().start, map);
            if (p == map.end()) {
                ReportUnscopable(reader, address, l, warned);
            } else if (const std::uint64_t p_end = p->entry->value2; address > p_end) {
                // The row lies past the end of the scope at the last record. A row exactly at
                // `p_end` takes neither this branch nor the next, because its own record will
                // stand at that address.
                if (entries.IsAncestor(*p->entry, s->entry)) {
                    // The code has left an inner scope.
                    CloseInnerScope(reader, map, out, address, l, p, warned);
                } else if (const auto q = FindScope(p_end, map); q != map.end()) {
                    // The row is in a scope that does not enclose the one left, such as a sibling.
                    // Take a function with blocks [0x1020, 0x1040) and [0x1060, 0x1080): after a
                    // record at 0x1030, a row at 0x1064 gives 0x1040 the function's latest line,
                    // found by walking back. With no earlier record of that scope, nothing is
                    // added.
                    for (auto r = out.items.rbegin(); r != out.items.rend(); ++r) {
                        if (r->scope != q->entry->index)
                            continue;
                        // Copied because adding a record may move the elements and leave `r`
                        // dangling. The loop has to end right after for the same reason.
                        const CDWARF::AddressFileLineScopeRecord found = *r;
                        AddLineRecord(out, p_end, found.file, found.line, found.pe, found.eb, q,
                                      map, true);
                        break;
                    }
                }
            } else if (address < p_end) {
                // Entering a nested scope that ends before the enclosing one: its end gets the
                // row's line in the enclosing scope.
                const CDWARFEntry* carried = entries.At(out.items.back().payload.unit);
                const std::uint64_t s_end = s->entry->value2;
                if (entries.IsAncestor(*s->entry, carried) && s_end < p_end) {
                    const auto next = std::next(row);
                    // An unmarked row needs the extra record only if the next row starts past the
                    // nested end. With an end at 0x1040, a next row at 0x1040 brings its own
                    // record, and one at 0x1038 is examined in its turn.
                    if (l.mark != 0 || (next != rows.end() && next->first > s_end))
                        AddLineRecord(out, s_end, file, line, l.pe, l.eb, p, map, true);
                }
            }
        }
        if (l.mark == 0) {
            AddLineRecord(out, address, file, line, l.pe, l.eb, s, map, false);
        } else if (FileBelongsToUnit(reader, file,
                                     entries.Find(s->entry, CDWARFEntry::ek_src_file))) {
            // A marked row counts only if its file was registered by the unit of the scope found.
            // It is stored as derived, so it does not displace an unmarked row at the same
            // address.
            AddLineRecord(out, address, file, line, l.pe, l.eb, s, map, true);
        } else {
            ReportUnscopable(reader, address, l, warned);
        }
    }
}

// Prepares the record that resumes the enclosing scope where `inner` ends. It goes to `pending`
// rather than `out`, because InsertScopedRow releases such records in address order as later rows
// arrive.
void QueueScopeEnd(ScopeSourceMap& map, ScopedLineMap& out, ScopedLineMap& pending,
                   ScopeSourceMap::iterator inner) {
    const std::uint64_t end = inner->entry->value2;
    // The range end is exclusive, so the scope at `end` is the one that follows the inner scope.
    // If there is none, there is nothing to resume.
    const auto q = FindScope(end, map);
    if (q == map.end())
        return;
    const auto a = out.lower_bound(q->entry->value);
    if (a == out.end())
        return;
    // From the inner scope's first record back to the enclosing scope's first: the last record
    // of the enclosing scope before the inner one began.
    auto found = a;
    // With function records at 0x1000 and 0x1010 and an inner block [0x1020, 0x1040), the walk
    // starts at the first record from 0x1020 on and steps back to 0x1010, whose line is queued for
    // 0x1040. If no record on the way belongs to the enclosing scope, `found` stays at `a`.
    for (auto r = std::max(a, out.lower_bound(inner->entry->value)); r != a;) {
        --r;
        if (r->scope == q->entry->index) {
            found = r;
            break;
        }
    }
    pending.Insert(MakeLineRecord(end, found->file, found->line, found->pe, found->eb, &*q, true));
}

// Takes one row at a time: releases the queued scope ends before it, queues any end that the row
// reveals, then stores the row. The answer is false only for a row that no scope holds and that
// does not end a sequence.
bool InsertScopedRow(CDWARFEntryList& entries, const ScopedLineRow& row, ScopeSourceMap& map,
                     ScopedLineMap& out, ScopedLineMap& pending, ScopedLineMap& final_map,
                     ScopeHints& hints) {
    // The comparison is strict: an end exactly at the row's address stays queued until a later
    // row, and is then added as derived, so it gives way to a direct record there.
    while (!pending.empty() && pending.items.front().start < row.address) {
        // Copied first, since the erase destroys the element. The scope is then looked up afresh,
        // and an end that no scope holds is dropped.
        const CDWARF::AddressFileLineScopeRecord due = pending.items.front();
        pending.erase(pending.begin());
        const auto at = FindScope(due.start, map);
        if (at != map.end())
            AddLineRecord(final_map, due.start, due.file, due.line, due.pe, due.eb, at, map, true);
    }
    const auto n = FindScope(row.address, map, hints.row);
    if (n == map.end())
        return row.end_of_sequence;
    if (!out.empty()) {
        // This reference is good only until the row is added to `out` below, which may move the
        // elements.
        const CDWARF::AddressFileLineScopeRecord& last = out.items.back();
        const auto p = FindScope(last.start, map, hints.last);
        if (p != map.end()) {
            const std::uint64_t p_end = p->entry->value2;
            if (row.address > p_end && entries.IsAncestor(*p->entry, n->entry)) {
                QueueScopeEnd(map, out, pending, p);
            } else if (row.address < p_end &&
                       entries.IsAncestor(*n->entry, entries.At(last.scope))) {
                // The row enters a scope nested in that of the last record. If that scope ends at
                // 0x1040 and the row covers 0x1020 to 0x1060, its line is queued for 0x1040 in the
                // outer scope. A row that ends at 0x1040 queues nothing, unless it ends the
                // sequence.
                const std::uint64_t n_end = n->entry->value2;
                if (n_end < p_end && (row.end_of_sequence || n_end < row.end_address))
                    pending.Insert(
                        MakeLineRecord(n_end, row.file, row.line, row.pe, row.eb, &*p, true));
            }
        }
    }
    AddLineRecord(out, row.address, row.file, row.line, row.pe, row.eb, n, map, false);
    return true;
}

// Does for ScopeRows what QueueScopeEnd does for single rows, but writes the derived record
// straight into `out`. An end that no scope holds is reported against the row that revealed it.
void CloseInnerScope(CDWARF& reader, ScopeSourceMap& map, ScopedLineMap& out, std::uint64_t address,
                     const LineValue& row, ScopeSourceMap::iterator previous, WarnedFiles& warned) {
    const std::uint64_t end = previous->entry->value2;
    const auto q = FindScope(end, map);
    if (q == map.end()) {
        ReportUnscopable(reader, address, row, warned);
        return;
    }
    // Both positions are found by range start: the first record from the enclosing scope's start
    // on, and the first from the inner scope's start on. The line to carry on is looked for
    // between them.
    const auto a = out.lower_bound(q->entry->value);
    const auto b = out.lower_bound(previous->entry->value);
    if (a == out.end())
        return;
    // With no record from the inner scope's start on, the search starts at the last record.
    const auto lo = std::min(a, b);
    // Ordering the two positions keeps the backward walk finite whichever scope starts first.
    const auto hi = std::max(a, b);
    auto found = lo;
    // When both positions are the same, no record lies between the two starts, and the record at
    // that position supplies the line.
    if (lo != hi) {
        for (auto r = hi; r != lo;) {
            --r;
            if (r->scope == q->entry->index) {
                found = r;
                break;
            }
        }
    }
    // A copy is needed, as the insertion that follows may move the element it came from.
    const CDWARF::AddressFileLineScopeRecord carried = *found;
    AddLineRecord(out, end, carried.file, carried.line, carried.pe, carried.eb, q, map, true);
}

// Warns about a row that could not be given a scope, once per file number in `warned`. Without an
// object file, or in operating mode 0, it does nothing and leaves the file unmarked.
void ReportUnscopable(CDWARF& reader, std::uint64_t address, const LineValue& row,
                      WarnedFiles& warned) {
    CObjFile* objfile = reader.OwningObjFile();
    if (objfile == nullptr || objfile->OperatingMode() == 0)
        return;
    const std::uint32_t file = row.file_line.file;
    if (warned.count(file) != 0)
        return;
    const char* name = "";
    CDWARFFileTable* table = reader.SharedFileTable().get();
    // The count is raised to at least 0 before the cast; a negative one would turn into a huge
    // unsigned limit and let any file number pass.
    if (table != nullptr && file < static_cast<std::uint32_t>(std::max(table->Elements(), 0))) {
        const CObjFileMux* mux = objfile->OwningMux();
        const int owner = mux == nullptr ? 0 : mux->FileIndexOf(objfile);
        // An owner index of 0, which a missing mux also gives, leads to the default handle. If the
        // table has no text for the handle, the name stays empty and the warning is still given.
        const CFileTable::H handle =
            owner == 0 ? CFileTable::H() : CFileTable::H(static_cast<std::uint32_t>(owner), file);
        if (const char* text = (*table)[handle])
            name = text;
    }
    reader.ReportWarning(kUnscopableSource,
                         FormatString(kIgnoredSourceEntry, objfile->FormatAddress(address), name,
                                      row.file_line.line));
    warned.insert(file);
}

// Walks the registrations of the file's name and answers whether one was made by `unit`. A missing
// unit or table, or a file number past the store's count, answers no.
bool FileBelongsToUnit(CDWARF& reader, std::uint32_t file, const CDWARFEntry* unit) {
    CDWARFFileTable* table = reader.SharedFileTable().get();
    if (unit == nullptr || table == nullptr)
        return false;
    const CDWARFFileStore& store = table->Store();
    if (file >= store.Count())
        return false;
    // A registration's value is the number of the unit entry that registered the file; keys
    // ascend along the walk, which visits each registration once.
    const char* name = store.NameAt(file);
    const CDWARFFileStore::Record* record = store.Find(name, ~std::uint32_t(0));
    // The step limit depends on the number of files, so the walk ends even if the records should
    // lead round in a circle.
    for (std::uint32_t steps = 0; record != store.NotFound() && steps <= store.Count() + 1u;
         ++steps) {
        // The data pointer holds a number, not an address; it is compared as an integer and must
        // not be dereferenced.
        if (reinterpret_cast<std::uintptr_t>(record->data) == unit->index)
            return true;
        // This key is the value the walk began with, so searching from it again would start over.
        if (record->key == ~std::uint32_t(0))
            break;
        record = store.Find(name, record->key);
    }
    return false;
}

// --- The reader's side.

bool CDWARF::RunScopeStage(const Stage& stage) {
    // Turns the stage functions' integer results into success or failure. A progress id not listed
    // here answers true, so a stage without work in this place does not count as failed.
    switch (stage.progress_id) {
    case progress_phase_lines_phase2flatten_src:
        return BuildTemporaryScopeMaps(*this, stage) != 0;
    case progress_phase_lines_phase2flatten:
        return BuildFinalScopeMaps(*this, stage) != 0;
    case progress_phase_lines_phase4:
        return symbols::ScopeSourceAddresses(*this, stage) != 0;
    default:
        return true;
    }
}

// Creates an empty map on first request. A look-up for an overlay without scopes thus gets a map
// in which ScopeIndexInMap finds nothing.
SortedVector<CDWARF::AddressScopeRecord>& CDWARF::OverlayAddressScopeMap(std::uint64_t overlay) {
    auto at = overlay_scope_maps_.find(overlay);
    if (at == overlay_scope_maps_.end())
        at = overlay_scope_maps_.emplace(overlay, SortedVector<AddressScopeRecord>("")).first;
    return at->second;
}

// Counts the scopes that BuildTemporaryScopeMaps flattens, each of which makes one progress step.
// A total of 10000 gives a step of 39.
std::int64_t CDWARF::SourceScopeFlatteningEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    const LineProcessingState& state = ScopeLineState(*this);
    auto total = static_cast<std::int64_t>(state.global_group.scopes.size());
    for (const auto& group : state.groups)
        total += static_cast<std::int64_t>(group.second.scopes.size());
    step = ScopeStageStep(total, 256);
    return total;
}

// The counterpart for BuildFinalScopeMaps: the main scopes plus those of each overlay, the same
// sets that stage passes to the flattener.
std::int64_t CDWARF::ScopeFlatteningEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    const LineProcessingState& state = ScopeLineState(*this);
    auto total = static_cast<std::int64_t>(state.scope_entries.size());
    for (const auto& overlay : state.overlay_scope_entries)
        total += static_cast<std::int64_t>(overlay.second.size());
    step = ScopeStageStep(total, 256);
    return total;
}

// Counts the rows that ScopeSourceAddresses will walk, so its condition on the rows outside the
// groups must stay the same as there. A total of 100000 gives a step of 195.
std::int64_t CDWARF::GroupScopingEstimate(std::int64_t& step) {
    const Guard guard(mutex_);
    const LineProcessingState& state = ScopeLineState(*this);
    std::int64_t total = AsDWARF1() != nullptr ? static_cast<std::int64_t>(state.rows.size()) : 0;
    for (const auto& group : state.groups)
        total += static_cast<std::int64_t>(group.second.rows.size());
    step = ScopeStageStep(total, 512);
    return total;
}

} // namespace symbols
