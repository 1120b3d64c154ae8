#pragma once

// Keeps a write into a pipe whose readers have all gone from raising SIGPIPE, so that the
// writer sees EPIPE as an error of its own instead of being ended by the signal.

#include <signal.h>

namespace zel {

// Blocks SIGPIPE for the calling thread for its life. A write that failed with EPIPE while it
// was blocked is reported through write_failed, which takes back the SIGPIPE that write raised
// (unless one was already pending before) so that it is not delivered on unblocking.
class sigpipe_guard {
public:
    sigpipe_guard() noexcept;
    ~sigpipe_guard();
    sigpipe_guard(const sigpipe_guard&) = delete;
    sigpipe_guard& operator=(const sigpipe_guard&) = delete;

    void write_failed(int error) noexcept;

private:
    sigset_t set_;
    sigset_t old_;
    bool already_pending_ = false;
};

} // namespace zel
