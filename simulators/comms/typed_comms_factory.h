#pragma once

// The factory of one comms class that needs only the argument of the "sim" setting (the part
// after "kind:"), the logger, the session parameter and the settings.

#include "probe_server/comms_kind.h"
#include "probe_server/target_settings.h"
#include "simulators/comms/comms_factory.h"

#include <memory>

namespace simulator {

template <typename Comms>
class typed_comms_factory : public comms_factory {
public:
    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger,
                                                  std::uint32_t session_parameter) override {
        return std::make_shared<Comms>(comms_argument_of_sim(settings.sim()), logger,
                                       session_parameter, settings);
    }
};

} // namespace simulator
