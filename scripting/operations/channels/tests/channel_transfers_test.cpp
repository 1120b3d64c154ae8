// Block sizes, read deadlines and element byte order of channel transfers, at the limits where
// 32-bit arithmetic would wrap.

#include "scripting/operations/channels/channel_transfers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Scripting::BlockByteCount;
using Scripting::ReadDeadline;

TEST(ChannelTransfersTest, BlockSizesDoNotWrap) {
    struct size_case {
        std::uint32_t count;
        std::uint32_t elementSize;
        std::uint64_t bytes;
    };
    const size_case cases[] = {
        {0, 8, 0},
        {16384, 1, 16384},
        {4096, 4, 16384},
        {4097, 4, 16388},
        // These wrap to 0 and to 16384 in 32 bits and would pass the limit.
        {0x40000000u, 4, 0x100000000ull},
        {0x20000800u, 8, 0x100004000ull},
        {0xFFFFFFFFu, 8, 0x7FFFFFFF8ull},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(BlockByteCount(c.count, c.elementSize), c.bytes);
        EXPECT_EQ(BlockByteCount(c.count, c.elementSize) > Scripting::channel_read_limit,
                  c.bytes > 0x4000);
    }
}

TEST(ChannelTransfersTest, TimeoutsBecomeMicrosecondsWithoutOverflow) {
    EXPECT_EQ(ReadDeadline::TimeoutMicroseconds(-1), -1);
    EXPECT_EQ(ReadDeadline::TimeoutMicroseconds(0), 0);
    EXPECT_EQ(ReadDeadline::TimeoutMicroseconds(2), 2000000);
    // 4295 seconds and more overflow 32 bits of microseconds.
    EXPECT_EQ(ReadDeadline::TimeoutMicroseconds(5000), 5000000000ll);
    EXPECT_EQ(ReadDeadline::TimeoutMicroseconds(0x7FFFFFFF), 0x7FFFFFFFll * 1000000);

    const ReadDeadline::Clock::time_point now{std::chrono::hours(1)};
    EXPECT_TRUE(ReadDeadline::FromSeconds(0, now).Passed(now));
    const ReadDeadline never = ReadDeadline::FromSeconds(-5, now);
    EXPECT_TRUE(never.Infinite());
    EXPECT_FALSE(never.Passed(now + std::chrono::hours(1000000)));
    const ReadDeadline long_one = ReadDeadline::FromSeconds(5000, now);
    EXPECT_FALSE(long_one.Passed(now + std::chrono::seconds(4999)));
    EXPECT_TRUE(long_one.Passed(now + std::chrono::seconds(5000)));
}

TEST(ChannelTransfersTest, SwapsEachElement) {
    std::vector<std::uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
    Scripting::SwapElementBytes(block, 1);
    EXPECT_EQ(block, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    Scripting::SwapElementBytes(block, 2);
    EXPECT_EQ(block, (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 8, 7}));
    Scripting::SwapElementBytes(block, 2);
    Scripting::SwapElementBytes(block, 4);
    EXPECT_EQ(block, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    Scripting::SwapElementBytes(block, 4);
    Scripting::SwapElementBytes(block, 8);
    EXPECT_EQ(block, (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

} // namespace
