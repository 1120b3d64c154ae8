#include "foundation/os/elapsed_timer.h"

#include <gtest/gtest.h>

namespace {

// Times are supplied, so nothing here waits.
TEST(ElapsedTimerTest, ATimeOutExpiresWhenLessThanAMillisecondIsLeft) {
    elapsed_timer t;
    t.start(5, 1000000);
    EXPECT_EQ(t.mode(), elapsed_timer::running);
    EXPECT_EQ(t.start_time(), 1000000u);
    EXPECT_FALSE(t.expired(1000000));
    EXPECT_FALSE(t.expired(1003000));
    EXPECT_EQ(t.remaining_us(1003000), 2000u);
    EXPECT_FALSE(t.expired(1004000));
    EXPECT_TRUE(t.expired(1004100));
    EXPECT_TRUE(t.expired(1009000));
    EXPECT_EQ(t.remaining_us(1009000), 0u);
}

TEST(ElapsedTimerTest, StoppedAndZeroTimeOutsAreExpired) {
    elapsed_timer t;
    EXPECT_TRUE(t.expired(0));
    t.start(0, 500);
    EXPECT_TRUE(t.expired(500));
    t.start(10, 500);
    t.stop();
    EXPECT_TRUE(t.expired(600));
    EXPECT_EQ(t.start_time(), 500u);
}

TEST(ElapsedTimerTest, ResetRestartsARunningTimerAndTheClockMovesForward) {
    elapsed_timer t;
    t.start(10, 1000);
    t.reset(elapsed_timer::armed, 8000);
    EXPECT_EQ(t.mode(), elapsed_timer::armed);
    EXPECT_EQ(t.start_time(), 8000u);
    EXPECT_FALSE(t.expired(16000));
    // A clock reading before the start counts as no time passed.
    EXPECT_EQ(t.remaining_us(7000), 10000u);

    const std::uint64_t a = elapsed_timer::now_us();
    const std::uint64_t b = elapsed_timer::now_us();
    EXPECT_LE(a, b);
}

} // namespace
