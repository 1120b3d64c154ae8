#pragma once

// Connections named by text: "host:port" over TCP with a time-out, or a serial line when the
// text names a device under /dev, optionally followed by settings ("/dev/ttyUSB0:9600,8N1").

#include "foundation/net/ip_address.h"
#include "foundation/net/tcp.h"
#include "foundation/net/wait.h"

#include <cstdint>
#include <string>

namespace zel {
namespace sockets {

namespace tcp {

// Connects within the time-out (microseconds; no_timeout waits as long as the system does) and
// returns the socket in blocking mode. Throws operation_timed_out "connect timed out",
// operation_not_supported when the socket cannot be made non-blocking, and the mapped error
// of a connection that the peer or the network refused.
tcp::socket connect(const ip_address_with_port& address, std::uint64_t timeout);

} // namespace tcp

// Opens the connection that the text names; the time-out applies to TCP only.
tcp::socket open_connection(const std::string& text, std::uint64_t timeout);

} // namespace sockets
} // namespace zel
