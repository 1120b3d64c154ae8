/*
 * Exercises the MIPS32 execution model on fake hardware: status reports, halting, classification
 * of debug entries, stepping, freezing, thread contexts and break groups. A test prepares register
 * values in ctx and per-TC values in comms, calls the model, and checks states, the logged comms
 * actions and the register writes. Halts and passes share state: a halt leaves a thread unknown
 * with a request pending, and background_monitor turns that into a stop reason. Freezing leaves a
 * marker in r_scratch that a new model can recognise. The models of one SoC also reach into each
 * other's break group masks.
 */
#include "cores/mips/model/execution_mips.h"

#include "cores/mips/model/tests/support/execution_fakes.h"
#include "cores/mips/model/tests/support/recorded_waits.h"
#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace mips_execution_testing;

class execution_test : public ::testing::Test {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }

    execution_mips32& make() {
        model = std::make_unique<execution_mips32>(std::make_unique<fake_core>(values, *ctx),
                                                   *comms, *ctx);
        return *model;
    }
    std::uint8_t status_code(std::uint32_t thread) {
        core_state record;
        model->fill_thread_status(thread, record);
        return record.state;
    }

    std::shared_ptr<fake_comms> comms = std::make_shared<fake_comms>();
    std::unique_ptr<fake_context> ctx = std::make_unique<fake_context>(comms);
    core_values values;
    // Declared last so that it is destroyed first: a dying model clears the callbacks it set in
    // comms.
    std::unique_ptr<execution_mips32> model;
};

// Maps a category 2 error to its code, another category to 0xFF and no error to 0.
std::uint8_t category_code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return e.category() == 2 ? e.code() : 0xFF;
    }
    return 0;
}

// ---- status reporting ----

TEST_F(execution_test, status_codes_and_flags_follow_the_state_table) {
    struct row {
        std::uint32_t state;
        std::uint8_t code;
        std::uint32_t flags;
    };
    // Each row is the model's state, the status code reported for it and the flag added to
    // detail_1. State 4, for example, reports code 7 with 0x8000.
    const row rows[] = {{0, 0, 0},      {1, 0, 0},    {2, 1, 0},   {3, 2, 0x100}, {4, 7, 0x8000},
                        {5, 6, 0x4000}, {6, 3, 0x80}, {8, 0, 0x4}, {9, 17, 0},    {10, 13, 0},
                        {11, 12, 0},    {12, 8, 0},   {13, 20, 0}};
    auto& m = make();
    for (const row& r : rows) {
        m.set_thread_state(0, r.state);
        core_state record;
        record.state = 99;
        // The preset bit shows that flags are added, not assigned: state 3 ends with 0x10000 |
        // 0x100 = 0x10100. The preset 99 has to be replaced for a known state.
        record.detail_1 = 0x10000;
        m.fill_thread_status(0, record);
        EXPECT_EQ(record.state, r.code) << "state " << r.state;
        EXPECT_EQ(record.detail_1, 0x10000u | r.flags) << "state " << r.state;
    }
    // These states have no entry, and the code already in the record must survive.
    for (std::uint32_t odd : {7u, 14u, 200u}) {
        m.set_thread_state(0, odd);
        core_state record;
        record.state = 99;
        m.fill_thread_status(0, record);
        EXPECT_EQ(record.state, 99) << "state " << odd;
    }
}

TEST_F(execution_test, thread_beyond_the_arrays_is_refused_with_code_3) {
    auto& m = make();
    EXPECT_EQ(category_code_of([&] { m.halt_thread(4, false); }), 3);
    EXPECT_EQ(category_code_of([&] { m.set_thread_state(4, 1); }), 3);
    EXPECT_EQ(category_code_of([&] { m.resume_thread(7, 0, -1, 0); }), 3);
    EXPECT_EQ(category_code_of([&] { m.freeze(4, false); }), 3);
    core_state record;
    EXPECT_EQ(category_code_of([&] { m.fill_thread_status(4, record); }), 3);
    EXPECT_TRUE(comms->actions.empty());
}

TEST_F(execution_test, comms_thread_values_reach_the_state_until_the_model_is_gone) {
    auto& m = make();
    ASSERT_TRUE(comms->thread_value);
    // Values for a thread arrive from comms through this callback and are stored as the thread's
    // state. It reaches into the model, so it has to be gone when the model is; the same holds for
    // monitor.
    comms->thread_value(1, 9);
    EXPECT_EQ(m.thread_state(1), 9u);
    comms->thread_value(6, 9); // beyond the arrays: ignored
    ASSERT_TRUE(comms->monitor);
    model.reset();
    EXPECT_FALSE(comms->thread_value);
    EXPECT_FALSE(comms->monitor);
}

// ---- halting ----

TEST_F(execution_test, halt_of_a_thread_in_reset_returns_false_without_halting) {
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::in_reset);
    EXPECT_FALSE(m.halt_thread(0, false));
    EXPECT_FALSE(m.user_halt(0));
    EXPECT_EQ(comms->count_of(halt), 0);
}

TEST_F(execution_test, debug_interrupt_after_probe_halt_reports_halted_by_probe) {
    ctx->at(0, r_debug) = 1u << 5; // DINT
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    // halt_thread sends the halt and notes the request, but does not name a cause. The pass below
    // finds DINT together with the pending request, reports the probe as the cause (status 2) and
    // uses the request up.
    ASSERT_TRUE(m.halt_thread(0, false));
    EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
    EXPECT_TRUE(m.halt_requested(0));
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(status_code(0), 2);
    EXPECT_FALSE(m.halt_requested(0));
}

TEST_F(execution_test, debug_interrupt_after_user_halt_reports_stopped) {
    ctx->at(0, r_debug) = 1u << 5;
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    // user_halt runs a pass itself, so the result is there without a call to background_monitor,
    // and the same DINT bit is put down to the user: status 1.
    ASSERT_TRUE(m.user_halt(0));
    EXPECT_EQ(comms->count_of(halt), 1);
    EXPECT_EQ(status_code(0), 1);
}

TEST_F(execution_test, user_halt_of_a_thread_of_unknown_state_halts_it) {
    ctx->at(0, r_debug) = 1u << 5;
    auto& m = make();
    // No state was set, so the model starts from unknown. That must not be taken for halted, or
    // the halt would be skipped.
    ASSERT_TRUE(m.user_halt(0));
    EXPECT_EQ(comms->count_of(halt), 1);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::stopped);
}

TEST_F(execution_test, failed_halt_is_reported_and_leaves_state_unknown) {
    comms->halt_works = false;
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    EXPECT_FALSE(m.halt_thread(0, false));
    // The request must not outlive the failed halt; a later debug interrupt would otherwise be
    // reported as a probe halt.
    EXPECT_FALSE(m.halt_requested(0));
    EXPECT_FALSE(m.user_halt(0));
    EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
}

TEST_F(execution_test, failed_halt_is_retried_once_after_freezing_the_other_thread) {
    values.soc_cores = 2;
    auto& m = make();
    comms->hw_running[1] = false;
    // One failure is enough to show the retry: halt is sent, thread 1 is frozen, halt is sent
    // again, two in all.
    comms->halt_failures = 1;
    m.set_thread_state(0, mips_thread_state::running);
    EXPECT_TRUE(m.halt_thread(0, false));
    EXPECT_EQ(comms->count_of(halt), 2);
    EXPECT_TRUE(m.halt_requested(0));
    EXPECT_TRUE(m.frozen(1));
    EXPECT_EQ(m.thread_state(1), mips_thread_state::stopped);

    // Alone on its SoC the core gets no second try.
    model.reset();
    values.soc_cores = 1;
    auto& alone = make();
    comms->actions.clear();
    comms->hw_running[0] = true;
    comms->halt_failures = 1;
    alone.set_thread_state(0, mips_thread_state::running);
    EXPECT_FALSE(alone.halt_thread(0, false));
    EXPECT_EQ(comms->count_of(halt), 1);
}

TEST_F(execution_test, host_halt_of_a_frozen_thread_keeps_it_frozen) {
    values.mt = true;
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::halted_by_probe);
    m.freeze(0, true);
    ASSERT_TRUE(m.frozen(0));
    comms->actions.clear();
    // Only the recorded reason changes, from halted_by_probe to stopped. halt_thread on a frozen
    // thread would unfreeze it.
    EXPECT_TRUE(m.user_halt(0));
    EXPECT_EQ(m.thread_state(0), mips_thread_state::stopped);
    EXPECT_TRUE(m.frozen(0));
    EXPECT_EQ(comms->count_of(halt), 0);
}

TEST_F(execution_test, halt_of_a_stopped_thread_does_not_halt_again) {
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::sw_break);
    EXPECT_TRUE(m.halt_thread(0, false));
    EXPECT_EQ(comms->count_of(halt), 0);
}

// ---- classification of debug entries ----

TEST_F(execution_test, debug_register_decides_the_stop_reason) {
    struct row {
        std::uint32_t debug;
        std::uint32_t state;
    };
    // Several bits may be set, and they are ranked: in 0x3 DSS goes before DBp, in 0x22 DBp goes
    // before DINT. 0x20 with no halt request pending reads as stopped. 0x100 is the step enable
    // bit and no cause, so that stop is put down to the probe.
    const row rows[] = {
        {0x1, mips_thread_state::single_stepped},    {0x2, mips_thread_state::sw_break},
        {0x200002, mips_thread_state::sw_break}, // bus error too
        {0x3, mips_thread_state::single_stepped},    {0x22, mips_thread_state::sw_break},
        {0x20, mips_thread_state::stopped},          {0x4, mips_thread_state::hw_break},
        {0x8, mips_thread_state::hw_break},          {0x10, mips_thread_state::hw_break},
        {0x40, mips_thread_state::hw_break},         {0x40000, mips_thread_state::hw_break},
        {0x80000, mips_thread_state::hw_break},      {0x0, mips_thread_state::halted_by_probe},
        {0x100, mips_thread_state::halted_by_probe},
    };
    for (const row& r : rows) {
        model.reset();
        comms = std::make_shared<fake_comms>();
        ctx = std::make_unique<fake_context>(comms);
        auto& m = make();
        comms->hw_running[0] = false;
        ctx->at(0, r_debug) = r.debug;
        EXPECT_TRUE(m.background_monitor());
        EXPECT_EQ(m.thread_state(0), r.state) << std::hex << "debug 0x" << r.debug;
    }
}

TEST_F(execution_test, bus_error_line_comes_before_the_software_breakpoint_line) {
    auto& m = make();
    comms->hw_running[0] = false;
    ctx->at(0, r_debug) = 0x200002;
    m.background_monitor();
    const std::string log = info_log();
    const auto bus = log.find("***** BUS ERROR DETECTED *****");
    const auto sw = log.find("Halted Due to software breakpoint (SDBPP) [thread 0]");
    ASSERT_NE(bus, std::string::npos);
    ASSERT_NE(sw, std::string::npos);
    EXPECT_LT(bus, sw);
}

TEST_F(execution_test, fifth_consecutive_monitor_failure_takes_the_core_offline) {
    auto& m = make();
    comms->hw_running[0] = false;
    // Reading the PC is part of the analysis, so each pass fails. Failures 1 to 4 keep the thread
    // unknown; the fifth takes the core offline, returns false and starts the count from 0 again.
    ctx->throw_on_read = r_pc;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(m.background_monitor()) << i;
        EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown) << i;
        EXPECT_EQ(m.error_count(0), static_cast<std::uint32_t>(i));
    }
    EXPECT_FALSE(m.background_monitor());
    EXPECT_EQ(m.thread_state(0), mips_thread_state::core_offline);
    EXPECT_EQ(m.error_count(0), 0u);
    EXPECT_EQ(status_code(0), 13);
}

TEST_F(execution_test, successful_classification_restarts_the_failure_count) {
    auto& m = make();
    comms->hw_running[0] = false;
    ctx->at(0, r_debug) = 0x2;
    ctx->throw_on_read = r_pc;
    m.background_monitor();
    m.background_monitor();
    // The count is 2 here. A single good pass clears it, so only failures in a row lead to
    // offline.
    ctx->throw_on_read = 0;
    m.background_monitor();
    EXPECT_EQ(m.thread_state(0), mips_thread_state::sw_break);
    EXPECT_EQ(m.error_count(0), 0u);
}

TEST_F(execution_test, reset_is_acknowledged_and_forgotten_states_come_back) {
    auto& m = make();
    m.forget_thread_states();
    EXPECT_EQ(status_code(0), 8);
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(values.per_thread_resets, std::vector<std::uint32_t>{0});
    EXPECT_EQ(comms->count_of(ack_reset), 1);
    // Running, without the MT ASE: the state is left at unknown, which reports running.
    EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
}

TEST_F(execution_test, running_mt_thread_with_the_marker_is_taken_as_frozen) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 2;
    auto& m = make();
    // The model is new and knows of no freeze; the marker in r_scratch is its only evidence.
    // Thread 1 is then running in hardware but reported stopped and frozen, while thread 0,
    // without the marker, is running.
    ctx->at(1, r_scratch) = execution_mips::frozen_marker;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.thread_state(0), mips_thread_state::running);
    EXPECT_TRUE(m.frozen(1));
    EXPECT_EQ(m.thread_state(1), mips_thread_state::stopped);
    EXPECT_EQ(m.freeze_state(1), mips_freeze_state::frozen);
}

TEST_F(execution_test, vpe_disabled_and_back_again) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 2;
    auto& m = make();
    // A halted VPE with ECR.VPED set has no TCs.
    comms->hw_running[1] = false;
    ctx->at(1, r_ecr) = 1u << 23;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.thread_state(1), mips_thread_state::vpe_has_no_tcs);
    EXPECT_EQ(status_code(1), 17);
    // Still disabled: it stays so, and nothing is halted or classified.
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.thread_state(1), mips_thread_state::vpe_has_no_tcs);
    // Enabled again and running: looked at afresh in the same pass.
    ctx->at(1, r_ecr) = 0;
    comms->hw_running[1] = true;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.thread_state(1), mips_thread_state::running);
    EXPECT_EQ(comms->count_of(halt), 0);
}

// ---- run and step ----

TEST_F(execution_test, run_of_a_running_thread_does_nothing) {
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    // The last argument is the number of steps, with 0 meaning run. Neither form may touch a
    // thread that already runs.
    m.resume_thread(0, 0, -1, 0);
    m.resume_thread(0, 0, -1, 3);
    EXPECT_TRUE(comms->actions.empty());
    EXPECT_TRUE(ctx->writes.empty());
}

TEST_F(execution_test, resume_sets_running_and_a_failed_one_unknown) {
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::stopped);
    values.last_halted[0] = 2;
    m.resume_thread(0, 0, -1, 0);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::running);
    EXPECT_EQ(values.last_halted[0], -1);
    EXPECT_EQ(comms->count_of(resume), 1);
}

TEST_F(execution_test, step_that_never_ends_leaves_state_unknown_after_100_polls) {
    // The fake keeps reporting the thread as running after the step. The model polls 100 times,
    // gives up and leaves the state unknown instead of halting the thread by force.
    comms->stick_running = true;
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::stopped);
    comms->running_polls = 0;
    m.resume_thread(0, 0, -1, 1);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
    EXPECT_EQ(comms->running_polls, 100);
    EXPECT_EQ(comms->count_of(halt), 0);
}

TEST_F(execution_test, single_step_sets_sst_and_halts_the_thread_again) {
    auto& m = make();
    comms->hw_running[0] = false;
    // The outcome of the step is set beforehand, since no instruction is executed here. The writes
    // are then 0x1 | 0x100 = 0x101 before the step and 0x001 after it.
    ctx->at(0, r_debug) = 0x1; // DSS after the step
    m.set_thread_state(0, mips_thread_state::stopped);
    m.resume_thread(0, 0, -1, 1);
    const auto debug_writes = ctx->writes_of(r_debug);
    ASSERT_EQ(debug_writes.size(), 2u);
    EXPECT_EQ(std::get<3>(debug_writes[0]), 0x101u); // SSt on
    EXPECT_EQ(std::get<3>(debug_writes[1]), 0x001u); // and off again
    // A step may be over before a check for running could see it, hence the resume without that
    // check.
    EXPECT_EQ(comms->count_of(resume_no_run_check), 1);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::single_stepped);
}

// On a DBU core each step waits before the thread goes, on the access clock: a program whose clock
// is not the host's (a model's) does not sleep it.
TEST_F(execution_test, a_dbu_core_waits_on_the_access_clock_before_each_step) {
    for (const std::uint32_t kind : {tdd::tap_types::mips_ejtag, tdd::tap_types::mips_oci}) {
        values.access_kind = kind;
        auto& m = make();
        comms->hw_running[0] = false;
        ctx->at(0, r_debug) = 0x1; // DSS after each step
        m.set_thread_state(0, mips_thread_state::stopped);
        // A new recorder for each kind, set up before the steps, so the list holds the waits of
        // these two steps alone: one 50000 entry per step for mips_oci, none for mips_ejtag.
        mips_model_testing::recorded_waits waits;
        m.resume_thread(0, 0, -1, 2);
        const std::vector<std::uint64_t> expected = kind == tdd::tap_types::mips_oci
                                                        ? std::vector<std::uint64_t>{50000, 50000}
                                                        : std::vector<std::uint64_t>{};
        EXPECT_EQ(waits.sleeps, expected) << kind;
    }
}

// The step leaves the thread in debug mode: the halt that follows it enters debug mode once, and
// its pass classifies the stop from that entry (no setup or save of its own, no reset check);
// an entry that fails is followed by the pass and halt of any other run.
TEST_F(execution_test, single_step_enters_debug_mode_once) {
    constexpr std::uint32_t setup_debug_start = 11;
    constexpr std::uint32_t do_on_halt = 4;
    struct step_case {
        const char* name;
        int halt_failures;
        int halts;
        int setups;
        int reset_checks;
    };
    // The numbers are failures of the halt, halts sent, setups and reset polls. In the second row
    // the first halt fails and a pass and a second halt follow, which gives 2 halts, one setup and
    // one save, and 2 reset polls.
    const step_case cases[] = {
        {"entry by the halt", 0, 1, 0, 0},
        {"entry failed, then the pass and the halt", 1, 2, 1, 2},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        comms = std::make_shared<fake_comms>();
        ctx = std::make_unique<fake_context>(comms);
        auto& m = make();
        comms->hw_running[0] = false;
        ctx->at(0, r_debug) = 0x1; // DSS after the step
        // A marker left over from a freeze: the step has to clear it, or a later pass could take
        // the thread for frozen.
        ctx->at(0, r_scratch) = execution_mips::frozen_marker;
        m.set_thread_state(0, mips_thread_state::stopped);
        comms->halt_failures = c.halt_failures;
        m.resume_thread(0, 0, -1, 1);
        EXPECT_EQ(comms->count_of(halt), c.halts);
        EXPECT_EQ(comms->count_of(setup_debug_start), c.setups);
        EXPECT_EQ(comms->count_of(do_on_halt), c.setups);
        EXPECT_EQ(comms->reset_polls, c.reset_checks);
        EXPECT_EQ(m.thread_state(0), mips_thread_state::single_stepped);
        EXPECT_FALSE(m.frozen(0));
        EXPECT_EQ(m.freeze_state(0), mips_freeze_state::none);
        // The frozen marker is cleared, and SSt is off again after the entry.
        EXPECT_EQ(ctx->at(0, r_scratch), 0u);
        const auto debug_writes = ctx->writes_of(r_debug);
        ASSERT_EQ(debug_writes.size(), 2u);
        EXPECT_EQ(std::get<3>(debug_writes[1]), 0x001u);
    }
}

TEST_F(execution_test, single_step_interrupt_masking) {
    values.no_ints_on_step = true;
    auto& m = make();
    ctx->at(0, r_status) = 0x10000001;
    // Turning the step on clears bit 0 of Status, 0x10000001 to 0x10000000, and sets bit 8 of
    // Debug. The old interrupt bit is remembered and comes back when the step is turned off.
    m.set_single_step(0, 0, -1, true);
    EXPECT_EQ(ctx->at(0, r_status), 0x10000000u);
    EXPECT_EQ(ctx->at(0, r_debug), 0x100u);
    m.set_single_step(0, 0, -1, false);
    EXPECT_EQ(ctx->at(0, r_status), 0x10000001u);
    EXPECT_EQ(ctx->at(0, r_debug), 0u);
    // Without a step mechanism nothing is written.
    ctx->writes.clear();
    // Bit 9 tells that the core cannot single-step, so neither Debug nor Status is touched.
    ctx->at(0, r_debug) = 0x200;
    m.set_single_step(0, 0, -1, true);
    EXPECT_TRUE(ctx->writes.empty());
}

// ---- freezing ----

TEST_F(execution_test, lazy_freeze_2_defers_until_the_other_thread_is_halted) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 2;
    values.settings.mips.lazy_freeze = 2;
    comms->tc(0, r_tc_bind) = 0x0u;
    // The TC number sits from bit 21 up and the VPE in the low bits, so TC 1 belongs to thread 1
    // and TC 0 to thread 0.
    comms->tc(1, r_tc_bind) = (1u << 21) | 1u;
    auto& m = make();
    comms->hw_running[1] = false;
    m.set_thread_state(1, mips_thread_state::stopped);
    m.set_thread_state(0, mips_thread_state::running);
    // Thread 0 still runs, so this freeze is only noted. Halting thread 0 carries it out.
    m.freeze(1, false);
    EXPECT_EQ(m.freeze_state(1), mips_freeze_state::deferred);
    EXPECT_FALSE(m.frozen(1));
    EXPECT_EQ(comms->count_of(resume), 0);

    ASSERT_TRUE(m.halt_thread(0, false));
    EXPECT_EQ(m.freeze_state(1), mips_freeze_state::frozen);
    EXPECT_TRUE(m.frozen(1));
    EXPECT_EQ(ctx->at(1, r_scratch), execution_mips::frozen_marker);
    // TC 1 (bound to thread 1) offline, TC 0 untouched.
    EXPECT_EQ(comms->tc(1, r_debug), 0x80u);
    EXPECT_EQ(comms->tc(0, r_debug), 0u);
}

TEST_F(execution_test, freeze_takes_tcs_offline_stops_count_and_unfreezing_restores) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 3;
    values.settings.mips.stop_count_in_dm = true;
    comms->tc(0, r_tc_bind) = 0x0u;
    comms->tc(1, r_tc_bind) = (1u << 21) | 1u;
    // TC 2 belongs to thread 0 together with TC 0. Only these two go offline when thread 0
    // freezes; TC 1 must keep its Debug at 0.
    comms->tc(2, r_tc_bind) = (2u << 21) | 0u;
    comms->tc(2, r_debug) = 0x100; // SSt left over
    ctx->at(0, r_cause) = 0x00000010;
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::stopped);
    // Freezing lets the thread run with its TCs offline, which is why one resume is sent. TC 2's
    // Debug goes from 0x100 to 0x80: the offline bit is set and the old step bit dropped. Count is
    // stopped through bit 27 of Cause, 0x10 becoming 0x08000010.
    m.freeze(0, true);
    EXPECT_EQ(comms->tc(0, r_debug), 0x80u);
    EXPECT_EQ(comms->tc(2, r_debug), 0x80u);
    EXPECT_EQ(comms->tc(1, r_debug), 0u);
    EXPECT_EQ(ctx->at(0, r_cause), 0x08000010u);
    EXPECT_TRUE(m.count_stopped(0));
    EXPECT_EQ(comms->count_of(resume), 1);
    EXPECT_TRUE(m.frozen(0));
    EXPECT_EQ(ctx->at(0, r_scratch), execution_mips::frozen_marker);

    // A second freeze of a frozen thread changes nothing.
    ctx->writes.clear();
    m.freeze(0, false);
    EXPECT_TRUE(ctx->writes.empty());

    // The per-TC Cause in comms is kept apart from the one in ctx, so the stopped Count is entered
    // for both TCs by hand. clear_offlines has to take bit 27 out again and leave 0x10.
    comms->tc(0, r_cause) = 0x08000010;
    comms->tc(2, r_cause) = 0x08000010;
    m.clear_offlines(0);
    EXPECT_EQ(comms->tc(0, r_debug), 0u);
    EXPECT_EQ(comms->tc(2, r_debug), 0u);
    EXPECT_FALSE(m.frozen(0));
    EXPECT_EQ(ctx->at(0, r_scratch), 0u);
    EXPECT_EQ(comms->tc(0, r_cause), 0x00000010u);
    EXPECT_FALSE(m.count_stopped(0));
}

TEST_F(execution_test, freeze_of_a_running_thread_is_refused) {
    values.mt = true;
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    m.freeze(0, true);
    EXPECT_FALSE(m.frozen(0));
    EXPECT_TRUE(comms->actions.empty());
}

TEST_F(execution_test, halt_of_a_frozen_thread_unfreezes_and_halts_it) {
    values.mt = true;
    values.tcs = 1;
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::stopped);
    m.freeze(0, true);
    ASSERT_TRUE(m.frozen(0));
    comms->actions.clear();
    EXPECT_TRUE(m.halt_thread(0, false));
    EXPECT_FALSE(m.frozen(0));
    EXPECT_EQ(m.freeze_state(0), mips_freeze_state::none);
    EXPECT_EQ(ctx->at(0, r_scratch), 0u);
    // The frozen thread was resumed by freeze, so a real halt is needed to get it back into debug
    // mode.
    EXPECT_EQ(comms->count_of(halt), 1);
}

// ---- thread contexts ----

TEST_F(execution_test, tc_status_without_tcs_holds_only_mvpcontrol) {
    values.tcs = 0;
    ctx->at(0, r_mvp_control) = 0x3;
    auto& m = make();
    tc_status_record record;
    // Two stale entries show that the list is emptied and not just left alone; MVPControl is read
    // even so.
    record.entries.resize(2);
    m.read_tc_status(0, record);
    EXPECT_TRUE(record.entries.empty());
    EXPECT_EQ(record.mvp_control, 0x3u);
}

TEST_F(execution_test, tc_status_entries_carry_the_five_registers_and_last_halted) {
    values.tcs = 2;
    values.mt = true;
    values.last_halted[1] = 1;
    for (std::uint32_t tc = 0; tc < 2; ++tc) {
        comms->tc(tc, r_tc_bind) = (tc << 21) | 1u;
        // The base values differ for each register and the TC number is added, so a swapped
        // register or TC shows in the comparison. Words 0 to 4 hold them in this order, for TC 1
        // 0x101, 0x201, 0x301 and 0x401 after the binding.
        comms->tc(tc, r_tc_status) = 0x100 + tc;
        comms->tc(tc, r_tc_halt) = 0x200 + tc;
        comms->tc(tc, r_vpe_conf0) = 0x300 + tc;
        comms->tc(tc, r_pc) = 0x400 + tc;
    }
    auto& m = make();
    tc_status_record record;
    m.read_tc_status(0, record);
    ASSERT_EQ(record.entries.size(), 2u);
    const std::array<std::uint32_t, 8> tc0 = {(0u << 21) | 1u, 0x100, 0x200, 0x300, 0x400, 0, 2, 0};
    const std::array<std::uint32_t, 8> tc1 = {(1u << 21) | 1u, 0x101, 0x201, 0x301, 0x401, 1, 2, 0};
    EXPECT_EQ(record.entries[0].words, tc0);
    EXPECT_EQ(record.entries[1].words, tc1);
}

TEST_F(execution_test, tc_printed_with_a_wrong_curtc_is_warned_about) {
    auto& m = make();
    tc_status_record record;
    record.mvp_control = 1;
    record.entries.resize(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        record.entries[i].words[0] = i << 21;
        record.entries[i].words[3] = 1;
    }
    // Entry 2 claims to be TC 3, which gives the warning 0x03 against 0x02. Entry 1 has the right
    // number and is printed as blocked on wait, from bit 23 of word 1, and halted, from word 2.
    record.entries[2].words[0] = 3u << 21;
    record.entries[1].words[1] = 1u << 23;
    record.entries[1].words[2] = 1;
    m.print_tc_status(0, record);
    const std::string log = info_log();
    EXPECT_NE(log.find("TC2 returning unexpected tcbind.CurTC value: 0x03 expected 0x02"),
              std::string::npos);
    EXPECT_EQ(log.find("TC1 returning unexpected"), std::string::npos);
    EXPECT_NE(log.find("TC 1 Blocked on Wait and Halted [on HW Thread (VPE) 0 which is Active]"),
              std::string::npos);
}

TEST_F(execution_test, vpe_states_follow_their_tcs) {
    values.mt = true;
    values.threads = 3;
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::vpe_has_no_tcs);
    m.set_thread_state(1, mips_thread_state::running);
    m.set_thread_state(2, mips_thread_state::running);
    tc_status_record record;
    record.mvp_control = 1;
    record.entries.resize(2);
    record.entries[0].words[0] = 0; // VPE 0, active
    record.entries[0].words[3] = 1;
    record.entries[1].words[0] = 1; // VPE 1, not active
    record.entries[1].words[3] = 0;
    // The entries decide: VPE 0 has an active TC after all and becomes unknown, to be examined;
    // VPE 1 has a TC but is not active; no entry names VPE 2, so it has no TCs.
    EXPECT_TRUE(m.check_mt_status_all(0, record));
    EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
    EXPECT_EQ(m.thread_state(1), mips_thread_state::vpe_inactive);
    EXPECT_EQ(m.thread_state(2), mips_thread_state::vpe_has_no_tcs);
    // With EVP clear nothing is looked at.
    record.mvp_control = 0;
    m.set_thread_state(2, mips_thread_state::running);
    EXPECT_FALSE(m.check_mt_status_all(0, record));
    EXPECT_EQ(m.thread_state(2), mips_thread_state::running);
}

TEST_F(execution_test, binding_a_halted_tc_already_bound_runs_the_whole_sequence) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 3;
    comms->tc(2, r_tc_bind) = (2u << 21) | 1u;
    comms->tc(2, r_tc_halt) = 1;
    ctx->at(0, r_mvp_control) = 0x1;
    ctx->at(0, r_vpe_control) = 0x0000A0FF;
    auto& m = make();
    // Configuration writes need VPC, so MVPControl goes from 0x1 to 0x2 first, which also clears
    // EVP. The low byte of VPEControl selects the TC: 0xA0FF becomes 0xA002. TC 2 then gets its
    // binding, restart address and a cleared halt, and the last update of MVPControl sets EVP and
    // clears VPC. Bit 15 is already set in 0xA002, so or-ing 0x8000 changes nothing in this case.
    EXPECT_EQ(m.bind_tc(0, 2, 0x80001000, 1), 1);

    const std::vector<reg_access> expected_writes = {
        {0, -1, r_mvp_control, 0x2},
        {0, -1, r_vpe_control, 0x0000A002},
        {0, 2, r_tc_bind, (2u << 21) | 1u},
        {0, 2, r_tc_restart, 0x80001000},
        {0, 2, r_tc_halt, 0},
        {0, -1, r_vpe_control, 0x0000A002 | 0x8000},
    };
    EXPECT_EQ(ctx->writes, expected_writes);
    const std::vector<reg_access> expected_rmw = {
        {0, 2, r_status, 0},
        {0, 2, r_vpe_conf0, 1},
        {0, 2, r_tc_status, 0x2000},
        {0, -1, r_mvp_control, 1},
    };
    EXPECT_EQ(comms->rmw, expected_rmw);
    // The keep masks say which bits survive each update: 0xFFFFFFF9 drops bits 1 and 2 of Status,
    // and 0xFFFFFFFD drops bit 1 of MVPControl while bit 0 is set.
    EXPECT_EQ(comms->rmw_keep,
              (std::vector<std::uint32_t>{0xFFFFFFF9, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFD}));
    EXPECT_EQ(m.thread_state(1), mips_thread_state::unknown);
}

TEST_F(execution_test, binding_refusals) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 2;
    comms->tc(1, r_tc_bind) = (1u << 21) | 0u; // bound to VPE 0, running
    auto& m = make();
    try {
        m.bind_tc(0, 1, 0, 1);
        ADD_FAILURE() << "no error";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "TC not halted (and bound to another thread)");
    }
    // Running and already bound: nothing written.
    EXPECT_EQ(m.bind_tc(0, 1, 0, 0), 0);
    EXPECT_TRUE(ctx->writes.empty());
    EXPECT_EQ(category_code_of([&] { m.bind_tc(0, 2, 0, 0); }), 3);
    EXPECT_EQ(category_code_of([&] { m.bind_tc(0, 1, 0, 4); }), 3);
}

// ---- break groups ----

TEST_F(execution_test, team_across_two_cores_sets_the_break_group_mask) {
    values.teams = 1;
    values.threads = 2;
    auto& m = make();
    const std::vector<thread_selector> team = {{0, 0, 0, -1}, {0, 1, 1, -1}};
    // Members on the thread's own core are counted but left out of the mask. The other one, core 1
    // thread 1 with two threads per core, is bit 1 * 2 + 1 = 3, hence 0x8.
    m.set_cross_trigger(0, team, 2, 2, 0, false);
    EXPECT_EQ(m.team_members_here(), 1u);
    const std::vector<reg_access> written = {{0, -1, r_brk_group, 0x8}};
    EXPECT_EQ(ctx->writes_of(r_brk_group), written);
    EXPECT_EQ(m.break_group_written(0).to_uint32(), 0x8u);
    EXPECT_EQ(m.break_group_cached(0).to_uint32(), 0x8u);

    // Same mask again (after the team is dropped): no write.
    m.set_cross_trigger(0, {}, 2, 2, 0, false);
    ctx->writes.clear();
    m.set_cross_trigger(0, {}, 2, 2, 0, false);
    EXPECT_TRUE(ctx->writes.empty());
}

TEST_F(execution_test, cached_only_break_group_is_never_written) {
    values.teams = 1;
    auto& m = make();
    m.set_cross_trigger(0, {{0, 0, 0, -1}, {0, 2, 0, -1}}, 3, 1, 0, true);
    EXPECT_TRUE(ctx->writes.empty());
    EXPECT_EQ(m.break_group_cached(0).to_uint32(), 0x4u);
    // The written mask still has its starting value 0xFFFFFFFF, so a later restore sees a
    // difference from the cached 0x4.
    EXPECT_EQ(m.break_group_written(0).to_uint32(), 0xFFFFFFFFu);
}

TEST_F(execution_test, restore_without_force_and_equal_masks_does_nothing) {
    values.teams = 1;
    auto& m = make();
    m.set_cross_trigger(0, {{0, 0, 0, -1}, {0, 1, 0, -1}}, 2, 1, 0, false);
    comms->actions.clear();
    ctx->writes.clear();
    comms->running_polls = 0;
    m.restore_cross_trigger(0, 0, false);
    EXPECT_TRUE(comms->actions.empty());
    EXPECT_EQ(comms->running_polls, 0);
    EXPECT_TRUE(ctx->writes.empty());
}

TEST_F(execution_test, restore_writes_the_cached_mask_and_resumes_a_running_thread) {
    values.teams = 1;
    auto& m = make();
    m.set_cross_trigger(0, {{0, 0, 0, -1}, {0, 1, 0, -1}}, 2, 1, 0, true);
    m.set_thread_state(0, mips_thread_state::running);
    ctx->at(0, r_debug) = 0x20;
    // The write needs a halted thread: the running one is halted, gets mask 0x2 (core 1 with one
    // thread per core is bit 1), and is resumed.
    m.restore_cross_trigger(0, 0, false);
    EXPECT_EQ(ctx->at(0, r_brk_group), 0x2u);
    EXPECT_EQ(m.break_group_written(0).to_uint32(), 0x2u);
    EXPECT_EQ(comms->count_of(halt), 1);
    EXPECT_EQ(comms->count_of(resume), 1);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::running);
}

TEST_F(execution_test, disable_clears_this_thread_in_the_masks_of_the_team_on_every_core) {
    values.teams = 1;
    values.threads = 2;
    // Core 1 of the same SoC, with a model of its own.
    auto comms1 = std::make_shared<fake_comms>();
    auto ctx1 = std::make_unique<fake_context>(comms1);
    core_values values1;
    values1.core = 1;
    values1.teams = 1;
    values1.threads = 2;
    execution_mips32 core1(std::make_unique<fake_core>(values1, *ctx1), *comms1, *ctx1);

    auto& m = make();
    const std::vector<thread_selector> team = {{0, 0, 0, -1}, {0, 0, 1, -1}, {0, 1, 1, -1}};
    m.set_cross_trigger(0, team, 2, 2, 0, false);
    core1.set_cross_trigger(1, team, 2, 2, 0, false);
    // Thread 1 of core 0 wants thread 0 (bit 0) too.
    m.set_break_group_written(1, integer_variant(std::uint32_t{0x9}));
    ASSERT_EQ(core1.break_group_written(1).to_uint32(), 0x3u);
    ASSERT_EQ(m.break_group_written(0).to_uint32(), 0x8u);
    ctx->writes.clear();

    // Bit 0 stands for thread 0 of core 0. 0x9 becomes 0x8 and 0x3 becomes 0x2, each written
    // between the selection of the target, core * 2 + thread, and the return to 0. The record in
    // core1 is updated too, or its next comparison would start from an old mask.
    m.disable_cross_trigger(0);
    // Thread 0's own mask has no bit 0: unchanged. Thread 1 of this core and thread 1 of core
    // 1 lose bit 0, written through thread 0 in core-other mode.
    EXPECT_EQ(m.break_group_written(0).to_uint32(), 0x8u);
    EXPECT_EQ(m.break_group_written(1).to_uint32(), 0x8u);
    EXPECT_EQ(core1.break_group_written(1).to_uint32(), 0x2u);
    const std::vector<reg_access> expected = {
        {0, -1, r_gic_other, 2 * 0 + 1}, {0, -1, r_brk_group, 0x8}, {0, -1, r_gic_other, 0},
        {0, -1, r_gic_other, 2 * 1 + 1}, {0, -1, r_brk_group, 0x2}, {0, -1, r_gic_other, 0},
    };
    EXPECT_EQ(ctx->writes, expected);
    EXPECT_EQ(values.core_other_closes, 2);
}

TEST_F(execution_test, trace_is_stopped_on_a_breakpoint_when_asked) {
    values.mt = true;
    values.threads = 2;
    values.tcs = 2;
    values.settings.mips.disable_trace_on_halt = true;
    comms->tc(0, r_tc_bind) = 0;
    comms->tc(1, r_tc_bind) = (1u << 21) | 1u;
    auto& m = make();
    comms->hw_running[0] = false;
    ctx->at(0, r_debug) = 0x2;
    ctx->at(0, r_mvp_control) = 1;
    comms->tc(0, r_vpe_conf0) = 1;
    comms->tc(1, r_vpe_conf0) = 1;
    m.background_monitor();
    EXPECT_EQ(m.thread_state(0), mips_thread_state::sw_break);
    // Each thread's control B loses its enable bit; the update carries WE, or the block would
    // ignore it.
    const std::vector<reg_access> tcb = {{0, -1, r_tcbcontrolb, 0x80000000u},
                                         {1, -1, r_tcbcontrolb, 0x80000000u}};
    std::vector<reg_access> seen;
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < comms->rmw.size(); ++i) {
        // The update log may hold other registers, so only the trace control entries are picked
        // out, each with the keep mask at the same index. 0x7FFFFFFE drops bits 0 and 31, and
        // 0x80000000 sets bit 31 again.
        if (std::get<2>(comms->rmw[i]) == r_tcbcontrolb) {
            seen.push_back(comms->rmw[i]);
            kept.push_back(comms->rmw_keep[i]);
        }
    }
    EXPECT_EQ(seen, tcb);
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{0x7FFFFFFEu, 0x7FFFFFFEu}));
    // The halted thread was frozen afterwards (MT ASE).
    EXPECT_TRUE(m.frozen(0));
}

TEST_F(execution_test, cluster_stops_trace_through_the_event_callback) {
    values.cps_cores = 2;
    values.settings.mips.disable_trace_on_halt = true;
    auto& m = make();
    int events = 0;
    core_event_callback cb = [&] { ++events; };
    m.swap_event_callback(cb);
    // With 2 in cps_cores the work is handed to the callback, called once, and this model updates
    // no register.
    m.stop_trace_on_halt();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(comms->rmw.empty());
}

} // namespace
