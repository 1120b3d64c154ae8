#pragma once

// The clock and the sleep that the debug-access layers poll hardware with. Every polling loop
// reads the time and waits through one of these, so that a test can hand in a clock of its own
// and run the loops without waiting.

#include <cstdint>

class access_clock {
public:
    virtual ~access_clock();

    // Microseconds of the monotonic clock.
    virtual std::uint64_t now_us();
    // Sleeps the calling thread; 0 returns at once.
    virtual void sleep_us(std::uint64_t microseconds);

    // The monotonic clock of the host, shared by everyone.
    static access_clock& system();
};
