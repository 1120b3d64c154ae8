#pragma once

// Takes apart, on threads of its own, what an owner no longer needs: a large tree of containers
// is freed node by node, and the owner need not wait for that before it goes on. What is handed
// over must own all it frees and refer to nothing another thread changes while it goes.
//
// How many threads the process's background work may use is a setting: the environment
// variable XQ_WORKERS (a count from 1; unset, 0 or not a number: every core of the machine),
// which the program may also set. With one, releases happen at once, on the owner's thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zel {

// The number of threads background work may use: at least 1.
std::size_t worker_threads();
// Sets it for the rest of the process; 0 goes back to the environment's setting.
void set_worker_threads(std::size_t count);

class background_release {
public:
    background_release() = default;
    background_release(const background_release&) = delete;
    background_release& operator=(const background_release&) = delete;
    // Waits for everything handed over.
    ~background_release();

    // Frees the object, on another thread when the setting allows more than one.
    template <class T>
    void release(std::unique_ptr<T> object) {
        if (!object)
            return;
        if (worker_threads() < 2) {
            object.reset();
            return;
        }
        start([owned = std::shared_ptr<T>(std::move(object))]() mutable { owned.reset(); });
    }
    // Returns once everything handed over so far is freed.
    void wait();

private:
    template <class F>
    void start(F&& work) {
        std::lock_guard<std::mutex> hold(mutex_);
        threads_.emplace_back(std::forward<F>(work));
    }

    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

} // namespace zel
