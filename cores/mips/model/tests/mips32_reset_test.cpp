// What a MIPS32 core does when another core of its SoC is reset: before, the threads of a team
// are parked (halted, out of the break group, frozen); after, the core is taken as online and
// freshly reset, and the running threads of a team get their break groups back.

#include "cores/mips/model/mips32_core.h"

#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/tests/support/scripted_mt_comms.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using mips_model_testing::log_text;
using mips_model_testing::mt_core_fixture;

// The halts and resumes made on a thread, in order.
std::string run_control_of(const mips_model_testing::fake_mips_comms& comms, std::uint32_t thread) {
    std::string text;
    for (const auto& a : comms.actions) {
        if (a.first != thread) {
            continue;
        }
        if (a.second == comms_action::halt) {
            text += "halt ";
        } else if (a.second == comms_action::resume || a.second == comms_action::resume_delayed ||
                   a.second == comms_action::resume_no_run_check) {
            text += "resume ";
        }
    }
    return text;
}

// Two VPEs, one TC each; with `team` both VPEs form a team.
struct two_vpes : mt_core_fixture {
    explicit two_vpes(bool team) : mt_core_fixture(2, 2, {0, 1}) {
        if (team) {
            core->create_team(0, {thread_selector{0, 0, 0, -1}, thread_selector{0, 0, 1, -1}}, 0);
        }
        comms->actions.clear();
        comms->writes.clear();
        comms->reads.clear();
    }
};

TEST(mips32_reset, without_teams_another_core_reset_parks_nothing) {
    two_vpes f(false);
    f.core->suspend(1, 0);
    const bool frozen[2] = {f.execution().frozen(0), f.execution().frozen(1)};
    f.comms->actions.clear();
    f.comms->writes.clear();
    f.core->prepare_other_core_reset(reset_type::hard_halt);
    EXPECT_TRUE(f.comms->actions.empty());
    EXPECT_TRUE(f.comms->writes.empty());
    EXPECT_EQ(f.execution().frozen(0), frozen[0]);
    EXPECT_EQ(f.execution().frozen(1), frozen[1]);
}

TEST(mips32_reset, another_core_reset_takes_the_core_as_online_and_freshly_reset) {
    two_vpes f(false);
    f.core->suspend(0, 0);
    f.execution().freeze(0, true);
    ASSERT_TRUE(f.execution().frozen(0));
    f.core->status().set_state(core_life::offline);
    f.core->other_core_reset(reset_type::hard_run);
    EXPECT_EQ(f.core->status().state(), core_life::online);
    EXPECT_EQ(f.core->last_reset_type(), 2u);
    for (std::uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(f.execution().thread_state(t), mips_thread_state::expected_reset) << t;
        EXPECT_FALSE(f.execution().frozen(t)) << t;
    }
    EXPECT_NE(log_text("XQ Info Log").find("Other core issued hard reset (type 2)"),
              std::string::npos);
}

TEST(mips32_reset, team_threads_are_parked_before_and_rejoined_after_another_core_resets) {
    two_vpes f(true);
    ASSERT_EQ(f.core->team_count(), 1);
    ASSERT_TRUE(f.execution().is_running(0));
    ASSERT_TRUE(f.execution().is_running(1));

    f.core->prepare_other_core_reset(reset_type::hard_halt);
    for (std::uint32_t t = 0; t < 2; ++t) {
        bool halted = false;
        for (const auto& a : f.comms->actions) {
            halted |= a.first == t && a.second == comms_action::halt;
        }
        EXPECT_TRUE(halted) << t;
        EXPECT_TRUE(f.execution().frozen(t)) << t;
        EXPECT_EQ(f.comms->reg(mips_reg::ejtag_scratch, t), execution_mips::frozen_marker) << t;
    }

    // Meanwhile VPE 1 was let go (no marker, running); VPE 0 stays parked. After the reset the
    // model finds VPE 0 frozen by its marker and leaves it, and writes VPE 1's break group back.
    f.comms->reg(mips_reg::ejtag_scratch, 1) = 0;
    f.comms->halted[1] = false;
    f.comms->actions.clear();
    f.core->other_core_reset(reset_type::hard_run);
    EXPECT_EQ(f.core->status().state(), core_life::online);
    EXPECT_TRUE(f.execution().frozen(0));
    EXPECT_TRUE(f.execution().is_running(1));
    // VPE 1 was halted for the break group write and runs again; VPE 0 was not touched.
    EXPECT_EQ(run_control_of(*f.comms, 0), "");
    EXPECT_EQ(run_control_of(*f.comms, 1), "halt resume ");
    EXPECT_FALSE(f.comms->halted[1]);
    EXPECT_EQ(f.execution().break_group_written(1), f.execution().break_group_cached(1));
}

TEST(mips32_reset, without_teams_no_thread_is_halted_after_another_core_resets) {
    two_vpes f(false);
    f.core->other_core_reset(reset_type::hard_run);
    // No break group to restore: no thread is halted for it.
    EXPECT_EQ(run_control_of(*f.comms, 0), "");
    EXPECT_EQ(run_control_of(*f.comms, 1), "");
}

} // namespace
