/*
 * Defines the virtual destructor that lets factories be deleted through this base.
 */
#include "simulators/comms/comms_factory.h"

namespace simulator {

comms_factory::~comms_factory() = default;

} // namespace simulator
