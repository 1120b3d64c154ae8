/*
 * Stands in for a link without targets: asking for one throws connection_lost with the stored
 * reason.
 */
#include "simulators/comms/failed_simulator_comms.h"

#include "probe_server/server_exception.h"

namespace simulator {

int failed_simulator_comms::target_count() {
    return 0;
}

simcore_comms& failed_simulator_comms::target(int) {
    throw exceptions::connection_lost(reason_);
}

} // namespace simulator
