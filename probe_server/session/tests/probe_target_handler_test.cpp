// The probe side of a session: what construction builds (identity, TAP, target, the two probe
// events in order with their log lines), a session whose TAP cannot be built, and the idle step.

#include "probe_server/session/probe_target_handler.h"

#include "foundation/log/server_log.h"
#include "foundation/settings/section_impl.h"
#include "foundation/tests/support/scratch_directory.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/option.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/target_handler.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/diagnostic_logs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using session_test::diagnostic_log;

probe_locations scratch_places(const std::string& folder) {
    probe_locations places = probe_locations::defaults();
    places.qb31_ini = folder + "QB31.ini";
    places.qb33_ini = folder + "QB33.ini";
    places.qb34_ini = folder + "QB34.ini";
    places.trace_home = folder;
    places.trace_attribute = folder + "trace_attribute";
    return places;
}

class ProbeTargetHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    test_support::scratch_directory scratch_;
};

TEST_F(ProbeTargetHandlerTest, BuildsTheSessionAndAddsMonitorThenThermalEvent) {
    const auto settings = command_test::probe_settings("sockettap:127.0.0.1:1", "bench probe");
    auto jtag = std::make_shared<command_test::recording_tap>();
    auto recorder = std::make_shared<recording_target>();
    int made = 0;
    probe_target_handler probe(
        *settings, jtag,
        [&](probe_target_handler& p) {
            ++made;
            // Identity, settings and TAP are in place before the target is made.
            EXPECT_EQ(&p.session_tap(), jtag.get());
            EXPECT_EQ(p.identity().product_text(), "bench probe");
            EXPECT_TRUE(p.events().empty());
            return recorder;
        },
        scratch_places(scratch_.path()));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(&probe.session_target(), recorder.get());
    EXPECT_EQ(probe.identity().model_number(), probe_identity::virtual_model);

    ASSERT_EQ(probe.events().size(), 2u);
    EXPECT_EQ(probe.events().front().id, 0);
    EXPECT_EQ(probe.events().front().period, 1u);
    EXPECT_EQ(probe.events().back().id, 1);
    EXPECT_EQ(probe.events().back().period, 5000u);

    const std::string log = diagnostic_log("XQ Verbose Log");
    const auto monitor = log.find("monitor_event.id: 0, monitor_event.period: 1;");
    const auto thermal = log.find("thermal_event.id: 1, thermal_event.period: 5000;");
    ASSERT_NE(monitor, std::string::npos) << log;
    ASSERT_NE(thermal, std::string::npos) << log;
    EXPECT_LT(monitor, thermal);
    EXPECT_NE(log.find("probe_target_handler"), std::string::npos);
}

// The configuration's queuing and reset-settling choices are where every core's settings start
// from.
TEST_F(ProbeTargetHandlerTest, CoresStartWithTheConfiguredEjtagQueuingAndResetSettling) {
    const struct {
        const char* key;
        bool (*field)(settings_manager&);
    } choices[] = {
        {"ejtag-queued-scans",
         [](settings_manager& m) { return m.core_entry(0, 1).ejtag.queued_scans; }},
        {"settle-after-reset",
         [](settings_manager& m) { return m.probe_values().probe.settle_after_reset; }},
    };
    for (const auto& choice : choices) {
        for (const char* value : {"true", "false"}) {
            SCOPED_TRACE(std::string(choice.key) + "=" + value);
            auto settings = command_test::probe_settings("sockettap:127.0.0.1:1", "bench probe");
            zel::persistence::iosection section = zel::persistence::make_section_impl();
            section.set(choice.key, value);
            settings->apply(section);
            probe_target_handler probe(
                *settings, std::make_shared<command_test::recording_tap>(),
                [](probe_target_handler&) { return std::make_shared<recording_target>(); },
                scratch_places(scratch_.path()));
            EXPECT_EQ(choice.field(probe.settings()), std::string(value) == "true");
        }
    }
}

// The configuration's core settings are where every core's settings start from; a text they
// cannot take stops the session from starting, naming the item.
TEST_F(ProbeTargetHandlerTest, CoresStartWithTheConfiguredCoreSettings) {
    const auto start = [&](const std::string& text) {
        auto settings = command_test::probe_settings("sockettap:127.0.0.1:1", "bench probe");
        zel::persistence::iosection section = zel::persistence::make_section_impl();
        section.set("core-settings", text);
        settings->apply(section);
        return std::make_unique<probe_target_handler>(
            *settings, std::make_shared<command_test::recording_tap>(),
            [](probe_target_handler&) { return std::make_shared<recording_target>(); },
            scratch_places(scratch_.path()));
    };
    {
        const auto probe =
            start(" enter debug timeout=60000,pracc timeout = 0x1000 ,, reset ack timeout=7");
        const core_part& core = probe->settings().core_entry(0, 1);
        EXPECT_EQ(core.mips.enter_debug_timeout, 60000u);
        EXPECT_EQ(core.mips.pracc_timeout, 0x1000u);
        EXPECT_EQ(core.mips.reset_ack_timeout, 7u);
        // What is not named keeps its default.
        EXPECT_EQ(core.dbu.monitor_command_timeout, 500u);
    }
    EXPECT_EQ(start("")->settings().core_entry(0, 0).mips.enter_debug_timeout, 100u);
    const struct {
        const char* text;
        const char* item;
    } refused[] = {
        {"enter debug timeout", "enter debug timeout"},
        {"enter debug timeout=soon", "enter debug timeout=soon"},
        {"enter debug timeout=4294967296", "enter debug timeout=4294967296"},
        {"pracc timeout=1, no such setting=1", "no such setting=1"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text);
        try {
            start(r.text);
            ADD_FAILURE() << "started";
        } catch (const config::bad_value& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("core-settings", 0), 0u) << text;
            EXPECT_NE(text.find(std::string("With value '") + r.item + "'"), std::string::npos)
                << text;
        }
    }
}

TEST_F(ProbeTargetHandlerTest, IdleStepRunsTheMonitorOnTheTarget) {
    command_test::harness h;
    // The monitor runs once a millisecond has passed since it was added; poll for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto ran_idle = [&] {
        for (const auto& c : h.target->calls) {
            if (c.name == "do_idle") {
                return true;
            }
        }
        return false;
    };
    while (!ran_idle() && std::chrono::steady_clock::now() < deadline) {
        h.probe->run_due_events();
    }
    EXPECT_TRUE(ran_idle());
    // The thermal event waits its five seconds.
    for (const auto& c : h.target->calls) {
        EXPECT_NE(c.name, "log_temperature");
    }
}

TEST_F(ProbeTargetHandlerTest, SessionWithoutAUsableTapStillGetsItsTargetHandler) {
    const auto settings = command_test::probe_settings("frobnicate:x", "Virtual probe");
    std::unique_ptr<probe_target_handler> probe;
    ASSERT_NO_THROW(
        probe = std::make_unique<probe_target_handler>(*settings, scratch_places(scratch_.path())));
    EXPECT_NE(dynamic_cast<retryable_tap*>(probe->shared_tap().get()), nullptr);
    EXPECT_NE(dynamic_cast<target_handler*>(probe->shared_target().get()), nullptr);
    EXPECT_EQ(probe->identity().long_name(), "Virtual Probe");
    EXPECT_EQ(probe->events().size(), 2u);
    // The TAP reports its failure when it is used.
    EXPECT_THROW(probe->session_tap().tap_reset(2), exceptions::base_exception);
}

TEST_F(ProbeTargetHandlerTest, MissingTargetIsAnError) {
    const auto settings = command_test::probe_settings("sockettap:127.0.0.1:1", "p");
    EXPECT_THROW(probe_target_handler(
                     *settings, std::make_shared<command_test::recording_tap>(),
                     [](probe_target_handler&) { return nullptr; },
                     scratch_places(scratch_.path())),
                 std::logic_error);
}

} // namespace
