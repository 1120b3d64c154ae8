#pragma once

// For tests of calls that never return: a gate a call waits at until the test opens it, and a
// bounded wait for an object that such a call keeps alive to go once the call has ended.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace comms_test {

class gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether a call has reached the gate within the seconds.
    bool entered_within(int seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// Whether the object has gone within a minute (only a broken release takes that long).
template <typename T>
bool released_soon(const std::weak_ptr<T>& object) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!object.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return object.expired();
}

} // namespace comms_test
