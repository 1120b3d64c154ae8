#include "foundation/os/timer.h"

#include "foundation/settings/time_spec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

TEST(SleepMillisecondsTest, TheMonotonicClockPassesAtLeastTheDuration) {
    for (const std::chrono::microseconds duration :
         {std::chrono::microseconds(0), std::chrono::microseconds(1500),
          std::chrono::microseconds(std::chrono::milliseconds(10))}) {
        const std::uint64_t before = zel::monotonic_microseconds();
        zel::SleepMilliseconds(duration);
        EXPECT_GE(zel::monotonic_microseconds() - before,
                  static_cast<std::uint64_t>(duration.count()))
            << duration.count();
    }
}

} // namespace
