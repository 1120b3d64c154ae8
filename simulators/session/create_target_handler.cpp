#include "simulators/session/simulator_target_handler.h"

#include <stdexcept>

namespace simulator {

namespace {

const char* const no_target_handler_text = "Simulator targets are not served by this server";

} // namespace

// The server has no simulator target handler yet: every target is refused, so that a session
// starts with no targets and answers as such.
std::unique_ptr<simulator_target_handler>
create_target_handler(const processor_factory_list&,
                      const std::shared_ptr<virtual_vrell_utilities>&, host_protocol&,
                      simcore_comms&) {
    throw std::runtime_error(no_target_handler_text);
}

} // namespace simulator
