#include "simulators/session/sim_cmd_handler_factory.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "simulators/comms/comms_factory.h"
#include "simulators/session/simulator_cmd_handler.h"

namespace simulator {

namespace {

// The server's logger as the write logger that the session utilities report to; it keeps no
// text of its own to clear.
class session_logger : public zel::write_logger {
public:
    explicit session_logger(zel::logger& target) : target_(target) {}
    void clear() override {}
    int level() const override { return target_.level(); }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        target_.log(level, tag, text);
    }

private:
    zel::logger& target_;
};

} // namespace

sim_cmd_handler_factory::sim_cmd_handler_factory(const processor_factory_list& processors,
                                                 comms_factory& comms,
                                                 utilities_creator create_utilities,
                                                 target_handler_creator create_target)
    : processors_(processors), comms_(comms), create_utilities_(std::move(create_utilities)),
      create_target_(std::move(create_target)) {}

std::unique_ptr<cmd_handler>
sim_cmd_handler_factory::create(const config::target_settings& settings,
                                canceller_signaller& canceller, zel::logger& logger,
                                host_protocol& protocol) {
    auto writer = std::make_shared<session_logger>(logger);
    std::shared_ptr<virtual_vrell_utilities> utilities =
        create_utilities_(session_parameter, settings, *writer, canceller);
    std::shared_ptr<basic_simulator_comms> comms =
        comms_.create(settings, *utilities, session_parameter);
    return std::make_unique<simulator_cmd_handler>(processors_, std::move(utilities), protocol,
                                                   std::move(comms), create_target_,
                                                   std::move(writer));
}

std::vector<std::string> sim_cmd_handler_factory::discover(zel::logger&) {
    return {};
}

} // namespace simulator
