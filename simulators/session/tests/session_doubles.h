#pragma once

// Doubles for the tests of simulator sessions: session utilities that count the further targets
// they make and keep every line logged through any of them, a comms with a chosen number of
// targets, and a target handler that records which operation each command reached (and can be
// told to fail), with the creator that builds them by target index.

#include "cores/framework/memory/map.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/log/circular_log.h"
#include "foundation/settings/section_impl.h"
#include "probe_server/serve_loop.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/target_settings.h"
#include "simulators/session/simulator_target_handler.h"
#include "simulators/session/soc_layout.h"
#include "simulators/simcore_comms.h"
#include "simulators/simulator_comms.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace session_test {

using command_test::bytes;

// The settings of a simulator session.
inline std::unique_ptr<config::target_settings_impl>
session_settings(const std::string& soc_layout = "auto", const std::string& name = "test session",
                 const std::string& sim = "tiny:probe") {
    auto settings = std::make_unique<config::target_settings_impl>("", "false", "false");
    zel::persistence::iosection section = zel::persistence::make_section_impl();
    section.set("sim", sim);
    section.set("soc-layout", soc_layout);
    settings->apply(section);
    settings->set_name(name);
    return settings;
}

struct log_line {
    int utilities; // 0 the session's own, n the n-th child
    int level;
    std::string text;
};

// Session utilities: the session's own object is number 0, each child the next number.
class test_utilities : public simulator::virtual_vrell_utilities {
public:
    struct shared_state {
        explicit shared_state(const config::target_settings& s) : settings(s) {}
        const config::target_settings& settings;
        std::vector<log_line> lines;
        int children = 0;
        bool fail_child = false;
        zel::circular_log_impl server_log{0x8000};
        std::unique_ptr<zel::circular_log_impl> simulator_log;
    };

    test_utilities(std::shared_ptr<shared_state> state, int number)
        : state_(std::move(state)), number_(number) {}

    const config::target_settings& target_settings() override { return state_->settings; }
    memory::accessor& memory() override { return map_; }
    memory::registrar& memory_registrar() override { return map_; }
    ::canceller& canceller() override { return canceller_; }
    void clear() override {}
    int level() const override { return 0; }

    std::shared_ptr<virtual_vrell_utilities> child() override {
        if (state_->fail_child) {
            throw std::logic_error("no child utilities");
        }
        return std::make_shared<test_utilities>(state_, ++state_->children);
    }
    zel::circular_log* server_log() override { return &state_->server_log; }
    zel::circular_log* simulator_log() override { return state_->simulator_log.get(); }

    int number() const noexcept { return number_; }
    shared_state& state() noexcept { return *state_; }

    // The texts logged at the level, in order.
    std::vector<std::string> texts_at(int level) const {
        std::vector<std::string> texts;
        for (const log_line& line : state_->lines) {
            if (line.level == level) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        state_->lines.push_back({number_, level, text});
    }

private:
    std::shared_ptr<shared_state> state_;
    int number_;
    memory::map map_;
    null_canceller canceller_;
};

// A comms with count targets, target i of family 10 + i, whose statistics say "statistics".
class test_comms : public simulator::simulator_comms {
public:
    explicit test_comms(int count) {
        for (int i = 0; i < count; ++i) {
            simulator::simulator_target_description d;
            d.family = static_cast<std::uint32_t>(10 + i);
            add_target(d);
        }
    }
    void ioctl(int, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*) override {}
    void read_memory(int, std::uint32_t, zel::address_range, std::uint8_t*, std::uint8_t) override {
    }
    void write_memory(int, std::uint32_t, zel::address_range, const std::uint8_t*,
                      std::uint8_t) override {}
    bool has_memory_type(int, std::uint8_t) override { return true; }
    void hard_reset() override {}
    int max_transfer_size() override { return 1024; }
    std::string statistics() override { return "statistics"; }
    void reset_target(int) override {}
    int thread_count(int) override { return 1; }
    bool dcl_events_supported() override { return false; }
};

// One call that reached a target.
struct call {
    std::string target;   // the target's name
    std::string what;     // the operation, "begin", "stop_thread", "idle" or "close"
    std::string selector; // the selector text, for the command operations and stop_thread
};

// What each target of a test does.
struct target_plan {
    enum class failure { none, base_exception, runtime_error, logic_error };

    std::string name;
    failure fail_build = failure::none;
    std::uint32_t kind = 3;
    std::uint32_t threads = 2;
    bool needs_stop = false;
    // The words of the target's core record, when not the record of its kind.
    std::vector<std::uint32_t> record;
    // Thrown by the named operation (or "idle", "begin", "stop_thread") when it is reached.
    std::map<std::string, std::function<void()>> throws;
};

// Records every call into the shared list.
class recording_target : public simulator::simulator_target_handler {
public:
    recording_target(target_plan plan, std::shared_ptr<std::vector<call>> calls,
                     std::shared_ptr<simulator::virtual_vrell_utilities> given)
        : utilities(std::move(given)), plan_(std::move(plan)), calls_(std::move(calls)) {}

    void close() override { note("close", std::string()); }
    void begin_command(std::uint16_t command) override { note("begin", std::to_string(command)); }
    void stop_thread(simulator::target_selector selector) override {
        note("stop_thread", simulator::target_selector_text(selector));
    }
    std::uint32_t thread_count() override { return plan_.threads; }
    bool needs_stop(std::uint16_t) override { return plan_.needs_stop; }
    void idle() override { note("idle", std::string()); }
    std::shared_ptr<const simulator::core_description> core_description() override {
        if (!plan_.record.empty()) {
            auto own = std::make_shared<simulator::core_description>();
            own->words = plan_.record;
            return own;
        }
        return simulator::make_core_description(plan_.kind);
    }

#define XQ_RECORD_OPERATION(number, name)                                                          \
    void name(simulator::target_selector selector, const command_view&, reply_buffer&) override {  \
        note(#name, simulator::target_selector_text(selector));                                    \
    }
    XQ_SIMULATOR_COMMANDS(XQ_RECORD_OPERATION)
#undef XQ_RECORD_OPERATION

    std::shared_ptr<simulator::virtual_vrell_utilities> utilities;

private:
    void note(const std::string& what, const std::string& selector) {
        calls_->push_back({plan_.name, what, selector});
        const auto thrown = plan_.throws.find(what);
        if (thrown != plan_.throws.end()) {
            thrown->second();
        }
    }

    target_plan plan_;
    std::shared_ptr<std::vector<call>> calls_;
};

// Builds the target of each index from its plan and notes which utilities it was given.
struct target_builder {
    std::vector<target_plan> plans;
    std::shared_ptr<std::vector<call>> calls = std::make_shared<std::vector<call>>();
    // The number of the utilities each index was built with (-1: not asked).
    std::vector<int> utilities_of;
    std::vector<int> indexes;

    simulator::target_handler_creator creator() {
        return [this](const simulator::processor_factory_list&,
                      const std::shared_ptr<simulator::virtual_vrell_utilities>& utilities,
                      host_protocol&, simulator::simcore_comms& target) {
            const int index = target.index();
            indexes.push_back(index);
            utilities_of.resize(plans.size(), -1);
            utilities_of.at(static_cast<std::size_t>(index)) =
                static_cast<test_utilities&>(*utilities).number();
            const target_plan& plan = plans.at(static_cast<std::size_t>(index));
            switch (plan.fail_build) {
            case target_plan::failure::base_exception:
                exceptions::raise_category_error(9, plan.name + " cannot be reached");
            case target_plan::failure::runtime_error:
                throw std::runtime_error(plan.name + " failed");
            case target_plan::failure::logic_error:
                throw std::logic_error(plan.name + " is broken");
            case target_plan::failure::none:
                break;
            }
            return std::make_unique<recording_target>(plan, calls, utilities);
        };
    }

    // The calls that reached the operations (begin, stop_thread, idle and close left out).
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const call& c : *calls) {
            if (c.what != "begin" && c.what != "stop_thread" && c.what != "idle" &&
                c.what != "close") {
                names.push_back(c.target + " " + c.what + " " + c.selector);
            }
        }
        return names;
    }
};

// A session over the doubles: settings, utilities, comms with one target per plan, the host.
struct session {
    explicit session(std::vector<target_plan> plans, const std::string& soc_layout = "auto",
                     const std::string& name = "test session")
        : settings(session_settings(soc_layout, name)),
          state(std::make_shared<test_utilities::shared_state>(*settings)),
          utilities(std::make_shared<test_utilities>(state, 0)),
          comms(std::make_shared<test_comms>(static_cast<int>(plans.size()))) {
        builder.plans = std::move(plans);
    }

    std::unique_ptr<config::target_settings_impl> settings;
    std::shared_ptr<test_utilities::shared_state> state;
    std::shared_ptr<test_utilities> utilities;
    std::shared_ptr<test_comms> comms;
    target_builder builder;
    simulator::processor_factory_list processors;
    command_test::recording_host_protocol protocol;
};

} // namespace session_test
