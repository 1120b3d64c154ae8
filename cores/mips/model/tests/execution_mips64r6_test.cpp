/*
 * Runs the MIPS64 R6 execution model against fake comms, context and core objects and checks what
 * it records and what it sends to the hardware. The fixture builds a model over these fakes; a
 * test sets the Debug register and hw_running as the core would, calls the model, and reads thread
 * states, logged actions and register writes. Stops are classified by background_monitor passes,
 * so the state after a halt is often final only after a pass. The access kind splits many tests in
 * two, since a core behind a debug unit and one over EJTAG are polled, resumed and cross-triggered
 * in different ways.
 */
#include "cores/mips/model/execution_mips64r6.h"

#include "cores/mips/model/tests/support/execution_fakes.h"
#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace mips_execution_testing;

constexpr std::uint32_t r_teamid_lo = 4533;
constexpr std::uint32_t r_teamid_hi = 4534;
constexpr std::uint32_t r_sh_dint_part = 4547;
constexpr std::uint32_t r_vl_dint_part = 7622;

// The access kind picks the cross-trigger registers: GIC team registers behind a debug unit (8),
// break groups over EJTAG (6). It also decides whether a halt just made is checked again.
constexpr std::uint32_t dbu_kind = 8;
constexpr std::uint32_t ejtag_kind = 6;

// Debug register bits.
constexpr std::uint32_t dss = 1u << 0;
constexpr std::uint32_t dbp = 1u << 1;
constexpr std::uint32_t ddbl = 1u << 2;
constexpr std::uint32_t ddbs = 1u << 3;
constexpr std::uint32_t dib = 1u << 4;
constexpr std::uint32_t dint = 1u << 5;
constexpr std::uint32_t dibimpr = 1u << 6;
constexpr std::uint32_t ddblimpr = 1u << 18;
constexpr std::uint32_t ddbsimpr = 1u << 19;
constexpr std::uint32_t dbusep = 1u << 21;

// A member's position in the masks below is core * threads_per_core + thread: member(1, 2) with
// four threads per core is VP 6.
thread_selector member(std::uint32_t core, std::uint16_t thread) {
    return thread_selector{0, core, thread, -1};
}

// (index, value) of each write, in order.
using write = std::pair<std::uint32_t, std::uint64_t>;

class execution64_test : public ::testing::Test {
protected:
    // Tests call this again inside their loops, so it has to be repeatable. It empties the log, or
    // a line from an earlier row would satisfy the search of a later one, and it puts the access
    // kind back to dbu_kind. Other values a test has changed stay as they are.
    void SetUp() override {
        server_log_detail::reset_for_tests();
        values.threads = 2;
        values.generic_halt = false; // the core has a local throttle
        values.access_kind = dbu_kind;
        values.teams = 1;
    }

    execution_mips64r6& make() {
        // The fake core records into values, for instance per_thread_resets and core_other_opens,
        // so tests read the results from that member after the calls.
        model = std::make_unique<execution_mips64r6>(std::make_unique<fake_core>(values, *ctx),
                                                     *comms, *ctx);
        return *model;
    }
    // A new model over new fakes, reached through access kind, thread 0's Debug reading debug.
    execution_mips64r6& make_afresh(std::uint32_t kind, std::uint32_t debug) {
        SetUp();
        comms = std::make_shared<fake_comms>();
        ctx = std::make_unique<fake_context>(comms);
        values.access_kind = kind;
        ctx->at(0, r_debug) = debug;
        return make();
    }
    std::vector<write> writes() const {
        std::vector<write> found;
        for (const auto& w : ctx->wide_writes) {
            // Elements 1 and 2 are kept; an expectation on this list says nothing about the rest
            // of the record.
            found.emplace_back(std::get<1>(w), std::get<2>(w));
        }
        return found;
    }
    void forget_writes() {
        ctx->writes.clear();
        ctx->wide_writes.clear();
        comms->actions.clear();
    }

    std::shared_ptr<fake_comms> comms = std::make_shared<fake_comms>();
    std::unique_ptr<fake_context> ctx = std::make_unique<fake_context>(comms);
    core_values values;
    std::unique_ptr<execution_mips64r6> model;
};

// Gives the code of a category 2 error, -1 for an error of another category and 0 when nothing is
// thrown. An exception of another type passes through and fails the test.
int code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return e.category() == 2 ? e.code() : -1;
    }
    return 0;
}

// ---- why a thread stopped ----

TEST_F(execution64_test, debug_register_gives_the_halt_cause_and_a_classified_halt_ends_the_pass) {
    struct row {
        std::uint32_t debug;
        bool probe_asked;
        std::uint32_t state;
        const char* line;
    };
    // The Debug bits are ranked: DSS with DINT (0x21) counts as a single step, state 6, while DINT
    // alone is state 2, or 3 when the probe asked for the halt. DBP with the bus error bit is
    // still state 5. The bits named impr count as hardware breakpoints too.
    const row rows[] = {
        {dss, false, 6, "Halted Due to Single Step [thread 0]"},
        {dss | dint, false, 6, "Halted Due to Single Step [thread 0]"},
        // The probe's own halt request wins over the single step when freezing.
        {dss | dint, true, 3, "Halted Due to Single Step [thread 0]"},
        {dbp, false, 5, "Halted Due to software breakpoint (SDBPP) [thread 0]"},
        {dbp | dbusep, false, 5, "***** BUS ERROR DETECTED *****"},
        {dint, true, 3, "Halted Due to debug interrupt [thread 0]"},
        {dint, false, 2, "Halted Due to debug interrupt [thread 0]"},
        {ddbl, false, 4, "Halted Due to hardware breakpoint [thread 0]"},
        {ddbs, false, 4, "Halted Due to hardware breakpoint [thread 0]"},
        {dib, false, 4, "Halted Due to hardware breakpoint [thread 0]"},
        {dibimpr, false, 4, "Halted Due to hardware breakpoint [thread 0]"},
        {ddblimpr, false, 4, "Halted Due to hardware breakpoint [thread 0]"},
        {ddbsimpr, false, 4, "Halted Due to hardware breakpoint [thread 0]"},
    };
    for (const row& r : rows) {
        SetUp();
        comms = std::make_shared<fake_comms>();
        ctx = std::make_unique<fake_context>(comms);
        ctx->at(0, r_debug) = r.debug;
        ctx->at(0, r_pc) = 0x80001234u;
        // Thread 1 has a cause ready from the start, so its missing classification after the first
        // pass shows that the pass ended at thread 0.
        ctx->at(1, r_debug) = dss;
        auto& m = make();
        if (r.probe_asked) {
            ASSERT_TRUE(m.halt_thread(0, false)) << r.debug;
        } else {
            comms->hw_running[0] = false;
        }
        comms->hw_running[1] = false;
        EXPECT_TRUE(m.background_monitor());
        EXPECT_EQ(m.thread_state(0), r.state) << std::hex << r.debug;
        EXPECT_FALSE(m.halt_requested(0));
        EXPECT_NE(info_log().find(r.line), std::string::npos) << r.line;
        EXPECT_NE(info_log().find("Halt PC 0x0000000080001234 [thread 0]"), std::string::npos);
        // Halted and throttled at once, so that the siblings may run.
        EXPECT_TRUE(m.frozen(0));
        EXPECT_TRUE(comms->throttled[0]);
        // Thread 1 is looked at in the next pass only.
        EXPECT_NE(m.thread_state(1), mips_thread_state::single_stepped) << std::hex << r.debug;
        // Thread 0 is frozen by now and no longer ends the pass, so thread 1 gets its turn.
        EXPECT_TRUE(m.background_monitor());
        EXPECT_EQ(m.thread_state(1), mips_thread_state::single_stepped);
    }
}

// The pass that follows the host's halt of an EJTAG core takes the entry's word for it: the
// entry saw no reset and left the thread halted and set up, so the pass asks neither again. Behind
// a debug unit the pass asks as before. Either way the thread ends stopped and frozen.
TEST_F(execution64_test, the_pass_after_a_halt_asks_the_core_again_only_behind_a_debug_unit) {
    struct row {
        std::uint32_t kind;
        bool asked;
    };
    const row rows[] = {{ejtag_kind, false}, {dbu_kind, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        auto& m = make_afresh(r.kind, dint);
        m.set_thread_state(0, mips_thread_state::running);
        // The counters are zeroed so that only polls made by user_halt and its own pass are
        // counted.
        comms->running_polls = 0;
        comms->reset_polls = 0;
        ASSERT_TRUE(m.user_halt(0));
        const int set_ups = comms->count_of(comms_action::setup_debug_start) +
                            comms->count_of(comms_action::do_on_halt);
        // The classified halt ends the pass before thread 1.
        EXPECT_EQ(comms->running_polls, r.asked ? 1 : 0);
        EXPECT_EQ(comms->reset_polls, r.asked ? 1 : 0);
        EXPECT_EQ(set_ups, r.asked ? 2 : 0);
        EXPECT_EQ(m.thread_state(0), mips_thread_state::stopped);
        EXPECT_TRUE(m.frozen(0));
    }
}

// A frozen thread halted right after a pass that found it so: over EJTAG that pass stands for the
// one the halt makes, so no reset flag is read again; behind a debug unit the halt's own pass reads
// both threads' flags. The thread is unfrozen alike.
TEST_F(execution64_test, a_halt_right_after_a_pass_reads_the_reset_flag_again_only_behind_a_unit) {
    struct row {
        std::uint32_t kind;
        int reset_polls;
    };
    // The 2 is one reset flag for each of the two threads in the pass made by the halt.
    const row rows[] = {{ejtag_kind, 0}, {dbu_kind, 2}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        auto& m = make_afresh(r.kind, dbp);
        comms->hw_running[0] = false;
        comms->hw_running[1] = false;
        ASSERT_TRUE(m.background_monitor());
        ASSERT_TRUE(m.frozen(0));
        comms->reset_polls = 0;
        // This relies on the pass directly before it, which has already classified the breakpoint
        // stop; the state therefore stays sw_break after the thread is unfrozen.
        EXPECT_TRUE(m.halt_after_pass(0, true));
        EXPECT_EQ(comms->reset_polls, r.reset_polls);
        EXPECT_FALSE(m.frozen(0));
        EXPECT_FALSE(comms->throttled[0]);
        EXPECT_EQ(m.thread_state(0), mips_thread_state::sw_break);
        // The next pass asks the core again.
        comms->reset_polls = 0;
        // The earlier pass is good for one halt; relying on it for longer would miss a reset.
        EXPECT_TRUE(m.background_monitor());
        EXPECT_GT(comms->reset_polls, 0);
    }
}

TEST_F(execution64_test, halt_without_a_cause_bit_is_a_probe_halt_and_the_pass_goes_on) {
    ctx->at(0, r_debug) = 0;
    ctx->at(1, r_debug) = dbp;
    auto& m = make();
    comms->hw_running[0] = false;
    comms->hw_running[1] = false;
    EXPECT_TRUE(m.background_monitor());
    // Debug reads 0, so no cause applies and the halt is put down to the probe. Such a stop does
    // not end the pass, which is why thread 1 is classified in the same call.
    EXPECT_EQ(m.thread_state(0), mips_thread_state::halted_by_probe);
    EXPECT_EQ(m.thread_state(1), mips_thread_state::sw_break);
    EXPECT_NE(info_log().find("Exception in Debug Mode, debug = 0x00000000 [thread 0]"),
              std::string::npos);
}

TEST_F(execution64_test, five_failed_analyses_in_a_row_put_the_thread_offline) {
    // Reading Debug throws in each analysis. The first four failures leave the thread unknown with
    // the count at 1 to 4 and the monitor still returning true; the fifth returns false, sets
    // core_offline and clears the count. The log line carries 4.
    ctx->throw_on_read = r_debug;
    auto& m = make();
    comms->hw_running[0] = false;
    for (int pass = 0; pass < 4; ++pass) {
        EXPECT_TRUE(m.background_monitor());
        EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
        EXPECT_EQ(m.error_count(0), static_cast<std::uint32_t>(pass + 1));
    }
    EXPECT_FALSE(m.background_monitor());
    EXPECT_EQ(m.thread_state(0), mips_thread_state::core_offline);
    EXPECT_EQ(m.error_count(0), 0u);
    EXPECT_NE(info_log().find("scan failed [thread 0](4)"), std::string::npos);
    // A success in between starts the count again.
    ctx->throw_on_read = 0;
    // Puts the offline thread back to unknown so that the passes below start from a state they
    // analyse.
    m.set_thread_state(0, mips_thread_state::unknown);
    ctx->throw_on_read = r_debug;
    EXPECT_TRUE(m.background_monitor());
    ctx->throw_on_read = 0;
    ctx->at(0, r_debug) = dbp;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.error_count(0), 0u);
}

// ---- on line, reset, more VPs than the tables hold ----

TEST_F(execution64_test, thread_offline_and_back_on_line) {
    auto& m = make();
    comms->online[1] = false;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.thread_state(0), mips_thread_state::running);
    EXPECT_EQ(m.thread_state(1), mips_thread_state::thread_offline);
    comms->online[1] = true;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(m.thread_state(1), mips_thread_state::running);
}

TEST_F(execution64_test, reset_forgets_every_thread_and_is_acknowledged_later_when_refused) {
    values.threads = 16; // a debug unit may report more VPs than the tables hold
    auto& m = make();
    // Only thread 1 reports a reset, yet the states of the four threads in the tables are dropped;
    // VPs 4 to 15 are left out of the resets.
    comms->reset_pending[1] = true;
    comms->ack_works = false;
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(values.per_thread_resets, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(m.thread_state(1), mips_thread_state::in_reset);
    // No halt is sent while the reset is unacknowledged; the call fails at once.
    EXPECT_FALSE(m.halt_thread(1, false));
    EXPECT_EQ(comms->count_of(halt), 0);

    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(comms->count_of(ack_reset_no_timeout), 2); // once per pass, both refused
    comms->ack_works = true;
    comms->actions.clear();
    // Once the acknowledgement works, the same pass goes on to look at the threads, so they read
    // running straight after it.
    EXPECT_TRUE(m.background_monitor());
    EXPECT_EQ(comms->count_of(ack_reset_no_timeout), 1);
    EXPECT_EQ(m.thread_state(1), mips_thread_state::running);
    for (std::uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(m.thread_state(t), mips_thread_state::running) << t;
    }
}

TEST_F(execution64_test, vps_beyond_the_tables_are_refused_with_code_3) {
    values.threads = 16;
    auto& m = make();
    const std::vector<thread_selector> none;
    // The tables hold four threads, so 4 is the first index refused. The check comes before any
    // action or register write, even with 16 VPs reported.
    const std::function<void()> calls[] = {
        [&] { m.halt_thread(4, false); },
        [&] { m.freeze(5, false); },
        [&] { m.set_cross_trigger(4, none, 1, 4, 0, false); },
        [&] { m.disable_cross_trigger(15); },
        [&] { m.restore_cross_trigger(4, 4, true); },
        [&] { m.teamid_lo_cached(4); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(code_of(call), 3);
    }
    values.access_kind = ejtag_kind;
    EXPECT_EQ(code_of([&] { m.restore_cross_trigger(0, 4, true); }), 3);
    EXPECT_TRUE(comms->actions.empty());
    EXPECT_TRUE(ctx->writes.empty());
}

// ---- halting and freezing ----

TEST_F(execution64_test, unfreeze_only_lifts_the_throttle_without_a_halt_request) {
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::sw_break);
    // With true the call lifts the throttle and clears r_scratch, and sends no halt, since the
    // thread is already halted in hardware.
    EXPECT_TRUE(m.halt_thread(0, true));
    EXPECT_EQ(comms->count_of(halt), 0);
    EXPECT_EQ(ctx->writes_of(r_scratch),
              (std::vector<reg_access>{reg_access{0, -1, r_scratch, 0}}));
    EXPECT_EQ(comms->count_of(local_throttle), 1);
    EXPECT_FALSE(comms->throttled[0]);
}

TEST_F(execution64_test, frozen_thread_is_unfrozen_by_a_halt_and_stays_halted) {
    ctx->at(0, r_debug) = dbp;
    auto& m = make();
    comms->hw_running[0] = false;
    ASSERT_TRUE(m.background_monitor());
    ASSERT_TRUE(m.frozen(0));
    comms->actions.clear();
    EXPECT_TRUE(m.halt_thread(0, false));
    EXPECT_FALSE(m.frozen(0));
    EXPECT_FALSE(comms->throttled[0]);
    // A throttled thread stays halted in hardware, so lifting the throttle is enough. The MIPS32
    // model, which resumes a thread to freeze it, sends a halt in the same case.
    EXPECT_EQ(comms->count_of(halt), 0);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::sw_break);
}

TEST_F(execution64_test, without_a_local_throttle_freeze_does_nothing_and_unfreeze_halts) {
    // Without the throttle, freeze has nothing to apply and leaves the thread alone. An unfreeze
    // request then goes the way of an ordinary halt, with one halt action and no local_throttle
    // action.
    values.generic_halt = true;
    auto& m = make();
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::sw_break);
    m.freeze(0, false);
    EXPECT_FALSE(m.frozen(0));
    EXPECT_TRUE(comms->actions.empty());
    EXPECT_TRUE(m.halt_thread(0, true));
    EXPECT_EQ(comms->count_of(halt), 1);
    EXPECT_EQ(comms->count_of(local_throttle), 0);
}

TEST_F(execution64_test, running_thread_is_not_frozen_and_a_requested_one_becomes_a_probe_halt) {
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    m.freeze(0, false);
    EXPECT_FALSE(m.frozen(0));
    EXPECT_NE(
        info_log().find("freeze[thread 0] Trying to Freeze running (or unknown state) thread"),
        std::string::npos);
    // halt_thread leaves the request pending and no pass runs in between, so freeze itself settles
    // the state: halted_by_probe, with the request cleared. Had the request stayed, a later debug
    // interrupt would be put down to the probe.
    ASSERT_TRUE(m.halt_thread(0, false));
    m.freeze(0, false);
    EXPECT_TRUE(m.frozen(0));
    EXPECT_EQ(m.thread_state(0), mips_thread_state::halted_by_probe);
    EXPECT_FALSE(m.halt_requested(0));
}

TEST_F(execution64_test, refused_halt_is_not_retried) {
    values.soc_cores = 2; // the MIPS32 retry would apply here
    values.threads = 1;
    comms->halt_works = false;
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    EXPECT_FALSE(m.halt_thread(0, false));
    EXPECT_EQ(comms->count_of(halt), 1);
    EXPECT_NE(info_log().find("Failed to halt core [thread 0]"), std::string::npos);
}

TEST_F(execution64_test, offline_thread_is_halted_again_only_behind_a_debug_unit) {
    struct row {
        std::uint32_t access_kind;
        int halts;
        std::uint32_t state;
    };
    const row rows[] = {{dbu_kind, 1, mips_thread_state::unknown},
                        {ejtag_kind, 0, mips_thread_state::thread_offline}};
    for (const row& r : rows) {
        values.access_kind = r.access_kind;
        comms->actions.clear();
        auto& m = make();
        comms->online[1] = false;
        ASSERT_TRUE(m.background_monitor());
        ASSERT_EQ(m.thread_state(1), mips_thread_state::thread_offline);
        // halt_thread returns true for an offline thread with both kinds, so the return value does
        // not tell whether a halt was sent. Behind a debug unit the state drops to unknown, for
        // the next pass to classify.
        EXPECT_TRUE(m.halt_thread(1, false));
        EXPECT_EQ(comms->count_of(halt), r.halts) << r.access_kind;
        EXPECT_EQ(m.thread_state(1), r.state) << r.access_kind;
    }
}

// ---- cross triggering through the GIC team registers ----

TEST_F(execution64_test, team_values_of_members) {
    struct row {
        std::vector<thread_selector> members;
        std::uint32_t cores;
        std::uint32_t team;
        std::uint64_t lo;
        std::uint64_t hi;
        std::uint64_t dint;
    };
    constexpr std::uint64_t last_3 = 0x3ull << 60; // team 3 for the register's last VP
    // Each VP owns four bits holding team + 1, with VPs 0 to 15 in teamid_lo and 16 to 31 in
    // teamid_hi, and one bit in the debug interrupt mask. For team 0, VP 1 gives 0x10 and VP 6
    // gives 0x01000000, and the mask is 0x2 | 0x40 = 0x42. Team 14 fills its nibble with 0xF.
    const row rows[] = {
        {{member(0, 1), member(1, 2)}, 2, 0, 0x0000000001000010ull, 0, 0x42},
        {{member(0, 0)}, 1, 14, 0xF, 0, 0x1},
        {{member(0, 0), member(0, 3)}, 1, 15, 0, 0, 0x9}, // team nibble wraps to 0
        // VPs 15, 16 and 31: the top of teamid_lo, both ends of teamid_hi.
        {{member(3, 3), member(4, 0), member(7, 3)}, 8, 2, last_3, last_3 | 3, 0x80018000},
        // Cores beyond core_count are not reached by the walk.
        {{member(0, 2), member(2, 0)}, 2, 0, 0x100, 0, 0x4},
    };
    for (const row& r : rows) {
        SetUp();
        ctx = std::make_unique<fake_context>(comms);
        auto& m = make();
        m.set_cross_trigger(0, r.members, r.cores, 4, r.team, false);
        std::vector<write> expected;
        if (r.dint != 0) {
            expected.emplace_back(r_sh_dint_part, r.dint);
        }
        expected.emplace_back(r_teamid_lo, r.lo);
        expected.emplace_back(r_teamid_hi, r.hi);
        EXPECT_EQ(writes(), expected) << "team " << r.team;
        EXPECT_EQ(m.teamid_lo_written(0), integer_variant(r.lo));
        EXPECT_EQ(m.teamid_hi_cached(0), integer_variant(r.hi));
    }
}

TEST_F(execution64_test, members_beyond_the_register_widths_are_refused_before_any_write) {
    struct row {
        std::uint32_t access_kind;
        std::vector<thread_selector> members;
        std::uint32_t cores;
        std::uint32_t threads_per_core;
    };
    // Both register sets end at VP 31. 8 * 4 + 0 and 2 * 16 + 0 are each 32, the first position
    // without a place.
    const row rows[] = {
        {dbu_kind, {member(0, 0), member(8, 0)}, 9, 4},   // VP 32: no team nibble
        {dbu_kind, {member(15, 3)}, 16, 4},               // VP 63
        {ejtag_kind, {member(0, 1), member(8, 0)}, 9, 4}, // break group bit 32
        {ejtag_kind, {member(2, 0)}, 3, 16},
    };
    for (const row& r : rows) {
        values.access_kind = r.access_kind;
        auto& m = make();
        // A cached-only request is refused as well, or a later restore would find a team it cannot
        // write.
        for (bool cached : {false, true}) {
            EXPECT_EQ(code_of([&] {
                          m.set_cross_trigger(1, r.members, r.cores, r.threads_per_core, 0, cached);
                      }),
                      3);
        }
        EXPECT_TRUE(ctx->writes.empty());
        EXPECT_FALSE(m.teamid_lo_cached(1).valid());
        EXPECT_EQ(m.break_group_cached(1), integer_variant(std::uint32_t{0}));
    }
}

TEST_F(execution64_test, unchanged_team_is_skipped_until_disabled) {
    auto& m = make();
    const std::vector<thread_selector> team = {member(0, 1), member(1, 2)};
    m.set_cross_trigger(0, team, 2, 4, 0, false);
    forget_writes();
    m.set_cross_trigger(0, team, 2, 4, 0, false);
    EXPECT_TRUE(writes().empty());
    EXPECT_NE(info_log().find("[thread 0] Skipping setting of teamid regs (values unchanged)"),
              std::string::npos);
    // disable clears both team registers and forgets the remembered team. That is why the same
    // team, skipped a moment ago, is then written in full: interrupt mask, low and high.
    m.disable_cross_trigger(0);
    EXPECT_EQ(writes(), (std::vector<write>{{r_teamid_lo, 0}, {r_teamid_hi, 0}}));
    forget_writes();
    m.set_cross_trigger(0, team, 2, 4, 0, false);
    EXPECT_EQ(writes().size(), 3u);
}

TEST_F(execution64_test, cached_team_is_written_by_restore_with_the_thread_halted_meanwhile) {
    auto& m = make();
    m.set_thread_state(0, mips_thread_state::running);
    // The last argument keeps the request in the cache: team 4 gives nibble 5 for VPs 0 and 1, so
    // 0x55, and mask 0x3, but the hardware is left alone and the written value stays invalid.
    m.set_cross_trigger(0, {member(0, 0), member(0, 1)}, 1, 4, 4, true);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(m.dint_part(0), integer_variant(std::uint64_t{0x3}));
    EXPECT_FALSE(m.teamid_lo_written(0).valid());

    // The second argument is 3, yet the values cached for thread 0 are written: behind a debug
    // unit it does not choose the team.
    m.restore_cross_trigger(0, 3, false);
    EXPECT_EQ(writes(),
              (std::vector<write>{{r_sh_dint_part, 0x3}, {r_teamid_lo, 0x55}, {r_teamid_hi, 0}}));
    // Halted for the writes and running again afterwards.
    EXPECT_EQ(comms->count_of(halt), 1);
    EXPECT_EQ(comms->count_of(resume), 1);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::running);
    forget_writes();
    m.restore_cross_trigger(0, 0, false);
    EXPECT_TRUE(writes().empty());
    m.restore_cross_trigger(0, 0, true);
    EXPECT_EQ(writes().size(), 3u);
}

TEST_F(execution64_test, restore_of_a_frozen_thread_refreezes_it) {
    ctx->at(0, r_debug) = dbp;
    auto& m = make();
    comms->hw_running[0] = false;
    ASSERT_TRUE(m.background_monitor());
    ASSERT_TRUE(m.frozen(0));
    m.set_cross_trigger(0, {member(0, 0)}, 1, 4, 0, true);
    comms->actions.clear();
    m.restore_cross_trigger(0, 0, false);
    // r_scratch is cleared as the throttle is lifted, the team registers follow, and the throttle
    // comes back without a resume. The thread stays halted throughout.
    EXPECT_EQ(writes(),
              (std::vector<write>{
                  {r_scratch, 0}, {r_sh_dint_part, 1}, {r_teamid_lo, 1}, {r_teamid_hi, 0}}));
    EXPECT_EQ(comms->count_of(resume), 0);
    EXPECT_TRUE(m.frozen(0));
    EXPECT_TRUE(comms->throttled[0]);
}

TEST_F(execution64_test, without_a_team_disable_and_restore_do_nothing_while_set_still_writes) {
    values.teams = 0;
    auto& m = make();
    m.set_cross_trigger(0, {member(0, 1)}, 1, 4, 0, true);
    m.disable_cross_trigger(0);
    m.restore_cross_trigger(0, 0, true);
    EXPECT_TRUE(writes().empty());
    m.set_cross_trigger(0, {member(0, 1)}, 1, 4, 0, false);
    EXPECT_EQ(writes().size(), 3u);
}

TEST_F(execution64_test, restore_without_a_requested_team_writes_nothing) {
    // A disabled thread has no team to restore, so even force leaves the registers and the
    // throttle alone.
    auto& m = make();
    m.disable_cross_trigger(0);
    forget_writes();
    m.restore_cross_trigger(0, 0, true);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(comms->actions.empty());
}

// ---- cross triggering through EJTAG break groups ----

TEST_F(execution64_test, break_group_of_members) {
    struct row {
        std::vector<thread_selector> members;
        std::uint32_t cores;
        std::uint32_t threads_per_core;
        std::uint32_t mask;
    };
    // Each member sets one bit: (1, 3) with four threads per core is bit 7, which with bit 0 makes
    // 0x81. With two threads per core, thread 3 lies outside the walk and the mask is 0, which is
    // still written.
    const row rows[] = {
        {{member(0, 1), member(1, 0)}, 2, 2, 0x6},
        {{member(0, 0), member(1, 3)}, 2, 4, 0x81},
        {{member(7, 3)}, 8, 4, 0x80000000u},
        {{member(0, 3)}, 1, 2, 0}, // beyond threads_per_core: not reached
    };
    values.access_kind = ejtag_kind;
    for (const row& r : rows) {
        ctx = std::make_unique<fake_context>(comms);
        auto& m = make();
        m.set_cross_trigger(2, r.members, r.cores, r.threads_per_core, 0, false);
        EXPECT_EQ(writes(), (std::vector<write>{{r_vl_dint_part, 1}, {r_brk_group, r.mask}}))
            << r.mask;
        EXPECT_EQ(m.break_group_written(2), integer_variant(r.mask));
        forget_writes();
        m.set_cross_trigger(2, r.members, r.cores, r.threads_per_core, 0, false);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(execution64_test, break_group_is_disabled_once_and_restored_through_the_other_thread) {
    values.access_kind = ejtag_kind;
    values.core = 1;
    auto& m = make();
    comms->hw_running[0] = false;
    // The thread itself is core 1, thread 3, and its own bit 7 is part of 0x81; the MIPS32 model
    // leaves the members on its own core out of the mask.
    m.set_cross_trigger(3, {member(0, 0), member(1, 3)}, 2, 4, 0, true);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(m.break_group_cached(3), integer_variant(std::uint32_t{0x81}));

    m.set_thread_state(0, mips_thread_state::sw_break);
    // Thread 0 is halted and does the writing for thread 3. r_gic_other takes 1 * 2 + 3 = 5, from
    // core 1, two threads per core in values and thread 3, and goes back to 0 at the end, so that
    // thread 0 no longer addresses the other thread.
    m.restore_cross_trigger(0, 3, false);
    EXPECT_EQ(values.core_other_opens,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}}));
    EXPECT_EQ(values.core_other_closes, 1);
    EXPECT_EQ(writes(),
              (std::vector<write>{
                  {r_gic_other, 5}, {r_vl_dint_part, 1}, {r_brk_group, 0x81}, {r_gic_other, 0}}));
    EXPECT_EQ(m.break_group_written(3), integer_variant(std::uint32_t{0x81}));

    forget_writes();
    m.disable_cross_trigger(3);
    m.disable_cross_trigger(3);
    EXPECT_EQ(writes(), (std::vector<write>{{r_brk_group, 0}}));
}

TEST_F(execution64_test, other_thread_addressing_is_undone_when_a_write_fails) {
    values.access_kind = ejtag_kind;
    auto& m = make();
    m.set_cross_trigger(1, {member(0, 0)}, 1, 4, 0, true);
    comms->hw_running[0] = false;
    m.set_thread_state(0, mips_thread_state::sw_break);
    // The write fails while the other thread is addressed. The error reaches the caller, and one
    // close still matches the one open, or later accesses would go to the wrong thread.
    ctx->throw_on_write = r_brk_group;
    EXPECT_THROW(m.restore_cross_trigger(0, 1, true), std::runtime_error);
    EXPECT_EQ(values.core_other_opens.size(), 1u);
    EXPECT_EQ(values.core_other_closes, 1);
}

// ---- team start ----

// A team start prepares each member for the SoC's shared release scan; a debug unit has none, so
// every halted member on the core is resumed at once and one already running is left alone.
TEST_F(execution64_test, team_start_resumes_members_itself_only_behind_a_debug_unit) {
    constexpr std::uint32_t resume_delayed = 3;
    using action = std::pair<std::uint32_t, std::uint32_t>;
    struct row {
        std::uint32_t access_kind;
        std::vector<action> actions;
        bool hw_running[3];
        std::uint32_t states[3];
    };
    constexpr std::uint32_t run = mips_thread_state::running;
    // Over EJTAG only thread 2 gets an action, resume_delayed. Threads 0 and 2 do not run in
    // hardware yet although the model already calls them running, as the shared scan comes later.
    // Thread 1 was running and gets no action in either row.
    const row rows[] = {
        {dbu_kind, {{0, resume}, {2, resume}}, {true, true, true}, {run, run, run}},
        {ejtag_kind, {{2, resume_delayed}}, {false, true, false}, {run, run, run}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.access_kind);
        values.access_kind = r.access_kind;
        values.threads = 3;
        auto& m = make();
        for (std::uint32_t t : {0u, 2u}) {
            comms->hw_running[t] = false;
            m.set_thread_state(t, mips_thread_state::halted_by_probe);
        }
        m.set_thread_state(1, run);
        comms->actions.clear();
        // member(0, 0) appears twice but is resumed at most once.
        m.run({member(0, 0), member(0, 1), member(0, 2), member(0, 0)}, 2, 0, -1, 0, true);
        EXPECT_EQ(comms->actions, r.actions);
        for (std::uint32_t t = 0; t < 3; ++t) {
            EXPECT_EQ(comms->hw_running[t], r.hw_running[t]) << "thread " << t;
            EXPECT_EQ(m.thread_state(t), r.states[t]) << "thread " << t;
        }
    }
}

// A member the debug unit does not resume is left for the next examination, the others run.
TEST_F(execution64_test, member_the_debug_unit_refuses_to_resume_is_examined_again) {
    values.threads = 2;
    auto& m = make();
    for (std::uint32_t t : {0u, 1u}) {
        comms->hw_running[t] = false;
        m.set_thread_state(t, mips_thread_state::halted_by_probe);
    }
    // The refusal affects thread 0 alone. It becomes unknown, not halted_by_probe as before, so
    // the next pass reads its real cause.
    comms->refuse_resume[0] = true;
    m.run({member(0, 0), member(0, 1)}, 1, 0, -1, 0, true);
    EXPECT_EQ(m.thread_state(0), mips_thread_state::unknown);
    EXPECT_EQ(m.thread_state(1), mips_thread_state::running);
    EXPECT_FALSE(comms->hw_running[0]);
    EXPECT_TRUE(comms->hw_running[1]);
}

} // namespace
