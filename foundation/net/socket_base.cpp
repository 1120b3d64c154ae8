#include "foundation/net/socket_base.h"

#include "foundation/base/byte_swap.h"
#include "foundation/net/socket_error.h"
#include "foundation/os/sigpipe_guard.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace zel {
namespace sockets {

namespace details {

void socket_releaser(raw_descriptor d) noexcept {
    ::close(d.get());
}

raw_descriptor create_socket(int type) {
    // Close-on-exec as the socket is made, so that no child started meanwhile inherits it.
    return raw_descriptor(check_result(::socket(AF_INET, type | SOCK_CLOEXEC, 0)));
}

sockaddr_in to_system_address(const ip_address_with_port& address) noexcept {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address.address.value();
    std::uint16_t port = address.port.get();
    result.sin_port = *zel::byte_swap16(&port);
    return result;
}

ip_address_with_port from_system_address(const sockaddr_in& address) noexcept {
    std::uint16_t port = address.sin_port;
    return ip_address_with_port(zel::ip_address(address.sin_addr.s_addr),
                                port_number(*zel::byte_swap16(&port)));
}

void bind_socket(raw_descriptor d, const ip_address_with_port& address) {
    const sockaddr_in system_address = to_system_address(address);
    check_result(
        ::bind(d.get(), reinterpret_cast<const sockaddr*>(&system_address), sizeof system_address));
}

} // namespace details

socket_base::socket_base(details::raw_descriptor d) : handle_(d, details::socket_releaser) {}

socket_base::socket_base(details::raw_descriptor d, release_action release)
    : handle_(d, std::move(release)) {}

int socket_base::descriptor() const {
    const int d = handle_.get().get();
    return d < 0 ? no_descriptor : d;
}

void socket_base::set_socket_option(int level, int option, const void* value, socklen_t length) {
    check_result(::setsockopt(raw().get(), level, option, value, length));
}

void socket_base::get_socket_option(int level, int option, void* value, socklen_t* length) const {
    check_result(::getsockopt(raw().get(), level, option, value, length));
}

int socket_base::io_control(unsigned long request, void* argument) {
    return check_result(::ioctl(raw().get(), request, argument));
}

bool socket_base::bool_option(int level, int option) const {
    int value = 0;
    socklen_t length = sizeof value;
    get_socket_option(level, option, &value, &length);
    return value != 0;
}

void socket_base::set_bool_option(int level, int option, bool on) {
    const int value = on ? 1 : 0;
    set_socket_option(level, option, &value, sizeof value);
}

void socket_base::set_broadcast(bool on) {
    set_bool_option(SOL_SOCKET, SO_BROADCAST, on);
}
bool socket_base::broadcast() const {
    return bool_option(SOL_SOCKET, SO_BROADCAST);
}
void socket_base::set_debug(bool on) {
    set_bool_option(SOL_SOCKET, SO_DEBUG, on);
}
bool socket_base::debug() const {
    return bool_option(SOL_SOCKET, SO_DEBUG);
}
void socket_base::set_dont_route(bool on) {
    set_bool_option(SOL_SOCKET, SO_DONTROUTE, on);
}
bool socket_base::dont_route() const {
    return bool_option(SOL_SOCKET, SO_DONTROUTE);
}
void socket_base::set_keep_alive(bool on) {
    set_bool_option(SOL_SOCKET, SO_KEEPALIVE, on);
}
bool socket_base::keep_alive() const {
    return bool_option(SOL_SOCKET, SO_KEEPALIVE);
}
void socket_base::set_oob_inline(bool on) {
    set_bool_option(SOL_SOCKET, SO_OOBINLINE, on);
}
bool socket_base::oob_inline() const {
    return bool_option(SOL_SOCKET, SO_OOBINLINE);
}
void socket_base::set_reuse_address(bool on) {
    set_bool_option(SOL_SOCKET, SO_REUSEADDR, on);
}
bool socket_base::reuse_address() const {
    return bool_option(SOL_SOCKET, SO_REUSEADDR);
}
void socket_base::set_no_delay(bool on) {
    set_bool_option(IPPROTO_TCP, TCP_NODELAY, on);
}
bool socket_base::no_delay() const {
    return bool_option(IPPROTO_TCP, TCP_NODELAY);
}

void socket_base::set_receive_buffer_size(int bytes) {
    set_socket_option(SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}
int socket_base::receive_buffer_size() const {
    int value = 0;
    socklen_t length = sizeof value;
    get_socket_option(SOL_SOCKET, SO_RCVBUF, &value, &length);
    return value;
}
void socket_base::set_send_buffer_size(int bytes) {
    set_socket_option(SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}
int socket_base::send_buffer_size() const {
    int value = 0;
    socklen_t length = sizeof value;
    get_socket_option(SOL_SOCKET, SO_SNDBUF, &value, &length);
    return value;
}

void socket_base::set_linger(linger_setting setting) {
    ::linger value{};
    value.l_onoff = setting.on ? 1 : 0;
    value.l_linger = setting.seconds;
    set_socket_option(SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

linger_setting socket_base::linger() const {
    ::linger value{};
    socklen_t length = sizeof value;
    get_socket_option(SOL_SOCKET, SO_LINGER, &value, &length);
    linger_setting setting;
    setting.on = value.l_onoff != 0;
    setting.seconds = static_cast<std::uint16_t>(value.l_linger);
    return setting;
}

void socket_base::set_non_blocking(bool on) {
    try {
        const int flags = check_result(::fcntl(raw().get(), F_GETFL));
        check_result(::fcntl(raw().get(), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK));
        return;
    } catch (const failure&) {
    }
    try {
        int value = on ? 1 : 0;
        io_control(FIONBIO, &value);
        return;
    } catch (const failure&) {
    }
    emulated_non_blocking_ = on;
}

int socket_base::dontwait_flags(int flags) const noexcept {
    return emulated_non_blocking_ ? flags | MSG_DONTWAIT : flags;
}

std::size_t socket_base::bytes_available() {
    int count = 0;
    io_control(FIONREAD, &count);
    return static_cast<std::size_t>(count);
}

ip_address_with_port socket_base::local_address() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    check_result(::getsockname(raw().get(), reinterpret_cast<sockaddr*>(&address), &length));
    return details::from_system_address(address);
}

std::size_t socket_base::send_all(const void* data, std::size_t length, int flags) {
    flags = dontwait_flags(flags);
    const char* next = static_cast<const char*>(data);
    std::size_t remaining = length;
    do {
        // A send that never raises SIGPIPE when the peer has gone; write for descriptors that
        // are not sockets (pipes, serial lines).
        ssize_t n = ::send(raw().get(), next, remaining, flags | MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK && flags == 0) {
            // A pipe raises SIGPIPE when its reader has gone; that must come back as EPIPE.
            zel::sigpipe_guard guard;
            n = ::write(raw().get(), next, remaining);
            if (n < 0) {
                const int error = errno;
                guard.write_failed(error);
                errno = error;
            }
        }
        if (n < 0) {
            if (details::is_interruption(errno)) {
                continue;
            }
            errno_to_exception();
        }
        next += n;
        remaining -= static_cast<std::size_t>(n);
    } while (remaining != 0);
    return length;
}

std::size_t socket_base::receive(void* buffer, std::size_t capacity, int flags) {
    if (capacity == 0) {
        return 0;
    }
    flags = dontwait_flags(flags);
    for (;;) {
        const ssize_t n = flags == 0 ? ::read(raw().get(), buffer, capacity)
                                     : ::recv(raw().get(), buffer, capacity, flags);
        if (n < 0) {
            if (details::is_interruption(errno)) {
                continue;
            }
            errno_to_exception();
        }
        if (n == 0) {
            handle_.reset();
            throw graceful_close();
        }
        return static_cast<std::size_t>(n);
    }
}

zel::small_buffer socket_base::receive_exactly(std::size_t count, int flags) {
    zel::small_buffer buffer;
    receive_exactly(buffer, count, flags);
    return buffer;
}

void socket_base::receive_exactly(zel::small_buffer& buffer, std::size_t count, int flags) {
    while (buffer.size() < count) {
        const std::size_t have = buffer.size();
        buffer.resize(count);
        try {
            const std::size_t n = receive(buffer.data() + have, count - have, flags);
            buffer.resize(have + n);
        } catch (...) {
            buffer.resize(have);
            throw;
        }
    }
}

void socket_base::discard_pending_input() {
    try {
        std::vector<char> scratch;
        for (;;) {
            const std::size_t queued = bytes_available();
            if (queued == 0) {
                return;
            }
            scratch.resize(queued);
            receive(scratch.data(), queued, MSG_DONTWAIT);
        }
    } catch (const error&) {
    }
}

} // namespace sockets
} // namespace zel
