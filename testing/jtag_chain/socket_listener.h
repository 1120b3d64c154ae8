#pragma once

// The listening socket and wake-up pipe that the chain's servers poll: one set-up for the
// socket-TAP server and the remote_bitbang server.

#include <cstdint>
#include <string>

namespace xq_testing {

// Closes a descriptor that is open and marks it closed (-1).
void close_descriptor(int& descriptor);

struct socket_listener {
    int listener = -1;
    // A byte written to wake_write ends the poll of a serving loop.
    int wake_read = -1;
    int wake_write = -1;
    // The port listened on (the system's choice when 0 was asked for).
    std::uint16_t port = 0;
};

// Listens on an IPv4 address and port; throws std::runtime_error with the reason.
socket_listener open_listener(const std::string& address, std::uint16_t port, bool nonblocking);

} // namespace xq_testing
