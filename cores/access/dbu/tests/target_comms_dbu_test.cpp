// The DBU comms' run control against a small cluster model behind the register ring bus: the
// actions, halting and resuming VPs, reset acknowledgement, halt-after-reset, throttles and the
// refusals, with a clock that moves on at every reading so that every time-out is a count of
// polls.

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "cores/access/tests/support/fake_rrb_cluster.h"
#include "cores/access/tests/support/logged_test.h"
#include "cores/access/tests/support/stepping_clock.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using access_test::logged_text;
using access_testing::fake_rrb_cluster;
using session_test::failure;
using session_test::failure_of;

namespace block = dbu_monitor_block;
using cluster = fake_rrb_cluster;

constexpr std::uint64_t dmxseg(std::uint32_t offset) {
    return block::dmxseg_base + offset;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Whether the logs hold the text as this core logged it at the level under the source.
bool logged_by(int core, int level, const char* source, const std::string& text) {
    static const char* const tags[] = {"off ", "exc ", "err ", "warn", "info",
                                       "dbg ", "clam", "jtag", "mem "};
    char head[96];
    std::snprintf(head, sizeof head, ":s0c%d:%s: %-25.25s : ", core, tags[level], source);
    return logged_text().find(head + text) != std::string::npos;
}

class TargetCommsDbu : public access_test::logged_test {
protected:
    // cores x 4 VPs; the transport is core `core`.
    void make(unsigned cores = 2, unsigned core = 0) {
        auto shared = std::make_shared<cluster>(cores, 4);
        fake = shared.get();
        settings = default_settings().core;
        clock.tick_us = 10;
        target_comms_dbu::setup s;
        s.regs = shared;
        s.core = static_cast<int>(core);
        s.settings = &settings;
        s.clock = &clock;
        comms = std::make_unique<target_comms_dbu>(s);
        core_ = core;
    }
    void SetUp() override {
        logged_test::SetUp();
        make();
    }
    bool logged(int level, const char* source, const std::string& text) const {
        return logged_by(static_cast<int>(core_), level, source, text);
    }
    // The script of fetches a resuming monitor makes on its way to the DERET.
    void script_deret(unsigned thread) {
        for (std::uint32_t offset = dbu_monitor_image::deret_offset - 8;
             offset <= dbu_monitor_image::deret_offset; offset += 4) {
            fake->fetches.push_back(cluster::fetch(core_, thread, offset));
        }
        fake->command_core = core_;
        fake->command_vp = thread;
    }
    std::vector<std::string> control_writes() const {
        std::vector<std::string> lines;
        for (const std::string& line : fake->bus) {
            if (line.rfind("control = ", 0) == 0) {
                lines.push_back(line.substr(10));
            }
        }
        return lines;
    }
    struct log_line {
        int level;
        const char* source;
        const char* text;
    };
    void expect_logged(std::initializer_list<log_line> lines) const {
        for (const log_line& l : lines) {
            EXPECT_TRUE(logged(l.level, l.source, l.text)) << l.text;
        }
    }

    core_part settings;
    access_testing::stepping_clock clock;
    cluster* fake = nullptr;
    std::unique_ptr<target_comms_dbu> comms;
    unsigned core_ = 0;
};

// Halting a running VP routes the debug interrupt to it, breaks it through the GIC, loads the
// monitor it will run, opens its throttles and waits for the GIC to show it in debug mode.
TEST_F(TargetCommsDbu, HaltsARunningVpThroughTheGicBreak) {
    struct halt_case {
        unsigned core;
        unsigned thread;
    };
    const halt_case cases[] = {{0, 0}, {0, 2}, {1, 3}};
    for (const halt_case& c : cases) {
        SCOPED_TRACE("core " + std::to_string(c.core) + " thread " + std::to_string(c.thread));
        make(2, c.core);
        fake->vp(c.core, c.thread).vccontrol1 = 0;
        fake->control |= 1; // a global throttle left on
        const std::uint64_t bit = std::uint64_t{1} << (c.thread + 4 * c.core);

        EXPECT_TRUE(comms->simple_action(c.thread, comms_action::halt));

        EXPECT_TRUE(fake->vp(c.core, c.thread).debug_mode);
        EXPECT_EQ(fake->writes_to("gic", cluster::gic_sh_ejtag_brk),
                  std::vector<std::uint64_t>{bit});
        EXPECT_EQ(fake->dint_part & bit, bit);
        EXPECT_TRUE(fake->writes_to("cpc", cluster::cpc_cl_vp_run).empty());
        EXPECT_EQ(fake->vp(c.core, c.thread).vccontrol1, 1u);
        EXPECT_EQ(fake->vp(c.core, c.thread).vccontrol2, 3u);
        EXPECT_EQ(fake->control & 1u, 0u) << "global throttle";
        EXPECT_EQ(fake->word(dmxseg(0)), dbu_monitor_image::id) << "monitor loaded";
        EXPECT_EQ(comms->saved_running(c.thread), 0xFu);
        EXPECT_TRUE(logged(server_log_level::info, "enter_debug_", "Loading Monitor......\n"));
        EXPECT_FALSE(comms->simple_action(c.thread, comms_action::is_running));
        EXPECT_TRUE(comms->simple_action(c.thread ^ 1, comms_action::is_running));
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
}

// A VP that is not running ignores the break: it is started with halt-after-reset set, its VC
// control 2 put back afterwards, and its resume stops it again instead of stepping the monitor.
TEST_F(TargetCommsDbu, HaltingAStoppedVpStartsItAndItsResumeStopsIt) {
    fake->vp(0, 1).running = false;
    fake->vp(0, 1).vccontrol2 = 0x40;

    EXPECT_TRUE(comms->simple_action(1, comms_action::halt));
    EXPECT_TRUE(fake->vp(0, 1).debug_mode);
    EXPECT_TRUE(fake->writes_to("gic", cluster::gic_sh_ejtag_brk).empty());
    EXPECT_EQ(fake->writes_to("cpc", cluster::cpc_cl_vp_run), std::vector<std::uint64_t>{2});
    // Acknowledged (by the reset acknowledgement, then by the halt), then halt-after-reset
    // around the start, then as it was.
    EXPECT_EQ(fake->writes_to("core0", cluster::vccontrol2),
              (std::vector<std::uint64_t>{0x43, 0x43, 0x47, 0x43}));
    EXPECT_EQ(comms->saved_running(1), 0xDu);

    EXPECT_TRUE(comms->simple_action(1, comms_action::resume));
    EXPECT_EQ(fake->writes_to("cpc", cluster::cpc_cl_vp_stop), std::vector<std::uint64_t>{2});
    EXPECT_TRUE(fake->commands.empty()) << "no monitor resume";
    EXPECT_FALSE(fake->vp(0, 1).running);
    EXPECT_TRUE(fake->writes_to("core0", cluster::vccontrol1).size() == 1) << "only the halt's";
}

// Resuming a VP that was running: the monitor's resume, then the walk under the global
// throttle, one release per held fetch of this VP, to the DERET, where both throttles open.
TEST_F(TargetCommsDbu, ResumeStepsTheMonitorToItsDeret) {
    struct resume_case {
        const char* name;
        std::uint32_t action;
        unsigned empty_reads;
        bool never_throttles;
    };
    const resume_case cases[] = {
        {"resume", comms_action::resume, 0, false},
        {"resume without run check", comms_action::resume_no_run_check, 0, false},
        {"header empty at first", comms_action::resume, 2, false},
        {"monitor late to throttle", comms_action::resume, 0, true},
    };
    for (const resume_case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        ASSERT_TRUE(comms->simple_action(2, comms_action::halt));
        fake->bus.clear();
        script_deret(2);
        fake->empty_reads = c.empty_reads;
        fake->never_throttles = c.never_throttles;

        EXPECT_TRUE(comms->simple_action(2, c.action));

        EXPECT_EQ(fake->commands, std::vector<std::uint32_t>{5});
        EXPECT_TRUE(fake->fetches.empty());
        EXPECT_EQ(fake->vp(0, 2).vccontrol1, 0u);
        const std::uint32_t base = fake->control & ~3u;
        EXPECT_EQ(control_writes(),
                  (std::vector<std::string>{hex(base | 3), hex(base | 1), hex(base | 1),
                                            hex(base | 1), hex(base | 2)}));
        EXPECT_EQ(logged(server_log_level::warning, "step_to_deret",
                         "RBHeader read as 0, reading impcode then trying again.\n"),
                  c.empty_reads > 0);
        EXPECT_EQ(logged(server_log_level::error, "step_to_deret",
                         "Timeout waiting for monitor to self throttle\n"),
                  c.never_throttles);
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
}

// Fetches of another VP, or not of the debug side, are never released; twenty fetches of this
// VP that never reach the DERET end the walk with the runtime error.
TEST_F(TargetCommsDbu, StepToDeretGivesUpAfterTwentySteps) {
    ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
    fake->bus.clear();
    fake->command_vp = 0;
    fake->fetches = {cluster::fetch(0, 0, 0x2000)};
    fake->repeat_last_fetch = true;
    try {
        comms->simple_action(0, comms_action::resume);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), dbu_comms_text::deret_not_reached);
    }
    // The opening write, then twenty releases.
    EXPECT_EQ(control_writes().size(), 21u);

    struct stray_case {
        const char* name;
        std::uint64_t header;
    };
    const stray_case strays[] = {
        {"another VP", cluster::fetch(0, 1, dbu_monitor_image::deret_offset)},
        {"another core", cluster::fetch(1, 0, dbu_monitor_image::deret_offset)},
        {"the normal side", cluster::fetch(0, 0, dbu_monitor_image::deret_offset, 36)},
        {"not a fetch", cluster::fetch(0, 0, dbu_monitor_image::deret_offset, 37, 1)},
    };
    for (const stray_case& s : strays) {
        SCOPED_TRACE(s.name);
        fake->bus.clear();
        fake->fetches = {s.header};
        EXPECT_THROW(comms->simple_action(0, comms_action::resume), std::runtime_error);
        EXPECT_EQ(control_writes().size(), 1u) << "nothing released";
    }
}

// do_on_halt keeps a loaded monitor and only clears its command word; a monitor that must be
// reloaded under a VP in debug mode is replaced under the global throttle, its save area kept.
TEST_F(TargetCommsDbu, DoOnHaltReloadsTheMonitorKeepingTheSaveArea) {
    ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
    fake->set_word(dmxseg(block::command_offset), block::ready | 5);
    fake->vp(0, 0).vccontrol1 = 0;
    fake->bus.clear();
    EXPECT_TRUE(comms->simple_action(0, comms_action::do_on_halt));
    EXPECT_EQ(fake->word(dmxseg(block::command_offset)), 0u);
    EXPECT_EQ(fake->vp(0, 0).vccontrol1, 1u);
    EXPECT_TRUE(control_writes().empty()) << "no reload";

    for (std::uint32_t offset = 0x008; offset < 0x1F8; offset += 4) {
        fake->set_word(dmxseg(offset), 0xA5000000u | offset);
    }
    fake->set_word(dmxseg(block::instruction_guard_offset), 0); // damaged
    fake->bus.clear();
    EXPECT_TRUE(comms->simple_action(0, comms_action::do_on_halt));
    EXPECT_EQ(fake->word(dmxseg(block::instruction_guard_offset)),
              dbu_monitor_image::instruction_guard);
    for (std::uint32_t offset = 0x008; offset < 0x1F8; offset += 4) {
        ASSERT_EQ(fake->word(dmxseg(offset)), 0xA5000000u | offset) << offset;
    }
    // The monitor's load sets the DMXSEG layout in the control register under the throttle.
    const std::string loaded = hex(fake->control & ~3u);
    const std::string throttled = hex((fake->control & ~3u) | 1);
    EXPECT_EQ(control_writes(), (std::vector<std::string>{throttled, throttled, loaded}));
    EXPECT_TRUE(logged(server_log_level::info, "do_on_halt_", "Monitor loaded\n"));
}

// With no VP in debug mode nothing runs out of the DMXSEG: the reload needs neither throttle
// nor save area.
TEST_F(TargetCommsDbu, DoOnHaltReloadsPlainlyWithNoVpInDebugMode) {
    fake->set_word(dmxseg(0x010), 0x1234);
    EXPECT_TRUE(comms->simple_action(1, comms_action::do_on_halt));
    EXPECT_EQ(fake->word(dmxseg(0)), dbu_monitor_image::id);
    EXPECT_NE(fake->word(dmxseg(0x010)), 0x1234u);
    for (const std::string& value : control_writes()) {
        EXPECT_EQ(std::stoul(value, nullptr, 16) & 1u, 0u) << "global throttle";
    }
    EXPECT_EQ(fake->vp(0, 1).vccontrol1, 1u);
}

// Actions 19, 22 and 23 carry out their monitor step and still answer false.
TEST_F(TargetCommsDbu, MonitorActionsAnswerFalse) {
    struct monitor_case {
        std::uint32_t action;
        std::uint32_t offset;
        std::uint32_t before;
        std::uint32_t after;
    };
    const monitor_case cases[] = {
        {comms_action::load_monitor, 0x000, 0, dbu_monitor_image::id},
        {comms_action::reset_command, block::command_offset, block::ready | block::busy | 0x305,
         0x305},
        {comms_action::reset_entry_level, block::entry_level_offset, 7, 0},
    };
    for (const monitor_case& c : cases) {
        SCOPED_TRACE(comms_action::name(c.action));
        fake->set_word(dmxseg(c.offset), c.before);
        EXPECT_FALSE(comms->simple_action(0, c.action));
        EXPECT_EQ(fake->word(dmxseg(c.offset)), c.after);
    }
}

// Reset acknowledgement: a clear register needs nothing and logs nothing; flags that clear are
// acknowledged and reported; flags that stay are reported after the time-out.
TEST_F(TargetCommsDbu, AcknowledgesResets) {
    struct ack_case {
        const char* name;
        std::uint32_t action;
        std::uint64_t rocc;
        bool sticky;
        bool result;
        std::size_t writes;
        bool flags_set;
        const char* source;
        std::vector<std::string> lines;
    };
    const std::string acknowledged = "Reset Acknowledged [thread 1]\n";
    const std::string decoded = "cpc_rocc:1 reset_cause:2 dbu_rocc:0 cm_rocc:1 core5_rocc:0 "
                                "core4_rocc:0 core3_rocc:0 core2_rocc:0 core1_rocc:1 "
                                "core0_rocc:1\n";
    const std::uint64_t flags = 0xC0000043;
    const ack_case cases[] = {
        {"clear at once", comms_action::ack_reset, 0, false, true, 0, true, "ack_reset_", {}},
        {"cleared",
         comms_action::ack_reset,
         flags,
         false,
         true,
         1,
         true,
         "ack_reset_",
         {acknowledged, decoded}},
        {"never cleared",
         comms_action::ack_reset,
         flags,
         true,
         false,
         0,
         false,
         "ack_reset_",
         {"Timeout waiting to ACK Reset [thread 1]\n",
          "CPC_ROCC_CTL_REG = 0x00000000c0000043 [thread 1] \n"}},
        {"once, clear",
         comms_action::ack_reset_no_timeout,
         0,
         false,
         true,
         0,
         false,
         "ack_reset_no_timeout_",
         {}},
        {"once, cleared",
         comms_action::ack_reset_no_timeout,
         flags,
         false,
         true,
         1,
         true,
         "ack_reset_no_timeout_",
         {acknowledged, decoded}},
        {"once, never cleared",
         comms_action::ack_reset_no_timeout,
         flags,
         true,
         false,
         1,
         false,
         "ack_reset_no_timeout_",
         {}},
        {"only the reset cause",
         comms_action::ack_reset,
         0x60000000,
         false,
         true,
         0,
         true,
         "ack_reset_",
         {}},
    };
    for (const ack_case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        fake->rocc = c.rocc;
        fake->rocc_sticky = c.sticky;
        EXPECT_EQ(comms->simple_action(1, c.action), c.result);
        const std::vector<std::uint64_t> writes = fake->writes_to("cpc", cluster::cpc_rocc_ctl);
        if (c.sticky && c.action == comms_action::ack_reset) {
            EXPECT_GT(writes.size(), 1u) << "kept acknowledging until the time-out";
        } else {
            EXPECT_EQ(writes.size(), c.writes);
        }
        for (std::uint64_t w : writes) {
            EXPECT_EQ(w, 0x9FFFFFFFu);
        }
        EXPECT_EQ(fake->vp(0, 1).vccontrol2, c.flags_set ? 3u : 0u);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(logged(server_log_level::error, c.source, line)) << line;
        }
        if (c.lines.empty()) {
            EXPECT_EQ(logged_text().find("Reset"), std::string::npos) << logged_text();
        }
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
    // The time-out is the setting, in milliseconds.
    make();
    fake->rocc = flags;
    fake->rocc_sticky = true;
    settings.mips.reset_ack_timeout = 3;
    clock.tick_us = 1;
    EXPECT_FALSE(comms->simple_action(0, comms_action::ack_reset));
    const std::size_t polls = fake->writes_to("cpc", cluster::cpc_rocc_ctl).size();
    EXPECT_GT(polls, 50u);
    EXPECT_LT(polls, 3000u);
}

// setup_debug_start acknowledges the reset and clears the monitor's entry level.
TEST_F(TargetCommsDbu, SetupDebugStartAcknowledgesAndClearsTheEntryLevel) {
    fake->rocc = 1;
    fake->set_word(dmxseg(block::entry_level_offset), 9);
    EXPECT_TRUE(comms->simple_action(0, comms_action::setup_debug_start));
    EXPECT_EQ(fake->rocc, 0u);
    EXPECT_EQ(fake->word(dmxseg(block::entry_level_offset)), 0u);
    EXPECT_FALSE(comms->simple_action_enable(0, comms_action::setup_debug_start, true));
}

// The status actions read the GIC and the CPC for this core and thread.
TEST_F(TargetCommsDbu, AnswersStatusActions) {
    set_log_level(server_log_level::clam);
    make(2, 1);
    fake->vp(1, 2).debug_mode = true;
    fake->vp(1, 3).running = false;
    fake->rocc = 0x2;
    struct status_case {
        std::uint32_t action;
        unsigned thread;
        bool expected;
    };
    const status_case cases[] = {
        {comms_action::is_powered, 0, true},        {comms_action::is_running, 2, false},
        {comms_action::is_running, 1, true},        {comms_action::did_reset_occur, 0, true},
        {comms_action::core_is_powered, 0, true},   {comms_action::thread_is_online, 2, true},
        {comms_action::thread_is_online, 3, false}, {comms_action::do_on_resume, 0, true},
        {comms_action::cache_target_info, 0, true}, {comms_action::reset_state, 0, true},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(comms_action::name(c.action) + " thread " + std::to_string(c.thread));
        EXPECT_EQ(comms->simple_action(c.thread, c.action), c.expected);
    }
    // The frequent status polls log below the debug level.
    EXPECT_FALSE(logged(server_log_level::debug, "simple_action", "action is_running\n"));
    EXPECT_TRUE(logged(server_log_level::debug, "simple_action", "action do_on_resume\n"));
    fake->rocc = 0x1;
    EXPECT_FALSE(comms->simple_action(0, comms_action::did_reset_occur));
    fake->core(1).powered = false;
    EXPECT_FALSE(comms->simple_action(0, comms_action::core_is_powered));
}

// An unpowered core is not halted, throttled or set to halt after reset.
TEST_F(TargetCommsDbu, LeavesAnUnpoweredCoreAlone) {
    fake->core(0).powered = false;
    EXPECT_FALSE(comms->simple_action(0, comms_action::halt));
    EXPECT_TRUE(logged(server_log_level::warning, "enter_debug_", "Core is not powered\n"));
    EXPECT_FALSE(comms->simple_action_enable(0, comms_action::local_throttle, true));
    EXPECT_TRUE(comms->simple_action_enable(0, comms_action::set_halt_after_reset, true));
    for (const std::string& line : fake->bus) {
        EXPECT_EQ(line.rfind("write", 0), std::string::npos) << line;
    }
    EXPECT_TRUE(fake->commands.empty());
}

// Halt after reset: this core's VP alone, or every VP of every core whose power the CPC
// manages, powering a core up for it and down again.
TEST_F(TargetCommsDbu, SetsHaltAfterReset) {
    EXPECT_TRUE(comms->simple_action_enable(2, comms_action::set_halt_after_reset, true));
    EXPECT_EQ(fake->vp(0, 2).vccontrol2, 4u);
    EXPECT_TRUE(comms->simple_action_enable(2, comms_action::set_halt_after_reset, false));
    EXPECT_EQ(fake->vp(0, 2).vccontrol2, 0u);

    make(3, 0);
    fake->core(1).powered = false;
    fake->core(2).power_policy = 0;
    fake->vp(2, 0).vccontrol2 = 0x80;
    EXPECT_TRUE(comms->simple_action_enable(0, comms_action::set_halt_after_reset_all, true));
    for (unsigned k = 0; k < 2; ++k) {
        for (unsigned v = 0; v < 4; ++v) {
            EXPECT_EQ(fake->vp(k, v).vccontrol2, 7u) << "core " << k << " VP " << v;
        }
    }
    EXPECT_EQ(fake->vp(2, 0).vccontrol2, 0x80u) << "not managed";
    EXPECT_TRUE(fake->writes_to("cpc", cluster::cpc_cl_cmd) == (std::vector<std::uint64_t>{3, 2}));
    EXPECT_FALSE(fake->core(1).powered) << "powered down again";
    const std::vector<std::string> expected_start = {"write cpc 0x2028 c1 v0 = 0x0",
                                                     "write cpc 0x2000 c1 v0 = 0x3"};
    std::vector<std::string> seen;
    for (const std::string& line : fake->bus) {
        if (line.find("cpc 0x20") != std::string::npos && line.rfind("write", 0) == 0) {
            seen.push_back(line);
        }
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], expected_start[0]);
    EXPECT_EQ(seen[1], expected_start[1]);
    EXPECT_EQ(seen[2], "write cpc 0x2000 c1 v0 = 0x2");

    EXPECT_TRUE(comms->simple_action_enable(0, comms_action::set_halt_after_reset_all, false));
    EXPECT_EQ(fake->vp(1, 3).vccontrol2, 3u);
}

// The throttles: the global one in the control register, the local one through the monitor's
// freeze (and a time-out when the VP never freezes) or VC control 1.
TEST_F(TargetCommsDbu, Throttles) {
    EXPECT_FALSE(comms->simple_action_enable(0, comms_action::set_global_throttle, true));
    EXPECT_EQ(fake->control & 1u, 1u);
    EXPECT_FALSE(comms->simple_action_enable(0, comms_action::set_global_throttle, false));
    EXPECT_EQ(fake->control & 1u, 0u);

    fake->command_vp = 1;
    EXPECT_FALSE(comms->simple_action_enable(1, comms_action::local_throttle, true));
    EXPECT_EQ(fake->commands, std::vector<std::uint32_t>{8});
    EXPECT_EQ(fake->vp(0, 1).vccontrol1, 0u);
    EXPECT_TRUE(logged(server_log_level::debug, "local_throttle_",
                       "[thread 1] setting local throttle 1\n"));
    EXPECT_FALSE(comms->simple_action_enable(1, comms_action::local_throttle, false));
    EXPECT_EQ(fake->vp(0, 1).vccontrol1, 1u);

    fake->never_throttles = true;
    fake->vp(0, 3).running = false;
    const failure f =
        failure_of([&] { comms->simple_action_enable(1, comms_action::local_throttle, true); });
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Timed out waiting for thread 1 to freeze.");
    // The monitor status follows the error line.
    expect_logged(
        {{server_log_level::error, "local_throttle_",
          "Timed out waiting for thread 1 to freeze.\n"},
         {server_log_level::debug, "dump_monitor_status_info",
          "Monitor Instr guard: 0x00000000 (incorrect)\n"},
         {server_log_level::debug, "dump_monitor_status_info",
          "Monitor Command: ready:0 busy:0 size:3 type:0000 command:00\n"},
         {server_log_level::debug, "dump_monitor_status_info", "Global throttle: 0\n"},
         {server_log_level::exception, "dump_monitor_status_info", "Thread 1 local throttle: 1\n"},
         {server_log_level::exception, "dump_monitor_status_info", "Thread 3 is not running\n"}});
}

// A VP that never shows in the GIC's debug-mode status fails the halt with code 1 after the
// GIC's debug registers are dumped.
TEST_F(TargetCommsDbu, HaltTimesOutWhenTheVpNeverEntersDebugMode) {
    fake->deaf_to_break = true;
    const failure f = failure_of([&] { comms->simple_action(0, comms_action::halt); });
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "DebugMStatus does not show the VC in debug mode.");
    expect_logged({{server_log_level::exception, "enter_debug_",
                    "DebugMStatus does not show the VC in debug mode\n"},
                   {server_log_level::info, "dump_gic_debug_regs",
                    "GIC_SH_EJTAG_BRK     0x0000000000000000\n"},
                   {server_log_level::info, "dump_gic_debug_regs",
                    "GIC_SH_DINT_PART     0x0000000000000001\n"},
                   {server_log_level::info, "dump_gic_debug_regs",
                    "GIC_SH_DEBUGM_STATUS 0x0000000000000000\n"}});
}

// Thread numbers of 4 and more are refused before anything is read or written.
TEST_F(TargetCommsDbu, RefusesThreadsBeyondTheFourOfACore) {
    struct refusal_case {
        const char* name;
        std::function<void(target_comms_dbu&, unsigned)> call;
    };
    const auto action = [](std::uint32_t code) {
        return [code](target_comms_dbu& c, unsigned t) { c.simple_action(t, code); };
    };
    const auto enable = [](std::uint32_t code) {
        return [code](target_comms_dbu& c, unsigned t) { c.simple_action_enable(t, code, true); };
    };
    const refusal_case cases[] = {
        {"halt", action(comms_action::halt)},
        {"resume", action(comms_action::resume)},
        {"resume without run check", action(comms_action::resume_no_run_check)},
        {"do_on_halt", action(comms_action::do_on_halt)},
        {"ack_reset", action(comms_action::ack_reset)},
        {"ack_reset_no_timeout", action(comms_action::ack_reset_no_timeout)},
        {"setup_debug_start", action(comms_action::setup_debug_start)},
        {"is_running", action(comms_action::is_running)},
        {"thread_is_online", action(comms_action::thread_is_online)},
        {"set_halt_after_reset", enable(comms_action::set_halt_after_reset)},
        {"local_throttle", enable(comms_action::local_throttle)},
        {"saved running word", [](target_comms_dbu& c, unsigned t) { c.saved_running(t); }},
    };
    for (unsigned thread : {4u, 15u, 0x80000000u}) {
        for (const refusal_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " thread " + std::to_string(thread));
            fake->bus.clear();
            const failure f = failure_of([&] { c.call(*comms, thread); });
            EXPECT_EQ(f.category, 2);
            EXPECT_EQ(f.code, 3);
            EXPECT_NE(f.text.find("out of range"), std::string::npos) << f.text;
            EXPECT_TRUE(fake->bus.empty()) << fake->bus.front();
        }
    }
}

// Codes this transport has no use for are logged and answered false; the register
// operations it does not support say so.
TEST_F(TargetCommsDbu, RefusesWhatItDoesNotSupport) {
    struct unknown_case {
        bool enable;
        std::uint32_t action;
        const char* text;
    };
    const unknown_case cases[] = {
        {false, comms_action::resume_delayed, "Unknown action (3)\n"},
        {false, comms_action::fast_monitor_loaded, "Unknown action (13)\n"},
        {false, comms_action::set_global_throttle, "Unknown action (20)\n"},
        {false, 40, "Unknown action (40)\n"},
        {true, comms_action::halt, "Unknown action (1)\n"},
        {true, comms_action::ack_reset, "Unknown action (9)\n"},
        {true, 32, "Unknown action (32)\n"},
    };
    for (const unknown_case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool result = c.enable ? comms->simple_action_enable(0, c.action, true)
                                     : comms->simple_action(0, c.action);
        EXPECT_FALSE(result);
        EXPECT_TRUE(logged(server_log_level::error,
                           c.enable ? "simple_action_enable" : "simple_action", c.text));
    }
    EXPECT_TRUE(logged(server_log_level::debug, "simple_action", "action <unknown action: 40>\n"));
    EXPECT_TRUE(logged(server_log_level::debug, "simple_action_enable", "action halt enable(1)\n"));

    std::vector<comms::register_entry> entries{{2, 8}};
    std::vector<std::uint32_t> values(2, 0);
    comms::register_list list(entries, values);
    struct refused_case {
        const char* text;
        std::function<void()> call;
    };
    const refused_case refused[] = {
        {"read_tc_register_list is not supported in dbu comms",
         [&] { comms->read_tc_register_list(0, 0, list, 1); }},
        {"write_tc_register_list is not supported in dbu comms",
         [&] { comms->write_tc_register_list(0, 0, list); }},
        {"read_mod_wr_tc_reg is not supported in dbu comms",
         [&] { comms->read_mod_wr_tc_reg(0, 0, 2, integer_variant(), integer_variant()); }},
    };
    for (const refused_case& r : refused) {
        const failure f = failure_of(r.call);
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, r.text);
    }
    EXPECT_FALSE(comms->read_mod_wr_reg(0, 5, integer_variant(), integer_variant()));
    EXPECT_TRUE(logged(server_log_level::warning, "read_mod_wr_reg", "index 5: Unimplemented!!"));
    EXPECT_EQ(comms->get_fast_monitor_buff(0), nullptr);
    comms->sync_code_writes(0, 0, 4, 0, 0, true);
    EXPECT_TRUE(logged(server_log_level::debug, "get_fast_monitor_buff", "unimplemented\n"));
    EXPECT_TRUE(logged(server_log_level::debug, "sync_code_writes", "unimplemented\n"));
    EXPECT_TRUE(fake->bus.empty());
}

} // namespace
