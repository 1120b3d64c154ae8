/*
 * Checks a memory map that records which target addresses may be read or written, which are
 * cacheable and which blocks show the same memory. Ranges go in through the add and set calls,
 * Normalise resolves overlaps between them, and the queries then answer from the resulting list.
 * Many tests compare the list as streamed text, so the expected strings fix order, access size,
 * direction and both inclusive ends together. Each test builds its own map, so no state passes
 * between them; within a test the order matters, since later expectations build on earlier calls.
 * The constructor takes the address kind, the bytes per address and the default access, in that
 * order.
 */
#include "debug/memory/memory_map_impl.h"

#include "debug/tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

TargetAddress At32(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

TargetAddress At64(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_64);
}

// The end is inclusive, so 0x1000 to 0x1003 is four bytes when one address holds one byte.
// Addresses are always 32-bit here; a test that needs another kind builds its request directly.
// Directions are numbers: 1 is read, 2 is write and 3 is both.
MemoryAccessRequest Range(std::int32_t direction, std::uint64_t start, std::uint64_t end,
                          std::int32_t size = 4, std::int32_t mode = kModeNone) {
    return MemoryAccessRequest(direction, At32(start), At32(end), size, mode);
}

// Entries are joined with no separator, so an expected string is simply one "(size,access)[start,
// end]" after another, in list order. Streamed addresses have 16 digits even for 32-bit ranges,
// unlike the 8 digits in the error messages.
std::string Text(const MemoryAccessRequests& list) {
    std::ostringstream out;
    for (const MemoryAccessRequest& r : list) {
        out << r;
    }
    return out.str();
}

// Records the overlaps that Normalise finds. The pairs hold copies, so they stay valid after the
// map has cut or removed the entries they came from.
class CountingReporter : public MemoryMap::RangeError {
public:
    void Overlap(const MemoryAccessRequest& first, const MemoryAccessRequest& second) override {
        pairs.emplace_back(first, second);
    }
    std::vector<std::pair<MemoryAccessRequest, MemoryAccessRequest>> pairs;
};

TEST(MemoryMapImpl, AddressKindIsTakenFromTheFirstAddress) {
    // Kind 0 means that no address width is chosen yet; the first range added settles it.
    MemoryMapImpl map(0, 1, 0);
    // A default-constructed address has no usable kind, so it is refused even while the map's own
    // kind is still open.
    EXPECT_THROW(map.AddCacheableRange(TargetAddress(), TargetAddress()), zel::address_error);
    map.AddValidRange(Range(kAccessRead, 0x1000, 0x1003));
    EXPECT_EQ(map.addressKind(), TargetAddress::kind_32);
    try {
        // The map is now fixed to 32-bit, so a 64-bit range must throw. ADD_FAILURE after the call
        // makes the test fail if nothing is thrown.
        map.AddValidRange(MemoryAccessRequest(1, At64(0x2000), At64(0x2003), 4, 0));
        ADD_FAILURE();
    } catch (const zel::address_error& e) {
        EXPECT_STREQ(e.what(), "MemoryMapImpl::check_address_kind");
    }
    EXPECT_THROW(map.DefineAliasBlock(At64(0), At64(0xf), 1, false), zel::address_error);
    // Still the one range from before: the refused calls left the list as it was.
    EXPECT_EQ(map.ValidRanges().size(), 1u);
}

TEST(MemoryMapImpl, AccessSizeAndAlignmentChecks) {
    // A range must begin on a multiple of the access size and fill whole accesses, measured in
    // bytes. With unit 2, addresses 0x800 to 0x801 are bytes 0x1000 to 0x1003, one aligned 4-byte
    // access. 0x801 to 0x802 is also four bytes, but it starts at byte 0x1002, which is no
    // multiple of 4. An end of 0x1004 with unit 1 covers five bytes, the usual slip of giving an
    // exclusive end.
    struct {
        std::uint32_t unit;
        MemoryAccessRequest request;
        const char* error; // null: accepted
    } cases[] = {
        {1, Range(1, 0x1000, 0x1003, 4), nullptr},
        {1, Range(1, 0x1000, 0x1002, 4),
         "Memory range [0x00001000, 0x00001002] size 4 : Range is not aligned for the access size "
         "(the range should be fully closed)"},
        {1, Range(1, 0x1000, 0x1004, 4),
         "Memory range [0x00001000, 0x00001004] size 4 : Range is not aligned for the access size "
         "(the range should be fully closed)"},
        {1, Range(1, 0x1000, 0x1003, 3),
         "Memory range [0x00001000, 0x00001003] size 3 : Invalid access size"},
        {1, Range(1, 0x1000, 0x1003, 0),
         "Memory range [0x00001000, 0x00001003] size 0 : Invalid access size"},
        {1, Range(1, 0x1000, 0x1003, -4),
         "Memory range [0x00001000, 0x00001003] size -4 : Invalid access size"},
        {2, Range(1, 0x800, 0x801, 4), nullptr},
        {2, Range(1, 0x801, 0x802, 4),
         "Memory range [0x00000801, 0x00000802] size 4 : Range is not aligned for the access size "
         "(the range should be fully closed)"},
        {1, Range(1, 0x1000, 0x1007, 8), nullptr},
        {1, Range(1, 0x1001, 0x1001, 1), nullptr},
    };
    for (const auto& c : cases) {
        MemoryMapImpl map(TargetAddress::kind_32, c.unit, 0);
        try {
            map.AddValidRange(c.request);
            // Reaching this line means that nothing was thrown, so the case must be one that
            // expects acceptance.
            EXPECT_EQ(c.error, nullptr) << Text({c.request});
            EXPECT_EQ(map.ValidRanges().size(), 1u);
        } catch (const MemoryMapMisalignedError& e) {
            // Handlers are tried in order, so a misaligned range is checked here before the
            // general handler below is considered. The assertion stops the test when an accepted
            // case throws, before the null text is used.
            ASSERT_NE(c.error, nullptr) << Text({c.request});
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_NE(std::string(e.what()).find("not aligned"), std::string::npos);
            // A refused range must not be left behind in the list.
            EXPECT_FALSE(map.HasValidRanges());
        } catch (const MemoryMapError& e) {
            ASSERT_NE(c.error, nullptr) << Text({c.request});
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_NE(std::string(e.what()).find("Invalid access size"), std::string::npos);
            EXPECT_FALSE(map.HasValidRanges());
        }
    }
}

TEST(MemoryMapImpl, NormaliseResolvesOverlapsByDirection) {
    // The higher direction wins wherever two ranges meet, whichever was added first. Read over 0
    // to 0xfff with read-write over 0x100 to 0x1ff becomes three entries, the read being cut
    // around the stronger range. With the directions swapped the inner read vanishes, as the outer
    // range already grants more. Two reads over the same span with sizes 4 and 2 leave one entry
    // of size 2.
    struct {
        std::vector<MemoryAccessRequest> added;
        const char* expected;
        // Counts the reported pairs, not the resulting entries: a split into three pieces is still
        // one overlap.
        std::size_t overlaps;
    } cases[] = {
        {{Range(1, 0, 0xfff), Range(3, 0, 0xfff)},
         "(4,rw)[0x0000000000000000, 0x0000000000000fff]",
         1},
        {{Range(3, 0, 0xfff), Range(1, 0, 0xfff)},
         "(4,rw)[0x0000000000000000, 0x0000000000000fff]",
         1},
        {{Range(1, 0, 0xfff), Range(1, 0, 0xfff, 2)},
         "(2,r)[0x0000000000000000, 0x0000000000000fff]",
         1},
        {{Range(1, 0, 0xfff), Range(3, 0x100, 0x1ff)},
         "(4,r)[0x0000000000000000, 0x00000000000000ff](4,rw)[0x0000000000000100, "
         "0x00000000000001ff](4,r)[0x0000000000000200, 0x0000000000000fff]",
         1},
        {{Range(3, 0, 0xfff), Range(1, 0x100, 0x1ff)},
         "(4,rw)[0x0000000000000000, 0x0000000000000fff]",
         1},
        {{Range(1, 0, 0xfff), Range(3, 0x100, 0xfff)},
         "(4,r)[0x0000000000000000, 0x00000000000000ff](4,rw)[0x0000000000000100, "
         "0x0000000000000fff]",
         1},
        {{Range(3, 0, 0xff), Range(1, 0, 0xfff)},
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,r)[0x0000000000000100, "
         "0x0000000000000fff]",
         1},
        {{Range(1, 0, 0xff), Range(3, 0, 0xfff)},
         "(4,rw)[0x0000000000000000, 0x0000000000000fff]",
         1},
        {{Range(1, 0, 0x1ff), Range(3, 0x100, 0x2ff)},
         "(4,r)[0x0000000000000000, 0x00000000000000ff](4,rw)[0x0000000000000100, "
         "0x00000000000002ff]",
         1},
        {{Range(3, 0, 0x1ff), Range(1, 0x100, 0x2ff)},
         "(4,rw)[0x0000000000000000, 0x00000000000001ff](4,r)[0x0000000000000200, "
         "0x00000000000002ff]",
         1},
        // The raised start passes a later entry: the list is sorted again before going on.
        {{Range(3, 0, 0xff), Range(1, 0x80, 0x1ff), Range(1, 0x90, 0x9f)},
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,r)[0x0000000000000100, "
         "0x00000000000001ff]",
         2},
        {{Range(3, 0, 0xff), Range(3, 0x200, 0x2ff)},
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,rw)[0x0000000000000200, "
         "0x00000000000002ff]",
         0},
    };
    for (const auto& c : cases) {
        MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
        for (const MemoryAccessRequest& r : c.added) {
            map.AddValidRange(r);
        }
        CountingReporter reporter;
        // Adding keeps overlapping ranges side by side; this call is what resolves them and tells
        // the reporter, so all ranges must be in before it.
        map.Normalise(&reporter);
        EXPECT_EQ(Text(map.ValidRanges()), c.expected) << Text(c.added);
        EXPECT_EQ(reporter.pairs.size(), c.overlaps) << Text(c.added);
    }
}

// Per byte, normalisation keeps every covered byte and gives it the highest direction of the
// ranges over it; the list comes out sorted and free of overlaps.
TEST(MemoryMapImpl, NormaliseMatchesAPerByteModelOnRandomRanges) {
    // The seed is fixed and the C++ standard defines the output of mt19937, so every run draws the
    // same ranges. It is printed to go with a failing round.
    const unsigned seed = 20261230;
    std::printf("random ranges seed %u\n", seed);
    std::mt19937 random(seed);
    // With up to seven ranges in 96 bytes, overlaps, nesting and shared ends come up often.
    constexpr std::uint64_t kSpan = 96;
    for (int round = 0; round < 3000; ++round) {
        MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
        // Holds the expected direction for each byte, where 0 means that no range covers it.
        std::vector<int> model(kSpan, 0);
        const int count = 1 + static_cast<int>(random() % 7);
        MemoryAccessRequests added;
        for (int n = 0; n < count; ++n) {
            const std::uint64_t a = random() % kSpan;
            const std::uint64_t b = random() % kSpan;
            const std::int32_t direction = 1 + static_cast<std::int32_t>(random() % 3);
            // Access size 1 lets any start and end pass the alignment check. Ordering the two
            // draws with min and max rules out an inverted range.
            const MemoryAccessRequest r(direction, At32(std::min(a, b)), At32(std::max(a, b)), 1,
                                        0);
            added.push_back(r);
            map.AddValidRange(r);
            for (std::uint64_t x = std::min(a, b); x <= std::max(a, b); ++x) {
                // The maximum is taken, not a union of bits: a byte under a read (1) and a write
                // (2) is expected to be write (2), not read-write (3).
                model[x] = std::max(model[x], direction);
            }
        }
        // A null reporter is accepted, and the overlaps are then resolved without being reported.
        map.Normalise(nullptr);
        const MemoryAccessRequests list = map.ValidRanges();
        std::vector<int> seen(kSpan, 0);
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_FALSE(list[i].end < list[i].start) << "round " << round << " " << Text(added);
            if (i > 0) {
                // Ends are inclusive, so the comparison is strict: neighbours may touch, as in
                // 0x0f and 0x10, but may not share a byte.
                ASSERT_TRUE(list[i - 1].end < list[i].start)
                    << "round " << round << " " << Text(added) << " -> " << Text(list);
            }
            for (std::uint64_t x = list[i].start.value; x <= list[i].end.value; ++x) {
                // Plain assignment is enough, because the assertion above has shown that no byte
                // belongs to two entries.
                seen[x] = list[i].properties.direction;
            }
        }
        // Comparing whole vectors also catches bytes that came out covered though no range had
        // them, since the model holds 0 there.
        ASSERT_EQ(seen, model) << "round " << round << " " << Text(added) << " -> " << Text(list);
    }
}

// Unlike Normalise, setting a range overrides what is there even when it grants less.
TEST(MemoryMapImpl, SetValidRangeReplacesWhatItOverlaps) {
    MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
    map.AddValidRange(Range(3, 0, 0xfff));
    // Write replaces read-write in the middle, which leaves the old range as two pieces around it.
    map.SetValidRange(Range(2, 0x100, 0x1ff));
    EXPECT_EQ(Text(map.ValidRanges()),
              "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,w)[0x0000000000000100, "
              "0x00000000000001ff](4,rw)[0x0000000000000200, 0x0000000000000fff]");
    // Once the middle has the same size and direction as its neighbours again, the three pieces
    // are joined into one entry.
    map.SetValidRange(Range(3, 0x100, 0x1ff));
    EXPECT_EQ(Text(map.ValidRanges()), "(4,rw)[0x0000000000000000, 0x0000000000000fff]");
    // A range inside one access unit of an existing one takes that whole unit.
    map.SetValidRange(Range(1, 0x202, 0x202, 1));
    // The old range has access size 4, so its pieces must stop and start on multiples of 4. The
    // byte at 0x202 therefore costs it the unit 0x200 to 0x203, and 0x200, 0x201 and 0x203 end up
    // in no range.
    EXPECT_EQ(Text(map.ValidRanges()),
              "(4,rw)[0x0000000000000000, 0x00000000000001ff](1,r)[0x0000000000000202, "
              "0x0000000000000202](4,rw)[0x0000000000000204, 0x0000000000000fff]");
    // Setting applies the same alignment check as adding: one byte cannot hold an access of size
    // 4.
    EXPECT_THROW(map.SetValidRange(Range(1, 0x300, 0x300, 4)), MemoryMapMisalignedError);
}

TEST(MemoryMapImpl, ValidRangesInAndForReturnBytes) {
    // Each address stands for two bytes, so the map's ranges double when they are returned: 0x80
    // to 0xff comes back as bytes 0x100 to 0x1ff.
    MemoryMapImpl map(TargetAddress::kind_32, 2, 0);
    map.AddValidRange(Range(kAccessRead, 0x80, 0xff, 2));
    map.AddValidRange(Range(kAccessWrite, 0x100, 0x17f, 2));
    map.AddValidRange(Range(kAccessRead, 0x200, 0x27f, 2, kModeOneShot));
    // The arguments are byte addresses too, and the answer is clipped to them. The window 0x1f0 to
    // 0x20f takes the last 16 bytes of the read range and the first 16 of the write range.
    EXPECT_EQ(Text(map.ValidRangesIn(At32(0x1f0), At32(0x20f))),
              "(2,r)[0x00000000000001f0, 0x00000000000001ff](2,w)[0x0000000000000200, "
              "0x000000000000020f]");
    const MemorySpaceSelector plain(0, 0);
    // Mode 0 leaves out the one-shot range, while mode 1 returns it beside the ordinary one. With
    // kModeAccessAny the map is not consulted: the whole request comes back as one entry, its size
    // being the caller's 4 or the length if that is smaller. So 0x10 to 0x17 gives size 4 and 0x10
    // to 0x11 gives size 2, although no range covers either.
    struct {
        std::uint64_t start;
        std::uint64_t end;
        std::int32_t direction;
        std::int32_t mode;
        const char* expected;
    } cases[] = {
        {0x0, 0x5ff, kAccessRead, 0, "(2,r)[0x0000000000000100, 0x00000000000001ff]"},
        {0x0, 0x5ff, kAccessWrite, 0, "(2,w)[0x0000000000000200, 0x00000000000002ff]"},
        {0x0, 0x5ff, kAccessRead, 1,
         "(2,r)[0x0000000000000100, 0x00000000000001ff](2,r,one_shot)[0x0000000000000400, "
         "0x00000000000004ff]"},
        {0x10, 0x17, kAccessWrite, kModeAccessAny, "(4,w)[0x0000000000000010, 0x0000000000000017]"},
        {0x10, 0x11, kAccessWrite, kModeAccessAny, "(2,w)[0x0000000000000010, 0x0000000000000011]"},
        // A range of 2^32 bytes keeps the caller's size rather than wrapping to 0.
        {0x0, 0xffffffff, kAccessRead, kModeAccessAny,
         "(4,r)[0x0000000000000000, 0x00000000ffffffff]"},
        {0x500, 0x5ff, kAccessRead, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            Text(map.ValidRangesFor(At32(c.start), At32(c.end), c.direction, c.mode, plain, 4)),
            c.expected)
            << std::hex << c.start << " " << c.direction << " " << c.mode;
    }
    // A selector with its bypass flag set also skips the map. No range covers these bytes, yet the
    // full request comes back as read-write with size 4, although direction 1 and size 2 were
    // asked for.
    EXPECT_EQ(
        Text(map.ValidRangesFor(At32(0x500), At32(0x5ff), 1, 0, MemorySpaceSelector(0, 1), 2)),
        "(4,rw)[0x0000000000000500, 0x00000000000005ff]");
}

TEST(MemoryMapImpl, DefaultAccess) {
    // Access 0 means that nothing is allowed until a range is added. Access 1 leaves the map
    // unrestricted for good, and 2 leaves it so until the first range arrives.
    for (std::int32_t access : {0, 1, 2}) {
        MemoryMapImpl map(TargetAddress::kind_32, 1, access);
        EXPECT_EQ(map.IsUnrestricted(), access != 0) << access;
        // An unrestricted map without ranges answers with one entry for the request; a restricted
        // one answers with none.
        EXPECT_EQ(map.ValidRangesIn(At32(0x10), At32(0x1f)).size(), access != 0 ? 1u : 0u);
        map.AddValidRange(Range(1, 0x0, 0x3));
        // The added range ends the free access of value 2 but not that of value 1.
        EXPECT_EQ(map.IsUnrestricted(), access == 1) << access;
        EXPECT_TRUE(map.HasValidRanges());
    }
}

TEST(MemoryMapImpl, AccessMapWritesDirectionsPerByte) {
    MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
    map.AddValidRange(Range(kAccessRead, 0x104, 0x107));
    map.AddValidRange(Range(kAccessReadWrite, 0x108, 0x10b));
    map.AddValidRange(Range(kAccessWrite, 0x110, 0x113));
    // The 0xee filler shows that bytes outside the ranges are really written as 0 and not just
    // skipped.
    std::vector<std::uint8_t> bytes(0x14, 0xee);
    EXPECT_TRUE(map.AccessMap(At32(0x100), bytes.size(), bytes.data()));
    // Index 0 is address 0x100. Indexes 4 to 7 are the read range, 8 to 11 read-write, 12 to 15
    // the gap and 16 to 19 the write range.
    const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 1, 1, 1, 1, 3, 3,
                                                3, 3, 0, 0, 0, 0, 2, 2, 2, 2};
    EXPECT_EQ(bytes, expected);
    // A null buffer is allowed; the call still reports success.
    EXPECT_TRUE(map.AccessMap(At32(0x100), 4, nullptr));
    std::vector<std::uint8_t> tail(8, 0xee);
    EXPECT_TRUE(map.AccessMap(At32(0x10a), tail.size(), tail.data()));
    // The window opens and closes inside ranges: two bytes are left of the one ending at 0x10b,
    // then come four bytes of gap and the first two from 0x110.
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{3, 3, 0, 0, 0, 0, 2, 2}));
}

TEST(MemoryMapImpl, CacheableRanges) {
    MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
    map.AddCacheableRange(At32(0x1000), At32(0x1fff));
    // Ranges are added with an inclusive end but queried with a length: 0x1000 bytes from 0x1000
    // end exactly at 0x1fff.
    EXPECT_TRUE(map.IsCacheableRange(At32(0x1000), 0x1000));
    EXPECT_TRUE(map.IsCacheableRange(At32(0x1ffc), 4));
    // The fifth byte is at 0x2000, just past the range; one byte outside is enough to refuse the
    // whole request.
    EXPECT_FALSE(map.IsCacheableRange(At32(0x1ffc), 5));
    EXPECT_FALSE(map.IsCacheableRange(At32(0xffc), 8));
}

TEST(MemoryMapImpl, AliasBlocks) {
    MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
    // Blocks with the same group number show the same memory, matched by offset from their starts.
    // The last argument marks a block as removable.
    map.DefineAliasBlock(At32(0x1000), At32(0x1fff), 1, false);
    map.DefineAliasBlock(At32(0x8000), At32(0x8fff), 1, true);
    // A shorter view of the same memory.
    map.DefineAliasBlock(At32(0x9000), At32(0x97ff), 1, false);
    map.DefineAliasBlock(At32(0x4000), At32(0x4fff), 2, false);
    EXPECT_EQ(map.AliasBlockCount(), 4);

    TargetAddress view;
    // The offset 0x10 in the source block is carried over to the target block, 0x8000 + 0x10.
    EXPECT_TRUE(map.TranslateToAlias(At32(0x1010), At32(0x8000), view));
    EXPECT_EQ(view, At32(0x8010));
    // The second address only selects the target block, so any address inside it will do. Here the
    // block's last byte picks it, and the result is still at offset 0x10.
    EXPECT_TRUE(map.TranslateToAlias(At32(0x8010), At32(0x1fff), view));
    EXPECT_EQ(view, At32(0x1010));
    // These blocks have different groups, so there is no view from one to the other.
    EXPECT_FALSE(map.TranslateToAlias(At32(0x1010), At32(0x4000), view));
    // No block holds 0x3000, so there is no offset to carry over.
    EXPECT_FALSE(map.TranslateToAlias(At32(0x3000), At32(0x1000), view));
    // A view past the end of the target block is none.
    EXPECT_FALSE(map.TranslateToAlias(At32(0x1900), At32(0x9000), view));
    EXPECT_TRUE(map.TranslateToAlias(At32(0x1700), At32(0x9000), view));
    EXPECT_EQ(view, At32(0x9700));
    // The offsets differ, 0x10 and 0xfff, and the answer is still true: groups are compared here,
    // not single bytes.
    EXPECT_TRUE(map.SameMemory(At32(0x1010), At32(0x8fff)));
    EXPECT_FALSE(map.SameMemory(At32(0x1010), At32(0x4000)));

    // An address outside every block is its own sole alias, so the list is not empty even then.
    EXPECT_EQ(map.Aliases(At32(0x3000)), std::vector<TargetAddress>{At32(0x3000)});
    EXPECT_EQ(map.Aliases(At32(0x1010)),
              (std::vector<TargetAddress>{At32(0x1010), At32(0x8010), At32(0x9010)}));
    // The block at 0x9000 is too short for offset 0x900 and drops out of the list.
    EXPECT_EQ(map.Aliases(At32(0x1900)), (std::vector<TargetAddress>{At32(0x1900), At32(0x8900)}));
    EXPECT_TRUE(map.InAliasBlock(At32(0x4fff)));
    EXPECT_FALSE(map.InAliasBlock(At32(0x5000)));

    // Just the block at 0x8000 was defined as removable. The blocks after it move down, so index 1
    // now names the one at 0x9000.
    map.RemoveRemovableAliasBlocks();
    EXPECT_EQ(map.AliasBlockCount(), 3);
    TargetAddress start;
    TargetAddress end;
    // The group and the flag start out with values that differ from the expected ones, so the
    // checks below prove that the call filled them in.
    std::int32_t group = 0;
    bool removable = true;
    EXPECT_TRUE(map.GetAliasBlock(1, start, end, group, removable));
    EXPECT_EQ(start, At32(0x9000));
    EXPECT_EQ(end, At32(0x97ff));
    EXPECT_EQ(group, 1);
    EXPECT_FALSE(removable);
    // Three blocks are left, so 0 to 2 are the valid indexes; one past the end and a negative
    // index both return false.
    EXPECT_FALSE(map.GetAliasBlock(3, start, end, group, removable));
    EXPECT_FALSE(map.GetAliasBlock(-1, start, end, group, removable));
}

TEST(MemoryMapImpl, AllowAllAndClear) {
    // Without an address kind the map does not know how far the full range should reach, so
    // AllowAll adds nothing.
    MemoryMapImpl unset(0, 1, 0);
    unset.AllowAll();
    EXPECT_FALSE(unset.HasValidRanges());
    MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
    map.AddValidRange(Range(1, 0x10, 0x13));
    map.AddCacheableRange(At32(0), At32(0xf));
    map.DefineAliasBlock(At32(0), At32(0xf), 1, false);
    map.AllowAll();
    // The earlier read range is gone: the full read-write range takes its place and ends at the
    // highest address of the kind.
    EXPECT_EQ(Text(map.ValidRanges()), "(4,rw)[0x0000000000000000, 0x00000000ffffffff]");
    // AllowAll leaves the cacheable ranges alone, whereas Clear below drops them along with the
    // valid ranges and the alias blocks.
    EXPECT_TRUE(map.IsCacheableRange(At32(0), 4));
    map.Clear();
    EXPECT_FALSE(map.HasValidRanges());
    EXPECT_FALSE(map.IsCacheableRange(At32(0), 4));
    EXPECT_EQ(map.AliasBlockCount(), 0);
    MemoryMapImpl wide(TargetAddress::kind_64, 1, 0);
    wide.AllowAll();
    EXPECT_EQ(Text(wide.ValidRanges()), "(4,rw)[0x0000000000000000, 0xffffffffffffffff]");
}

TEST(MemoryMapImpl, AccessTypeTexts) {
    EXPECT_EQ(FormatAccessType(0), "");
    EXPECT_EQ(FormatAccessType(1), "r");
    EXPECT_EQ(FormatAccessType(2), "w");
    EXPECT_EQ(FormatAccessType(3), "rw");
    struct {
        const char* text;
        std::int32_t bits;
    } parsed[] = {{"rw", 3}, {"wr", 3}, {"rrw", 3}, {"", 0}, {"r", 1}, {"ww", 2}};
    // Each letter sets its bit, so order and repeats make no difference: "wr" and "rrw" both give
    // 3, and an empty text gives 0.
    for (const auto& p : parsed) {
        EXPECT_EQ(ParseAccessType(p.text), p.bits) << p.text;
    }
    try {
        // One unknown letter rejects the whole text, even after a valid one, and the message
        // quotes the full input.
        ParseAccessType("rx");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalud access_type string : rx");
    }
}

TEST(MemoryMapImpl, OverlapsAreLoggedWhenNormalisedWithAReporter) {
    MemoryMapImpl map(TargetAddress::kind_32, 1, 0);
    map.AddValidRange(Range(1, 0x0, 0xfff));
    map.AddValidRange(Range(3, 0x100, 0x1ff));
    xq_test::capture_logger logger;
    NormaliseReportingOverlaps(map, logger);
    // Two overlapping ranges make one logged line. The assertion has to stop the test on a wrong
    // count, because the next lines index the first entry.
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].first, 20);
    EXPECT_EQ(logger.lines[0].second,
              "Error - Memory validity ranges overlap (0x00000000 - 0x00000fff) and (0x00000100 - "
              "0x000001ff) in Hardware Support Package.\n\nPlease report this to your ZIZ "
              "provider or resolve the overlap using the Hardware Definition editor.");
    // The ranges are normalised as well as reported: the read range is split around the read-write
    // one.
    EXPECT_EQ(map.ValidRanges().size(), 3u);
}

TEST(MemorySpaceSelector, CodeFlags) {
    struct {
        std::int32_t space;
        std::int32_t code;
        std::int32_t dataCode;
    } cases[] = {{0, 1, 0}, {1, 0, 0}, {2, 1, 1}, {3, 0, 0}};
    // The ordinary constructor sets the code flags for spaces 0 and 2, while ForData sets them for
    // 2 alone. In both, the two flags agree.
    for (const auto& c : cases) {
        const MemorySpaceSelector standard(c.space, 1);
        EXPECT_EQ(standard.code, c.code);
        EXPECT_EQ(standard.code2, c.code);
        EXPECT_EQ(standard.bypassMap, 1);
        const MemorySpaceSelector data = MemorySpaceSelector::ForData(c.space, 0);
        EXPECT_EQ(data.code, c.dataCode);
        EXPECT_EQ(data.code2, c.dataCode);
        EXPECT_EQ(data.space, c.space);
    }
}

} // namespace
