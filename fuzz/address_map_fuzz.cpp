// Sequences of maps, unmaps, clears and translations on one address-range map, in 32-bit or
// 64-bit addresses. After every step the regions stay sorted and apart, each copy sits in its
// source's list and the counts agree; a refused change leaves the map as it was; an address
// translated forward lands in its source's latest copy and translates back to itself, and one
// translated back lies in a source range.
//
// Input: a byte whose low bit picks 64-bit addresses, then steps: an operation byte (its value
// modulo 5: map, unmap, clear, forward, reverse) and the addresses it takes, each 4 bytes
// little-endian (8 for 64-bit addresses).

#include "fuzz/fuzz_input.h"

#include "symbols/address_maps/address_range_map.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using symbols::AddressRangeMap;
using symbols::AddressRangeMapRegion;

using RegionImage = std::tuple<std::uint64_t, std::uint64_t, bool, std::uint64_t, std::int32_t>;

std::vector<RegionImage> ImageOf(const AddressRangeMap& map) {
    std::vector<RegionImage> image;
    for (std::size_t i = 0; i < map.RegionCount(); ++i) {
        const AddressRangeMapRegion& r = map.RegionAt(i);
        image.emplace_back(r.start.value, r.end.value, r.IsTarget(), r.offset.value, r.targetCount);
    }
    return image;
}

void CheckMapShape(const AddressRangeMap& map) {
    std::size_t targets = 0;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < map.RegionCount(); ++i) {
        const AddressRangeMapRegion& r = map.RegionAt(i);
        fuzz::check(r.start < r.end, "a region is empty or reversed");
        if (i > 0) {
            fuzz::check(!(r.start < map.RegionAt(i - 1).end), "regions overlap or are unsorted");
        }
        if (r.IsTarget()) {
            ++targets;
            fuzz::check(!r.source->IsTarget(), "a copy's source is a copy");
            continue;
        }
        std::int32_t count = 0;
        for (const AddressRangeMapRegion* t = r.next; t != nullptr; t = t->next) {
            fuzz::check(t->source == &r, "a source lists another source's copy");
            fuzz::check(++count <= r.targetCount, "a source lists more copies than it counts");
        }
        fuzz::check(count == r.targetCount, "a source lists fewer copies than it counts");
        listed += static_cast<std::size_t>(count);
    }
    fuzz::check(targets == listed, "a copy is in no source's list");
}

void CheckRoundTrip(AddressRangeMap& map, const TargetAddress& address) {
    TargetAddress out;
    bool changed = false;
    const bool translated = map.Translate(address, out, changed);
    fuzz::check(out.kind == address.kind, "a translation changed the address's kind");
    if (translated && changed) {
        std::int32_t index = -1;
        const AddressRangeMapRegion* source = map.FindRegion(address, index);
        fuzz::check(source != nullptr && source->next != nullptr && source->next->Contains(out),
                    "an address is translated into another copy than its source's latest");
        TargetAddress back;
        bool backChanged = false;
        fuzz::check(map.ReverseTranslate(out, back, backChanged) && backChanged && back == address,
                    "an address translated forward does not translate back to itself");
    } else if (translated) {
        fuzz::check(out == address, "an untranslated address moved");
    }
    const bool reversed = map.ReverseTranslate(address, out, changed);
    if (reversed && changed) {
        std::int32_t index = -1;
        const AddressRangeMapRegion* source = map.FindRegion(out, index);
        fuzz::check(source != nullptr && !source->IsTarget(),
                    "an address translated back lies in no source range");
    } else if (reversed) {
        fuzz::check(out == address, "an address outside the copies moved");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const bool wide = (input.byte() & 1) != 0;
    const std::uint32_t kind = wide ? TargetAddress::kind_64 : TargetAddress::kind_32;
    const auto next = [&] {
        std::uint64_t value = input.word();
        if (wide) {
            value |= std::uint64_t{input.word()} << 32;
        }
        return TargetAddress(value, kind);
    };
    AddressRangeMap map;
    const TargetAddress zero(0, kind);
    for (int steps = 0; !input.empty() && steps < 256; ++steps) {
        const int operation = input.byte() % 5;
        const std::vector<RegionImage> before = ImageOf(map);
        if (operation == 0) {
            const TargetAddress from = next();
            const TargetAddress fromEnd = next();
            const TargetAddress to = next();
            if (map.Map(from, fromEnd, to, zero)) {
                TargetAddress out;
                bool changed = false;
                fuzz::check(map.Translate(from, out, changed) && changed && out == to,
                            "a new copy is not where its source's start translates to");
                CheckRoundTrip(map,
                               fromEnd.value == 0 ? from : TargetAddress(fromEnd.value - 1, kind));
            } else {
                fuzz::check(ImageOf(map) == before, "a refused map changed the map");
            }
        } else if (operation == 1) {
            const TargetAddress start = next();
            const TargetAddress end = next();
            if (!map.Unmap(start, end)) {
                fuzz::check(ImageOf(map) == before, "a refused unmap changed the map");
            } else {
                fuzz::check(map.RegionCount() + 1 == before.size(), "an unmap removed no region");
            }
        } else if (operation == 2) {
            map.Clear();
            fuzz::check(map.RegionCount() == 0, "a clear left regions");
        } else {
            const TargetAddress address = next();
            CheckRoundTrip(map, address);
            fuzz::check(ImageOf(map) == before, "a translation changed the map");
        }
        CheckMapShape(map);
    }
    // The listing names every region once.
    AddressRangeMap::Entries entries;
    map.BeginList();
    for (std::size_t groups = 0; map.NextListEntry(entries); ++groups) {
        fuzz::check(groups < map.RegionCount(), "the listing does not end");
    }
    fuzz::check(entries.size() == map.RegionCount(), "the listing misses regions");
    return 0;
}
