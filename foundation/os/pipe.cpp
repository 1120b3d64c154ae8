#include "foundation/os/pipe.h"

#include "foundation/os/sigpipe_guard.h"
#include "foundation/settings/time_spec.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ipc {

namespace {

const char* const create_failed = "Could not create pipe";
const char* const duplicate_failed = "Couldn't duplicate handle";

descriptor_handle adopt(int descriptor) {
    return descriptor_handle(descriptor, [](int fd) { ::close(fd); });
}

std::size_t total_size(std::size_t size, std::size_t count) {
    if (count != 0 && size > std::numeric_limits<std::size_t>::max() / count) {
        throw pipe_exception(pipe_io_failed, EOVERFLOW);
    }
    return size * count;
}

std::int64_t now_microseconds() {
    return static_cast<std::int64_t>(zel::monotonic_microseconds());
}

// The moment a wait of that many microseconds from now ends; a wait too long for the clock to
// count ends at the clock's last moment.
std::int64_t deadline_after(std::int64_t microseconds) {
    const std::int64_t now = now_microseconds();
    return microseconds > std::numeric_limits<std::int64_t>::max() - now
               ? std::numeric_limits<std::int64_t>::max()
               : now + microseconds;
}

} // namespace

// pipe

pipe::pipe(std::size_t) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw pipe_exception(create_failed, errno);
    }
    read_end_ = adopt(fds[0]);
    write_end_ = adopt(fds[1]);
}

pipe::pipe(const pipe& other, duplicate_mode mode, end own)
    : read_end_(other.read_end_), write_end_(other.write_end_) {
    if (mode == duplicate_mode::share) {
        return;
    }
    const bool own_end = mode == duplicate_mode::own_end;
    const end which = own_end ? own : (own == end::read ? end::write : end::read);
    descriptor_handle& target = end_handle(which);
    const int copy = ::fcntl(target.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw pipe_exception(duplicate_failed, errno);
    }
    target = adopt(copy);
}

pipe::pipe(int descriptor, end which) {
    // A descriptor received from elsewhere is kept from leaking into children of this process.
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    }
    end_handle(which) = adopt(descriptor);
}

pipe::~pipe() = default;

void pipe::swap_ends(pipe& other) noexcept {
    std::swap(read_end_, other.read_end_);
    std::swap(write_end_, other.write_end_);
}

// read_pipe

read_pipe::read_pipe(std::size_t size_hint) : pipe(size_hint) {}

read_pipe::read_pipe(const read_pipe& other) : pipe(other), timeout_(other.timeout_) {}

read_pipe::read_pipe(const read_pipe& other, duplicate_mode mode)
    : pipe(other, mode, end::read), timeout_(other.timeout_) {}

read_pipe::read_pipe(const pipe& other) : pipe(other) {}

read_pipe::read_pipe(int descriptor, end which) : pipe(descriptor, which) {}

read_pipe& read_pipe::operator=(const read_pipe& other) {
    if (this != &other) {
        pipe::operator=(other);
        timeout_ = other.timeout_;
        pending_.clear();
    }
    return *this;
}

read_pipe::~read_pipe() = default;

int read_pipe::handle() const {
    return end_handle(end::read).get();
}
int read_pipe::other_handle() const {
    return end_handle(end::write).get();
}
void read_pipe::close() {
    end_handle(end::read).reset();
    pending_.clear();
}
void read_pipe::close_other() {
    end_handle(end::write).reset();
}

void read_pipe::swap(read_pipe& other) noexcept {
    swap_ends(other);
    std::swap(timeout_, other.timeout_);
    std::swap(pending_, other.pending_);
}

unsigned read_pipe::available() const {
    int count = 0;
    if (::ioctl(handle(), FIONREAD, &count) < 0) {
        throw pipe_exception(pipe_io_failed, errno);
    }
    return static_cast<unsigned>(count) + static_cast<unsigned>(pending_.size());
}

bool read_pipe::wait_readable(std::int64_t microseconds) const {
    if (handle() < 0) {
        // poll would skip a missing descriptor and wait out the whole limit.
        throw pipe_exception(pipe_io_failed, EBADF);
    }
    const std::int64_t deadline = deadline_after(microseconds);
    for (;;) {
        const std::int64_t left = std::max<std::int64_t>(deadline - now_microseconds(), 0);
        const struct timespec limit = {static_cast<time_t>(left / 1000000),
                                       static_cast<long>(left % 1000000) * 1000};
        struct pollfd watch = {handle(), POLLIN, 0};
        const int ready = ::ppoll(&watch, 1, &limit, nullptr);
        if (ready > 0) {
            if (watch.revents & POLLNVAL) {
                throw pipe_exception(pipe_io_failed, EBADF);
            }
            // Readable, at end of data (POLLHUP) or failed: the read that follows tells which.
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            throw pipe_exception(pipe_io_failed, errno);
        }
    }
}

std::size_t read_pipe::read_once(void* buffer, std::size_t size) const {
    for (;;) {
        const ssize_t count = ::read(handle(), buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            throw pipe_exception(pipe_io_failed, errno);
        }
    }
}

std::size_t read_pipe::take_pending(void* buffer, std::size_t size) {
    const std::size_t count = std::min(size, pending_.size());
    std::memcpy(buffer, pending_.data(), count);
    pending_.erase(0, count);
    return count;
}

bool read_pipe::read(void* buffer, std::size_t size, std::size_t count) {
    const std::size_t total = total_size(size, count);
    const bool limited = timeout_ >= 0;
    const std::int64_t deadline = limited ? deadline_after(timeout_) : 0;
    while (pending_.size() < total) {
        if (limited && !wait_readable(std::max<std::int64_t>(deadline - now_microseconds(), 0))) {
            return false;
        }
        const std::size_t have = pending_.size();
        pending_.resize(total);
        std::size_t got = 0;
        try {
            got = read_once(&pending_[have], total - have);
        } catch (...) {
            pending_.resize(have);
            throw;
        }
        pending_.resize(have + got);
        if (got == 0) {
            return false;
        }
    }
    take_pending(buffer, total);
    return true;
}

std::size_t read_pipe::read_some(void* buffer, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if (!pending_.empty()) {
        return take_pending(buffer, size);
    }
    if (timeout_ >= 0 && !wait_readable(timeout_)) {
        return 0;
    }
    return read_once(buffer, size);
}

std::string read_pipe::read_text(std::size_t size) {
    std::string text(size, '\0');
    text.resize(read_some(&text[0], size));
    return text;
}

// write_pipe

write_pipe::write_pipe(std::size_t size_hint) : pipe(size_hint) {}

write_pipe::write_pipe(const write_pipe& other) = default;

write_pipe::write_pipe(const write_pipe& other, duplicate_mode mode)
    : pipe(other, mode, end::write) {}

write_pipe::write_pipe(const pipe& other) : pipe(other) {}

write_pipe::write_pipe(int descriptor, end which) : pipe(descriptor, which) {}

write_pipe& write_pipe::operator=(const write_pipe& other) = default;

write_pipe::~write_pipe() = default;

int write_pipe::handle() const {
    return end_handle(end::write).get();
}
int write_pipe::other_handle() const {
    return end_handle(end::read).get();
}
void write_pipe::close() {
    end_handle(end::write).reset();
}
void write_pipe::close_other() {
    end_handle(end::read).reset();
}

void write_pipe::swap(write_pipe& other) noexcept {
    swap_ends(other);
}

std::size_t write_pipe::write(const void* buffer, std::size_t size, std::size_t count) {
    const std::size_t total = total_size(size, count);
    zel::sigpipe_guard guard;
    for (;;) {
        const ssize_t written = ::write(handle(), buffer, total);
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        const int error = errno;
        if (error != EINTR) {
            guard.write_failed(error);
            throw pipe_exception(pipe_io_failed, error);
        }
    }
}

} // namespace ipc
