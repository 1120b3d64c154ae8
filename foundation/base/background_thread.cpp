#include "foundation/base/background_thread.h"

#include <stdexcept>

namespace zel {

future_uninitialized::future_uninitialized()
    : std::logic_error("wait called on a default constructed future") {}

namespace details {

void catcher::run(const std::function<void()>& function) noexcept {
    try {
        function();
        ended_ = true;
    } catch (...) {
        failed_ = true;
    }
}

void catcher::get() const {
    if (failed_)
        throw std::bad_exception();
    if (!ended_)
        throw future_uninitialized();
}

} // namespace details

background_thread::~background_thread() {
    try {
        if (thread_.joinable() && worker_.load() != std::this_thread::get_id())
            thread_.join();
    } catch (...) {
    }
    if (thread_.joinable())
        thread_.detach();
}

void background_thread::start(std::function<void()> function) {
    thread_ = std::thread([this, function = std::move(function)] {
        worker_ = std::this_thread::get_id();
        catcher_.run(function);
        finished_.set(1);
    });
}

void background_thread::join_and_get() {
    if (worker_.load() == std::this_thread::get_id())
        throw std::runtime_error(joining_itself);
    if (thread_.joinable())
        thread_.join();
    catcher_.get();
}

} // namespace zel
