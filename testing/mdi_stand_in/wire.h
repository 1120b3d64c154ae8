#pragma once

// The small protocol between the stand-in MDI library and the stand-in simulator process: one
// request frame, then one reply frame, over a TCP stream. Words are little-endian.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace mdi_stand_in {

enum operation : std::uint32_t {
    op_describe = 1, // reply text: one "name,isa,endian" per device, ";" between
    op_read = 2,     // a resource, b object size, c count; reply data
    op_write = 3,    // a resource, b object size, c count; request data
    op_execute = 4,
    op_stop = 5,
    op_step = 6, // a steps
    op_reset = 7,
    op_run_state = 8, // reply v1 status, v2 information
    op_set_bp = 9,    // offset address; reply v1 id
    op_clear_bp = 10, // a id
    op_run_mode = 11, // a 1 suspends the device, 0 lets it run
};

struct request_header {
    std::uint32_t op;
    std::uint32_t device;
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t c;
    std::uint32_t length;
    std::uint64_t offset;
};

struct reply_header {
    std::int32_t result;
    std::uint32_t v1;
    std::uint32_t v2;
    std::uint32_t length;
};

// Each call is a small request and its reply: sent at once, not held back for more data.
inline void send_at_once(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

inline bool send_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool receive_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace mdi_stand_in
