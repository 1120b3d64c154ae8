#include "cores/framework/timeouts.h"

#include <cerrno>
#include <ctime>

void stop_timeout(elapsed_timer& timer) {
    timer.stop();
}

void start_timeout(elapsed_timer& timer, std::uint64_t milliseconds) {
    timer.start(milliseconds);
}

void start_timeout(elapsed_timer& timer, std::uint64_t milliseconds, std::uint64_t now) {
    timer.start(milliseconds, now);
}

void restart_timeout(elapsed_timer& timer, std::uint64_t milliseconds) {
    timer.restart(milliseconds);
}

void restart_timeout(elapsed_timer& timer, std::uint64_t milliseconds, std::uint64_t now) {
    timer.restart(milliseconds, now);
}

std::uint64_t remaining_us(const elapsed_timer& timer) {
    return timer.remaining_us();
}

std::uint64_t remaining_us(const elapsed_timer& timer, std::uint64_t now) {
    return timer.remaining_us(now);
}

std::uint64_t remaining_ms(const elapsed_timer& timer) {
    return timer.remaining_us() / 1000u;
}

std::uint64_t remaining_ms(const elapsed_timer& timer, std::uint64_t now) {
    return timer.remaining_us(now) / 1000u;
}

bool expired(const elapsed_timer& timer) {
    return timer.expired();
}

bool expired(const elapsed_timer& timer, std::uint64_t now) {
    return timer.expired(now);
}

void sleep_us(std::uint64_t microseconds) {
    sleep_until(elapsed_timer::now_us() + microseconds);
}

void sleep_ms(std::uint64_t milliseconds) {
    sleep_us(milliseconds * 1000u);
}

void sleep_until(std::uint64_t time_point_us) {
    const std::uint64_t now = elapsed_timer::now_us();
    if (time_point_us <= now) {
        return;
    }
    const std::uint64_t left_us = time_point_us - now;
    timespec left{};
    left.tv_sec = static_cast<time_t>(left_us / 1000000u);
    left.tv_nsec = static_cast<long>(left_us % 1000000u) * 1000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
