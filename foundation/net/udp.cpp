#include "foundation/net/udp.h"

#include "foundation/net/socket_error.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zel {
namespace sockets {
namespace udp {

namespace {

constexpr const char* no_control_message = "recvmsg did not fill in msg_control as expected";
constexpr const char* not_supported_message = "recvmsg is not supported on this platform";
constexpr const char* invalid_range_format = "udp::listen : port range [%d, %d) is invalid";

udp::socket new_socket() {
    return udp::socket(details::create_socket(SOCK_DGRAM));
}

void bind_to(udp::socket& s, const ip_address_with_port& address) {
    details::bind_socket(details::raw_descriptor(s.descriptor()), address);
}

std::string invalid_range_message(port_number first, port_number end) {
    char text[128];
    std::snprintf(text, sizeof text, invalid_range_format, int(first.get()), int(end.get()));
    return text;
}

} // namespace

socket::socket(zel::ip_address address, bool broadcast)
    : socket_base(details::create_socket(SOCK_DGRAM)) {
    if (broadcast) {
        set_broadcast(true);
    }
    bind_to(*this, ip_address_with_port(address, port_number(0)));
}

std::size_t socket::receive_from(void* buffer, std::size_t capacity, int flags,
                                 ip_address_with_port& sender) {
    flags = dontwait_flags(flags);
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(raw().get(), buffer, capacity, flags,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            if (details::is_interruption(errno)) {
                continue;
            }
            errno_to_exception();
        }
        sender = details::from_system_address(from);
        return static_cast<std::size_t>(n);
    }
}

std::size_t socket::receive_from(void* buffer, std::size_t capacity, int flags) {
    ip_address_with_port sender;
    return receive_from(buffer, capacity, flags, sender);
}

std::size_t socket::receive_with_destination(void* buffer, std::size_t capacity, int flags,
                                             ip_address_with_port& sender,
                                             zel::ip_address& destination) {
    destination = zel::ip_address::any();
    try {
        try {
            const int on = 1;
            set_socket_option(IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        } catch (const error&) {
            throw details::recvmsg_not_supported(not_supported_message);
        }
    } catch (const details::recvmsg_not_supported&) {
        return receive_from(buffer, capacity, flags, sender);
    }

    flags = dontwait_flags(flags);
    for (;;) {
        sockaddr_in from{};
        iovec data{buffer, capacity};
        union {
            cmsghdr header;
            char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
        } control;
        std::memset(&control, 0, sizeof control);
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;

        const ssize_t n = ::recvmsg(raw().get(), &message, flags);
        if (n < 0) {
            if (details::is_interruption(errno)) {
                continue;
            }
            errno_to_exception();
        }
        if (message.msg_controllen < sizeof(cmsghdr)) {
            throw failure(no_control_message);
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                // The destination in the datagram's header, not the receiving interface's.
                destination = zel::ip_address(info.ipi_addr.s_addr);
            }
        }
        sender = details::from_system_address(from);
        return static_cast<std::size_t>(n);
    }
}

std::size_t socket::send_to(const void* data, std::size_t length, int flags,
                            const ip_address_with_port& destination) {
    flags = dontwait_flags(flags);
    const sockaddr_in to = details::to_system_address(destination);
    for (;;) {
        const ssize_t n = ::sendto(raw().get(), data, length, flags | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n < 0) {
            if (details::is_interruption(errno)) {
                continue;
            }
            errno_to_exception();
        }
        return static_cast<std::size_t>(n);
    }
}

udp::socket open_unbound() {
    return new_socket();
}

udp::socket connected_socket(const ip_address_with_port& destination) {
    udp::socket s = new_socket();
    bind_to(s, ip_address_with_port(zel::ip_address::any(), port_number(0)));
    const sockaddr_in to = details::to_system_address(destination);
    check_result(::connect(s.descriptor(), reinterpret_cast<const sockaddr*>(&to), sizeof to));
    return s;
}

udp::socket bind(zel::ip_address address, port_number port) {
    udp::socket s = new_socket();
    bind_to(s, ip_address_with_port(address, port));
    return s;
}

udp::socket bind(port_number port) {
    return bind(zel::ip_address::any(), port);
}

bound_socket bind_any_port(zel::ip_address address) {
    udp::socket s = bind(address, port_number(0));
    const port_number port = s.local_address().port;
    return bound_socket{s, port};
}

bound_socket listen(zel::ip_address address, port_number first, port_number end) {
    if (!(first < end)) {
        throw failure(invalid_range_message(first, end));
    }
    for (port_number port = first;; ++port) {
        try {
            return bound_socket{bind(address, port), port};
        } catch (const error& e) {
            if (port + 1 == end) {
                throw error(e.code(), e.what());
            }
        }
    }
}

bound_socket listen(port_number first, port_number end) {
    return listen(zel::ip_address::any(), first, end);
}

} // namespace udp
} // namespace sockets
} // namespace zel
