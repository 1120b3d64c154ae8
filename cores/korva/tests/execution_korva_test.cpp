/*
 * Drives execution_korva against a modelled core with two threads and compares what it reports
 * with the model's own PC, registers and running flag. The fixture loads two small programs, an
 * endless counting loop and a run into a breakpoint word, and points both threads at the loop.
 * Tests start a thread with run() or resume_at(), then stop it with halt() or poll update_state()
 * until a stop is seen. report_state() turns the resulting state into the number given to a
 * caller.
 */
#include "cores/korva/execution_korva.h"

#include "cores/korva/context_korva.h"
#include "cores/korva/register_memory.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;
namespace ins = xq_testing::korva_instruction;
namespace unit = xq_testing::korva_unit;
namespace state = korva::thread_state;

constexpr std::uint32_t loop_at = 0x1000;
constexpr std::uint32_t breaks_at = 0x2000;

class execution_test : public ::testing::TestWithParam<front_end> {
protected:
    execution_test() : rig({GetParam(), 2}) {
        rig.inspect([](korva_port_model& m) {
            // A counter in D0.0 that grows for ever, and two increments of D0.1 before a
            // breakpoint.
            m.set_word(loop_at, ins::increment_of(0, 1));
            m.set_word(loop_at + 4, ins::branch_of(-1));
            m.set_word(breaks_at, ins::increment_of(1, 5));
            m.set_word(breaks_at + 4, ins::increment_of(1, 5));
            m.set_word(breaks_at + 8, ins::breakpoint);
            m.core().set_pc(0, loop_at);
            m.core().set_pc(1, loop_at);
            return 0;
        });
    }

    korva::execution_korva& run_control() { return *rig.execution; }
    std::uint32_t model_pc(unsigned t) {
        return rig.inspect([t](korva_port_model& m) { return m.core().pc(t); });
    }
    std::uint32_t counter(unsigned t, std::uint32_t index = 0) {
        return rig.inspect(
            [&](korva_port_model& m) { return m.core().thread(t).registers[unit::d0][index]; });
    }
    bool model_running(unsigned t) {
        return rig.inspect([t](korva_port_model& m) { return m.core().thread(t).running; });
    }
    // Polls the thread until it leaves the running states (at most a bounded number of polls).
    std::uint32_t poll_until_stopped(std::uint16_t t) {
        // The bound makes a thread that never stops fail the caller's comparison instead of
        // hanging the test. halt_seen counts as not finished, because the reason for the stop is
        // not yet known in that state.
        for (int i = 0; i < 200; ++i) {
            const std::uint32_t s = run_control().update_state(t, false);
            if (s != state::running && s != state::halt_seen) {
                return s;
            }
        }
        return run_control().state(t);
    }

    korva_rig rig;
};

TEST_P(execution_test, a_resumed_thread_counts_until_halted_where_the_model_stopped) {
    EXPECT_FALSE(run_control().is_running(0));
    // A thread found stopped, not halted through this object, has a state of its own, distinct
    // from the halted expected after halt() below.
    EXPECT_EQ(run_control().state(0), state::stopped_before);
    ASSERT_TRUE(run_control().run(0, 0));
    EXPECT_TRUE(run_control().is_running(0));
    EXPECT_TRUE(model_running(0));
    std::uint32_t pc = 0;
    // Neither the result nor pc is used afterwards; the read only makes traffic on the port while
    // thread 0 is running.
    rig.context->read_register(1, korva::register_number::pc_alias, pc);
    ASSERT_TRUE(run_control().halt(0));
    EXPECT_EQ(run_control().state(0), state::halted);
    EXPECT_FALSE(model_running(0));
    EXPECT_EQ(run_control().saved_pc(0), model_pc(0));
    const std::uint32_t count = counter(0);
    EXPECT_GT(count, 0u);
    // Halted: more scans do not move it.
    EXPECT_EQ(run_control().update_state(0, true), state::halted);
    EXPECT_EQ(counter(0), count);
    korva::run_report report;
    run_control().report_state(report, 0);
    EXPECT_EQ(report.state, 1u);
    EXPECT_EQ(report.flags & 0x100u, 0x100u);
}

TEST_P(execution_test, single_steps_move_the_pc_as_the_model_executes) {
    rig.inspect([](korva_port_model& m) {
        m.core().write(0x04800000, 1);
        m.core().write(0x04800000, 0);
        // The PC is set after the two writes, so that the steps start at the first word of the
        // loop.
        m.core().set_pc(0, loop_at);
        return 0;
    });
    ASSERT_TRUE(run_control().is_running(0) == false);
    const std::uint32_t before = counter(0);
    // The steps execute increment, branch, increment: the PC goes 0x1004, 0x1000, 0x1004 and the
    // counter rises by 2.
    const std::vector<std::uint32_t> pcs{loop_at + 4, loop_at, loop_at + 4};
    for (const std::uint32_t expected : pcs) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(run_control().run(0, 1));
        EXPECT_EQ(model_pc(0), expected);
        EXPECT_EQ(run_control().state(0), state::stepped);
        korva::run_report report;
        run_control().report_state(report, 0);
        EXPECT_EQ(report.state, 3u);
    }
    EXPECT_EQ(counter(0), before + 2);
    // Three steps at once end at the same place as three single ones.
    ASSERT_TRUE(run_control().run(0, 3));
    EXPECT_EQ(model_pc(0), loop_at);
    EXPECT_EQ(counter(0), before + 3);
    // The next resume runs freely.
    ASSERT_TRUE(run_control().run(0, 0));
    // Every poll has to say running: step mode left over from the steps above would stop the
    // thread after one instruction.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(run_control().update_state(0, true), state::running);
    }
    ASSERT_TRUE(run_control().halt(0));
    EXPECT_GT(counter(0), before + 20);
}

TEST_P(execution_test, a_breakpoint_word_stops_the_thread_with_its_reason) {
    // The argument is a count of threads starting from 0, so 2 covers both threads of this core.
    run_control().set_halt_triggers(2);
    EXPECT_TRUE(run_control().triggers_routed(0));
    EXPECT_TRUE(run_control().triggers_routed(1));
    EXPECT_TRUE(run_control().is_running(0) == false);
    // Mind the argument order: resume_at() takes the address first and the thread second, while
    // run() takes the thread first.
    ASSERT_TRUE(run_control().resume_at(breaks_at, 0));
    EXPECT_EQ(poll_until_stopped(0), state::breakpoint);
    // The PC stays on the breakpoint word and does not move past it; D0.1 at 5 + 5 = 10 shows that
    // both increments before it were executed.
    EXPECT_EQ(model_pc(0), breaks_at + 8);
    std::uint32_t pc = 0;
    ASSERT_TRUE(rig.context->read_register(0, korva::register_number::pc_alias, pc));
    EXPECT_EQ(pc, breaks_at + 8);
    EXPECT_EQ(counter(0, 1), 10u);
    std::uint32_t txstatus = 0;
    ASSERT_TRUE(rig.context->read_register(0, korva::register_number::txstatus, txstatus));
    korva::run_report report;
    // The caller fills in the flags before report_state(): bits 16 to 22 of txstatus, moved down
    // to bits 0 to 6. A breakpoint then gives state 7, where a halt gives 1 and a step 3.
    report.flags = txstatus >> 16 & 0x7Fu;
    run_control().report_state(report, 0);
    EXPECT_EQ(report.state, 7u);
    // The latched halt bits went when the thread was started again.
    ASSERT_TRUE(run_control().resume_at(loop_at, 0));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().hwstat(); }) & 3u, 0u);
    ASSERT_TRUE(run_control().halt(0));
}

TEST_P(execution_test, one_poll_sees_both_threads_halt_but_resolves_only_the_polled_one) {
    ASSERT_FALSE(run_control().is_running(0));
    ASSERT_FALSE(run_control().is_running(1));
    ASSERT_TRUE(run_control().resume_at(breaks_at, 0));
    ASSERT_TRUE(run_control().resume_at(breaks_at, 1));
    rig.inspect([](korva_port_model& m) {
        // Each thread needs three instructions to reach its breakpoint. The model is run directly,
        // so both have stopped before the first poll.
        m.run_core(10);
        return 0;
    });
    EXPECT_EQ(run_control().update_state(1, true), state::breakpoint);
    // The poll of thread 1 noticed this halt too, but only a poll of thread 0 itself replaces
    // halt_seen with the reason.
    EXPECT_EQ(run_control().state(0), state::halt_seen);
    EXPECT_EQ(run_control().update_state(0, false), state::breakpoint);
}

TEST_P(execution_test, a_routed_trigger_set_to_another_target_is_left_alone) {
    rig.inspect([](korva_port_model& m) {
        // The 5 marks a trigger already in use: it must survive, and thread 1 then counts as not
        // routed. The 1 found on thread 0 does not keep that thread from being routed.
        m.core().thread(1).triggers[3] = 5;
        m.core().thread(0).triggers[0] = 1;
        return 0;
    });
    run_control().set_halt_triggers(2);
    EXPECT_TRUE(run_control().triggers_routed(0));
    EXPECT_FALSE(run_control().triggers_routed(1));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(1).triggers[3]; }), 5u);
    run_control().set_halt_triggers(1);
    EXPECT_FALSE(run_control().triggers_routed(1));
}

TEST_P(execution_test, a_step_that_never_ends_fails_after_its_time) {
    rig.inspect([](korva_port_model& m) {
        m.core().stall_steps = true;
        return 0;
    });
    ASSERT_FALSE(run_control().is_running(0));
    const std::uint64_t start = rig.clock.now();
    EXPECT_FALSE(run_control().run(0, 1));
    // The rig's clock counts microseconds, hence the factor of 1000. The step must not be given up
    // before the full wait has passed.
    EXPECT_GE(rig.clock.now() - start, korva::execution_korva::step_wait_ms * 1000);
}

TEST_P(execution_test, threads_beyond_the_core_are_refused) {
    const std::uint64_t scans = rig.inspect([](korva_port_model& m) { return m.port_scans(); });
    EXPECT_FALSE(run_control().halt(2));
    EXPECT_FALSE(run_control().halt(4));
    EXPECT_FALSE(run_control().run(3, 1));
    EXPECT_FALSE(run_control().is_running(7));
    EXPECT_FALSE(run_control().set_step_mode(4, true));
    EXPECT_FALSE(run_control().set_vector_halt_triggers(9));
    EXPECT_EQ(run_control().update_state(5, true), state::unknown);
    // The refusals come from the thread number alone, before anything is sent: the scan count has
    // not changed. Valid threads here are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.port_scans(); }), scans);
}

// A memory model whose every access fails.
class failing_memory : public korva::register_memory {
public:
    bool read_word(std::uint16_t, std::uint32_t, std::uint32_t&) override { return false; }
    bool write_word(std::uint16_t, std::uint32_t, std::uint32_t) override { return false; }
};

TEST_P(execution_test, a_thread_that_cannot_be_started_is_not_reported_running) {
    failing_memory memory;
    // A context of its own on the rig's port, with the failing memory in place of the rig's. The
    // locals are declared in order of use, so each one outlives those built on it.
    korva::context_korva context(rig.description, *rig.port, memory, 0, 0);
    korva::execution_hooks hooks;
    korva::execution_korva execution(hooks, context, *rig.port, 2, 0, 0);
    EXPECT_FALSE(execution.run(0, 0));
    // A failed run() must not leave the state at running, or a caller would go on polling a thread
    // that never started.
    EXPECT_NE(execution.state(0), state::running);
    EXPECT_FALSE(model_running(0));
    EXPECT_STREQ(korva::resume_failed_text, "resume failed 3");
}

// Runs every test above once per front end, with the front end's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(front_ends, execution_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
