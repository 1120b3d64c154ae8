/*
 * Checks that added address ranges are rounded to two-byte units and kept as merged boundary keys:
 * true where a covered run starts, false at the first address after it. A table of additions is
 * compared with the exact keys, single addresses are asked around the edges, and random additions
 * are checked against a plain set of units. A run that reaches the highest address has no closing
 * key, because its end would not fit in 64 bits.
 */
#include "objfile/support/address_ranges.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Keys = std::vector<std::pair<std::uint64_t, bool>>;

Keys keys_of(const AddressRangeLookup& r) {
    return Keys(r.Boundaries().begin(), r.Boundaries().end());
}

// The highest address, an odd number, so top - 15 is even and starts a unit.
constexpr std::uint64_t top = ~std::uint64_t(0);

TEST(AddressRangeLookup, RangesAndTheirMerges) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> added;
        Keys keys;
    };
    // Start and size are rounded separately: 0x1001 goes down to 0x1000 while its size 0x10 stays,
    // so the run ends at 0x1010. Size 3 goes up to 4. At the top, size 0xf becomes 0x10, whose end
    // would wrap to 0 and gets no key, while 0xe ends at top - 1 and does.
    const Case cases[] = {
        {"empty", {}, {}},
        {"odd start", {{0x1001, 0x10}}, {{0x1000, true}, {0x1010, false}}},
        {"odd size", {{0x2000, 3}}, {{0x2000, true}, {0x2004, false}}},
        {"size 0", {{0x2000, 0}}, {}},
        {"touching", {{0x100, 0x100}, {0x200, 0x100}}, {{0x100, true}, {0x300, false}}},
        {"touching below", {{0x200, 0x100}, {0x100, 0x100}}, {{0x100, true}, {0x300, false}}},
        {"inside", {{0x100, 0x200}, {0x180, 0x10}}, {{0x100, true}, {0x300, false}}},
        {"same", {{0x100, 0x200}, {0x100, 0x200}}, {{0x100, true}, {0x300, false}}},
        {"overlapping the end", {{0x100, 0x100}, {0x180, 0x100}}, {{0x100, true}, {0x280, false}}},
        {"spanning two and the gap",
         {{0x100, 0x100}, {0x400, 0x100}, {0x180, 0x300}},
         {{0x100, true}, {0x500, false}}},
        {"covering several",
         {{0x100, 0x10}, {0x200, 0x10}, {0x300, 0x10}, {0x80, 0x400}},
         {{0x80, true}, {0x480, false}}},
        {"apart",
         {{0x300, 0x10}, {0x100, 0x10}},
         {{0x100, true}, {0x110, false}, {0x300, true}, {0x310, false}}},
        // A range that would end past the top of the address space ends at the top.
        {"to the top", {{top - 15, 0x20}}, {{top - 15, true}}},
        {"exactly to the top", {{top - 15, 0x10}}, {{top - 15, true}}},
        {"odd size to the top", {{top - 15, 0xf}}, {{top - 15, true}}},
        {"one short of the top", {{top - 15, 0xe}}, {{top - 15, true}, {top - 1, false}}},
        {"whole space", {{0, top}}, {{0, true}}},
        {"to the top over others",
         {{0x100, 0x10}, {top - 0xff, 0x10}, {0x108, top}},
         {{0x100, true}}},
        {"joining one to the top", {{top - 0xf, 0x100}, {top - 0x1f, 0x10}}, {{top - 0x1f, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddressRangeLookup r;
        for (const auto& a : c.added)
            r.AddRange(a.first, a.second);
        EXPECT_EQ(keys_of(r), c.keys);
    }
}

TEST(AddressRangeLookup, ContainsBetweenStartAndEnd) {
    AddressRangeLookup r;
    EXPECT_FALSE(r.Contains(0));
    EXPECT_FALSE(r.Contains(top));
    r.AddRange(0x1001, 0x10);
    EXPECT_FALSE(r.Contains(0xfff));
    EXPECT_TRUE(r.Contains(0x1000));
    EXPECT_TRUE(r.Contains(0x100f));
    EXPECT_FALSE(r.Contains(0x1010));
    EXPECT_FALSE(r.Contains(top));
    // This run stays open at the top, so top itself is inside; the gap after 0x1010 must stay
    // outside.
    r.AddRange(top - 15, 0x20);
    EXPECT_FALSE(r.Contains(top - 16));
    EXPECT_TRUE(r.Contains(top - 15));
    EXPECT_TRUE(r.Contains(top));
    EXPECT_FALSE(r.Contains(0x1010));
}

// Against a plain set of two-byte units, over many random additions in a small space and near
// the top.
TEST(AddressRangeLookup, AgreesWithASetOfUnits) {
    std::mt19937_64 random(7);
    // The second base is 2^64 - 0x200, so its window ends exactly at the top.
    for (const std::uint64_t base : {std::uint64_t(0), top - 0x1ff}) {
        for (int round = 0; round < 40; ++round) {
            AddressRangeLookup r;
            std::set<std::uint64_t> units; // unit u covers [base + 2u, base + 2u + 2)
            for (int i = 0; i < 12; ++i) {
                const std::uint64_t start = random() % 0x200;
                const std::uint64_t size = random() % 0x60;
                r.AddRange(base + start, size);
                if (size == 0)
                    continue;
                // Start 0x11 and size 3 give s = 0x10 and e = 0x14, units 8 and 9. The limit 0x200
                // is the window's end, and at the high base also the end of the address space.
                const std::uint64_t s = start & ~std::uint64_t(1);
                const std::uint64_t e = std::min<std::uint64_t>(s + size + (size & 1), 0x200);
                for (std::uint64_t a = s; a < e; a += 2)
                    units.insert(a / 2);
            }
            for (std::uint64_t a = 0; a < 0x200; ++a)
                ASSERT_EQ(r.Contains(base + a), units.count(a / 2) != 0)
                    << std::hex << base << "+" << a << " round " << round;
            // Alternating keys, every one even relative to an even base.
            bool expect_start = true;
            // Two starts in a row would mean that overlapping ranges were not merged.
            for (const auto& k : r.Boundaries()) {
                EXPECT_EQ(k.second, expect_start);
                EXPECT_EQ((k.first - base) % 2, 0u);
                expect_start = !expect_start;
            }
        }
    }
}

} // namespace
