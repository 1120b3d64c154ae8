#include "simulators/comms/comms_ranges.h"

#include <gtest/gtest.h>

namespace {

TEST(CommsRangesTest, LengthsOfRangesThatMayWrap) {
    const struct {
        std::uint64_t start;
        std::uint64_t end;
        std::uint32_t kind;
        std::uint64_t length;
    } cases[] = {
        {0x1000, 0x1006, TargetAddress::kind_32, 6},
        {0x1000, 0x1000, TargetAddress::kind_32, 0},
        // A 32-bit range across the top of its space.
        {0xFFFFFFF0u, 0x10, TargetAddress::kind_32, 32},
        {0xFFFFFFFCu, 0, TargetAddress::kind_32, 4},
        // Upper halves do not count in a 32-bit range.
        {0x1FFFFFFF0ull, 0x100000010ull, TargetAddress::kind_32, 32},
        {0xFFFFFFFFFFFFFFF0ull, 0, TargetAddress::kind_64, 16},
        {0x100000000ull, 0x100000008ull, TargetAddress::kind_64, 8},
    };
    for (const auto& c : cases) {
        zel::address_range range;
        range.start = c.start;
        range.end = c.end;
        range.kind = c.kind;
        EXPECT_EQ(simulator::range_length(range), c.length) << std::hex << c.start;
    }
}

} // namespace
