#pragma once

// The SAP carrier to a simulator that runs already: one TCP connection, on which each request
// goes as the header and its parameters and each reply comes back as a header and as many bytes
// as it announces. A connection the peer closed is made again by the next exchange.

#include "simulators/sap/target_transport.h"

#include <memory>
#include <string>

namespace zel {
class logger;
} // namespace zel

namespace simulator {
namespace sap {

// Connects to "host:port" within 3 s. An address that does not parse and a connection that
// fails raise exceptions::process_not_found. The logger outlives the transport.
std::unique_ptr<target_transport> make_socket_transport(const std::string& address,
                                                        zel::logger& logger);

} // namespace sap
} // namespace simulator
