#include "simulators/comms/library_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace simulator {

struct library_thread::state {
    struct library_call {
        std::function<void()> work;
        bool done = false;
        std::exception_ptr failure;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<library_call>> calls;
    bool stopping = false;
    // Released on the thread once it stops.
    std::vector<std::shared_ptr<void>> kept;
    std::thread thread;

    static void serve(const std::shared_ptr<state>& s) {
        std::unique_lock<std::mutex> lock(s->mutex);
        for (;;) {
            s->changed.wait(lock, [&] { return s->stopping || !s->calls.empty(); });
            if (s->calls.empty()) {
                break;
            }
            const std::shared_ptr<library_call> call = s->calls.front();
            s->calls.pop_front();
            lock.unlock();
            try {
                call->work();
            } catch (...) {
                call->failure = std::current_exception();
            }
            lock.lock();
            call->done = true;
            s->changed.notify_all();
        }
        std::vector<std::shared_ptr<void>> kept = std::move(s->kept);
        lock.unlock();
        kept.clear();
    }
};

library_thread::library_thread() : state_(std::make_shared<state>()) {
    // The thread holds the state too, so that a thread given up outlives this object safely.
    state_->thread = std::thread([s = state_] { state::serve(s); });
}

library_thread::~library_thread() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (given_up_) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

bool library_thread::run(std::function<void()> work, std::optional<std::uint64_t> limit_us) {
    if (given_up_) {
        return false;
    }
    auto call = std::make_shared<state::library_call>();
    call->work = std::move(work);
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->calls.push_back(call);
    state_->changed.notify_all();
    const auto done = [&] { return call->done; };
    if (limit_us) {
        if (!state_->changed.wait_for(lock, std::chrono::microseconds(*limit_us), done)) {
            given_up_ = true;
            return false;
        }
    } else {
        state_->changed.wait(lock, done);
    }
    lock.unlock();
    if (call->failure) {
        std::rethrow_exception(call->failure);
    }
    return true;
}

void library_thread::keep(std::shared_ptr<void> object) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->kept.push_back(std::move(object));
}

} // namespace simulator
