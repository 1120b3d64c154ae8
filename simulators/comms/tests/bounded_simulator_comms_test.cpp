// The bound on a library link, over the tests' in-process link (whose control-command handler
// plays the library call that never returns): requests and their data pass both ways through the
// library thread, a call that overruns fails with the no-reply error and closes the link, and a
// link that could not reach its simulator is handed out as made.

#include "simulators/comms/bounded_simulator_comms.h"

#include "foundation/tests/support/scoped_environment.h"
#include "probe_server/server_exception.h"
#include "simulators/comms/failed_simulator_comms.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/comms/tests/held_call.h"
#include "simulators/sap/sap_text.h"
#include "simulators/simcore_comms.h"
#include "testing/sim_link/sim_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using simulator::basic_simulator_comms;
using simulator::bounded_comms_factory;
using simulator::simulator_comms;
using test_support::sim_link;

constexpr std::uint32_t custom_command = 40;
constexpr std::uint8_t memory_type = 0;

zel::address_range span(std::uint64_t start, std::uint64_t length) {
    return zel::address_range(TargetAddress(start, 0), length);
}

// Makes the link it was given, once, after the making hook (if any) has run with the settings
// and the logger it was handed.
class handing_factory : public simulator::comms_factory {
public:
    explicit handing_factory(std::shared_ptr<basic_simulator_comms> link)
        : link_(std::move(link)) {}
    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger, std::uint32_t) override {
        made_on = std::this_thread::get_id();
        given_logger = &logger;
        if (making) {
            making(settings, logger);
        }
        return std::move(link_);
    }
    std::thread::id made_on;
    zel::logger* given_logger = nullptr;
    std::function<void(const config::target_settings&, zel::logger&)> making;

private:
    std::shared_ptr<basic_simulator_comms> link_;
};

using comms_test::gate;

class BoundedSimulatorCommsTest : public ::testing::Test {
protected:
    BoundedSimulatorCommsTest() : inner_(std::make_shared<sim_link>()), link_seen_(inner_) {
        simulator::simulator_target_description d;
        d.family = 5;
        inner_->add(d);
        inner_->map_window(0, memory_type, 0x1000, 0x1100);
    }

    std::shared_ptr<simulator_comms> make() {
        auto made = std::make_unique<handing_factory>(inner_);
        handing_factory& handing = *made;
        inner_.reset();
        bounded_comms_factory factory(std::move(made));
        auto link =
            std::dynamic_pointer_cast<simulator_comms>(factory.create(*settings_, logger_, 0));
        made_on_ = handing.made_on;
        given_logger_ = handing.given_logger;
        return link;
    }

    sim_link& inner() { return *link_seen_.lock(); }

    std::unique_ptr<config::target_settings_impl> settings_ = comms_test::settings_with({});
    comms_test::recording_logger logger_;
    std::shared_ptr<sim_link> inner_;
    std::weak_ptr<sim_link> link_seen_;
    std::thread::id made_on_;
    zel::logger* given_logger_ = nullptr;
};

TEST_F(BoundedSimulatorCommsTest, RequestsAndTheirDataPassBothWaysOnTheLibraryThread) {
    const test_support::scoped_environment limit(simulator::sap::library_timeout_variable, "60");
    std::shared_ptr<simulator_comms> link = make();
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->target_count(), 1);
    EXPECT_EQ(link->target(0).description().family, 5u);
    EXPECT_NE(made_on_, std::this_thread::get_id());

    const std::vector<std::uint8_t> written = {1, 2, 3, 4, 5, 6};
    link->write_memory(0, 0, span(0x1010, 6), written.data(), memory_type);
    EXPECT_EQ(inner().bytes(0, memory_type, 0x1010, 6), written);
    inner().place(0, memory_type, 0x1020, {9, 8, 7});
    std::vector<std::uint8_t> read(3, 0);
    link->read_memory(0, 0, span(0x1020, 3), read.data(), memory_type);
    EXPECT_EQ(read, (std::vector<std::uint8_t>{9, 8, 7}));

    // The lists, through the target's view.
    std::vector<std::uint8_t> first(2, 0);
    std::vector<std::uint8_t> second(2, 0);
    std::vector<memory::request> list = {
        memory::request(0, span(0x1010, 2), first.data(), memory_type),
        memory::request(0, span(0x1020, 2), second.data(), memory_type)};
    link->target(0).read_list(list);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(second, (std::vector<std::uint8_t>{9, 8}));

    // Control words go in and come back, on the thread that made the link.
    std::thread::id served_on;
    inner().ioctl_handler = [&](int, std::uint32_t, std::uint32_t, std::uint32_t count,
                                std::uint32_t* words) {
        served_on = std::this_thread::get_id();
        for (std::uint32_t i = 0; i < count; ++i) {
            words[i] *= 2;
        }
    };
    std::uint32_t words[] = {3, 5};
    link->ioctl(0, 0, custom_command, 2, words);
    EXPECT_EQ(words[0], 6u);
    EXPECT_EQ(words[1], 10u);
    EXPECT_EQ(served_on, made_on_);

    // The link's failures pass unchanged.
    inner().fail_next_access("injected");
    EXPECT_THROW(link->read_memory(0, 0, span(0x1020, 3), read.data(), memory_type),
                 exceptions::simulator_error);
    std::vector<std::uint64_t> values;
    EXPECT_THROW(link->read_registers(0, 0, {1}, values), std::exception);

    // A hard reset reaches the link, and those listening to this link hear of it.
    int heard = 0;
    link->add_observer([&] { ++heard; });
    link->hard_reset();
    EXPECT_EQ(inner().generation(), 1u);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(link->thread_count(0), 1);
}

TEST_F(BoundedSimulatorCommsTest, ACallThatNeverReturnsFailsAndClosesTheLink) {
    const test_support::scoped_environment limit(simulator::sap::library_timeout_variable, "1");
    std::shared_ptr<simulator_comms> link = make();
    auto hung = std::make_shared<gate>();
    inner().ioctl_handler = [hung](int, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t*) { hung->wait(); };
    std::uint32_t words[] = {1};
    try {
        link->ioctl(0, 0, custom_command, 1, words);
        ADD_FAILURE() << "a call that never returned answered";
    } catch (const exceptions::transport_error& e) {
        EXPECT_NE(std::string(e.what()).find("Simulator did not reply after 1."), std::string::npos)
            << e.what();
    }
    // The next request fails at once and never reaches the link.
    const std::size_t accesses = inner().traffic().size();
    std::uint8_t byte = 0;
    try {
        link->read_memory(0, 0, span(0x1010, 1), &byte, memory_type);
        ADD_FAILURE() << "a closed link answered";
    } catch (const exceptions::simulator_error& e) {
        EXPECT_EQ(std::string(e.what()), simulator::library_link_closed_text);
    }
    EXPECT_EQ(inner().traffic().size(), accesses);
    // The link goes without waiting for the call; the link it served stays until the call ends.
    link.reset();
    EXPECT_FALSE(link_seen_.expired());
    hung->open();
    EXPECT_TRUE(comms_test::released_soon(link_seen_));
}

TEST_F(BoundedSimulatorCommsTest, ACallReturningAfterTheLinkHasGoneReachesNothingOfTheSession) {
    // The call reports through the logger the link was made with once it returns, as a library
    // link reports a failed call; by then the session's logger may have gone.
    const test_support::scoped_environment limit(simulator::sap::library_timeout_variable, "1");
    std::shared_ptr<simulator_comms> link = make();
    ASSERT_NE(given_logger_, nullptr);
    EXPECT_NE(given_logger_, &logger_);
    given_logger_->warning("while the link serves");
    ASSERT_EQ(logger_.lines.size(), 1u);
    auto hung = std::make_shared<gate>();
    auto reported = std::make_shared<std::atomic<bool>>(false);
    zel::logger* const reporting = given_logger_;
    inner().ioctl_handler = [hung, reported, reporting](int, std::uint32_t, std::uint32_t,
                                                        std::uint32_t, std::uint32_t*) {
        hung->wait();
        reporting->error("the call ended late");
        *reported = true;
    };
    std::uint32_t words[] = {1};
    EXPECT_THROW(link->ioctl(0, 0, custom_command, 1, words), exceptions::transport_error);
    link.reset();
    hung->open();
    EXPECT_TRUE(comms_test::released_soon(link_seen_));
    EXPECT_TRUE(reported->load());
    EXPECT_EQ(logger_.lines.size(), 1u);
}

TEST_F(BoundedSimulatorCommsTest, AMakingThatNeverReturnsGivesALinkThatCouldNotReachItsSimulator) {
    // The making reads its settings and reports once it goes on, long after the caller's
    // settings and logger have gone (the sanitizers see any use of them).
    const test_support::scoped_environment limit(simulator::sap::library_timeout_variable, "1");
    auto made = std::make_unique<handing_factory>(inner_);
    auto hung = std::make_shared<gate>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto sim_seen = std::make_shared<std::string>();
    made->making = [hung, finished, sim_seen](const config::target_settings& settings,
                                              zel::logger& logger) {
        hung->wait();
        *sim_seen = settings.sim();
        logger.error("made late");
        *finished = true;
    };
    inner_.reset();
    auto caller_settings = comms_test::settings_with({{"sim", "library:late"}});
    auto caller_logger = std::make_unique<comms_test::recording_logger>();
    std::shared_ptr<basic_simulator_comms> link;
    {
        bounded_comms_factory factory(std::move(made));
        link = factory.create(*caller_settings, *caller_logger, 0);
    }
    auto failed = std::dynamic_pointer_cast<simulator::failed_simulator_comms>(link);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->target_count(), 0);
    EXPECT_NE(failed->reason().find("Simulator did not reply after 1."), std::string::npos)
        << failed->reason();
    // The caller's logger has the reason, and nothing of the making.
    ASSERT_EQ(caller_logger->lines.size(), 1u);
    EXPECT_EQ(caller_logger->lines[0].text, failed->reason());
    caller_settings.reset();
    caller_logger.reset();
    hung->open();
    // The late link is released on its thread once the making ends.
    EXPECT_TRUE(comms_test::released_soon(link_seen_));
    EXPECT_TRUE(finished->load());
    EXPECT_EQ(*sim_seen, "library:late");
}

TEST_F(BoundedSimulatorCommsTest, ALinkThatCouldNotBeMadeIsHandedOutAsMade) {
    bounded_comms_factory factory(std::make_unique<handing_factory>(
        std::make_shared<simulator::failed_simulator_comms>("no simulator")));
    auto link = factory.create(*settings_, logger_, 0);
    ASSERT_NE(std::dynamic_pointer_cast<simulator::failed_simulator_comms>(link), nullptr);
    EXPECT_EQ(link->target_count(), 0);
}

} // namespace
