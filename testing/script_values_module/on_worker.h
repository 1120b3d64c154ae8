#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace script_values_probe {

// Runs work on a new thread, as a library worker would, and raises its failure on the caller's.
inline void on_worker(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread worker([&]() {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace script_values_probe
