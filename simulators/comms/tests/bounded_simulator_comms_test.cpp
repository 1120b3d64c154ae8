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

#include <chrono>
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

// Makes the link it was given, once.
class handing_factory : public simulator::comms_factory {
public:
    explicit handing_factory(std::shared_ptr<basic_simulator_comms> link)
        : link_(std::move(link)) {}
    std::shared_ptr<basic_simulator_comms> create(const config::target_settings&, zel::logger&,
                                                  std::uint32_t) override {
        made_on = std::this_thread::get_id();
        return std::move(link_);
    }
    std::thread::id made_on;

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
        return link;
    }

    sim_link& inner() { return *link_seen_.lock(); }

    std::unique_ptr<config::target_settings_impl> settings_ = comms_test::settings_with({});
    comms_test::recording_logger logger_;
    std::shared_ptr<sim_link> inner_;
    std::weak_ptr<sim_link> link_seen_;
    std::thread::id made_on_;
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

TEST_F(BoundedSimulatorCommsTest, ALinkThatCouldNotBeMadeIsHandedOutAsMade) {
    bounded_comms_factory factory(std::make_unique<handing_factory>(
        std::make_shared<simulator::failed_simulator_comms>("no simulator")));
    auto link = factory.create(*settings_, logger_, 0);
    ASSERT_NE(std::dynamic_pointer_cast<simulator::failed_simulator_comms>(link), nullptr);
    EXPECT_EQ(link->target_count(), 0);
}

} // namespace
