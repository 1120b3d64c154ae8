#include "symbols/address_maps/address_range_map.h"

#include <algorithm>
#include <limits>

namespace symbols {

namespace {

// The largest value an address of the kind holds.
std::uint64_t RangeMapTopValue(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? std::numeric_limits<std::uint32_t>::max()
                                                  : std::numeric_limits<std::uint64_t>::max();
}

bool RangeMapRegionBefore(const std::unique_ptr<AddressRangeMapRegion>& a,
                          const std::unique_ptr<AddressRangeMapRegion>& b) {
    if (a->start < b->start || b->start < a->start) {
        return a->start < b->start;
    }
    return a->end < b->end;
}

bool RangeMapPairBefore(const std::pair<TargetAddress, TargetAddress>& a,
                        const std::pair<TargetAddress, TargetAddress>& b) {
    if (a.first < b.first || b.first < a.first) {
        return a.first < b.first;
    }
    return a.second < b.second;
}

} // namespace

AddressRangeMapRegion* AddressRangeMap::FindRegion(const TargetAddress& address,
                                                   std::int32_t& index) {
    if (cached_ != nullptr && cached_->Contains(address)) {
        index = cachedIndex_;
        return cached_;
    }
    std::size_t lo = 0;
    std::size_t hi = regions_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        AddressRangeMapRegion& region = *regions_[mid];
        if (address < region.start) {
            hi = mid;
        } else if (address < region.end) {
            index = static_cast<std::int32_t>(mid);
            return &region;
        } else {
            lo = mid + 1;
        }
    }
    return nullptr;
}

AddressRangeMapRegion* AddressRangeMap::FindRange(const TargetAddress& start,
                                                  const TargetAddress& end, std::int32_t& index) {
    std::int32_t at = -1;
    AddressRangeMapRegion* region = FindRegion(start, at);
    if (region == nullptr) {
        return nullptr;
    }
    if (region->end == end) {
        index = at;
        return region;
    }
    // Regions of one start lie side by side, ordered by their ends.
    const std::int32_t step = end < region->end ? -1 : 1;
    for (std::int32_t i = at + step; i >= 0 && i < static_cast<std::int32_t>(regions_.size());
         i += step) {
        AddressRangeMapRegion& other = *regions_[static_cast<std::size_t>(i)];
        if (other.start != start) {
            return nullptr;
        }
        if (other.end == end) {
            index = i;
            return &other;
        }
    }
    return nullptr;
}

bool AddressRangeMap::Overlaps(const TargetAddress& start, const TargetAddress& end) const {
    return std::any_of(regions_.begin(), regions_.end(), [&](const RegionPointer& region) {
        return region->start < end && start < region->end;
    });
}

bool AddressRangeMap::Map(const TargetAddress& fromStart, const TargetAddress& fromEnd,
                          const TargetAddress& toStart, const TargetAddress& zero) {
    if (fromStart.space != fromEnd.space || !(fromStart < fromEnd)) {
        return false;
    }
    const std::uint64_t size = TargetAddress::Difference(fromEnd, fromStart).to_uint64();
    // The exclusive end must still be an address of the target's space: a copy that would wrap
    // past the top would make every later search of the map unsound.
    if (size > RangeMapTopValue(toStart) - toStart.value) {
        return false;
    }
    TargetAddress toEnd = toStart;
    toEnd += integer_variant(size);
    const bool ontoItself =
        toStart.space == fromStart.space && toStart < fromEnd && fromStart < toEnd;
    if (ontoItself || Overlaps(toStart, toEnd)) {
        return false;
    }
    std::int32_t unused = -1;
    AddressRangeMapRegion* source = FindRange(fromStart, fromEnd, unused);
    if (source != nullptr && source->start != fromStart) {
        source = nullptr;
    }
    if (source != nullptr && source->IsTarget()) {
        return false;
    }
    if (source == nullptr) {
        if (Overlaps(fromStart, fromEnd)) {
            return false;
        }
        auto created = std::make_unique<AddressRangeMapRegion>();
        created->start = fromStart;
        created->end = fromEnd;
        created->offset = zero;
        source = created.get();
        Append(std::move(created));
    }
    ++source->targetCount;
    auto target = std::make_unique<AddressRangeMapRegion>();
    target->start = toStart;
    target->end = toEnd;
    target->offset = TargetAddress(toStart.value - fromStart.value, zero.kind);
    target->source = source;
    target->next = source->next;
    source->next = target.get();
    Append(std::move(target));
    SortRegions();
    ForgetCache();
    return true;
}

bool AddressRangeMap::Unmap(const TargetAddress& start, const TargetAddress& end) {
    std::int32_t index = -1;
    AddressRangeMapRegion* region = FindRange(start, end, index);
    // Only a range mapped as such is removed: a part of a region, or a range never mapped,
    // changes nothing.
    if (region == nullptr || region->start != start) {
        return false;
    }
    if (region->IsTarget()) {
        AddressRangeMapRegion* source = region->source;
        --source->targetCount;
        AddressRangeMapRegion** link = &source->next;
        while (*link != nullptr && *link != region) {
            link = &(*link)->next;
        }
        if (*link == region) {
            *link = region->next;
        }
    } else if (region->targetCount != 0) {
        return false;
    }
    Remove(static_cast<std::size_t>(index));
    ForgetCache();
    return true;
}

void AddressRangeMap::Clear() {
    regions_.clear();
    regions_.shrink_to_fit();
    ForgetCache();
    listCursor_ = 0;
}

bool AddressRangeMap::Translate(const TargetAddress& in, TargetAddress& out, bool& changed) {
    changed = false;
    std::int32_t index = -1;
    AddressRangeMapRegion* region = FindRegion(in, index);
    if (region == nullptr) {
        out = in;
        return true;
    }
    // A target address is no program address.
    if (region->IsTarget()) {
        out = in;
        return false;
    }
    // The cache is only a speed-up: a copy that a reverse translation left there is used only
    // when it is the latest copy of the source.
    if (cached_ == nullptr || cached_ != region->next) {
        AddressRangeMapRegion* head = region->next;
        if (head != nullptr) {
            std::int32_t at = -1;
            cached_ = FindRange(head->start, head->end, at);
            cachedIndex_ = cached_ != nullptr ? at : -1;
        } else {
            ForgetCache();
        }
    }
    if (cached_ == nullptr || cached_->source != region) {
        out = in;
        return false;
    }
    out = in;
    out += integer_variant(cached_->offset.value);
    changed = true;
    return true;
}

bool AddressRangeMap::ReverseTranslate(const TargetAddress& in, TargetAddress& out, bool& changed) {
    changed = false;
    std::int32_t index = -1;
    AddressRangeMapRegion* region = FindRegion(in, index);
    cached_ = region;
    cachedIndex_ = region != nullptr ? index : -1;
    if (region != nullptr && !region->IsTarget()) {
        out = in;
        return false;
    }
    std::uint64_t offset = 0;
    if (region != nullptr) {
        changed = true;
        // The offset was kept in its own width (a 32-bit one wraps), and is taken back in it.
        offset = region->offset.kind == TargetAddress::kind_32
                     ? region->offset.value & std::numeric_limits<std::uint32_t>::max()
                     : region->offset.value;
    }
    out = in;
    out.value = in.kind == TargetAddress::kind_32
                    ? static_cast<std::uint32_t>(static_cast<std::uint32_t>(in.value) -
                                                 static_cast<std::uint32_t>(offset))
                    : in.value - offset;
    return true;
}

void AddressRangeMap::BeginList() {
    listCursor_ = 0;
    SkipTargetRegions();
}

bool AddressRangeMap::NextListEntry(Entries& entries) {
    if (listCursor_ >= regions_.size()) {
        return false;
    }
    const AddressRangeMapRegion& source = *regions_[listCursor_];
    entries.emplace_back(source.start, source.end);
    const std::size_t first = entries.size();
    // The list is as long as the count says; a longer one would be a damaged map.
    std::int32_t left = source.targetCount;
    for (const AddressRangeMapRegion* target = source.next; target != nullptr && left > 0;
         target = target->next, --left) {
        entries.emplace_back(target->start, target->end);
    }
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
              RangeMapPairBefore);
    ++listCursor_;
    SkipTargetRegions();
    return true;
}

void AddressRangeMap::Append(RegionPointer region) {
    regions_.push_back(std::move(region));
}

void AddressRangeMap::SortRegions() {
    std::sort(regions_.begin(), regions_.end(), RangeMapRegionBefore);
}

void AddressRangeMap::Remove(std::size_t index) {
    regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(index));
}

void AddressRangeMap::ForgetCache() {
    cached_ = nullptr;
    cachedIndex_ = -1;
}

void AddressRangeMap::SkipTargetRegions() {
    while (listCursor_ < regions_.size() && regions_[listCursor_]->IsTarget()) {
        ++listCursor_;
    }
}

} // namespace symbols
