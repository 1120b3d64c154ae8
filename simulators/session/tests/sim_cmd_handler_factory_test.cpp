#include "simulators/session/sim_cmd_handler_factory.h"

#include "probe_server/server_startup.h"
#include "simulators/comms/comms_factory.h"
#include "simulators/session/simulator_cmd_handler.h"
#include "simulators/session/tests/session_doubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using session_test::test_utilities;

// Makes test_comms of a chosen size, or fails as an unknown kind does.
class test_comms_factory : public simulator::comms_factory {
public:
    std::shared_ptr<simulator::basic_simulator_comms>
    create(const config::target_settings& settings, zel::logger& logger,
           std::uint32_t parameter) override {
        sims.push_back(settings.sim());
        parameters.push_back(parameter);
        loggers.push_back(&logger);
        if (fail) {
            throw std::runtime_error("Unable to create comms for : " + settings.sim());
        }
        return std::make_shared<session_test::test_comms>(targets);
    }

    int targets = 0;
    bool fail = false;
    std::vector<std::string> sims;
    std::vector<std::uint32_t> parameters;
    std::vector<zel::logger*> loggers;
};

// The utilities the factory made, with what it was given.
struct utilities_maker {
    simulator::utilities_creator creator() {
        return [this](std::uint32_t parameter, const config::target_settings& settings,
                      zel::write_logger& logger, ::canceller& canceller) {
            parameters.push_back(parameter);
            cancellers.push_back(&canceller);
            names.push_back(settings.name());
            logger.log(30, std::string(), "utilities made");
            state = std::make_shared<test_utilities::shared_state>(settings);
            auto made = std::make_shared<test_utilities>(state, 0);
            last = made;
            return made;
        };
    }
    std::vector<std::uint32_t> parameters;
    std::vector<::canceller*> cancellers;
    std::vector<std::string> names;
    std::shared_ptr<test_utilities::shared_state> state;
    std::weak_ptr<test_utilities> last;
};

struct fixture {
    std::unique_ptr<config::target_settings_impl> settings =
        session_test::session_settings("auto", "factory session", "tiny:probe 3");
    simulator::processor_factory_list processors;
    test_comms_factory comms;
    utilities_maker utilities;
    session_test::target_builder builder;
    null_canceller canceller;
    command_test::recording_logger server_log;
    command_test::recording_host_protocol protocol;
};

TEST(SimCmdHandlerFactoryTest, ASessionGetsItsUtilitiesCommsAndTargets) {
    fixture f;
    f.comms.targets = 2;
    f.builder.plans.resize(2);
    f.builder.plans[0].name = "t0";
    f.builder.plans[1].name = "t1";
    simulator::sim_cmd_handler_factory factory(f.processors, f.comms, f.utilities.creator(),
                                               f.builder.creator());
    std::unique_ptr<cmd_handler> handler =
        factory.create(*f.settings, f.canceller, f.server_log, f.protocol);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(f.utilities.parameters, std::vector<std::uint32_t>{0});
    EXPECT_EQ(f.utilities.cancellers, std::vector<::canceller*>{&f.canceller});
    EXPECT_EQ(f.utilities.names, std::vector<std::string>{"factory session"});
    // What the utilities write reaches the server's logger.
    ASSERT_EQ(f.server_log.lines.size(), 1u);
    EXPECT_EQ(f.server_log.lines[0], (std::pair<int, std::string>{30, "utilities made"}));
    EXPECT_EQ(f.comms.sims, std::vector<std::string>{"tiny:probe 3"});
    EXPECT_EQ(f.comms.parameters, std::vector<std::uint32_t>{0});
    EXPECT_EQ(f.comms.loggers, std::vector<zel::logger*>{f.utilities.last.lock().get()});
    EXPECT_EQ(static_cast<simulator::simulator_cmd_handler&>(*handler).targets().size(), 2u);

    handler.reset();
    EXPECT_TRUE(f.utilities.last.expired());
    EXPECT_TRUE(factory.discover(f.server_log).empty());
}

TEST(SimCmdHandlerFactoryTest, AFailedCommsFailsTheSessionAndReleasesItsUtilities) {
    fixture f;
    f.comms.fail = true;
    simulator::sim_cmd_handler_factory factory(f.processors, f.comms, f.utilities.creator(),
                                               f.builder.creator());
    try {
        factory.create(*f.settings, f.canceller, f.server_log, f.protocol);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to create comms for : tiny:probe 3");
    }
    EXPECT_TRUE(f.utilities.last.expired());
}

// The server's target creator makes the processor of each target with the session's processor
// factories: with none, every target is refused as unrecognised and the session has none; the
// composite factory sends simulator kinds to this factory.
TEST(SimCmdHandlerFactoryTest, TheServersTargetCreatorRefusesTargetsNoFactoryRecognises) {
    fixture f;
    f.comms.targets = 1;
    simulator::sim_cmd_handler_factory simulator_factory(f.processors, f.comms,
                                                         f.utilities.creator());
    unavailable_cmd_handler_factory probe_factory;
    composite_factory factory(simulator_factory, probe_factory);
    std::unique_ptr<cmd_handler> handler =
        factory.create(*f.settings, f.canceller, f.server_log, f.protocol);
    auto* session = dynamic_cast<simulator::simulator_cmd_handler*>(handler.get());
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->targets().empty());
    ASSERT_TRUE(f.utilities.state);
    std::vector<std::string> errors;
    for (const auto& line : f.utilities.state->lines) {
        if (line.level == 40) {
            errors.push_back(line.text);
        }
    }
    EXPECT_EQ(errors, std::vector<std::string>{"base_exception occurred building target : "
                                               "No compatible processor object was found for "
                                               "this target"});
}

} // namespace
