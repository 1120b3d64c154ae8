/*
 * Carries a function's outcome from its thread to the joiner: the catcher records it on the
 * worker, and the join makes that record visible to get without a lock.
 */
#include "foundation/base/background_thread.h"

#include <stdexcept>

namespace zel {

future_uninitialized::future_uninitialized()
    : std::logic_error("wait called on a default constructed future") {}

thread_resource_error::thread_resource_error(std::errc code, const char* text)
    : std::system_error(std::make_error_code(code), text), text_(text) {}

namespace details {

void catcher::run(const std::function<void()>& function) noexcept {
    try {
        function();
        ended_ = true;
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void catcher::get() const {
    if (failure_)
        std::rethrow_exception(failure_);
    if (!ended_)
        throw future_uninitialized();
}

} // namespace details

background_thread::~background_thread() {
    try {
        join();
    } catch (...) {
    }
    // Still joinable when the worker itself destroys the holder, as join then does nothing;
    // destroying a joinable std::thread would terminate the process.
    if (thread_.joinable())
        thread_.detach();
}

void background_thread::start(std::function<void()> function) {
    thread_ = std::thread([this, function = std::move(function)] {
        worker_ = std::this_thread::get_id();
        catcher_.run(function);
        // The latch opens while the thread is still running, so a waiter must join as well.
        finished_.set(1);
    });
}

void background_thread::join_and_get() {
    if (on_worker())
        throw thread_resource_error(std::errc::resource_deadlock_would_occur, joining_itself);
    if (thread_.joinable())
        thread_.join();
    // Also reached when nothing was started, and then throws future_uninitialized.
    catcher_.get();
}

void background_thread::join() {
    if (thread_.joinable() && !on_worker())
        thread_.join();
}

} // namespace zel
