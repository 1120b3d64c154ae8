#pragma once

// A function run on a thread of its own, whose outcome the owner collects by joining: the
// function's normal end, or the exception it ended with, rethrown to the joiner with its own
// type and text. The holder's latch turns 1 once the function has ended either way, so that an
// owner can wait for it with a deadline.

#include "foundation/base/latch.h"

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zel {

// The text of a join from the thread that is to be joined.
constexpr const char* joining_itself = "boost thread: trying joining itself";

// A thread operation refused, with the error code of the reason; what() is the text alone.
class thread_resource_error : public std::system_error {
public:
    thread_resource_error(std::errc code, const char* text);
    const char* what() const noexcept override { return text_; }

private:
    const char* text_;
};

// What get() raises when no outcome was recorded.
class future_uninitialized : public std::logic_error {
public:
    future_uninitialized();
};

namespace details {

// Runs a function and keeps how it ended: a normal end, or the exception it let escape.
class catcher {
public:
    void run(const std::function<void()>& function) noexcept;
    // Rethrows a kept exception as it was thrown (type and text), as often as it is asked;
    // throws future_uninitialized when nothing was recorded.
    void get() const;

private:
    bool ended_ = false;
    std::exception_ptr failure_;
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
    // thread_resource_error (a resource deadlock) "boost thread: trying joining itself".
    void join_and_get();
    // Waits for a started thread, not from the thread itself, keeping quiet about its outcome.
    void join();
    // Whether a thread was started and not yet joined.
    bool joinable() const { return thread_.joinable(); }
    // Whether the calling thread is the holder's own.
    bool on_worker() const { return worker_.load() == std::this_thread::get_id(); }
    latch& finished() { return finished_; }

private:
    details::catcher catcher_;
    latch finished_{0};
    // Set by the thread itself, so that it knows itself before its handle is stored.
    std::atomic<std::thread::id> worker_{};
    std::thread thread_;
};

} // namespace zel
