#pragma once

// TCP sockets and the listener that accepts connections.

#include "foundation/net/ip_address.h"
#include "foundation/net/socket_base.h"
#include "foundation/net/waitable.h"

namespace zel {
namespace sockets {
namespace tcp {

// A stream socket. It also holds descriptors that are not sockets but are read and written
// the same way: pipe ends and serial lines.
class socket : public socket_base {
public:
    socket() noexcept = default;
    explicit socket(details::raw_descriptor d) : socket_base(d) {}
};

struct accept_result {
    tcp::socket connection;
    ip_address_with_port peer;
};

// A listening socket, open from construction on. The address is reused only when nothing else
// holds it, and the backlog is kept short.
class listener : public waitable {
public:
    // 0.0.0.0, a port of the system's choice.
    listener();
    explicit listener(port_number port);
    explicit listener(zel::ip_address address);
    explicit listener(const ip_address_with_port& address);

    int descriptor() const override { return socket_.descriptor(); }

    // What the socket is bound to, read back from the system.
    ip_address_with_port local_address() const { return socket_.local_address(); }
    port_number local_port() const { return local_address().port; }

    // Blocks until a connection arrives, unless the caller waited for readiness first.
    // Throws failure built from the error number.
    accept_result accept();

    tcp::socket& listening_socket() noexcept { return socket_; }

private:
    tcp::socket socket_;
};

} // namespace tcp
} // namespace sockets
} // namespace zel
