#include "foundation/net/connection.h"

#include "foundation/net/serial_line.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/split.h"
#include "foundation/net/wait.h"
#include "foundation/text/string_utils.h"

#include <boost/lexical_cast.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace zel {
namespace sockets {

namespace {

constexpr const char* timed_out_message = "connect timed out";
constexpr const char* device_prefix = "/dev";

std::string not_a_pair_message(const std::string& text) {
    return "Can't convert '" + text + "' into an (ip-address|hostname):port pair";
}

} // namespace

namespace tcp {

tcp::socket connect(const ip_address_with_port& address, std::uint64_t timeout) {
    tcp::socket s{details::create_socket(SOCK_STREAM)};
    s.set_non_blocking(true);
    if (s.emulated_non_blocking()) {
        throw operation_not_supported();
    }

    const sockaddr_in system_address = details::to_system_address(address);
    try {
        check_result(::connect(s.descriptor(), reinterpret_cast<const sockaddr*>(&system_address),
                               sizeof system_address));
    } catch (const eagain&) {
        // In progress: the wait below tells when it is done.
    }

    wait_set set;
    set.add_write(s);
    if (wait(set, timeout).timed_out()) {
        throw operation_timed_out(timed_out_message);
    }

    // A connection that failed also makes the socket writable; the socket knows the outcome.
    int outcome = 0;
    socklen_t length = sizeof outcome;
    s.get_socket_option(SOL_SOCKET, SO_ERROR, &outcome, &length);
    if (outcome != 0) {
        errno = outcome;
        errno_to_exception();
    }
    // A connection to a port of this host where nothing listens can meet itself: the system may
    // give the connection that very port as its own end, and the two ends then open each other.
    // Nothing listens there: the connection is refused, as it would have been from another port.
    if (s.local_address() == address) {
        errno = ECONNREFUSED;
        errno_to_exception();
    }

    s.set_non_blocking(false);
    return s;
}

} // namespace tcp

tcp::socket open_connection(const std::string& text, std::uint64_t timeout) {
    const auto parts = zel::split(text, text.find(':'));
    if (zel::starts_with(text, device_prefix)) {
        serial_settings settings;
        try {
            settings = parse_serial_settings(parts.second);
        } catch (const std::runtime_error& e) {
            throw error(0, e.what());
        }
        return open_serial(parts.first, settings);
    }

    unsigned short port = 0;
    try {
        port = boost::lexical_cast<unsigned short>(parts.second);
    } catch (const boost::bad_lexical_cast&) {
        throw error(not_a_pair_message(text));
    }
    const zel::ip_address address = resolve_host(parts.first);
    return tcp::connect(ip_address_with_port(address, port_number(port)), timeout);
}

} // namespace sockets
} // namespace zel
