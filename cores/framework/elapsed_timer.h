#pragma once

// A stopwatch with a time-out over the monotonic clock, in microseconds, and a plain sleep.
// Every operation that reads the clock has a form that takes the current time, so that callers
// and tests can supply it.

#include <cstdint>

class elapsed_timer {
public:
    static constexpr std::uint32_t stopped = 0;
    static constexpr std::uint32_t running = 1;
    static constexpr std::uint32_t armed = 2;

    // Microseconds of the monotonic clock.
    static std::uint64_t now_us();

    // Sets the mode; a running or armed timer starts now.
    void reset(std::uint32_t mode) { reset(mode, now_us()); }
    void reset(std::uint32_t mode, std::uint64_t now);
    // Runs from now with a time-out of the given milliseconds.
    void start(std::uint64_t milliseconds) { start(milliseconds, now_us()); }
    void start(std::uint64_t milliseconds, std::uint64_t now);
    // Microseconds left of the time-out; 0 for a stopped timer.
    std::uint64_t remaining_us(std::uint64_t now) const;
    // Less than a millisecond of the time-out is left (a stopped timer always is).
    bool expired() const { return expired(now_us()); }
    bool expired(std::uint64_t now) const;

    std::uint64_t start_time() const { return start_; }
    std::uint32_t mode() const { return mode_; }

private:
    std::uint64_t start_ = 0;
    std::uint32_t mode_ = stopped;
    std::uint64_t deadline_ = 0;
};

// Sleeps the calling thread for the given milliseconds, resuming after signals.
void sleep_ms(std::uint64_t milliseconds);
