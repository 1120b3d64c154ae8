/*
 * Settles the worker count, where a nonzero count set by the program wins over the environment's,
 * and joins the threads that release started. The environment is read once, by the first call that
 * finds no set count.
 */
#include "foundation/base/background_release.h"

#include <atomic>
#include <cstdlib>

namespace zel {

namespace {

std::atomic<std::size_t> chosen_workers{0};

std::size_t machine_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

std::size_t environment_workers() {
    const char* text = std::getenv("XQ_WORKERS");
    if (text == nullptr || *text == '\0')
        return machine_threads();
    char* end = nullptr;
    const unsigned long long count = std::strtoull(text, &end, 10);
    // strtoull takes a minus sign and wraps, turning -1 into the largest count, hence the test of
    // the first character.
    if (*end != '\0' || count == 0 || text[0] == '-')
        return machine_threads();
    return static_cast<std::size_t>(count);
}

} // namespace

std::size_t worker_threads() {
    const std::size_t chosen = chosen_workers.load(std::memory_order_relaxed);
    if (chosen != 0)
        return chosen;
    static const std::size_t from_environment = environment_workers();
    return from_environment;
}

void set_worker_threads(std::size_t count) {
    chosen_workers.store(count, std::memory_order_relaxed);
}

background_release::~background_release() {
    wait();
}

void background_release::wait() {
    std::vector<std::thread> running;
    {
        // Joins run outside the lock, so release can add threads meanwhile; those stay for the
        // next wait.
        std::lock_guard<std::mutex> hold(mutex_);
        running.swap(threads_);
    }
    for (std::thread& thread : running)
        thread.join();
}

} // namespace zel
