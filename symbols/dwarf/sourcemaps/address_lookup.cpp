// The two searches behind the source queries: from an address to the source index of the line
// whose code holds it (in the final address map or in an overlay's map), and from a file and
// line to the source index of its first record.
//
// The maps come from outside data, so the searches do not trust them to be consistent: each
// fallback to another address goes on only when that address lies strictly below (kinds 0 and
// 1) or above (kind 3) the one it came from, so a walk moves through the map in one direction
// and ends; a record without a scope covers no address; the overlays' maps are entered at most
// a few levels deep.

#include <algorithm>
#include <iterator>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

constexpr std::uint64_t kLookupNoOverlay = 0x80000000u;
constexpr std::uint64_t kLookupNoId = ~std::uint64_t(0);
// An overlay's map may hold records for overlaid code again; beyond this many levels the
// search gives up.
constexpr int kMaxOverlaySearchDepth = 4;

using LookupMap = CDWARF::SourceAddressMap;
using LookupIter = LookupMap::const_iterator;

// The records at an address: the first of those with that address, else the one before the
// place the address would go (the map's end when there is none); and the first record with a
// greater address.
struct AddressPlace {
    LookupIter first;
    LookupIter next;
    bool before_all = false;
};

AddressPlace PlaceOfAddress(const LookupMap& map, std::uint64_t address) {
    AddressPlace p;
    const auto lo = std::lower_bound(
        map.begin(), map.end(), address,
        [](const CDWARF::AddressFileLineScopeRecord& r, std::uint64_t a) { return r.start < a; });
    p.next = std::upper_bound(
        lo, map.end(), address,
        [](std::uint64_t a, const CDWARF::AddressFileLineScopeRecord& r) { return a < r.start; });
    if (lo != p.next) {
        p.first = lo;
    } else if (lo == map.begin()) {
        p.first = map.end();
        p.before_all = true;
    } else {
        p.first = lo - 1;
    }
    return p;
}

// Whether a scope of the address-to-scope map holds the address: the record at or below it
// belongs to an entry and its answer reaches past the address.
bool ScopeHolds(const SortedVector<CDWARF::AddressScopeRecord>& scopes, std::uint64_t address) {
    const auto above = std::upper_bound(
        scopes.begin(), scopes.end(), address,
        [](std::uint64_t a, const CDWARF::AddressScopeRecord& r) { return a < r.start; });
    if (above == scopes.begin())
        return false;
    const CDWARFEntry* entry = std::prev(above)->entry;
    return entry != nullptr && entry->index != ~std::uint32_t(0) && address < std::prev(above)->end;
}

// The first record after `at` with a greater address.
LookupIter NextAddressAfter(const LookupMap& map, LookupIter at) {
    return std::upper_bound(
        at, map.end(), at->start,
        [](std::uint64_t a, const CDWARF::AddressFileLineScopeRecord& r) { return a < r.start; });
}

// Counts the overlay levels a search is in, for its lifetime.
class OverlayDepthGuard {
public:
    explicit OverlayDepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~OverlayDepthGuard() { --depth_; }
    OverlayDepthGuard(const OverlayDepthGuard&) = delete;
    OverlayDepthGuard& operator=(const OverlayDepthGuard&) = delete;

private:
    int& depth_;
};

} // namespace

std::int64_t CDWARF::SourceIndexInOverlay(std::uint64_t overlay, std::uint64_t address, int kind,
                                          std::uint64_t limit) {
    const Guard guard(mutex_);
    if (overlay == kLookupNoId || overlay == kLookupNoOverlay || overlay_line_maps_.empty())
        return -2;
    const auto found = std::find_if(overlay_line_maps_.begin(), overlay_line_maps_.end(),
                                    [&](const OverlayLineMap& m) { return m.overlay == overlay; });
    if (found == overlay_line_maps_.end())
        return -1;
    if (overlay_search_depth_ >= kMaxOverlaySearchDepth)
        return -1;
    const OverlayDepthGuard depth(overlay_search_depth_);
    return SourceIndexAtAddress(found->map, address, kind, limit, nullptr);
}

std::int64_t CDWARF::SourceIndexAtAddress(const SourceAddressMap& map, std::uint64_t address,
                                          int kind, std::uint64_t limit,
                                          const CDWARFEntry* previous) {
    const Guard guard(mutex_);
    if (kind < 0 || kind > 3)
        return -1;
    // A record's source index, -1 when it names no file/line record.
    const auto source_of = [&](LookupIter r) -> std::int64_t {
        return r->file_line < file_line_index_.size() ? std::int64_t(r->file_line) : -1;
    };
    // Every step of the loop either answers or moves the address in the kind's direction; the
    // one step that carries a scope (`previous`) moves up once and then ends.
    for (;;) {
        if (map.empty())
            return -1;
        if ((kind == 0 || kind == 1) && address < limit)
            return -1;
        if (kind == 3 && address > limit)
            return -1;
        AddressPlace place = PlaceOfAddress(map, address);
        if (place.before_all) {
            if (kind != 3)
                return -1;
            const LookupIter head = map.begin();
            if (IsOverlaidRecord(*head)) {
                if (!LoadOption1())
                    return -2;
                return SourceIndexInOverlay(OverlayAtAddress(head->start), address, kind, limit);
            }
            place.first = head;
            place.next = NextAddressAfter(map, head);
        }
        LookupIter first = place.first;
        LookupIter next = place.next;
        // Past every record the at-or-after search has nothing left, unless overlaid code
        // ends the map.
        const bool after_all = !place.before_all && next == map.end() && address > first->start;
        if (after_all && kind == 3 && !IsOverlaidRecord(*first))
            return -1;

        // Overlaid code: its line lies in the map of the overlay selected there.
        if (IsOverlaidRecord(*first)) {
            if (!LoadOption1())
                return -2;
            std::uint64_t probe = address;
            bool settled = false;
            std::int64_t result = -1;
            for (std::size_t steps = map.size() + 1; steps != 0; --steps) {
                const std::uint64_t overlay = OverlayAtAddress(probe);
                if (overlay != kLookupNoId && overlay != kLookupNoOverlay) {
                    const std::int64_t found = SourceIndexInOverlay(overlay, address, kind, limit);
                    bool accept = false;
                    if (found < 0) {
                        // An unresolved overlay is an answer; no source here is one only for
                        // the exact search.
                        accept = found == -2 || kind == 2;
                    } else if (kind == 2) {
                        accept = true;
                    } else if (kind == 0 || kind == 1) {
                        accept = first == map.begin() ||
                                 EndAddressOfSource(static_cast<std::uint64_t>(found)) >= probe;
                    } else {
                        accept =
                            next == map.end() ||
                            StartAddressOfSource(static_cast<std::uint64_t>(found)) < next->start;
                    }
                    if (accept) {
                        settled = true;
                        result = found;
                        break;
                    }
                }
                if (kind == 2) {
                    settled = true;
                    result = -2;
                    break;
                }
                if (kind == 0 || kind == 1) {
                    if (first == map.begin()) {
                        settled = true;
                        break;
                    }
                    next = first;
                    --first;
                } else {
                    ++first;
                    if (first == map.end()) {
                        settled = true;
                        break;
                    }
                    next = first + 1;
                }
                probe = first->start;
                if (!IsOverlaidRecord(*first))
                    break;
            }
            if (settled)
                return result;
            if (IsOverlaidRecord(*first))
                return -1;
        }

        // The record answers when its scope holds the address. A record without a scope covers
        // no address: its scope is taken to end where the record starts.
        const CDWARFEntry* scope = entries_.At(first->scope);
        const std::uint64_t scope_end = scope == nullptr ? first->start : scope->value2;
        if (scope != nullptr && address < scope_end)
            return source_of(first);

        // The address lies past the scope of the line found.
        std::uint64_t to = 0;
        if (kind == 2)
            return -1;
        if (kind == 0) {
            if (scope_end == 0)
                return -1;
            to = scope_end - 1;
        } else if (kind == 3) {
            if (next == map.end())
                return -1;
            to = next->start;
        } else {
            const CDWARFEntry* function = entries_.At(first->payload.function);
            if (next == map.end()) {
                const CDWARFEntry* r = scope != nullptr ? scope : function;
                if (r == nullptr)
                    return -1;
                if (r == previous)
                    return SourceIndexAtAddress(map, first->start, 2, limit, nullptr);
                if (address >= r->value2)
                    return -1;
                // Once more from the end of that scope, which the carried scope then stops.
                address = r->value2 - 1;
                previous = r;
                continue;
            }
            if (next->payload.function != first->payload.function)
                return -1;
            const CDWARFEntry* next_scope = entries_.At(next->scope);
            if (scope == nullptr || next_scope == nullptr)
                return -1;
            // Between the two scopes lies no code of the function unless another of its
            // scopes holds the address (a later range of an inlined copy): there the line's
            // row still covers it.
            if (address >= scope->value2 && address < next_scope->value &&
                !(&map == &addr_file_line_scope_ && ScopeHolds(addr_scope_, address)))
                return -1;
            if (scope_end == 0)
                return -1;
            to = scope_end - 1;
        }
        const bool onward = kind == 3 ? to > address : to < address;
        if (!onward)
            return -1;
        address = to;
        previous = nullptr;
    }
}

// --- From a file and line.

namespace {

// The index orders its records by file, then line, both compared signed.
bool FileLineRecordBefore(const CDWARF::FileLineIndexRecord& r, std::int32_t file,
                          std::int32_t line) {
    const auto f = static_cast<std::int32_t>(r.file);
    return f < file || (f == file && static_cast<std::int32_t>(r.line) < line);
}

} // namespace

std::int64_t CDWARF::SourceIndexForLine(std::uint32_t file, std::uint32_t line, int search,
                                        bool check_overlay) {
    const Guard guard(mutex_);
    const auto& index = file_line_index_;
    const auto f = static_cast<std::int32_t>(file);
    const auto l = static_cast<std::int32_t>(line);
    const auto q = std::partition_point(
        index.begin(), index.end(), [&](const auto& r) { return FileLineRecordBefore(r, f, l); });
    std::int64_t candidate = -1;
    const auto at = static_cast<std::int64_t>(q - index.begin());
    const bool same_file_at_q = q != index.end() && q->file == file;
    if (same_file_at_q && q->line == line) {
        candidate = at;
    } else if (index.empty()) {
        candidate = -1;
    } else if (q == index.end()) {
        candidate = search == 0 || search == 1 ? at - 1 : -1;
    } else if (q == index.begin()) {
        candidate = search == 3 || search < 0 ? 0 : -1;
    } else if (search == 0 || search == 1) {
        candidate = (q - 1)->file == file ? at - 1 : -1;
    } else if (search == 3) {
        candidate = same_file_at_q ? at : -1;
    } else if (search < 0) {
        candidate = at - 1;
    }
    if (candidate >= 0 && check_overlay) {
        // Refused: a record without a scope, or one whose scope lies in an inactive overlay.
        const auto position = static_cast<std::uint64_t>(candidate);
        const CDWARFEntry* scope =
            entries_.At(AddressRecordOfPosition(AddressMapPositionOfSource(position)).scope);
        if (scope == nullptr || !IsOverlayIdActive(OffsetSteps().OverlayOf(scope->offset)))
            return -1;
    }
    return candidate;
}

std::uint64_t CDWARF::FindSourceLineRecord(std::uint64_t file, std::uint32_t line, int search,
                                           int extra) {
    return static_cast<std::uint64_t>(
        SourceIndexForLine(static_cast<std::uint32_t>(file), line, search, extra != 0));
}

std::int64_t CDWARF::SourceLineRecordFile(std::uint64_t record) const {
    if (record >= file_line_index_.size())
        return -1;
    return static_cast<std::int32_t>(file_line_index_[static_cast<std::size_t>(record)].file);
}

CDWARF::SrcH CDWARF::SourceInfo(const FileH& file, int line, int kind, bool check_overlay) {
    const Guard guard(mutex_);
    if (line_state_ == 0 || file_table_ == nullptr || file_table_->IsABadHandle(file))
        return handles::NullHiSourceHandle();
    const std::int64_t found =
        SourceIndexForLine(static_cast<std::uint32_t>(file.Index()),
                           static_cast<std::uint32_t>(line), kind, check_overlay);
    if (found == -1)
        return handles::NullHiSourceHandle();
    if (found == -2)
        return handles::OverlayedSourceHandle();
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    return mux == nullptr ? handles::NullHiSourceHandle()
                          : MakeSourceHandle(*mux, static_cast<std::uint64_t>(found));
}

} // namespace symbols
