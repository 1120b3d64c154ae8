// The bytes handed out for the packet lengths a probe reports.

#include "scripting/operations/trace/xq_trace_packet.h"

#include <gtest/gtest.h>

namespace {

// Multiples of four pass unchanged, and the other lengths gain six bytes, so 9 gives 15. Results
// stop at 65536: 65533 would reach 65539, and 0xFFFFFFFF must not wrap round to a small number.
TEST(XQTracePacketBytesTest, GrowsPartWordPacketsWithinTheBuffer) {
    const struct {
        std::uint32_t reported;
        std::uint32_t bytes;
    } cases[] = {
        {0, 0},         {4, 4},         {8, 8},         {9, 15},
        {10, 16},       {11, 17},       {65532, 65532}, {65533, 65536},
        {65535, 65536}, {65536, 65536}, {70000, 65536}, {0xFFFFFFFF, 65536},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scripting::XQTracePacketBytes(c.reported), c.bytes) << c.reported;
    }
}

} // namespace
