#pragma once

// A stopwatch over the monotonic clock, in microseconds, and a pause of the calling thread.

#include <chrono>
#include <cstdint>

#include "foundation/settings/time_spec.h"

namespace zel {

class timer {
public:
    enum state_kind { stopped = 0, running = 1, starting = 2 };

    // A running timer starts now; a starting one starts at its first reading.
    explicit timer(state_kind state = running);

    // Microseconds since the start; a stopped timer reads 0, a starting one reads 0 once and
    // runs from then on.
    std::uint64_t elapsed();
    void restart();

private:
    std::uint64_t start_;
    state_kind state_;
};

// Suspends the calling thread until the monotonic clock has passed now plus the duration
// (counted in microseconds; a duration in milliseconds converts).
void SleepMilliseconds(std::chrono::microseconds duration);

} // namespace zel
