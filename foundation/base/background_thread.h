#pragma once

// A function run on a thread of its own, whose outcome the owner collects by joining: the
// function's normal end, or the fact that it failed. The holder's latch turns 1 once the
// function has ended either way, so that an owner can wait for it with a deadline.

#include "foundation/base/latch.h"

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

namespace zel {

// The failure of a join from the thread that is to be joined.
constexpr const char* joining_itself = "boost thread: trying joining itself";

// What get() raises when no outcome was recorded.
class future_uninitialized : public std::logic_error {
public:
    future_uninitialized();
};

namespace details {

// Runs a function and keeps how it ended. Any exception of the function is kept as a
// std::bad_exception: its own type may not survive the trip to another thread.
class catcher {
public:
    void run(const std::function<void()>& function) noexcept;
    // Rethrows a kept failure; throws future_uninitialized when nothing was recorded.
    void get() const;

private:
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace details

class background_thread {
public:
    background_thread() = default;
    background_thread(const background_thread&) = delete;
    background_thread& operator=(const background_thread&) = delete;
    // Joins a thread still running, keeping quiet about its outcome.
    ~background_thread();

    // Starts the function on a new thread; a holder runs one function in its life.
    void start(std::function<void()> function);
    // Waits for the thread and passes on its outcome. A join from the thread itself throws
    // "boost thread: trying joining itself".
    void join_and_get();
    latch& finished() { return finished_; }

private:
    details::catcher catcher_;
    latch finished_{0};
    // Set by the thread itself, so that it knows itself before its handle is stored.
    std::atomic<std::thread::id> worker_{};
    std::thread thread_;
};

} // namespace zel
