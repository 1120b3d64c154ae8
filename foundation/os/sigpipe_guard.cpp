#include "foundation/os/sigpipe_guard.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace zel {

sigpipe_guard::sigpipe_guard() noexcept {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
}

sigpipe_guard::~sigpipe_guard() {
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void sigpipe_guard::write_failed(int error) noexcept {
    if (error == EPIPE && !already_pending_) {
        const struct timespec zero = {0, 0};
        while (::sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
}

} // namespace zel
