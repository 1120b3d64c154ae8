#pragma once

// Makes the command handler of each simulator session: the session's utilities (from the
// target settings, the server's logger and the canceller), its comms (from the comms factory,
// by the "sim" setting), then the handler, which builds the session's targets through the
// target-handler creator. discover finds nothing: simulator targets are not discoverable.
//
// What main hands it: the processor factories, a comms factory holding every comms kind, the
// creator of the session utilities, and the creator of the target handlers.

#include "probe_server/serve_loop.h"
#include "simulators/processor/processor_factory_list.h"
#include "simulators/session/simulator_target_handler.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zel {
class write_logger;
} // namespace zel

namespace simulator {

class comms_factory;
class virtual_vrell_utilities;

using utilities_creator = std::function<std::shared_ptr<virtual_vrell_utilities>(
    std::uint32_t session_parameter, const config::target_settings& settings,
    zel::write_logger& logger, ::canceller& canceller)>;

class sim_cmd_handler_factory : public cmd_handler_factory {
public:
    // What the session loop passes on to the utilities and the comms of every session.
    static constexpr std::uint32_t session_parameter = 0;

    // The processor factories and the comms factory outlive this factory.
    sim_cmd_handler_factory(const processor_factory_list& processors, comms_factory& comms,
                            utilities_creator create_utilities,
                            target_handler_creator create_target = create_target_handler);

    // Failures to make the utilities, the comms (an unknown comms kind among them) or the
    // handler propagate.
    std::unique_ptr<cmd_handler> create(const config::target_settings& settings,
                                        canceller_signaller& canceller, zel::logger& logger,
                                        host_protocol& protocol) override;
    std::vector<std::string> discover(zel::logger& logger) override;

private:
    const processor_factory_list& processors_;
    comms_factory& comms_;
    utilities_creator create_utilities_;
    target_handler_creator create_target_;
};

} // namespace simulator
