#pragma once

// An integer value that threads wait on: setting it wakes every waiter, and a waiter goes on
// only once the value is the one it waits for or its deadline has passed.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zel {

class latch {
public:
    explicit latch(int value = 0) : value_(value) {}
    latch(const latch&) = delete;
    latch& operator=(const latch&) = delete;

    void set(int value);
    int get() const;
    // True as soon as the value equals the given one, false when the deadline passes first.
    bool wait_until(int value, std::chrono::steady_clock::time_point deadline);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int value_;
};

} // namespace zel
