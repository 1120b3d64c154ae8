#pragma once

// The clock and the sleep that the debug-access layers and the core models poll and wait on the
// hardware with. Every polling loop and every wait (a reset pulse, a settling time) reads the
// time and sleeps through one of these, so that a test can hand in a clock of its own and run
// them without waiting.

#include <cstdint>

class access_clock {
public:
    virtual ~access_clock();

    // Microseconds of the monotonic clock.
    virtual std::uint64_t now_us();
    // Sleeps the calling thread; 0 returns at once.
    virtual void sleep_us(std::uint64_t microseconds);
    void sleep_ms(std::uint64_t milliseconds) { sleep_us(milliseconds * 1000u); }

    // The clock that the layers and models take when they are given none: the monotonic clock
    // of the host, shared by everyone, unless a program put another in its place.
    static access_clock& system();
    // Puts the clock in the place of the host's for every later system() (null: the host's
    // again). For a program that serves models of the hardware only, whose time is its own; it
    // must outlive every user, and it is best put there before any layer or model is made.
    static void replace_system(access_clock* clock);
};
