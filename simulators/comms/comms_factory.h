#pragma once

// How a simulator session gets its link: a factory makes the comms object of one session from
// the session's target settings. The registry of every kind the server serves is one of them.

#include "simulators/simulator_comms.h"

#include <cstdint>
#include <memory>

namespace config {
class target_settings;
} // namespace config

namespace zel {
class logger;
} // namespace zel

namespace simulator {

class comms_factory {
public:
    virtual ~comms_factory();
    // The session parameter is passed through to the comms unchanged.
    virtual std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                          zel::logger& logger,
                                                          std::uint32_t session_parameter) = 0;
};

} // namespace simulator
