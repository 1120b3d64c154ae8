#pragma once

// The time-outs of polling loops and the sleeps between polls. A time-out is an elapsed_timer
// with a deadline; all times are microseconds of the monotonic clock. Each operation that reads
// the clock also has a form that takes the current time.
//
//   start_timeout (t, ms)     runs from now, expiring ms later
//   restart_timeout (t, ms)   expires ms after now, keeping the start (a stopped t is started)
//   stop_timeout (t)          stopped and expired
//   expired (t)               less than a millisecond is left

#include "foundation/os/elapsed_timer.h"

#include <cstdint>

void stop_timeout(elapsed_timer& timer);
void start_timeout(elapsed_timer& timer, std::uint64_t milliseconds);
void start_timeout(elapsed_timer& timer, std::uint64_t milliseconds, std::uint64_t now);
void restart_timeout(elapsed_timer& timer, std::uint64_t milliseconds);
void restart_timeout(elapsed_timer& timer, std::uint64_t milliseconds, std::uint64_t now);
std::uint64_t remaining_us(const elapsed_timer& timer);
std::uint64_t remaining_us(const elapsed_timer& timer, std::uint64_t now);
std::uint64_t remaining_ms(const elapsed_timer& timer);
std::uint64_t remaining_ms(const elapsed_timer& timer, std::uint64_t now);
bool expired(const elapsed_timer& timer);
bool expired(const elapsed_timer& timer, std::uint64_t now);

// The calling thread sleeps for the given time, resuming after signals.
void sleep_us(std::uint64_t microseconds);
void sleep_ms(std::uint64_t milliseconds);
// Sleeps until the monotonic clock reads the given microseconds; a time already passed does
// not sleep.
void sleep_until(std::uint64_t time_point_us);
