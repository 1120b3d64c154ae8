#include "foundation/os/elapsed_timer.h"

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

void elapsed_timer::stop() {
    mode_ = stopped;
    deadline_ = 0;
}

void elapsed_timer::start(std::uint64_t milliseconds, std::uint64_t now) {
    reset(running, now);
    deadline_ = milliseconds * 1000u;
}

void elapsed_timer::restart(std::uint64_t milliseconds, std::uint64_t now) {
    if (mode_ == stopped) {
        start(milliseconds, now);
        return;
    }
    deadline_ = elapsed(now) + milliseconds * 1000u;
}

std::uint64_t elapsed_timer::remaining_us(std::uint64_t now) const {
    const std::uint64_t passed = mode_ == stopped ? 0 : elapsed(now);
    return deadline_ > passed ? deadline_ - passed : 0;
}

bool elapsed_timer::expired(std::uint64_t now) const {
    return remaining_us(now) / 1000u == 0;
}

std::uint64_t elapsed_timer::elapsed(std::uint64_t now) const {
    if (mode_ == armed) {
        // No valid start yet: it starts now, so that later readings count from here.
        mode_ = running;
        start_ = now;
        return 0;
    }
    mode_ = running;
    // A clock reading before the start counts as no time passed.
    return now > start_ ? now - start_ : 0;
}
