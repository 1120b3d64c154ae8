#pragma once

// The copies of program code and data that a user declares at other target addresses: each
// range of program addresses (a source region) may have several target ranges that hold a copy
// of it (its target regions). Lookups at a target address translate it back to the program
// address first; code that goes from a program address to the target translates it forward, to
// the copy made last. Regions never overlap, so one binary search finds the region of an
// address; the region found last is kept for the next search, since every lookup at an address
// asks.

#include "foundation/numbers/target_address.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace symbols {

struct AddressRangeMapRegion {
    TargetAddress start;
    // Exclusive.
    TargetAddress end;
    // A target region's start less its source's start (space 0, flag 0, the map's address-size
    // kind); a zero address in a source region, never read.
    TargetAddress offset;
    // The source region of a target region; null in a source region.
    AddressRangeMapRegion* source = nullptr;
    // In a source region the first of its targets (the latest made); in a target region the
    // next target of the same source.
    AddressRangeMapRegion* next = nullptr;
    // How many target regions name this region as their source.
    std::int32_t targetCount = 0;

    bool IsTarget() const { return source != nullptr; }
    // Address space first, then the value: start <= address < end.
    bool Contains(const TargetAddress& address) const {
        return !(address < start) && address < end;
    }
};

class AddressRangeMap {
public:
    // (start, end) pairs of a listing.
    using Entries = std::vector<std::pair<TargetAddress, TargetAddress>>;

    AddressRangeMap() = default;
    AddressRangeMap(const AddressRangeMap&) = delete;
    AddressRangeMap& operator=(const AddressRangeMap&) = delete;
    ~AddressRangeMap() = default;

    // The region holding the address and its position; null (position untouched) when none.
    AddressRangeMapRegion* FindRegion(const TargetAddress& address, std::int32_t& index);
    // A region that holds start and ends at end; its own start may lie below start. Null when
    // there is none.
    AddressRangeMapRegion* FindRange(const TargetAddress& start, const TargetAddress& end,
                                     std::int32_t& index);

    // Records that [toStart, toStart + (fromEnd - fromStart)) holds a copy of the program range
    // [fromStart, fromEnd); zero is the offset a new source region gets, in the map's
    // address-size kind. Refused (false, nothing changed): an empty or reversed range, a target
    // range that would pass the top of its address space, a target range that overlaps any
    // region or the source range, a source range that is a target, or that overlaps a region
    // without being exactly a source region.
    bool Map(const TargetAddress& fromStart, const TargetAddress& fromEnd,
             const TargetAddress& toStart, const TargetAddress& zero);
    // Removes the region that is exactly [start, end): a target region, or a source region
    // without targets. False, with nothing changed, when no region is exactly that range or the
    // source region still has targets.
    bool Unmap(const TargetAddress& start, const TargetAddress& end);
    void Clear();

    // Program address to target address, into the source's latest target. An address outside
    // every region stays as it is (true, changed false); inside a target region, or inside a
    // source region without targets, it has no translation (false, out = in).
    bool Translate(const TargetAddress& in, TargetAddress& out, bool& changed);
    // Target address to program address. Inside a source region it has no translation (false,
    // out = in); inside a target region it becomes the source address (changed); elsewhere it
    // stays as it is.
    bool ReverseTranslate(const TargetAddress& in, TargetAddress& out, bool& changed);

    // The listing: one call of NextListEntry per source region, which appends the source's
    // range and then those of its targets, sorted; false past the last.
    void BeginList();
    bool NextListEntry(Entries& entries);

    std::size_t RegionCount() const { return regions_.size(); }
    const AddressRangeMapRegion& RegionAt(std::size_t index) const { return *regions_.at(index); }

private:
    using RegionPointer = std::unique_ptr<AddressRangeMapRegion>;

    bool Overlaps(const TargetAddress& start, const TargetAddress& end) const;
    void Append(RegionPointer region);
    void SortRegions();
    void Remove(std::size_t index);
    void ForgetCache();
    void SkipTargetRegions();

    std::vector<RegionPointer> regions_;
    AddressRangeMapRegion* cached_ = nullptr;
    std::int32_t cachedIndex_ = -1;
    std::size_t listCursor_ = 0;
};

} // namespace symbols
