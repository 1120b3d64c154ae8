#include "simulators/target/sim_thread_states.h"

#include "cores/framework/core.h"
#include "foundation/base/exceptions.h"
#include "testing/sim_processor/stand_in_processor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace simulator::sim_target;

run_state record(std::uint8_t state, std::uint8_t category = 0, std::uint16_t detail = 0,
                 bool single_step = false, bool host_halt = false) {
    run_state r;
    r.state = state;
    r.category = category;
    r.detail = detail;
    r.single_step = single_step;
    r.host_halt = host_halt;
    return r;
}

TEST(InquiryStatusTest, RunStatesBecomeTheInquiryStatusesOfTheHost) {
    namespace s = signal_state;
    namespace c = signal_category;
    struct row {
        run_state in;
        bool refresh;
        std::uint32_t status;
        std::uint32_t detail;
    };
    const row rows[] = {
        {record(s::debugging_disabled), true, 19, 0},
        {record(s::powered_off), true, 18, 0},
        {record(s::halted, c::thread_halted, 0x8005), true, 12, 0x8005},
        {record(s::running), false, 0, 0},
        {record(s::stopped, 0, 7), false, 1, 7},
        {record(s::halted, c::memory_fault, 0x8005, true, true), false, 3, 0x8005},
        {record(s::halted, c::memory_fault, 0x8005, false, true), false, 2, 0x8005},
        {record(s::halted, c::memory_fault, 0x8005), false, 5, 0x8005},
        {record(s::halted, c::pyrn_locked_up, 0x4005), false, 15, 0x4005},
        {record(s::halted, c::thread_halted, 0x8005), false, 7, 5},
        {record(s::halted, c::thread_halted, 0x4005), false, 6, 5},
        {record(s::halted, c::thread_halted, 0xC005), false, 7, 0x4005},
        {record(s::halted, c::undefined, 0x0005), false, 4, 5},
        {record(s::start_up, c::unexpected_reset), false, 9, 0},
        {record(s::start_up, c::expected_reset), false, 8, 0},
        {record(s::start_up, c::undefined), false, 8, 0},
        {record(s::safe), false, 10, 0},
        {record(s::running_no_debug), false, 11, 0},
        {record(s::in_reset), false, 12, 0},
        {record(s::core_offline), false, 13, 0},
        {record(s::target_not_ready), false, 16, 0},
        {record(s::vpe_has_no_tcs), false, 17, 0},
        {record(s::programming), false, 0, 0},
        {record(9), false, 0, 0},
        {record(15), false, 0, 0},
    };
    for (const row& r : rows) {
        const auto answer = inquiry_status(r.in, r.refresh);
        EXPECT_EQ(answer.first, r.status) << int(r.in.state) << "/" << int(r.in.category);
        EXPECT_EQ(answer.second, r.detail) << int(r.in.state) << "/" << int(r.in.category);
    }
    try {
        inquiry_status(record(s::stub_fail), false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tamsel does not support these stub_fail status.");
    }
}

struct SimThreadStatesTest : ::testing::Test {
    test_support::stand_in_processor core{2};
    thread_states states;

    SimThreadStatesTest() {
        for (auto& t : core.threads) {
            t.halt_code_base = 0x10;
        }
    }
};

TEST_F(SimThreadStatesTest, MarksDecideTheRecordOfAStoppedThread) {
    // The processor's own reason: stopped by the probe (kind 4), code 0x10 + 4.
    run_state r = states.inquire(core, 0);
    EXPECT_EQ(r.state, signal_state::halted);
    EXPECT_EQ(r.category, signal_category::thread_halted);
    EXPECT_EQ(r.detail, 0x14);
    EXPECT_FALSE(r.host_halt);
    EXPECT_EQ(r.stop_address, 0u);

    // A halt for a command of a thread that was stopped changes nothing.
    states.note_halt(0, false, true);
    EXPECT_FALSE(states.inquire(core, 0).host_halt);
    states.note_halt(0, true, true);
    r = states.inquire(core, 0);
    EXPECT_EQ(r.state, signal_state::halted);
    EXPECT_TRUE(r.host_halt);

    states.note_halt(0, true, false);
    EXPECT_EQ(states.inquire(core, 0).state, signal_state::stopped);

    // Thread 1 was never touched.
    EXPECT_EQ(states.inquire(core, 1).state, signal_state::halted);
}

TEST_F(SimThreadStatesTest, AStepIsReportedOnceUnlessTheProcessorNamesABreakpoint) {
    core.threads[0].registers[test_support::stand_in_processor::pc_index] =
        integer_variant(std::uint32_t{0x80001000});
    states.set_stepping(0, true);
    states.clear_halt_marks(0);
    run_state r = states.inquire(core, 0);
    EXPECT_TRUE(r.single_step);
    EXPECT_EQ(r.stop_address, 0x80001000u);
    EXPECT_FALSE(states.inquire(core, 0).single_step);

    core.threads[1].halt_code_base = 0x8000;
    states.set_stepping(1, true);
    states.clear_halt_marks(1);
    r = states.inquire(core, 1);
    EXPECT_FALSE(r.single_step);
    EXPECT_EQ(inquiry_status(r, false).first, core_state_code::hw_break);

    // A run without a step clears the mark.
    states.set_stepping(0, false);
    states.clear_halt_marks(0);
    EXPECT_FALSE(states.inquire(core, 0).single_step);
}

TEST_F(SimThreadStatesTest, ResetKindsLastUntilTheHostHaltsOrRunsTheThread) {
    states.mark_reset(1, 2);
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(states.inquire(core, 0).state, signal_state::safe);
    EXPECT_EQ(states.inquire(core, 1).state, signal_state::safe);
    states.mark_reset(2);
    run_state r = states.inquire(core, 1);
    EXPECT_EQ(r.state, signal_state::start_up);
    EXPECT_EQ(r.category, signal_category::expected_reset);
    states.note_halt(1, false, false);
    EXPECT_EQ(states.inquire(core, 1).state, signal_state::stopped);
    states.clear_halt_marks(0);
    EXPECT_EQ(states.inquire(core, 0).state, signal_state::halted);
}

TEST_F(SimThreadStatesTest, ABreakpointRightAfterTheHostRunsTheThreadIsHandled) {
    // Resumed after the reset, the thread stops at a breakpoint before any inquiry sees it
    // running: the processor is asked about the breakpoint and the stop is no step.
    core.threads[0].stop_kind = simulator::stop_kind::breakpoint_1;
    states.mark_reset(2, 1);
    states.clear_halt_marks(0);
    const run_state r = states.inquire(core, 0);
    EXPECT_EQ(core.threads[0].break_calls, 1u);
    EXPECT_EQ(r.state, signal_state::halted);
    EXPECT_EQ(r.category, signal_category::thread_halted);
    EXPECT_FALSE(r.single_step);
    EXPECT_EQ(r.detail, 0x10 + simulator::stop_kind::breakpoint_1);
}

TEST_F(SimThreadStatesTest, ARunningThreadLosesItsMarks) {
    states.note_halt(0, true, true);
    core.threads[0].stopped = false;
    const run_state r = states.inquire(core, 0);
    EXPECT_EQ(r.state, signal_state::running);
    EXPECT_EQ(r.stop_address, 0x9C9C9C9Cu);
    core.threads[0].stopped = true;
    EXPECT_FALSE(states.inquire(core, 0).host_halt);

    core.is_held = true;
    EXPECT_EQ(states.inquire(core, 0).state, signal_state::target_not_ready);
}

TEST_F(SimThreadStatesTest, ThreadNumbersBeyondTheWireAreRefused) {
    try {
        states.note_halt(0x10000, true, false);
        FAIL();
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 3);
    }
    EXPECT_EQ(states.size(), 0u);
}

} // namespace
