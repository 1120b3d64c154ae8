#pragma once

// A clock for the polling loops that only moves when told to: by its sleeps (unless frozen)
// and by whoever advances it, such as a scripted TAP that charges each scan.

#include "cores/access/access_clock.h"

#include <cstdint>
#include <vector>

namespace access_testing {

class stepping_clock : public access_clock {
public:
    // Moves the clock on by tick_us first.
    std::uint64_t now_us() override {
        now_ += tick_us;
        return now_;
    }
    // Records the sleep and, unless frozen, moves the clock on by it.
    void sleep_us(std::uint64_t microseconds) override;

    void advance(std::uint64_t microseconds) { now_ += microseconds; }

    // Every sleep asked for, in order.
    std::vector<std::uint64_t> sleeps;
    // Sleeps do not move the clock.
    bool frozen = false;
    // Every reading of the clock moves it on by this much.
    std::uint64_t tick_us = 0;

private:
    std::uint64_t now_ = 1000000;
};

} // namespace access_testing
