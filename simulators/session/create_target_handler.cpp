#include "simulators/session/simulator_target_handler.h"

#include "simulators/target/sim_handler.h"

namespace simulator {

std::unique_ptr<simulator_target_handler>
create_target_handler(const processor_factory_list& processors,
                      const std::shared_ptr<virtual_vrell_utilities>& utilities,
                      host_protocol& protocol, simcore_comms& target) {
    return std::make_unique<sim_handler>(processors, utilities, protocol, target);
}

} // namespace simulator
