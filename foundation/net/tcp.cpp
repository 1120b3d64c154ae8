#include "foundation/net/tcp.h"

#include "foundation/net/socket_error.h"

#include <sys/socket.h>

#include <cerrno>

namespace zel {
namespace sockets {
namespace tcp {

namespace {

constexpr int listen_backlog = 3;

} // namespace

listener::listener() : listener(ip_address_with_port()) {}

listener::listener(port_number port) : listener(ip_address_with_port(port)) {}

listener::listener(zel::ip_address address)
    : listener(ip_address_with_port(address, port_number(0))) {}

listener::listener(const ip_address_with_port& address)
    : socket_(details::create_socket(SOCK_STREAM)) {
    details::bind_socket(details::raw_descriptor(socket_.descriptor()), address);
    check_result(::listen(socket_.descriptor(), listen_backlog));
}

accept_result listener::accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int d =
        ::accept4(socket_.descriptor(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (d < 0) {
        throw failure(errno);
    }
    return accept_result{tcp::socket(details::raw_descriptor(d)),
                         details::from_system_address(peer)};
}

} // namespace tcp
} // namespace sockets
} // namespace zel
