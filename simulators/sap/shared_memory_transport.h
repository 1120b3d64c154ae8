#pragma once

// The SAP carrier to a simulator process that the server starts itself: the packet area is a
// shared-memory segment, and two pipe events carry one byte per request and per reply. The
// child learns the segment and the two descriptors from its standard input and answers with a
// handshake byte; what it prints is logged line by line. Closing the transport asks the child
// to shut down and kills it when it has not gone within 3 s.

#include "foundation/os/environment.h"
#include "simulators/sap/target_transport.h"

#include <memory>
#include <string>
#include <vector>

namespace config {
class target_settings;
} // namespace config

namespace zel {
class logger;
} // namespace zel

namespace simulator {
namespace sap {

// How a simulator is started: its argument list, working directory and environment, and the
// environment entries that the settings added (the only ones the start-up log shows).
struct launch_description {
    std::vector<std::string> arguments;
    std::string working_directory;
    ipc::environment environment;
    std::vector<std::string> added_entries;
};

// The launch of a command text under the settings ("sim-additional-argv", "env", "cwd" and the
// Korva defaults), over the given child environment.
launch_description describe_launch(const std::string& command,
                                   const config::target_settings& settings,
                                   ipc::environment environment);

// Starts the simulator and waits for its handshake. Failures of the process services raise
// exceptions::process_not_found, a child that ends or does not handshake in time raises
// exceptions::handshake_failed. The settings and the loggers outlive the transport; the
// output logger receives the child's lines.
std::unique_ptr<target_transport>
make_shared_memory_transport(const std::string& command, const config::target_settings& settings,
                             zel::logger& logger, zel::logger& output_logger);

} // namespace sap
} // namespace simulator
