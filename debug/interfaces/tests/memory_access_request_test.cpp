#include "debug/interfaces/memory_access_request.h"

#include <gtest/gtest.h>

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

MemoryAccessRequest Rw32(std::uint64_t start, std::uint64_t end, std::int32_t size = 4,
                         std::int32_t direction = kAccessReadWrite) {
    return MemoryAccessRequest(direction, At32(start), At32(end), size, kModeNone);
}

std::string Text(const MemoryAccessRequests& list) {
    std::ostringstream out;
    for (const MemoryAccessRequest& r : list) {
        out << r;
    }
    return out.str();
}

std::string Text(const MemoryAccessRequest& r) {
    return Text(MemoryAccessRequests{r});
}

TEST(MemoryAccessRequest, ConstructionOrderAndEquality) {
    const MemoryAccessRequest r(kAccessWrite, At32(0x10), At32(0x1f), 2, kModeOneShot);
    EXPECT_EQ(r.start, At32(0x10));
    EXPECT_EQ(r.end, At32(0x1f));
    EXPECT_EQ(r.properties, (MemoryAccessProperties{2, kAccessWrite, kModeOneShot}));
    EXPECT_EQ(MemoryAccessRequest().properties, MemoryAccessProperties{});
    EXPECT_EQ(MemoryAccessRequest().start, TargetAddress());

    EXPECT_TRUE(Rw32(0x10, 0x1f) < Rw32(0x20, 0x2f));
    EXPECT_TRUE(Rw32(0x10, 0x1f) < Rw32(0x10, 0x2f));
    EXPECT_FALSE(Rw32(0x10, 0x2f) < Rw32(0x10, 0x1f));
    EXPECT_FALSE(Rw32(0x10, 0x1f) < Rw32(0x10, 0x1f));
    // The address space orders before the value.
    EXPECT_TRUE(Rw32(0x100, 0x1ff) <
                MemoryAccessRequest(3, TargetAddress(0, TargetAddress::kind_32, 1),
                                    TargetAddress(0xf, TargetAddress::kind_32, 1), 4, 0));
    EXPECT_TRUE(Rw32(0x10, 0x1f) == Rw32(0x10, 0x1f));
    EXPECT_FALSE(Rw32(0x10, 0x1f) == Rw32(0x10, 0x1f, 2));
    EXPECT_FALSE(Rw32(0x10, 0x1f) == Rw32(0x10, 0x1f, 4, kAccessRead));
}

TEST(MemoryAccessRequest, Text) {
    struct {
        MemoryAccessRequest request;
        const char* expected;
    } cases[] = {
        {Rw32(0x100, 0x1ff), "(4,rw)[0x0000000000000100, 0x00000000000001ff]"},
        {MemoryAccessRequest(1, At32(0), At32(3), 1, 1),
         "(1,r,one_shot)[0x0000000000000000, 0x0000000000000003]"},
        {MemoryAccessRequest(2, At64(0x8000000000000000), At64(0xffffffffffffffff), 8, 2),
         "(8,w,ignore_sim)[0x8000000000000000, 0xffffffffffffffff]"},
        {MemoryAccessRequest(0, At32(0), At32(1), 2, 3),
         "(2,,access_any)[0x0000000000000000, 0x0000000000000001]"},
        {MemoryAccessRequest(7, At32(0), At32(1), 2, 9),
         "(2,)[0x0000000000000000, 0x0000000000000001]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.request), c.expected);
    }
}

TEST(MemoryAccessRequest, CheckAccess) {
    // Request mode by access mode 0, 1 and 2, with directions that always pass.
    const std::int32_t modeTable[][4] = {
        {0, 0, 0, 0}, {1, 2, 0, 2}, {2, 0, 1, 1}, {3, 0, 0, 0}, {-1, 1, 1, 1}, {4, 1, 1, 1},
    };
    for (const auto& row : modeTable) {
        for (std::int32_t access = 0; access < 3; ++access) {
            EXPECT_EQ(CheckAccess(row[0], access, kAccessReadWrite, kAccessRead), row[access + 1])
                << "mode " << row[0] << " access " << access;
        }
    }
    // Request direction by access direction, in mode 0.
    struct {
        std::int32_t requestDirection;
        std::int32_t accessDirection;
        std::int32_t code;
    } directions[] = {
        {1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {2, 1, 1}, {2, 2, 0},
        {3, 3, 0}, {3, 1, 0}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0},
    };
    for (const auto& d : directions) {
        EXPECT_EQ(CheckAccess(kModeNone, 0, d.requestDirection, d.accessDirection), d.code)
            << d.requestDirection << " " << d.accessDirection;
    }
    // The mode test comes first: a one-shot range refuses a plain write with 2, not 1.
    EXPECT_EQ(CheckAccess(kModeOneShot, 0, kAccessRead, kAccessWrite), 2);
    EXPECT_EQ(CheckAccess(kModeOneShot, 1, kAccessRead, kAccessWrite), 1);
}

TEST(MemoryAccessRequest, MergeAdjacentRequests) {
    struct {
        MemoryAccessRequests list;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{Rw32(0, 0xff)}, "(4,rw)[0x0000000000000000, 0x00000000000000ff]"},
        {{Rw32(0, 0xff), Rw32(0x100, 0x1ff), Rw32(0x200, 0x2ff), Rw32(0x300, 0x3ff)},
         "(4,rw)[0x0000000000000000, 0x00000000000003ff]"},
        {{Rw32(0, 0xff), Rw32(0x100, 0x1ff, 4, kAccessRead), Rw32(0x200, 0x2ff)},
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,r)[0x0000000000000100, "
         "0x00000000000001ff](4,rw)[0x0000000000000200, 0x00000000000002ff]"},
        {{Rw32(0, 0xff), Rw32(0x101, 0x1ff)},
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,rw)[0x0000000000000101, "
         "0x00000000000001ff]"},
        {{Rw32(0, 0xff), Rw32(0x100, 0x1ff, 2)},
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](2,rw)[0x0000000000000100, "
         "0x00000000000001ff]"},
    };
    for (auto& c : cases) {
        MergeAdjacentRequests(c.list);
        EXPECT_EQ(Text(c.list), c.expected);
    }
    EXPECT_TRUE(Adjoins(Rw32(0, 0xff), Rw32(0x100, 0x1ff)));
    EXPECT_FALSE(Adjoins(Rw32(0x100, 0x1ff), Rw32(0, 0xff)));
}

TEST(MemoryAccessRequest, ClipRequests) {
    const MemoryAccessRequests list = {Rw32(0, 0xff), Rw32(0x100, 0x1ff), Rw32(0x300, 0x3ff)};
    struct {
        std::uint64_t low;
        std::uint64_t high;
        const char* expected;
    } cases[] = {
        {0x80, 0x180,
         "(4,rw)[0x0000000000000080, 0x00000000000000ff](4,rw)[0x0000000000000100, "
         "0x0000000000000180]"},
        {0x200, 0x2ff, ""},
        {0x400, 0x500, ""},
        {0x1ff, 0x300,
         "(4,rw)[0x00000000000001ff, 0x00000000000001ff](4,rw)[0x0000000000000300, "
         "0x0000000000000300]"},
        {0x0, 0xffffffff,
         "(4,rw)[0x0000000000000000, 0x00000000000000ff](4,rw)[0x0000000000000100, "
         "0x00000000000001ff](4,rw)[0x0000000000000300, 0x00000000000003ff]"},
    };
    for (const auto& c : cases) {
        MemoryAccessRequests clipped = list;
        ClipRequests(clipped, At32(c.low), At32(c.high));
        EXPECT_EQ(Text(clipped), c.expected) << std::hex << c.low << "-" << c.high;
    }
}

TEST(MemoryAccessRequest, SubtractRangeRemovesWholeAccessUnits) {
    struct {
        MemoryAccessRequest p;
        MemoryAccessRequest r;
        const char* expected;
    } cases[] = {
        // Disjoint: p survives unchanged.
        {Rw32(0x100, 0x1ff), Rw32(0x300, 0x3ff), "(4,rw)[0x0000000000000100, 0x00000000000001ff]"},
        {Rw32(0x100, 0x1ff), Rw32(0x0, 0xff), "(4,rw)[0x0000000000000100, 0x00000000000001ff]"},
        // A hole in the middle.
        {Rw32(0x100, 0x1ff), Rw32(0x140, 0x14f),
         "(4,rw)[0x0000000000000100, 0x000000000000013f](4,rw)[0x0000000000000150, "
         "0x00000000000001ff]"},
        // A range inside one access unit removes the whole unit.
        {Rw32(0x100, 0x1ff), Rw32(0x141, 0x142),
         "(4,rw)[0x0000000000000100, 0x000000000000013f](4,rw)[0x0000000000000144, "
         "0x00000000000001ff]"},
        {Rw32(0x100, 0x1ff), Rw32(0x0, 0x101), "(4,rw)[0x0000000000000104, 0x00000000000001ff]"},
        {Rw32(0x100, 0x1ff), Rw32(0x1fd, 0x300), "(4,rw)[0x0000000000000100, 0x00000000000001fb]"},
        {Rw32(0x100, 0x1ff), Rw32(0x100, 0x1ff), ""},
        // A head or a tail shorter than one unit is dropped.
        {Rw32(0x102, 0x1ff), Rw32(0x104, 0x107), "(4,rw)[0x0000000000000108, 0x00000000000001ff]"},
        {Rw32(0x100, 0x1fd), Rw32(0x100, 0x1f9), ""},
        {Rw32(0x100, 0x1ff, 8), Rw32(0x104, 0x104),
         "(8,rw)[0x0000000000000108, 0x00000000000001ff]"},
        // Nothing survives past the top of a 32-bit space.
        {Rw32(0xffffff00, 0xffffffff), Rw32(0xfffffff0, 0xffffffff),
         "(4,rw)[0x00000000ffffff00, 0x00000000ffffffef]"},
        {Rw32(0xffffff00, 0xffffffff), Rw32(0xfffffff0, 0xfffffffd),
         "(4,rw)[0x00000000ffffff00, 0x00000000ffffffef]"},
        // A 64-bit range goes on past 4 GiB.
        {MemoryAccessRequest(3, At64(0xffffff00), At64(0x1000000ff), 4, 0),
         MemoryAccessRequest(3, At64(0xfffffff0), At64(0xffffffff), 4, 0),
         "(4,rw)[0x00000000ffffff00, 0x00000000ffffffef](4,rw)[0x0000000100000000, "
         "0x00000001000000ff]"},
        // A size below 1 is taken as 1 rather than divided by.
        {Rw32(0x100, 0x1ff, 0), Rw32(0x140, 0x14f),
         "(0,rw)[0x0000000000000100, 0x000000000000013f](0,rw)[0x0000000000000150, "
         "0x00000000000001ff]"},
    };
    for (const auto& c : cases) {
        MemoryAccessRequests out;
        SubtractRange(c.p, c.r, out);
        EXPECT_EQ(Text(out), c.expected) << Text(c.p) << " - " << Text(c.r);
    }
}

// SubtractRange rounds the end of the removed range up with AlignUp: in the address's own width,
// into address space 0 with a clear flag.
TEST(MemoryAccessRequest, RoundingAndCovering) {
    struct {
        TargetAddress address;
        std::uint32_t n;
        std::uint64_t expected;
    } rounds[] = {
        {At32(0x101), 4, 0x104},  {At32(0x104), 4, 0x104},
        {At32(0xfffffffd), 4, 0}, {At64(0xfffffffd), 4, 0x100000000},
        {At32(0x7), 1, 0x7},
    };
    for (const auto& r : rounds) {
        const TargetAddress up = r.address.AlignUp(r.n);
        EXPECT_EQ(up.value, r.expected) << std::hex << r.address.value;
        EXPECT_EQ(up.kind, r.address.kind);
    }
    EXPECT_EQ(TargetAddress(0x101, TargetAddress::kind_32, 2, 1).AlignUp(4), At32(0x104));

    EXPECT_FALSE(CoversAtLeast(At32(0x10), At32(0xf), 1));
    EXPECT_TRUE(CoversAtLeast(At32(0x10), At32(0x10), 1));
    EXPECT_FALSE(CoversAtLeast(At32(0x10), At32(0x12), 4));
    EXPECT_TRUE(CoversAtLeast(At32(0x10), At32(0x13), 4));
}

TEST(MemoryAccessRequest, OffsetsAddressesInTheirOwnWidth) {
    struct {
        std::uint64_t value;
        std::uint32_t kind;
        std::uint64_t offset;
        std::uint64_t result;
    } const table[] = {
        {0xfffffffe, TargetAddress::kind_32, 4, 0x2},
        {0xfffffffe, TargetAddress::kind_64, 4, 0x100000002},
        {0x10, TargetAddress::kind_32, 0, 0x10},
        {0xfffffffffffffffe, TargetAddress::kind_64, 4, 0x2},
    };
    for (const auto& c : table) {
        const TargetAddress moved = OffsetAddress(TargetAddress(c.value, c.kind, 3), c.offset);
        EXPECT_EQ(moved.value, c.result) << std::hex << c.value;
        EXPECT_EQ(moved.space, 3u);
    }
    EXPECT_EQ(DecrementAddress(TargetAddress(0, TargetAddress::kind_32)).value, 0xffffffffu);
    EXPECT_EQ(DecrementAddress(TargetAddress(0x100000000, TargetAddress::kind_64)).value,
              0xffffffffu);
}

TEST(MemoryAccessRequest, EraseRequestMovesTheLaterOnesDown) {
    MemoryAccessRequests list = {Rw32(0, 0xf), Rw32(0x10, 0x1f), Rw32(0x20, 0x2f)};
    const auto next = EraseRequest(list, list.begin() + 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*next, Rw32(0x20, 0x2f));
}

} // namespace
