/*
 * Opens a listening IPv4 TCP socket together with the pipe that wakes its serving loop.
 * open_listener acquires the socket first and the pipe second, and a step that fails closes the
 * socket, if it is open, before throwing. On success the caller owns all three descriptors and can
 * close them with close_descriptor.
 */
#include "testing/jtag_chain/socket_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace xq_testing {

void close_descriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

socket_listener open_listener(const std::string& address, std::uint16_t port, bool nonblocking) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: \"" + address + "\"");
    }
    socket_listener opened;
    opened.listener =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (opened.listener < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(opened.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(opened.listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(opened.listener, 8) != 0) {
        // Taken before the close, which may change errno.
        const std::string why = std::strerror(errno);
        close_descriptor(opened.listener);
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                                 why);
    }
    // With port 0 the system picks the port at bind, so the real one is read back from the socket.
    socklen_t length = sizeof where;
    ::getsockname(opened.listener, reinterpret_cast<sockaddr*>(&where), &length);
    opened.port = ntohs(where.sin_port);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        // socket_listener has no destructor, so the socket would leak if it were not closed here.
        close_descriptor(opened.listener);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    opened.wake_read = pipe_ends[0];
    opened.wake_write = pipe_ends[1];
    return opened;
}

} // namespace xq_testing
