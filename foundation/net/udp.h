#pragma once

// UDP sockets: creation and binding (also to the first free port of a range), datagrams with
// their sender, and datagrams with the address they were sent to, which tells a datagram to
// this host from a broadcast.

#include "foundation/net/ip_address.h"
#include "foundation/net/socket_base.h"

#include <cstddef>

namespace zel {
namespace sockets {
namespace udp {

class socket : public socket_base {
public:
    // Without a descriptor.
    socket() noexcept = default;
    explicit socket(details::raw_descriptor d) : socket_base(d) {}
    socket(details::raw_descriptor d, release_action release)
        : socket_base(d, std::move(release)) {}
    // A new socket bound to the address and a port of the system's choice; allowed to send to
    // broadcast addresses when broadcast is true.
    socket(zel::ip_address address, bool broadcast);

    // One datagram (0 bytes is a valid, empty datagram) and its sender.
    std::size_t receive_from(void* buffer, std::size_t capacity, int flags,
                             ip_address_with_port& sender);
    std::size_t receive_from(void* buffer, std::size_t capacity, int flags = 0);

    // One datagram, its sender and the address it was sent to (0.0.0.0 when the system cannot
    // tell). Throws failure "recvmsg did not fill in msg_control as expected" when the system
    // gave no destination.
    std::size_t receive_with_destination(void* buffer, std::size_t capacity, int flags,
                                         ip_address_with_port& sender,
                                         zel::ip_address& destination);

    // Sends one datagram whole; returns the count the system reports.
    std::size_t send_to(const void* data, std::size_t length, int flags,
                        const ip_address_with_port& destination);
};

struct bound_socket {
    udp::socket socket;
    port_number port;
};

// A new socket, not bound.
udp::socket open_unbound();

// A new socket bound to 0.0.0.0 and a port of the system's choice, connected to the
// destination: it sends there by default and receives only from there.
udp::socket connected_socket(const ip_address_with_port& destination);

// A new socket bound to exactly that address and port.
udp::socket bind(zel::ip_address address, port_number port);
udp::socket bind(port_number port);

// Bound to a port of the system's choice, which is read back.
bound_socket bind_any_port(zel::ip_address address = zel::ip_address::any());

// Bound to the first port of [first, end) that can be bound. Throws failure
// "udp::listen : port range [first, end) is invalid" for an empty range, and an error with the
// message and code of the last attempt when no port can be bound.
bound_socket listen(zel::ip_address address, port_number first, port_number end);
bound_socket listen(port_number first, port_number end);

} // namespace udp
} // namespace sockets
} // namespace zel
