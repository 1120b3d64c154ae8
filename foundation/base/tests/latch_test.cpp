#include "foundation/base/latch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Latch, WaitsForItsValueOrTheDeadline) {
    zel::latch l(0);
    EXPECT_EQ(l.get(), 0);
    EXPECT_TRUE(l.wait_until(0, clock_type::now())) << "an equal value needs no wait";
    const auto start = clock_type::now();
    EXPECT_FALSE(l.wait_until(1, start + milliseconds(30)));
    EXPECT_GE(clock_type::now() - start, milliseconds(30));

    // A setter that first sets other values: the waiter keeps waiting through them.
    std::thread setter([&] {
        std::this_thread::sleep_for(milliseconds(10));
        l.set(2);
        std::this_thread::sleep_for(milliseconds(10));
        l.set(1);
    });
    EXPECT_TRUE(l.wait_until(1, clock_type::now() + std::chrono::seconds(20)));
    setter.join();
    EXPECT_EQ(l.get(), 1);
}

} // namespace
