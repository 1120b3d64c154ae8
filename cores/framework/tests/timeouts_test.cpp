#include "cores/framework/timeouts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Times are supplied in microseconds of an imagined clock, so nothing here waits except the
// sleep tests, which only check a lower bound.
constexpr std::uint64_t t0 = 50000000;

TEST(timeouts_test, stopped_and_zero_length_time_outs_are_expired) {
    elapsed_timer t;
    start_timeout(t, 10, t0);
    stop_timeout(t);
    EXPECT_EQ(t.mode(), elapsed_timer::stopped);
    EXPECT_TRUE(expired(t, t0));
    EXPECT_EQ(remaining_us(t, t0), 0u);

    start_timeout(t, 0, t0);
    EXPECT_EQ(t.mode(), elapsed_timer::running);
    EXPECT_TRUE(expired(t, t0));
}

TEST(timeouts_test, less_than_a_millisecond_left_counts_as_expired) {
    struct row {
        std::uint64_t after_us;
        std::uint64_t remaining_us;
        std::uint64_t remaining_ms;
        bool expired;
    };
    const row rows[] = {
        {0, 5000, 5, false},  {3000, 2000, 2, false}, {4000, 1000, 1, false}, {4001, 999, 0, true},
        {4100, 900, 0, true}, {5000, 0, 0, true},     {9000000, 0, 0, true},
    };
    for (const row& r : rows) {
        elapsed_timer t;
        start_timeout(t, 5, t0);
        EXPECT_EQ(remaining_us(t, t0 + r.after_us), r.remaining_us) << r.after_us;
        EXPECT_EQ(remaining_ms(t, t0 + r.after_us), r.remaining_ms) << r.after_us;
        EXPECT_EQ(expired(t, t0 + r.after_us), r.expired) << r.after_us;
    }
}

TEST(timeouts_test, restart_counts_from_the_call_and_keeps_the_start) {
    elapsed_timer t;
    start_timeout(t, 1000, t0);
    restart_timeout(t, 1000, t0 + 700000);
    EXPECT_EQ(t.start_time(), t0);
    EXPECT_EQ(t.deadline_us(), 1700000u);
    EXPECT_FALSE(expired(t, t0 + 1699000));
    EXPECT_TRUE(expired(t, t0 + 1699001));

    // Past its time-out, a restart still gives the full time from the call.
    restart_timeout(t, 10, t0 + 3000000);
    EXPECT_EQ(remaining_us(t, t0 + 3000000), 10000u);

    // A stopped timer is started as new.
    stop_timeout(t);
    restart_timeout(t, 20, t0 + 4000000);
    EXPECT_EQ(t.mode(), elapsed_timer::running);
    EXPECT_EQ(t.start_time(), t0 + 4000000);
    EXPECT_EQ(remaining_us(t, t0 + 4000000), 20000u);
}

TEST(timeouts_test, an_armed_timer_starts_at_its_first_reading) {
    elapsed_timer t;
    start_timeout(t, 8, t0);
    t.reset(elapsed_timer::armed, t0);
    // However late the first reading comes, no time has passed yet.
    EXPECT_EQ(remaining_us(t, t0 + 900000), 8000u);
    EXPECT_EQ(t.mode(), elapsed_timer::running);
    EXPECT_EQ(remaining_us(t, t0 + 905000), 3000u);
    EXPECT_TRUE(expired(t, t0 + 908000));

    t.reset(elapsed_timer::armed, t0);
    restart_timeout(t, 2, t0 + 2000000);
    EXPECT_EQ(t.mode(), elapsed_timer::running);
    EXPECT_EQ(remaining_us(t, t0 + 2001000), 1000u);
}

TEST(timeouts_test, a_stopped_timer_lets_no_time_pass) {
    // Stopping without clearing the time-out leaves all of it.
    elapsed_timer t;
    start_timeout(t, 7, t0);
    t.reset(elapsed_timer::stopped, t0 + 100);
    EXPECT_EQ(remaining_us(t, t0 + 900000000), 7000u);
    EXPECT_FALSE(expired(t, t0 + 900000000));
}

TEST(timeouts_test, sleeps_last_at_least_the_time_asked) {
    std::uint64_t before = elapsed_timer::now_us();
    sleep_us(10);
    EXPECT_GE(elapsed_timer::now_us() - before, 10u);

    before = elapsed_timer::now_us();
    sleep_ms(10);
    EXPECT_GE(elapsed_timer::now_us() - before, 10000u);

    before = elapsed_timer::now_us();
    sleep_until(before + 2000);
    EXPECT_GE(elapsed_timer::now_us(), before + 2000);
    // A time already passed returns without sleeping (nothing to measure but that it returns).
    sleep_until(before);
}

} // namespace
