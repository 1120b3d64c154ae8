#include "debug/threads/memory_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// "start+length:accessible/width" for each stretch.
std::string Describe(const std::vector<MemoryAccessRange>& ranges) {
    std::string text;
    for (const MemoryAccessRange& r : ranges) {
        char piece[64];
        std::snprintf(piece, sizeof piece, "%s%llx+%llx:%d/%u", text.empty() ? "" : " ",
                      static_cast<unsigned long long>(r.start),
                      static_cast<unsigned long long>(r.length), r.accessible ? 1 : 0, r.width);
        text += piece;
    }
    return text;
}

TargetAddress At32(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

TEST(MemoryMapImpl, SplitsRequestsAtRegionEdges) {
    MemoryMapImpl map(TargetAddress::kind_32, 8, false);
    map.AddRange(0x1000, 0x1fff, MemoryMapImpl::kReadWrite, 4);
    map.AddRange(0x3000, 0x3fff, MemoryMapImpl::kRead, 0);
    struct {
        std::uint64_t address;
        std::uint64_t size;
        std::uint32_t access;
        const char* stretches;
    } cases[] = {
        {0x1000, 0x10, MemoryMapImpl::kWrite, "1000+10:1/4"},
        {0xff0, 0x20, MemoryMapImpl::kRead, "ff0+10:0/0 1000+10:1/4"},
        {0x1ff8, 0x1010, MemoryMapImpl::kRead, "1ff8+8:1/4 2000+1000:0/0 3000+8:1/0"},
        // Read-only memory refuses a write; unmapped gaps of one access kind join.
        {0x2ff0, 0x20, MemoryMapImpl::kWrite, "2ff0+20:0/0"},
        {0x1ffc, 4, MemoryMapImpl::kReadWrite, "1ffc+4:1/4"},
        // Cut at the top of the 32-bit space.
        {0xfffffff0, 0x40, MemoryMapImpl::kRead, "fffffff0+10:0/0"},
        {0x5000, 0, MemoryMapImpl::kRead, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Describe(map.AccessRanges(At32(c.address), c.size, c.access)), c.stretches)
            << std::hex << c.address;
    }
}

TEST(MemoryMapImpl, MergesLikeRegionsAndRefusesConflicts) {
    MemoryMapImpl map(TargetAddress::kind_32, 8, false);
    EXPECT_FALSE(map.IsEnabled());
    // Without regions the map restricts nothing, whatever its default.
    EXPECT_EQ(Describe(map.AccessRanges(At32(0x100), 0x10, MemoryMapImpl::kWrite)), "100+10:1/0");
    map.AddRange(0x100, 0x1ff, MemoryMapImpl::kReadWrite, 4);
    map.AddRange(0x200, 0x2ff, MemoryMapImpl::kReadWrite, 4); // touches: merges
    map.AddRange(0x180, 0x27f, MemoryMapImpl::kReadWrite, 4); // overlaps the same: merges
    EXPECT_TRUE(map.IsEnabled());
    EXPECT_EQ(Describe(map.AccessRanges(At32(0x100), 0x200, MemoryMapImpl::kWrite)), "100+200:1/4");
    EXPECT_THROW(map.AddRange(0x2f0, 0x3ff, MemoryMapImpl::kRead, 4), MemoryMapError);
    EXPECT_THROW(map.AddRange(0x10, 0xf, MemoryMapImpl::kRead, 4), MemoryMapError);
    EXPECT_THROW(map.AddRange(0, 0x100000000, MemoryMapImpl::kRead, 4), MemoryMapError);
    // A refused range changes nothing.
    EXPECT_EQ(Describe(map.AccessRanges(At32(0x2f0), 0x20, MemoryMapImpl::kRead)),
              "2f0+10:1/4 300+10:0/0");
    MemoryMapSection section;
    section.read = true;
    section.start = 0x400;
    section.end = 0x4ff;
    section.width = 2;
    map.AddSection(section);
    EXPECT_EQ(Describe(map.AccessRanges(At32(0x400), 0x100, MemoryMapImpl::kRead)), "400+100:1/2");
}

TEST(MemoryMapImpl, AcceptingAllMemoryCoversTheWholeSpace) {
    for (std::uint32_t kind : {TargetAddress::kind_32, TargetAddress::kind_64}) {
        MemoryMapImpl map(kind, 8, false);
        map.AddRange(0x100, 0x1ff, MemoryMapImpl::kRead, 4);
        map.AcceptAllMemory();
        const std::uint64_t top = kind == TargetAddress::kind_32 ? 0xffffffffu : ~0ull;
        const TargetAddress last(top - 3, kind);
        EXPECT_EQ(Describe(map.AccessRanges(last, 4, MemoryMapImpl::kReadWrite)),
                  Describe({MemoryAccessRange{top - 3, 4, true, 0}}));
        EXPECT_EQ(
            Describe(map.AccessRanges(TargetAddress(0x100, kind), 0x200, MemoryMapImpl::kWrite)),
            "100+200:1/0");
    }
}

TEST(MemoryMapImpl, AttributesGiveEachBytesAccessKind) {
    struct {
        bool validDefault;
        std::uint64_t address;
        std::vector<std::uint8_t> attributes;
    } cases[] = {
        {false, 0x0fe, {0, 0, 3, 3}},
        {true, 0x0fe, {3, 3, 3, 3}},
        {false, 0x1fe, {3, 3, 1, 1}},
        {true, 0x2fe, {1, 1, 3, 3}},
    };
    for (const auto& c : cases) {
        MemoryMapImpl map(TargetAddress::kind_32, 8, c.validDefault);
        map.AddRange(0x100, 0x1ff, MemoryMapImpl::kReadWrite, 4);
        map.AddRange(0x200, 0x2ff, MemoryMapImpl::kRead, 4);
        std::vector<std::uint8_t> attributes(4, 0xee);
        ASSERT_TRUE(map.QueryAttributes(At32(c.address), 4, attributes.data()));
        EXPECT_EQ(attributes, c.attributes) << std::hex << c.address;
    }
    MemoryMapImpl map(TargetAddress::kind_32, 8, true);
    std::uint8_t none[4] = {};
    EXPECT_FALSE(map.QueryAttributes(At32(0xfffffffe), 4, none));
}

TEST(MemoryMapImpl, CachesOnlyWithinCacheableRanges) {
    MemoryMapImpl map(TargetAddress::kind_32, 8, true);
    map.AddCacheableRange(0x1000, 0x1fff);
    map.AddCacheableRange(0x2000, 0x20ff); // touches: joins
    struct {
        std::uint64_t address;
        std::uint64_t size;
        bool cacheable;
    } cases[] = {
        {0x1000, 0x10, true},  {0x1ff0, 0x20, true}, {0x20f0, 0x10, true},
        {0x20f0, 0x11, false}, {0xff0, 0x20, false}, {0x1000, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map.IsCacheable(At32(c.address), c.size), c.cacheable) << std::hex << c.address;
    }
    map.Clear();
    EXPECT_FALSE(map.IsCacheable(At32(0x1000), 4));
}

} // namespace

// Alias entries read back in the order they were added; removing the flagged ones keeps the
// others, in order, and an entry past the last is refused.
TEST(MemoryMapImpl, AliasEntriesReadBackAndFlaggedOnesGo) {
    MemoryMapImpl map(TargetAddress::kind_32, 8, false);
    EXPECT_EQ(map.AliasCount(), 0u);
    struct {
        std::uint64_t start;
        std::uint64_t end;
        std::uint32_t group;
        std::uint32_t flags;
    } entries[] = {
        {0x80000000, 0x9fffffff, 1, 1},
        {0x1000, 0x1fff, 2, 0},
        {0xa0000000, 0xbfffffff, 1, 1},
        {0x3000, 0x3fff, 2, 0},
    };
    for (const auto& e : entries) {
        map.AddAlias(e.start, e.end, e.group, e.flags);
    }
    ASSERT_EQ(map.AliasCount(), 4u);
    for (std::size_t n = 0; n < 4; ++n) {
        const MemoryMapImpl::AliasEntry got = map.GetAlias(n);
        EXPECT_EQ(got.start, entries[n].start);
        EXPECT_EQ(got.end, entries[n].end);
        EXPECT_EQ(got.group, entries[n].group);
        EXPECT_EQ(got.flags, entries[n].flags);
    }
    EXPECT_THROW(map.GetAlias(4), std::out_of_range);
    EXPECT_THROW(map.AddAlias(0x2000, 0x1fff, 3, 0), MemoryMapError);
    EXPECT_EQ(map.AliasCount(), 4u);

    map.RemoveFlaggedAliases();
    ASSERT_EQ(map.AliasCount(), 2u);
    EXPECT_EQ(map.GetAlias(0).start, 0x1000u);
    EXPECT_EQ(map.GetAlias(1).start, 0x3000u);
    map.RemoveFlaggedAliases();
    EXPECT_EQ(map.AliasCount(), 2u);
    map.Clear();
    EXPECT_EQ(map.AliasCount(), 0u);
}
