// The MIPS64 execution model and register context driving the simulated DBU cluster through the
// probe's DBU comms: VPs halted, their halts classified, frozen and resumed, and a GIC team
// stopping together, in both byte orders, in process and over the socket TAP.

#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/target_comms_dbu.h"
#include "cores/mips/model/context_mips64r6.h"
#include "cores/mips/model/execution_mips64r6.h"
#include "cores/mips/model/tests/support/context_fakes.h"
#include "cores/mips/model/tests/support/execution_fakes.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_record.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace xq_testing {
namespace {

using dbu_board::front_end;
using dbu_board::polling_clock;
using dbu_board::tap_board;

constexpr std::uint64_t vp_pc = 0xFFFFFFFF80004560ull;
constexpr std::uint32_t r_pc = 66;
constexpr std::uint32_t r_gic_sh_dbg_config = 1665;
constexpr std::uint64_t team_break = 1;
constexpr std::uint32_t dbu_access_kind = 8;
constexpr std::uint32_t n64_registers = 9;

// The front end and the cluster's byte order.
using board_case = std::tuple<front_end, cpu_byte_order>;

std::string case_name(const ::testing::TestParamInfo<board_case>& info) {
    const bool served = std::get<0>(info.param) == front_end::socket;
    const bool big = std::get<1>(info.param) == cpu_byte_order::big;
    return std::string(served ? "socket" : "in_process") + (big ? "_big" : "_little");
}

thread_selector member(std::uint32_t core, std::uint16_t thread) {
    return thread_selector{0, core, thread, -1};
}

// Core 0 of a one-core cluster with two VPs, and its execution model and register context on
// the probe's DBU comms.
struct model_board {
    explicit model_board(const board_case& c) : board(std::get<0>(c), config(std::get<1>(c))) {
        settings = default_settings().core;
        target_comms_dbu::setup s;
        s.regs = std::make_shared<dbu_regs_tap_impl>(board.jtag, board.position);
        s.core = 0;
        s.settings = &settings;
        s.clock = &clock;
        comms = std::make_shared<target_comms_dbu>(s);

        auto context_core = std::make_unique<mips_context_testing::fake_core>();
        context_core->abi = n64_registers;
        context_core->big = std::get<1>(c) == cpu_byte_order::big;
        context_core->behind_dbu = true;
        ctx = std::make_unique<context_mips64r6>(std::move(context_core), comms);

        values.threads = 2;
        values.access_kind = dbu_access_kind;
        values.generic_halt = false; // the VPs have local throttles
        values.teams = 1;
        model = std::make_unique<execution_mips64r6>(
            std::make_unique<mips_execution_testing::fake_core>(values, *ctx), *comms, *ctx);

        auto cluster = board.cluster();
        for (unsigned vp = 0; vp < 2; ++vp) {
            cluster->vp(0, vp).cpu().set_pc(vp_pc + 0x100 * vp);
        }
    }
    ~model_board() {
        model.reset();
        ctx.reset();
        comms.reset();
    }

    static dbu_cluster_config config(cpu_byte_order order) {
        dbu_cluster_config c;
        c.byte_order = order;
        c.cores = 1;
        c.vps = 2;
        return c;
    }
    bool in_debug_mode(unsigned vp) { return board.cluster()->vp(0, vp).in_debug_mode(); }
    bool throttled(unsigned vp) { return board.cluster()->vp(0, vp).local_throttle() == 0; }
    // Monitoring passes until nothing changes (a classified halt ends a pass).
    void monitor() {
        for (int pass = 0; pass < 3; ++pass) {
            ASSERT_TRUE(model->background_monitor());
        }
    }

    tap_board board;
    polling_clock clock;
    core_part settings;
    std::shared_ptr<target_comms_dbu> comms;
    std::unique_ptr<context_mips64r6> ctx;
    mips_execution_testing::core_values values;
    std::unique_ptr<execution_mips64r6> model;
};

class DbuExecutionBoard : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }
};

// A running VP halted by the probe is reported as halted at its request at the PC it stopped
// at, frozen while its sibling runs on, unfrozen by the next halt and resumed.
TEST_P(DbuExecutionBoard, HaltsFreezesAndResumesAVp) {
    model_board b(GetParam());
    b.monitor();
    EXPECT_EQ(b.model->thread_state(0), mips_thread_state::running);
    EXPECT_EQ(b.model->thread_state(1), mips_thread_state::running);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(b.model->halt_thread(1, false));
        EXPECT_TRUE(b.in_debug_mode(1));
        EXPECT_FALSE(b.in_debug_mode(0)) << "only the VP asked for";
        b.monitor();
        EXPECT_EQ(b.model->thread_state(1), mips_thread_state::halted_by_probe);
        EXPECT_EQ(b.model->thread_state(0), mips_thread_state::running);
        EXPECT_EQ(b.ctx->read_register(1, 0, -1, r_pc).to_uint64(), vp_pc + 0x100);
        EXPECT_TRUE(b.model->frozen(1));
        EXPECT_TRUE(b.throttled(1));
        EXPECT_FALSE(b.throttled(0));

        // Halting it again only lifts the freeze.
        ASSERT_TRUE(b.model->halt_thread(1, false));
        EXPECT_FALSE(b.model->frozen(1));
        EXPECT_FALSE(b.throttled(1));
        EXPECT_TRUE(b.in_debug_mode(1));

        b.model->resume_thread(1, 0, -1, 0);
        {
            auto cluster = b.board.cluster();
            EXPECT_FALSE(cluster->vp(0, 1).in_debug_mode());
            EXPECT_TRUE(cluster->vp(0, 1).running());
            EXPECT_EQ(cluster->vp(0, 1).cpu().pc(), vp_pc + 0x100) << "back where it stopped";
        }
        b.monitor();
        EXPECT_EQ(b.model->thread_state(1), mips_thread_state::running);
    }
}

// Team members stop together when one of them is halted: the other is reported halted by a
// debug interrupt it did not ask for. Without the team only the VP asked for stops; restoring
// the team joins them again.
TEST_P(DbuExecutionBoard, TeamStopsTogether) {
    model_board b(GetParam());
    b.ctx->write_register(0, 0, -1, r_gic_sh_dbg_config, integer_variant(team_break));
    b.model->set_cross_trigger(0, {member(0, 0), member(0, 1)}, 1, 2, 0, false);
    {
        auto cluster = b.board.cluster();
        EXPECT_EQ(cluster->ring_bus().team_of(0), 1u);
        EXPECT_EQ(cluster->ring_bus().team_of(1), 1u);
        EXPECT_EQ(cluster->ring_bus().dint_part() & 3u, 3u);
    }
    b.monitor();

    ASSERT_TRUE(b.model->halt_thread(0, false));
    EXPECT_TRUE(b.in_debug_mode(0));
    EXPECT_TRUE(b.in_debug_mode(1)) << "the team mate stops too";
    b.monitor();
    EXPECT_EQ(b.model->thread_state(0), mips_thread_state::halted_by_probe);
    EXPECT_EQ(b.model->thread_state(1), mips_thread_state::stopped);
    for (std::uint32_t vp = 0; vp < 2; ++vp) {
        EXPECT_TRUE(b.model->frozen(vp)) << vp;
        b.model->halt_thread(vp, true);
        b.model->resume_thread(vp, 0, -1, 0);
    }
    b.monitor();

    // Out of the team, then back in.
    b.model->disable_cross_trigger(0);
    EXPECT_EQ(b.board.cluster()->ring_bus().team_of(1), 0u);
    ASSERT_TRUE(b.model->halt_thread(0, false));
    EXPECT_TRUE(b.in_debug_mode(0));
    EXPECT_FALSE(b.in_debug_mode(1));
    b.model->restore_cross_trigger(0, 0, false);
    EXPECT_EQ(b.board.cluster()->ring_bus().team_of(1), 1u);
    EXPECT_TRUE(b.in_debug_mode(0)) << "left as it was";
    b.model->halt_thread(1, false);
    b.monitor();
    EXPECT_EQ(b.model->thread_state(1), mips_thread_state::halted_by_probe);
}

INSTANTIATE_TEST_SUITE_P(
    Fronts, DbuExecutionBoard,
    ::testing::Combine(::testing::Values(front_end::in_process, front_end::socket),
                       ::testing::Values(cpu_byte_order::big, cpu_byte_order::little)),
    case_name);

} // namespace
} // namespace xq_testing
