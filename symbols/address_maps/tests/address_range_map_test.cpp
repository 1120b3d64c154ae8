// The address-range map as tables of steps: maps, unmaps and clears, each followed by the
// translations it must give in both directions, for 32-bit and 64-bit addresses; then the
// listing and the region records.

#include "symbols/address_maps/address_range_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using symbols::AddressRangeMap;

enum class MapStep { map, unmap, clear, forward, reverse };

struct MapCase {
    MapStep step;
    // map: from start, from end, to start; unmap: start, end; forward and reverse: the address,
    // then the expected result in b.
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t c;
    // The operation's answer, and for translations whether the address changed.
    bool result;
    bool changed;
};

std::string MapStepText(const MapCase& c) {
    static const char* const names[] = {"map", "unmap", "clear", "forward", "reverse"};
    char text[128];
    std::snprintf(text, sizeof text, "%s %llx %llx %llx", names[static_cast<int>(c.step)],
                  static_cast<unsigned long long>(c.a), static_cast<unsigned long long>(c.b),
                  static_cast<unsigned long long>(c.c));
    return text;
}

// Runs the steps on one map in the kind; every step's answer and effect is checked.
void RunMapSteps(std::uint32_t kind, const std::vector<MapCase>& steps) {
    AddressRangeMap map;
    const TargetAddress zero(0, kind);
    for (const MapCase& c : steps) {
        SCOPED_TRACE(MapStepText(c));
        const TargetAddress a(c.a, kind);
        const TargetAddress b(c.b, kind);
        const TargetAddress third(c.c, kind);
        TargetAddress out;
        bool changed = !c.changed;
        switch (c.step) {
        case MapStep::map:
            EXPECT_EQ(map.Map(a, b, third, zero), c.result);
            break;
        case MapStep::unmap:
            EXPECT_EQ(map.Unmap(a, b), c.result);
            break;
        case MapStep::clear:
            map.Clear();
            EXPECT_EQ(map.RegionCount(), 0u);
            break;
        case MapStep::forward:
        case MapStep::reverse:
            EXPECT_EQ(c.step == MapStep::forward ? map.Translate(a, out, changed)
                                                 : map.ReverseTranslate(a, out, changed),
                      c.result);
            EXPECT_EQ(out.value, c.b);
            EXPECT_EQ(out.kind, kind);
            EXPECT_EQ(changed, c.changed);
            break;
        }
    }
}

// The cases that read alike in both widths.
const std::vector<MapCase> kSharedMapCases = {
    // An empty map leaves every address as it is.
    {MapStep::forward, 0x1800, 0x1800, 0, true, false},
    {MapStep::reverse, 0x1800, 0x1800, 0, true, false},
    // [0x1000, 0x2000) copied to 0x8000.
    {MapStep::map, 0x1000, 0x2000, 0x8000, true, false},
    {MapStep::forward, 0x1800, 0x8800, 0, true, true},
    {MapStep::forward, 0x1000, 0x8000, 0, true, true},
    {MapStep::forward, 0x1fff, 0x8fff, 0, true, true},
    {MapStep::forward, 0x2000, 0x2000, 0, true, false},
    {MapStep::reverse, 0x8800, 0x1800, 0, true, true},
    {MapStep::reverse, 0x9000, 0x9000, 0, true, false},
    // A program address of a copied range is no target address, and a target address no
    // program address.
    {MapStep::reverse, 0x1800, 0x1800, 0, false, false},
    {MapStep::forward, 0x8800, 0x8800, 0, false, false},
    // The same source again: the latest copy is the one translated to.
    {MapStep::map, 0x1000, 0x2000, 0x9000, true, false},
    {MapStep::forward, 0x1800, 0x9800, 0, true, true},
    {MapStep::reverse, 0x8800, 0x1800, 0, true, true},
    // Whichever copy was found last, the latest is the one translated to.
    {MapStep::forward, 0x1800, 0x9800, 0, true, true},
    {MapStep::reverse, 0x9800, 0x1800, 0, true, true},
    // Overlapping ranges are refused, whichever side they touch.
    {MapStep::map, 0x1000, 0x2000, 0x9000, false, false},
    {MapStep::map, 0x3000, 0x4000, 0x9800, false, false},
    {MapStep::map, 0x3000, 0x4000, 0x8fff, false, false},
    {MapStep::map, 0x3000, 0x4000, 0x0800, false, false},
    {MapStep::map, 0x1800, 0x2800, 0x20000, false, false},
    {MapStep::map, 0x8000, 0x9000, 0x20000, false, false},
    {MapStep::map, 0x3000, 0x4000, 0x3800, false, false},
    // Empty and reversed ranges.
    {MapStep::map, 0x3000, 0x3000, 0x20000, false, false},
    {MapStep::map, 0x4000, 0x3000, 0x20000, false, false},
    {MapStep::forward, 0x1800, 0x9800, 0, true, true},
    // The source cannot go while it has copies; a part of a copy, a range that was never
    // mapped and a range across two regions are not mapped ranges: nothing changes.
    {MapStep::unmap, 0x1000, 0x2000, 0, false, false},
    {MapStep::unmap, 0x9800, 0xa000, 0, false, false},
    {MapStep::unmap, 0x9000, 0x9800, 0, false, false},
    {MapStep::unmap, 0x5000, 0x6000, 0, false, false},
    {MapStep::unmap, 0x8000, 0xa000, 0, false, false},
    {MapStep::forward, 0x5800, 0x5800, 0, true, false},
    {MapStep::reverse, 0x5800, 0x5800, 0, true, false},
    {MapStep::forward, 0x1800, 0x9800, 0, true, true},
    {MapStep::reverse, 0x9800, 0x1800, 0, true, true},
    // The latest copy removed: the one before comes back.
    {MapStep::unmap, 0x9000, 0xa000, 0, true, false},
    {MapStep::forward, 0x1800, 0x8800, 0, true, true},
    {MapStep::reverse, 0x9800, 0x9800, 0, true, false},
    {MapStep::unmap, 0x9000, 0xa000, 0, false, false},
    // Without copies the source range has no translation until it is unmapped too.
    {MapStep::unmap, 0x8000, 0x9000, 0, true, false},
    {MapStep::forward, 0x1800, 0x1800, 0, false, false},
    {MapStep::reverse, 0x8800, 0x8800, 0, true, false},
    {MapStep::unmap, 0x1000, 0x2000, 0, true, false},
    {MapStep::forward, 0x1800, 0x1800, 0, true, false},
    {MapStep::unmap, 0x1000, 0x2000, 0, false, false},
    // Two sources side by side, copied downwards and upwards; then all cleared.
    {MapStep::map, 0x4000, 0x5000, 0x1000, true, false},
    {MapStep::map, 0x5000, 0x6000, 0x7000, true, false},
    {MapStep::forward, 0x4abc, 0x1abc, 0, true, true},
    {MapStep::forward, 0x5abc, 0x7abc, 0, true, true},
    {MapStep::reverse, 0x1abc, 0x4abc, 0, true, true},
    {MapStep::reverse, 0x7abc, 0x5abc, 0, true, true},
    {MapStep::clear, 0, 0, 0, true, false},
    {MapStep::forward, 0x4abc, 0x4abc, 0, true, false},
    {MapStep::reverse, 0x7abc, 0x7abc, 0, true, false},
    {MapStep::map, 0x4000, 0x5000, 0x7000, true, false},
    {MapStep::forward, 0x4abc, 0x7abc, 0, true, true},
};

TEST(AddressRangeMap, TranslatesThroughTheLatestCopyInBothWidths) {
    for (std::uint32_t kind : {TargetAddress::kind_32, TargetAddress::kind_64}) {
        SCOPED_TRACE(kind);
        RunMapSteps(kind, kSharedMapCases);
    }
}

TEST(AddressRangeMap, ThirtyTwoBitAddressesWrapAtTheTopAndCopiesStayBelowIt) {
    RunMapSteps(TargetAddress::kind_32,
                {
                    // Copied downwards from kseg0: the sum passes 0xFFFFFFFF and wraps, the
                    // high half stays 0; back again it wraps the other way.
                    {MapStep::map, 0x80001000, 0x80002000, 0x1000, true, false},
                    {MapStep::forward, 0x80001800, 0x1800, 0, true, true},
                    {MapStep::reverse, 0x1800, 0x80001800, 0, true, true},
                    // Up to the last address that an exclusive end can follow; one more would
                    // pass the top of the space.
                    {MapStep::map, 0x3000, 0x4000, 0xFFFFE000, true, false},
                    {MapStep::forward, 0x3fff, 0xFFFFEfff, 0, true, true},
                    {MapStep::map, 0x5000, 0x6000, 0xFFFFF001, false, false},
                    {MapStep::map, 0x5000, 0x6000, 0xFFFFF000, false, false},
                    {MapStep::forward, 0x5800, 0x5800, 0, true, false},
                });
    RunMapSteps(
        TargetAddress::kind_64,
        {
            // In 64 bits the same copy lands above 4 GiB, and back.
            {MapStep::map, 0x1000, 0x2000, 0x100001000ull, true, false},
            {MapStep::forward, 0x1800, 0x100001800ull, 0, true, true},
            {MapStep::reverse, 0x100001800ull, 0x1800, 0, true, true},
            {MapStep::map, 0xFFFFFFFF80001000ull, 0xFFFFFFFF80002000ull, 0x3000, true, false},
            {MapStep::forward, 0xFFFFFFFF80001800ull, 0x3800, 0, true, true},
            {MapStep::reverse, 0x3800, 0xFFFFFFFF80001800ull, 0, true, true},
            {MapStep::map, 0x5000, 0x6000, 0xFFFFFFFFFFFFF001ull, false, false},
            {MapStep::map, 0x5000, 0x6000, 0xFFFFFFFFFFFFE000ull, true, false},
        });
}

TEST(AddressRangeMap, AddressSpacesAreKeptApart) {
    AddressRangeMap map;
    const std::uint32_t kind = TargetAddress::kind_32;
    const TargetAddress zero(0, kind);
    ASSERT_TRUE(map.Map(TargetAddress(0x1000, kind, 1), TargetAddress(0x2000, kind, 1),
                        TargetAddress(0x8000, kind, 1), zero));
    // The same numbers in space 0 are outside every region.
    TargetAddress out;
    bool changed = true;
    EXPECT_TRUE(map.Translate(TargetAddress(0x1800, kind), out, changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(map.Translate(TargetAddress(0x1800, kind, 1, 7), out, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(out, TargetAddress(0x8800, kind, 1, 7));
    EXPECT_TRUE(map.ReverseTranslate(out, out, changed));
    EXPECT_EQ(out, TargetAddress(0x1800, kind, 1, 7));
    // A range from one space to another is no range.
    EXPECT_FALSE(map.Map(TargetAddress(0x3000, kind), TargetAddress(0x4000, kind, 1),
                         TargetAddress(0x9000, kind), zero));
    EXPECT_EQ(map.RegionCount(), 2u);
}

TEST(AddressRangeMap, ListsEachSourceWithItsCopiesSortedAndKeepsTheRecords) {
    const std::uint32_t kind = TargetAddress::kind_64;
    const auto at = [&](std::uint64_t v) { return TargetAddress(v, kind); };
    AddressRangeMap map;
    const TargetAddress zero(0, kind);
    ASSERT_TRUE(map.Map(at(0x3000), at(0x3100), at(0x9000), zero));
    ASSERT_TRUE(map.Map(at(0x1000), at(0x1100), at(0x8000), zero));
    ASSERT_TRUE(map.Map(at(0x1000), at(0x1100), at(0x2000), zero));
    ASSERT_TRUE(map.Map(at(0x1000), at(0x1100), at(0x8800), zero));

    using Entries = AddressRangeMap::Entries;
    Entries entries;
    map.BeginList();
    ASSERT_TRUE(map.NextListEntry(entries));
    EXPECT_EQ(entries, (Entries{{at(0x1000), at(0x1100)},
                                {at(0x2000), at(0x2100)},
                                {at(0x8000), at(0x8100)},
                                {at(0x8800), at(0x8900)}}));
    entries.clear();
    ASSERT_TRUE(map.NextListEntry(entries));
    EXPECT_EQ(entries, (Entries{{at(0x3000), at(0x3100)}, {at(0x9000), at(0x9100)}}));
    EXPECT_FALSE(map.NextListEntry(entries));
    EXPECT_EQ(entries.size(), 2u);

    // Sorted regions; the source counts its copies and heads them, the latest first, each with
    // its offset in the map's kind.
    ASSERT_EQ(map.RegionCount(), 6u);
    for (std::size_t i = 1; i < map.RegionCount(); ++i) {
        EXPECT_TRUE(map.RegionAt(i - 1).start < map.RegionAt(i).start);
    }
    std::int32_t index = -1;
    const symbols::AddressRangeMapRegion* source = map.FindRegion(at(0x1050), index);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(source->IsTarget());
    EXPECT_EQ(source->targetCount, 3);
    ASSERT_NE(source->next, nullptr);
    EXPECT_EQ(source->next->start, at(0x8800));
    EXPECT_EQ(source->next->offset, at(0x7800));
    EXPECT_EQ(source->next->offset.kind, kind);
    EXPECT_EQ(source->next->next->start, at(0x2000));
    EXPECT_EQ(source->next->next->next->start, at(0x8000));
    EXPECT_EQ(source->next->next->next->next, nullptr);
    // A range found by its end, from an address inside it.
    EXPECT_EQ(map.FindRange(at(0x1050), at(0x1100), index), source);
    EXPECT_EQ(map.FindRange(at(0x1050), at(0x1080), index), nullptr);
    EXPECT_EQ(map.FindRange(at(0x5000), at(0x6000), index), nullptr);

    // Unmapping the middle copy unlinks it only.
    ASSERT_TRUE(map.Unmap(at(0x2000), at(0x2100)));
    EXPECT_EQ(source->targetCount, 2);
    EXPECT_EQ(source->next->next->start, at(0x8000));
    map.Clear();
    map.BeginList();
    EXPECT_FALSE(map.NextListEntry(entries));
}

} // namespace
