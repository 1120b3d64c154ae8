#include "foundation/net/wait.h"

#include "foundation/net/socket_error.h"
#include "foundation/settings/time_spec.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zel {
namespace sockets {

namespace {

constexpr const char* empty_set_message =
    "Can't wait without a time-out when there is no descriptor to wait on";
constexpr const char* pipe_failed_message = "Failed to create pipe for signaller";
constexpr const char* write_failed_message = "Failed to write data to signaller pipe";

constexpr int progress_slices = 20;
constexpr double complete = 100.0;

// poll's events for each list, and the results that count as ready for it: those that select
// reports for its read, write and exception sets.
constexpr short requested[3] = {POLLIN | POLLRDNORM | POLLRDBAND, POLLOUT | POLLWRNORM | POLLWRBAND,
                                POLLPRI};
constexpr short ready[3] = {POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR,
                            POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR, POLLPRI};
constexpr wait_event events[3] = {wait_event::read, wait_event::write, wait_event::error};

timespec to_timespec(std::uint64_t microseconds) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(microseconds / 1000000u);
    t.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000;
    return t;
}

} // namespace

void wait_set::add_descriptor(list_index list, const waitable& w) {
    const int d = w.descriptor();
    if (d >= 0) {
        lists_[list].push_back(d);
    }
}

bool wait_set::empty() const noexcept {
    return lists_[reading].empty() && lists_[writing].empty() && lists_[errors].empty();
}

wait_result wait(const wait_set& set, std::uint64_t timeout) {
    if (timeout == no_timeout && set.empty()) {
        throw failure(empty_set_message);
    }

    // poll rather than select, so that descriptors of any number can be waited on.
    std::vector<pollfd> entries;
    std::vector<int> list_of;
    for (int list = 0; list < 3; ++list) {
        const auto& descriptors = set.lists_[list];
        for (auto d = descriptors.rbegin(); d != descriptors.rend(); ++d) {
            entries.push_back(pollfd{*d, requested[list], 0});
            list_of.push_back(list);
        }
    }

    const std::uint64_t start = timeout == no_timeout ? 0 : zel::monotonic_microseconds();
    for (bool first = true;; first = false) {
        timespec limit{};
        timespec* limit_pointer = &limit;
        if (timeout == no_timeout) {
            limit_pointer = nullptr;
        } else if (timeout == 0) {
            if (!first) {
                return wait_result();
            }
        } else {
            const std::uint64_t elapsed = first ? 0 : zel::monotonic_microseconds() - start;
            if (elapsed >= timeout) {
                return wait_result();
            }
            limit = to_timespec(timeout - elapsed);
        }

        const int count = ::ppoll(entries.data(), entries.size(), limit_pointer, nullptr);
        if (count < 0) {
            if (details::is_interruption(errno)) {
                continue;
            }
            throw failure(errno);
        }
        if (count == 0) {
            continue;
        }
        for (const auto& e : entries) {
            if ((e.revents & POLLNVAL) != 0) {
                throw failure(EBADF);
            }
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if ((entries[i].revents & ready[list_of[i]]) != 0) {
                return wait_result{entries[i].fd, events[list_of[i]]};
            }
        }
        // Only conditions that the entry's list does not wait for (a hang-up on a descriptor
        // waited on for out-of-band data): leave those entries out from now on, so the wait
        // goes on rather than spinning.
        for (auto& e : entries) {
            if (e.revents != 0) {
                e.fd = -1;
            }
        }
    }
}

wait_result wait_with_progress(const wait_set& set, zel::progress& progress,
                               std::uint64_t timeout) {
    const std::uint64_t slice = timeout == no_timeout ? no_timeout : timeout / progress_slices;
    wait_result result;
    try {
        for (int i = 0; i < progress_slices; ++i) {
            progress.set_percentage(static_cast<double>(i * 100 / progress_slices));
            result = wait(set, slice);
            if (!result.timed_out() || !progress.should_continue()) {
                break;
            }
        }
    } catch (...) {
        progress.set_percentage(complete);
        throw;
    }
    progress.set_percentage(complete);
    return result;
}

bool wait_readable(const waitable& w, std::uint64_t timeout) {
    // A time-out would report no_descriptor, which must not read as this waitable's.
    if (w.descriptor() < 0) {
        return false;
    }
    wait_set set;
    set.add(w);
    return wait(set, timeout).descriptor == w.descriptor();
}

bool is_readable(const waitable& w) {
    return wait_readable(w, 0);
}

signaller::signaller() {
    int ends[2];
    // The write end does not block: a pipe full of signals is as ready as one with a single
    // signal, and a signalling thread must never hang on it.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw error(errno, pipe_failed_message);
    }
    tcp::socket read_end;
    try {
        read_end = tcp::socket(details::raw_descriptor(ends[0]));
    } catch (...) {
        ::close(ends[1]);
        throw;
    }
    write_end_ = tcp::socket(details::raw_descriptor(ends[1]));
    read_end_ = read_end;
    const int flags = ::fcntl(ends[1], F_GETFL);
    if (flags < 0 || ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0) {
        throw error(errno, pipe_failed_message);
    }
}

void signaller::clear() {
    // The read end is a pipe: it is read as a file, not received from as a socket.
    char bytes[64];
    int queued = 0;
    while (::ioctl(read_end_.descriptor(), FIONREAD, &queued) == 0 && queued > 0) {
        const ssize_t n = ::read(read_end_.descriptor(), bytes,
                                 std::min(static_cast<std::size_t>(queued), sizeof(bytes)));
        if (n <= 0 && !(n < 0 && details::is_interruption(errno))) {
            return;
        }
    }
}

void signaller::signal() {
    const char byte = 0;
    for (;;) {
        const ssize_t n = ::write(write_end_.descriptor(), &byte, 1);
        if (n == 1) {
            return;
        }
        if (n < 0 && details::is_interruption(errno)) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        throw error(errno, write_failed_message);
    }
}

} // namespace sockets
} // namespace zel
