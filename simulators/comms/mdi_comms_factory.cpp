#include "simulators/comms/mdi_comms_factory.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/target_settings.h"
#include "simulators/comms/failed_simulator_comms.h"

#include <stdexcept>

namespace simulator {

namespace {

const char* const attach_failed_format = "Failed to attach to %s : %s";

} // namespace

std::shared_ptr<basic_simulator_comms>
mdi_comms_factory::create(const config::target_settings& settings, zel::logger& logger,
                          std::uint32_t session_parameter) {
    try {
        return make_(settings, logger, session_parameter);
    } catch (const std::runtime_error& e) {
        logger.error(zel::format_text(attach_failed_format, settings.sim().c_str(), e.what()));
        return std::make_shared<failed_simulator_comms>(e.what());
    }
}

} // namespace simulator
