#pragma once

// The one thread on which a link calls into a library loaded into the server, so that a call
// that never returns holds up that thread only. The caller waits for each call at most a time-out;
// a call that overruns leaves the thread to the library for good: it is detached when its owner
// goes, and everything its calls use stays alive with it (the calls own their data).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace simulator {

class library_thread {
public:
    library_thread();
    // Waits for the thread to finish the calls it was given, unless one has overrun.
    ~library_thread();
    library_thread(const library_thread&) = delete;
    library_thread& operator=(const library_thread&) = delete;

    // Runs the call on the thread and waits for it, at most limit_us microseconds (no limit:
    // nullopt). Returns false when the call had not ended by then: the thread is then given up and
    // every later call returns false at once without running. A call's exception passes to the
    // caller. The call and what it holds are kept until it ends, however late.
    bool run(std::function<void()> call, std::optional<std::uint64_t> limit_us);

    // Keeps the object alive as long as the thread and releases it there: when the owner goes,
    // or, once a call has overrun, only if that call ever ends.
    void keep(std::shared_ptr<void> object);

    bool given_up() const { return given_up_; }

private:
    struct state;
    std::shared_ptr<state> state_;
    bool given_up_ = false;
};

} // namespace simulator
