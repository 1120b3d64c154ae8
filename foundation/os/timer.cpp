#include "foundation/os/timer.h"

#include <ctime>

namespace zel {

std::uint64_t monotonic_microseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

timer::timer(state_kind state) : start_(monotonic_microseconds()), state_(state) {}

std::uint64_t timer::elapsed() {
    switch (state_) {
    case running:
        return monotonic_microseconds() - start_;
    case starting:
        restart();
        return 0;
    default:
        return 0;
    }
}

void timer::restart() {
    start_ = monotonic_microseconds();
    state_ = running;
}

} // namespace zel
