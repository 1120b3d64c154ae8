#pragma once

// Builds the link to an MDI simulator from a target's settings: "mdi_remote_tulk:host:port"
// reaches a simulator that runs already, "mdi_tulk:<argument>" starts the simulator first (from
// its home's bin/<platform> folder). Either way the MDI library is found on the library
// directories, loaded and bound, and the link enumerates the simulator's targets.

#include "simulators/comms/mdi_comms_factory.h"
#include "simulators/simulator_comms.h"

#include <memory>
#include <string>

namespace config {
class target_settings;
} // namespace config

namespace zel {
class logger;
} // namespace zel

namespace simulator {

extern const char* const mdi_library_file;

// Failures are std::runtime_error (the loader's, the process service's and the server's).
std::shared_ptr<simulator_comms> make_mdi_comms(const config::target_settings& settings,
                                                zel::logger& logger, zel::logger& output_logger);

// make_mdi_comms for the factory of MDI links; the simulator's output goes to the session's
// logger.
mdi_comms_factory::creator mdi_link_creator();

} // namespace simulator
