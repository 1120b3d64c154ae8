#include "foundation/base/latch.h"

namespace zel {

void latch::set(int value) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        value_ = value;
    }
    changed_.notify_all();
}

int latch::get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_;
}

bool latch::wait_until(int value, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_until(hold, deadline, [&] { return value_ == value; });
}

} // namespace zel
