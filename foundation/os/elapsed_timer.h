#pragma once

// A stopwatch with a time-out over the monotonic clock, in microseconds. The cores' polling
// loops build their time-outs on it. Every operation that reads the clock has a form that takes
// the current time, so that callers and tests can supply it.

#include <cstdint>

class elapsed_timer {
public:
    static constexpr std::uint32_t stopped = 0;
    static constexpr std::uint32_t running = 1;
    // Armed, but the start is not valid yet: the first reading starts it.
    static constexpr std::uint32_t armed = 2;

    // Microseconds of the monotonic clock.
    static std::uint64_t now_us();

    // Sets the mode; a running or armed timer starts now. The time-out is kept.
    void reset(std::uint32_t mode) { reset(mode, now_us()); }
    void reset(std::uint32_t mode, std::uint64_t now);
    // Stopped, with no time-out: the timer reads as expired.
    void stop();
    // Runs from now with a time-out of the given milliseconds.
    void start(std::uint64_t milliseconds) { start(milliseconds, now_us()); }
    void start(std::uint64_t milliseconds, std::uint64_t now);
    // The time-out ends the given milliseconds after now; the start is kept. A stopped timer
    // is started.
    void restart(std::uint64_t milliseconds) { restart(milliseconds, now_us()); }
    void restart(std::uint64_t milliseconds, std::uint64_t now);
    // Microseconds left of the time-out. No time passes on a stopped timer (stop() leaves it
    // no time-out); an armed timer starts running with no time passed.
    std::uint64_t remaining_us() const { return remaining_us(now_us()); }
    std::uint64_t remaining_us(std::uint64_t now) const;
    // Less than a millisecond of the time-out is left.
    bool expired() const { return expired(now_us()); }
    bool expired(std::uint64_t now) const;

    std::uint64_t start_time() const { return start_; }
    std::uint32_t mode() const { return mode_; }
    // The time-out, in microseconds counted from the start.
    std::uint64_t deadline_us() const { return deadline_; }

private:
    // Microseconds since the start; an armed timer starts running now.
    std::uint64_t elapsed(std::uint64_t now) const;

    // Reading an armed timer starts it, so these change on reads.
    mutable std::uint64_t start_ = 0;
    mutable std::uint32_t mode_ = stopped;
    std::uint64_t deadline_ = 0;
};
