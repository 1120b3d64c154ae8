#include "cores/access/access_clock.h"

#include "cores/framework/timeouts.h"
#include "foundation/os/elapsed_timer.h"

#include <atomic>

namespace {

std::atomic<access_clock*> replacement{nullptr};

} // namespace

access_clock::~access_clock() = default;

std::uint64_t access_clock::now_us() {
    return elapsed_timer::now_us();
}

void access_clock::sleep_us(std::uint64_t microseconds) {
    if (microseconds != 0) {
        ::sleep_us(microseconds);
    }
}

access_clock& access_clock::system() {
    static access_clock host;
    access_clock* const clock = replacement.load();
    return clock != nullptr ? *clock : host;
}

void access_clock::replace_system(access_clock* clock) {
    replacement.store(clock);
}
