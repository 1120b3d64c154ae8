#include "cores/framework/thread_state_report.h"

#include "foundation/base/exceptions.h"
#include "testing/sim_processor/stand_in_processor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using simulator::stop_kind::breakpoint_1;
using simulator::stop_kind::breakpoint_2;
using simulator::stop_kind::breakpoint_3;
using simulator::stop_kind::by_probe;
using simulator::stop_kind::debug_break;
using simulator::stop_kind::none;
using simulator::stop_kind::other;
using simulator::stop_kind::second_halt;
using simulator::stop_kind::single_step;
using test_support::stand_in_processor;

constexpr std::uint32_t stop_pc = 0x80001000;
constexpr std::uint32_t moved_pc = 0x80002000;

std::uint8_t failure_code(const std::function<void()>& f) {
    try {
        f();
    } catch (const exceptions::base_exception& e) {
        return e.code();
    }
    ADD_FAILURE() << "no failure";
    return 0;
}

struct ThreadStateReportTest : ::testing::Test {
    stand_in_processor processor{2};
    thread_tracker tracker;

    thread_state_record report(std::uint32_t thread = 0) {
        return report_thread_state(tracker, processor, thread);
    }
    // The thread runs and is seen running (the tracker's new run), then stops at stop_pc.
    void run_then_stop(std::uint32_t thread = 0) {
        processor.thread(thread).stopped = false;
        report(thread);
        processor.thread(thread).stopped = true;
        processor.thread(thread).registers[stand_in_processor::pc_index] = integer_variant(stop_pc);
    }
};

TEST_F(ThreadStateReportTest, AHeldProcessorReportsNoDebugForEveryThread) {
    processor.is_held = true;
    for (std::uint32_t thread : {0u, 1u}) {
        const thread_state_record r = report(thread);
        EXPECT_EQ(r.state, 11);
        EXPECT_EQ(r.detail, 0);
        EXPECT_EQ(r.halt_code, 0);
        EXPECT_FALSE(r.pc.valid());
        EXPECT_EQ(processor.thread(thread).stop_reason_calls, 0u);
    }
}

TEST_F(ThreadStateReportTest, ARunningThreadIsReportedRunningAndStartsANewRun) {
    processor.thread(1).stopped = false;
    tracker.resize(2);
    thread_status_record& entry = tracker[1];
    entry.flags[tracking::request] = 1;
    entry.marked = true;
    entry.run_mode = 1;
    entry.mode_flags[tracking::last_command] = 1;
    entry.mode_flags[tracking::stopped_by_request] = 1;

    const thread_state_record r = report(1);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.pc, integer_variant(std::uint32_t{0x9c9c9c9c}));
    EXPECT_TRUE(r.pc.is_uint32());
    EXPECT_EQ(entry.flags[tracking::latched_request], 1);
    EXPECT_EQ(entry.flags[tracking::request], 0);
    EXPECT_FALSE(entry.marked);
    EXPECT_EQ(entry.run_mode, 0u);
    EXPECT_EQ(entry.mode_flags[tracking::last_command], 0);
    EXPECT_EQ(entry.mode_flags[tracking::stopped_by_request], 0);
    EXPECT_EQ(entry.mode_flags[tracking::event_pending], 1);
    EXPECT_FALSE(request_flag(tracker, 1));
}

// One stop of a thread that ran: the processor's stop kind, the marks the tracker holds, the
// processor's answers to a breakpoint, and the record the host gets.
struct stop_case {
    const char* name;
    std::uint32_t kind;
    std::function<void(thread_status_record&)> marks;
    std::vector<std::uint32_t> break_results;
    std::uint8_t state;
    std::uint8_t detail;
    std::uint8_t flag_1;
    std::uint8_t flag_2;
    // The kind the halt code was asked for (halt code = 0x100 + kind).
    std::uint32_t halt_kind;
    std::uint32_t pc;
    unsigned break_calls;
};

void no_marks(thread_status_record&) {}

TEST_F(ThreadStateReportTest, EachStopGivesItsRecord) {
    const auto request_before_run = [](thread_status_record& e) {
        e.flags[tracking::latched_request] = 1;
    };
    const auto by_request = [](thread_status_record& e) {
        e.mode_flags[tracking::stopped_by_request] = 1;
    };
    const auto by_command = [](thread_status_record& e) {
        e.mode_flags[tracking::last_command] = 1;
    };
    const auto run_mode = [](std::uint32_t mode) {
        return [mode](thread_status_record& e) { e.run_mode = mode; };
    };
    const stop_case cases[] = {
        {"halted", by_probe, no_marks, {}, 2, 1, 0, 0, by_probe, stop_pc, 0},
        {"halted again", second_halt, no_marks, {}, 2, 2, 0, 0, second_halt, stop_pc, 0},
        {"debug break", debug_break, no_marks, {}, 2, 1, 1, 0, debug_break, stop_pc, 0},
        {"stepped", single_step, no_marks, {}, 3, 8, 0, 0, single_step, stop_pc, 0},
        {"stepped after reset", by_probe, run_mode(2), {}, 3, 7, 0, 0, by_probe, stop_pc, 0},
        {"exception run", single_step, run_mode(1), {}, 4, 0, 0, 0, single_step, stop_pc, 0},
        {"other, requested", other, request_before_run, {}, 2, 1, 1, 0, debug_break, stop_pc, 0},
        {"other, stopped by request", other, by_request, {}, 1, 0, 0, 1, none, stop_pc, 0},
        {"other, by command", other, by_command, {}, 2, 1, 0, 1, none, stop_pc, 0},
        {"other, exception run", other, run_mode(1), {}, 4, 0, 0, 0, other, stop_pc, 0},
        {"other, stepping run", other, run_mode(3), {}, 3, 8, 0, 0, other, stop_pc, 0},
        {"other, plain", other, no_marks, {}, 2, 1, 0, 0, by_probe, stop_pc, 0},
        {"none, stopped by request", none, by_request, {}, 1, 0, 0, 1, none, stop_pc, 0},
        {"none, resolved", none, no_marks, {3}, 2, 1, 0, 0, none, stop_pc, 1},
        {"breakpoint", breakpoint_1, no_marks, {3}, 2, 1, 0, 0, breakpoint_1, stop_pc, 1},
        {"breakpoint asked twice",
         breakpoint_3,
         no_marks,
         {1, 3},
         2,
         1,
         0,
         0,
         breakpoint_3,
         stop_pc,
         2},
        {"breakpoint moves the pc",
         breakpoint_2,
         no_marks,
         {2, 3},
         2,
         1,
         0,
         0,
         breakpoint_2,
         moved_pc,
         2},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        stand_in_processor fresh(1);
        processor.threads = fresh.threads;
        tracker.clear();
        run_then_stop();
        auto& thread = processor.thread(0);
        thread.stop_kind = c.kind;
        thread.break_results.assign(c.break_results.begin(), c.break_results.end());
        thread.moved_pc = moved_pc;
        c.marks(tracker[0]);

        const thread_state_record r = report();
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.detail, c.detail);
        EXPECT_EQ(r.flag_1, c.flag_1);
        EXPECT_EQ(r.flag_2, c.flag_2);
        EXPECT_EQ(r.halt_code, 0x100 + c.halt_kind);
        EXPECT_EQ(r.pc, integer_variant(c.pc));
        EXPECT_EQ(thread.break_calls, c.break_calls);
        EXPECT_EQ(thread.acknowledged, 1u);
        EXPECT_TRUE(tracker[0].marked);
        const thread_state_record kept = stored_record(tracker[0]);
        EXPECT_EQ(kept.state, r.state);
        EXPECT_EQ(kept.halt_code, r.halt_code);
    }
}

TEST_F(ThreadStateReportTest, AThreadThatNeverRanReportsAStepAfterReset) {
    const thread_state_record r = report();
    EXPECT_EQ(r.state, 3);
    EXPECT_EQ(r.detail, 7);
    EXPECT_EQ(r.pc, integer_variant(std::uint32_t{0}));
}

TEST_F(ThreadStateReportTest, AStopRightAfterTheHostResumedTheThreadIsAStopOfThatRun) {
    // The thread was resumed after the reset and stopped before any inquiry saw it running.
    struct row {
        const char* name;
        std::uint32_t kind;
        std::uint8_t state;
        std::uint8_t detail;
        unsigned break_calls;
    };
    const row rows[] = {
        {"breakpoint", breakpoint_1, 2, 1, 1},
        {"host call", breakpoint_2, 2, 1, 1},
        {"step", single_step, 3, 8, 0},
        {"halt", by_probe, 2, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        stand_in_processor fresh{1};
        thread_tracker fresh_tracker;
        fresh.thread(0).stop_kind = r.kind;
        note_host_resume(fresh_tracker, 0);
        const thread_state_record record = report_thread_state(fresh_tracker, fresh, 0);
        EXPECT_EQ(record.state, r.state);
        EXPECT_EQ(record.detail, r.detail);
        EXPECT_EQ(fresh.thread(0).break_calls, r.break_calls);
        EXPECT_EQ(fresh.thread(0).acknowledged, 1u);
    }
    EXPECT_EQ(failure_code([&] { note_host_resume(tracker, tracking::max_threads); }), 3);
}

TEST_F(ThreadStateReportTest, AHaltedThreadWhosePcStaysIsReportedAgainWithoutAsking) {
    run_then_stop();
    const thread_state_record first = report();
    const thread_state_record second = report();
    EXPECT_EQ(processor.thread(0).stop_reason_calls, 1u);
    EXPECT_EQ(processor.thread(0).acknowledged, 1u);
    EXPECT_EQ(second.state, first.state);
    EXPECT_EQ(second.halt_code, first.halt_code);
    EXPECT_EQ(second.pc, first.pc);

    processor.thread(0).registers[stand_in_processor::pc_index] = integer_variant(moved_pc);
    processor.thread(0).stop_kind = debug_break;
    const thread_state_record third = report();
    EXPECT_EQ(processor.thread(0).stop_reason_calls, 2u);
    EXPECT_EQ(third.flag_1, 1);
    EXPECT_EQ(third.pc, integer_variant(moved_pc));
}

TEST_F(ThreadStateReportTest, ABreakpointThatRunsOnIsReportedRunning) {
    run_then_stop();
    processor.thread(0).stop_kind = breakpoint_1;
    processor.thread(0).break_results = {simulator::break_result::runs_on};
    const thread_state_record r = report();
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.pc, integer_variant(std::uint32_t{0x9c9c9c9c}));
    EXPECT_FALSE(tracker[0].marked);
}

TEST_F(ThreadStateReportTest, ABigEndianPcIsReportedInTargetOrder) {
    processor.big_endian = true;
    run_then_stop();
    processor.thread(0).registers[stand_in_processor::pc_index] =
        integer_variant(std::uint32_t{0x80001234});
    EXPECT_EQ(report().pc, integer_variant(std::uint32_t{0x34120080}));
}

TEST_F(ThreadStateReportTest, AStopThatNeverSettlesFailsInsteadOfLooping) {
    run_then_stop();
    processor.thread(0).stop_kind = breakpoint_1;
    processor.thread(0).break_results.assign(1000, simulator::break_result::evaluate_again);
    EXPECT_EQ(failure_code([&] { report(); }), 1);
    EXPECT_EQ(processor.thread(0).break_calls, tracking::max_evaluations);
}

TEST_F(ThreadStateReportTest, BadThreadNumbersAreRefused) {
    EXPECT_EQ(failure_code([&] { report(2); }), 3);
    processor.threads.resize(tracking::max_threads + 1);
    EXPECT_EQ(failure_code([&] { report(tracking::max_threads); }), 3);
    EXPECT_LE(tracker.size(), 1u);
}

TEST_F(ThreadStateReportTest, RequestFlagAndClearRecord) {
    EXPECT_FALSE(request_flag(tracker, 5));
    tracker.resize(3);
    tracker[2].flags[tracking::request] = 1;
    EXPECT_TRUE(request_flag(tracker, 2));
    EXPECT_FALSE(request_flag(tracker, 1));

    thread_state_record r{4, 5, 1, 1, 0x1234, integer_variant(std::uint32_t{7})};
    clear_record(r);
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.detail, 0);
    EXPECT_EQ(r.flag_1, 0);
    EXPECT_EQ(r.flag_2, 0);
    EXPECT_EQ(r.halt_code, 0);
    EXPECT_FALSE(r.pc.valid());
}

} // namespace
