#include "cores/framework/elapsed_timer.h"

#include <cerrno>
#include <ctime>

std::uint64_t elapsed_timer::now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void elapsed_timer::reset(std::uint32_t mode, std::uint64_t now) {
    mode_ = mode;
    if (mode == running || mode == armed) {
        start_ = now;
    }
}

void elapsed_timer::start(std::uint64_t milliseconds, std::uint64_t now) {
    reset(running, now);
    deadline_ = milliseconds * 1000u;
}

std::uint64_t elapsed_timer::remaining_us(std::uint64_t now) const {
    if (mode_ == stopped) {
        return 0;
    }
    const std::uint64_t elapsed = now > start_ ? now - start_ : 0;
    return deadline_ > elapsed ? deadline_ - elapsed : 0;
}

bool elapsed_timer::expired(std::uint64_t now) const {
    return remaining_us(now) < 1000u;
}

void sleep_ms(std::uint64_t milliseconds) {
    timespec left{};
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
