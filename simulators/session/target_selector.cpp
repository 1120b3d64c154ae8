#include "simulators/session/target_selector.h"

#include "probe_server/command_buffer.h"
#include "probe_server/session/probe_cmd_handler.h"

namespace simulator {

target_selector read_target_selector(const command_view& command) {
    return ::read_target_selector(command.data());
}

} // namespace simulator
