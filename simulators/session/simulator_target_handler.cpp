#include "simulators/session/simulator_target_handler.h"

namespace simulator {

simulator_target_handler::~simulator_target_handler() = default;

} // namespace simulator
