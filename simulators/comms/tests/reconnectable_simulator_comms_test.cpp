// The reconnectable link over an inner factory of the tests' own, whose links say which
// generation they are; and the MDI factory's failed links.

#include "simulators/comms/reconnectable_simulator_comms.h"

#include "probe_server/server_exception.h"
#include "simulators/comms/failed_simulator_comms.h"
#include "simulators/comms/mdi_comms_factory.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using comms_test::failure_of;
using comms_test::recording_logger;
using simulator::reconnectable_simulator_comms;

// What the links of one test did, in order.
using journal = std::vector<std::string>;

// A link of one generation: every byte it reads is its generation, and every call is noted.
class generation_link : public simulator::simulator_comms {
public:
    generation_link(int generation, int targets, journal& notes, int& alive)
        : generation_(generation), notes_(notes), alive_(alive) {
        ++alive_;
        for (int i = 0; i < targets; ++i) {
            simulator::simulator_target_description d;
            d.family = 5;
            d.kind = static_cast<std::uint32_t>(10 * generation + i);
            add_target(d);
        }
    }
    ~generation_link() override {
        --alive_;
        note("gone");
    }
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t,
               std::uint32_t* words) override {
        note("ioctl " + std::to_string(target) + " " + std::to_string(thread) + " " +
             std::to_string(code));
        words[0] = static_cast<std::uint32_t>(generation_);
    }
    void read_memory(int target, std::uint32_t, zel::address_range range, std::uint8_t* buffer,
                     std::uint8_t type) override {
        note("read " + std::to_string(target) + " " + std::to_string(type));
        for (std::uint64_t a = range.start; a < range.end; ++a) {
            *buffer++ = static_cast<std::uint8_t>(generation_);
        }
    }
    void write_memory(int target, std::uint32_t, zel::address_range, const std::uint8_t* buffer,
                      std::uint8_t) override {
        note("write " + std::to_string(target) + " " + std::to_string(*buffer));
    }
    bool has_memory_type(int target, std::uint8_t type) override {
        note("has " + std::to_string(target) + " " + std::to_string(type));
        return true;
    }
    void hard_reset() override { note("link reset"); }
    int max_transfer_size() override { return 100 + generation_; }
    std::string statistics() override { return "generation " + std::to_string(generation_); }
    void reset_target(int target) override { note("reset " + std::to_string(target)); }
    int thread_count(int target) override { return 2 * target + generation_; }
    bool dcl_events_supported() override { return generation_ % 2 == 1; }

private:
    void note(const std::string& what) {
        notes_.push_back("g" + std::to_string(generation_) + " " + what);
    }

    int generation_;
    journal& notes_;
    int& alive_;
};

// Makes links by a script: the target count of each next link, or -1 for a creation that fails.
class scripted_factory : public simulator::comms_factory {
public:
    std::shared_ptr<simulator::basic_simulator_comms>
    create(const config::target_settings&, zel::logger&, std::uint32_t session) override {
        ++generation;
        notes.push_back("create " + std::to_string(generation) + " with " + std::to_string(alive) +
                        " alive, session " + std::to_string(session));
        const int targets = script.empty() ? 2 : script.front();
        if (!script.empty()) {
            script.pop_front();
        }
        if (targets < 0) {
            throw std::runtime_error("simulator " + std::to_string(generation) + " did not start");
        }
        return std::make_shared<generation_link>(generation, targets, notes, alive);
    }

    std::deque<int> script;
    journal notes;
    int generation = 0;
    int alive = 0;
};

class ReconnectableCommsTest : public ::testing::Test {
protected:
    std::unique_ptr<config::target_settings_impl> settings_ = comms_test::settings_with({});
    recording_logger logger_;
    scripted_factory factory_;
};

std::uint8_t first_byte(simulator::simulator_comms& link, int target) {
    std::uint8_t byte = 0;
    link.read_memory(target, 0, zel::make_range32(0x40, 1), &byte, 0);
    return byte;
}

TEST_F(ReconnectableCommsTest, ServesItsTargetsOverTheCurrentLink) {
    factory_.script = {3};
    reconnectable_simulator_comms link(factory_, *settings_, logger_, 9);
    ASSERT_EQ(link.target_count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(link.target(i).description().kind, static_cast<std::uint32_t>(10 + i));
        // The wrapper's own views, over the wrapper.
        EXPECT_EQ(&link.target(i), &link.target(i));
    }
    factory_.notes.clear();
    simulator::simcore_comms& view = link.target(2);
    std::uint32_t word = 0;
    view.ioctl(1, 8, 1, &word);
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(first_byte(link, 2), 1);
    std::uint8_t byte = 7;
    view.write(memory::request(0, zel::make_range32(0, 1), &byte, 3));
    std::vector<memory::request> list{memory::request(0, zel::make_range32(0, 1), &byte, 4),
                                      memory::request(0, zel::make_range32(1, 1), &byte, 5)};
    view.read_list(list);
    view.write_list(list);
    EXPECT_TRUE(view.has_memory_type(0x1FF));
    view.reset_target();
    EXPECT_EQ(view.thread_count(), 5);
    // Questions about the whole link go to target 0's view.
    EXPECT_EQ(link.max_transfer_size(), 101);
    EXPECT_EQ(link.statistics(), "generation 1");
    EXPECT_TRUE(link.dcl_events_supported());
    EXPECT_EQ(factory_.notes, (journal{"g1 ioctl 2 1 8", "g1 read 2 0", "g1 write 2 7",
                                       "g1 read 2 4", "g1 read 2 5", "g1 write 2 1", "g1 write 2 1",
                                       "g1 has 2 255", "g1 reset 2"}));
    // Register transfers are the base's: not offered.
    EXPECT_FALSE(link.use_read_write_registers(0));
    std::vector<std::uint64_t> values;
    EXPECT_THROW(link.read_registers(0, 0, {1}, values), exceptions::not_supported_error);
}

TEST_F(ReconnectableCommsTest, AHardResetReplacesTheLinkAfterTheOldOneWent) {
    reconnectable_simulator_comms link(factory_, *settings_, logger_, 9);
    std::vector<int> heard;
    link.target(1).add_observer([&heard] { heard.push_back(1); });
    factory_.notes.clear();
    link.target(0).hard_reset();
    EXPECT_EQ(factory_.notes, (journal{"g1 gone", "create 2 with 0 alive, session 9"}));
    EXPECT_EQ(first_byte(link, 1), 2);
    EXPECT_EQ(link.thread_count(1), 4);
    EXPECT_EQ(heard, std::vector<int>{1});
}

TEST_F(ReconnectableCommsTest, ANewLinkWithOtherTargetsFailsButServes) {
    factory_.script = {2, 3};
    reconnectable_simulator_comms link(factory_, *settings_, logger_, 0);
    const auto failure = failure_of([&] { link.hard_reset(); });
    EXPECT_EQ(failure.category, 255u);
    EXPECT_EQ(failure.code, 4u);
    EXPECT_EQ(failure.message, "Number of targets has changed during a hard reset");
    // The wrapper keeps its targets, served by the new link.
    EXPECT_EQ(link.target_count(), 2);
    EXPECT_EQ(first_byte(link, 1), 2);
}

TEST_F(ReconnectableCommsTest, AFailedCreationLeavesNoLinkUntilTheNextReset) {
    factory_.script = {2, -1, 2};
    reconnectable_simulator_comms link(factory_, *settings_, logger_, 0);
    std::vector<int> heard;
    link.target(0).add_observer([&heard] { heard.push_back(1); });
    EXPECT_THROW(link.hard_reset(), std::runtime_error);
    EXPECT_TRUE(heard.empty());
    std::uint32_t word = 0;
    std::uint8_t byte = 0;
    const std::vector<std::function<void()>> calls = {
        [&] { first_byte(link, 0); },
        [&] { link.write_memory(1, 0, zel::make_range32(0, 1), &byte, 0); },
        [&] { link.ioctl(0, 0, 1, 1, &word); },
        [&] { link.has_memory_type(0, 0); },
        [&] { link.thread_count(0); },
        [&] { link.reset_target(0); },
        [&] { link.max_transfer_size(); },
        [&] { link.statistics(); },
        [&] { link.dcl_events_supported(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto failure = failure_of(calls[i]);
        EXPECT_EQ(failure.category, 255u) << i;
        EXPECT_EQ(failure.code, 1u) << i;
        EXPECT_EQ(failure.message, "simulator 2 did not start") << i;
    }
    EXPECT_EQ(link.target_count(), 2);
    link.hard_reset();
    EXPECT_EQ(first_byte(link, 0), 3);
    EXPECT_EQ(heard, std::vector<int>{1});
}

TEST_F(ReconnectableCommsTest, TheFactoryMakesWrappersOverItsInnerFactory) {
    auto inner = std::make_unique<scripted_factory>();
    scripted_factory& script = *inner;
    script.script = {1};
    simulator::reconnectable_comms_factory factory(std::move(inner));
    auto link = factory.create(*settings_, logger_, 4);
    ASSERT_NE(std::dynamic_pointer_cast<reconnectable_simulator_comms>(link), nullptr);
    EXPECT_EQ(link->target_count(), 1);
    EXPECT_EQ(script.notes, journal{"create 1 with 0 alive, session 4"});
    // A first link that cannot be made fails the creation.
    script.script = {-1};
    EXPECT_THROW(factory.create(*settings_, logger_, 4), std::runtime_error);
}

TEST(MdiCommsFactoryTest, ALinkThatCannotBeMadeIsAFailedLinkThatSaysWhy) {
    auto settings = comms_test::settings_with({{"sim", "mdi_tulk:libsim.so"}});
    recording_logger logger;
    simulator::mdi_comms_factory factory(
        [](const config::target_settings&, zel::logger&,
           std::uint32_t) -> std::shared_ptr<simulator::basic_simulator_comms> {
            throw exceptions::simulator_error("no MDI library");
        });
    auto link = factory.create(*settings, logger, 0);
    EXPECT_EQ(link->target_count(), 0);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].level, 40);
    EXPECT_EQ(logger.lines[0].text, "Failed to attach to mdi_tulk:libsim.so : no MDI library");
    const auto failure = failure_of([&] { link->target(0); });
    EXPECT_EQ(failure.category, 3u);
    EXPECT_EQ(failure.code, 2u);
    EXPECT_EQ(failure.message, "no MDI library");

    // Behind the reconnecting wrapper: no targets, and a reset that fails again keeps that.
    simulator::reconnectable_simulator_comms wrapper(factory, *settings, logger, 0);
    EXPECT_EQ(wrapper.target_count(), 0);
    wrapper.hard_reset();
    EXPECT_EQ(failure_of([&] { wrapper.statistics(); }).category, 3u);

    // Failures other than runtime errors pass.
    simulator::mdi_comms_factory strict(
        [](const config::target_settings&, zel::logger&,
           std::uint32_t) -> std::shared_ptr<simulator::basic_simulator_comms> {
            throw std::logic_error("broken");
        });
    EXPECT_THROW(strict.create(*settings, logger, 0), std::logic_error);
}

} // namespace
