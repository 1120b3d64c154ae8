/*
 * Drives the page cache behind FindNextSync with sync addresses held in a plain set, so a test
 * knows the right distance and can count the page fills behind it. FindNextSync gets the bitmap of
 * a page it does not hold from FillPage, one bit per address, and answers the distance to the next
 * set bit, or 0 if the scan finds none. The tests fix the edges of the scan, the wrap at 32 bits,
 * the order in which pages are dropped and the new attempt after a failed fill.
 */
#include "debug/targets/sync_addresses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// A multiple of 8192, so kPage + n is bit n of its page and kPage + 8192 starts the next page; the
// distances in the cases rest on this.
constexpr std::uint64_t kPage = 0x80004000;

// Sync addresses from a set, counting the pages it is asked to fill; pages in failing cannot be
// filled.
class set_sync_addresses : public SyncAddressImpl {
public:
    bool FillPage(Bitmap& bitmap, const TargetAddress& page, std::uint32_t granularity) override {
        fills.push_back(page.value);
        granularities.push_back(granularity);
        if (failing.count(page.value) != 0) {
            // Half a page is set before the failure: a kept bitmap would show these.
            bitmap[0] = 0xffffffffu;
            return false;
        }
        for (std::uint64_t address : syncs) {
            if (address >= page.value && address < page.value + kPageSize) {
                // Word and bit within the page: kPage + 0x13 is bit 19 of word 0, kPage + 8191 is
                // bit 31 of word 255.
                const std::uint64_t bit = address - page.value;
                bitmap[bit / 32] |= 1u << (bit % 32);
            }
        }
        return true;
    }
    std::set<std::uint64_t> syncs;
    std::set<std::uint64_t> failing;
    // Pages in the order they were asked for, failed attempts included. A page answered from the
    // cache adds nothing.
    std::vector<std::uint64_t> fills;
    std::vector<std::uint32_t> granularities;
};

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

TEST(SyncAddressesTest, DistancesWithinAndAcrossPages) {
    struct Case {
        const char* name;
        std::uint64_t address;
        std::uint32_t count;
        std::uint64_t sync;
        std::uint32_t expected;
    };
    // The count includes the address itself, so the farthest distance found is count - 1. From
    // kPage + 8190 a count of 5 covers two bits of this page and bits 0 to 2 of the next, which is
    // why 8195 is missed.
    const Case cases[] = {
        {"three ahead, count 4", kPage + 0x10, 4, kPage + 0x13, 3},
        {"three ahead, count 3", kPage + 0x10, 3, kPage + 0x13, 0},
        {"next address", kPage + 0x10, 2, kPage + 0x11, 1},
        {"the address itself is not counted", kPage + 0x10, 8, kPage + 0x10, 0},
        {"one bit of this page, three of the next", kPage + 8190, 5, kPage + 8193, 3},
        {"first bit of the next page", kPage + 8190, 5, kPage + 8192, 2},
        {"beyond the scanned bits of the next page", kPage + 8190, 5, kPage + 8195, 0},
        {"last bit of the page", kPage + 8180, 12, kPage + 8191, 11},
        {"count 1", kPage, 1, kPage + 1, 0},
        {"count 8193", kPage, 8193, kPage + 1, 0},
        {"count 8192 reaches into the next page", kPage + 100, 8192, kPage + 8192 + 99, 8191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_sync_addresses sync;
        sync.syncs = {c.sync};
        EXPECT_EQ(sync.FindNextSync(At(c.address), c.count, 2), c.expected);
        if (c.count < 2 || c.count > 8192) {
            EXPECT_TRUE(sync.fills.empty());
        }
    }
}

TEST(SyncAddressesTest, ThirtyTwoBitAddressesWrapIntoPageZero) {
    set_sync_addresses sync;
    sync.syncs = {0x1};
    // 0xfffffffe + 3 wraps to 0x1, so the scan goes on in the page at 0.
    EXPECT_EQ(sync.FindNextSync(At(0xfffffffe), 4, 1), 3u);
    EXPECT_TRUE(sync.IsCached(At(0)));
    EXPECT_EQ(sync.granularities.back(), 1u);
}

TEST(SyncAddressesTest, TheTenMostRecentPagesStayCached) {
    set_sync_addresses sync;
    for (std::uint64_t page = 0; page < 11; ++page) {
        // Offset 16 with count 4 stays inside one page, so one call needs one page.
        sync.FindNextSync(At(kPage + page * 8192 + 16), 4, 2);
    }
    EXPECT_EQ(sync.CachedPageCount(), 10u);
    EXPECT_FALSE(sync.IsCached(At(kPage)));
    EXPECT_TRUE(sync.IsCached(At(kPage + 8192)));
    ASSERT_EQ(sync.fills.size(), 11u);

    // A hit refreshes the page: touching page 1 again, then a new page, drops page 2 instead.
    sync.FindNextSync(At(kPage + 8192 + 16), 4, 2);
    EXPECT_EQ(sync.fills.size(), 11u);
    sync.FindNextSync(At(kPage + 20 * 8192 + 16), 4, 2);
    EXPECT_TRUE(sync.IsCached(At(kPage + 8192)));
    EXPECT_FALSE(sync.IsCached(At(kPage + 2 * 8192)));

    // The first page is filled again when it comes back.
    sync.FindNextSync(At(kPage + 16), 4, 2);
    // Eleven fills from the loop, one for page 20 and one for the first page, which had been
    // dropped.
    EXPECT_EQ(sync.fills.size(), 13u);
    EXPECT_EQ(sync.fills.back(), kPage);

    sync.Clear();
    EXPECT_EQ(sync.CachedPageCount(), 0u);
}

TEST(SyncAddressesTest, APageThatCouldNotBeFilledIsFilledAgainNextTime) {
    set_sync_addresses sync;
    sync.syncs = {kPage + 0x12};
    sync.failing = {kPage};
    EXPECT_EQ(sync.FindNextSync(At(kPage + 0x10), 4, 2), 0u);
    EXPECT_FALSE(sync.IsCached(At(kPage)));
    EXPECT_EQ(sync.FindNextSync(At(kPage + 0x10), 4, 2), 0u);
    EXPECT_EQ(sync.fills.size(), 2u);

    // Once the program files can answer, the page's real bits are used.
    sync.failing.clear();
    // The second call is a cache hit, so fills ends at two failures and one success.
    EXPECT_EQ(sync.FindNextSync(At(kPage + 0x10), 4, 2), 2u);
    EXPECT_EQ(sync.FindNextSync(At(kPage + 0x10), 4, 2), 2u);
    EXPECT_EQ(sync.fills.size(), 3u);
}

} // namespace
