#include "foundation/os/timer.h"

#include <thread>

namespace zel {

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

void SleepMilliseconds(std::chrono::microseconds duration) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
}

} // namespace zel
