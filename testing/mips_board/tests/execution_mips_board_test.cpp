// The MIPS32 execution model against the simulated board core through the real EJTAG transport
// and the real register context: the probe's and the host's halts, the stop reasons read from
// the Debug register, single steps and resumes. The board core has one thread and no MT ASE;
// the model's view of its core is a small stand-in, so nothing of the core model is needed.

#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/board_context_view.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

constexpr std::uint32_t sdbbp = 0x7000003Fu;
constexpr std::uint32_t cp0_config3 = 72 + 32 * 3 + 16;

// A one-thread EJTAG core without MT, alone on its SoC.
class board_core : public execution_mips::core_view {
public:
    std::uint32_t soc_number() const override { return 0; }
    std::uint32_t core_number() const override { return 0; }
    std::uint32_t thread_count() override { return 1; }
    std::uint32_t soc_core_count() const override { return 1; }
    std::uint32_t access_kind() const override { return tdd::tap_types::mips_ejtag; }
    bool mt_present() const override { return false; }
    std::int32_t tc_count() const override { return 1; }
    std::int32_t team_count() const override { return 0; }
    std::int32_t cps_core_count() const override { return 1; }
    bool uses_generic_halt() override { return true; }
    bool disable_ints_on_hw_single_step() override { return true; }
    std::int32_t last_halted_tc(std::uint32_t) const override { return -1; }
    void set_last_halted_tc(std::int32_t, std::uint32_t) override {}
    void reset_per_thread_state(std::uint32_t) override {}
    const core_part& settings() override { return settings_; }
    void open_core_other(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void close_core_other() override {}

private:
    core_part settings_;
};

class execution_board : public ::testing::TestWithParam<xq_testing::cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_SKIP() << "the board programs were not built";
        }
        bench = std::make_unique<board_chain>(GetParam());
        board = bench->board_core();
        comms = make_ejtag_transport(bench->request());
        ASSERT_NE(comms, nullptr);
        // The context reads Config3 and PRId once, with the core halted; it runs again after.
        ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
        const std::uint32_t config3 = read_register(*comms, cp0_config3);
        const std::uint32_t prid = read_register(*comms, cp0_prid);
        ASSERT_TRUE(comms->simple_action(0, comms_action::resume));
        ctx = std::make_unique<context_mips32>(
            std::make_unique<board_context_view>(config3, prid,
                                                 GetParam() == xq_testing::cpu_byte_order::big),
            comms);
        model = std::make_unique<execution_mips32>(std::make_unique<board_core>(), *comms, *ctx);
    }
    void TearDown() override {
        model.reset();
        ctx.reset();
        comms.reset();
    }

    std::uint8_t status_code() {
        core_state record;
        model->fill_thread_status(0, record);
        return record.state;
    }
    // The probe halts the core and the monitor classifies the entry.
    void halt_by_probe() {
        model->set_thread_state(0, mips_thread_state::running);
        ASSERT_TRUE(model->halt_thread(0, false));
        ASSERT_TRUE(model->background_monitor());
        ASSERT_EQ(model->thread_state(0), mips_thread_state::halted_by_probe);
    }

    std::unique_ptr<board_chain> bench;
    std::shared_ptr<xq_testing::mips_core> board;
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<context_mips32> ctx;
    std::unique_ptr<execution_mips32> model;
};

TEST_P(execution_board, probe_halt_is_reported_as_halted_by_probe) {
    EXPECT_TRUE(model->hw_is_running(0));
    halt_by_probe();
    EXPECT_FALSE(model->hw_is_running(0));
    EXPECT_EQ(status_code(), 2);
    // Halting again changes nothing.
    EXPECT_TRUE(model->halt_thread(0, false));
    EXPECT_EQ(status_code(), 2);
}

TEST_P(execution_board, host_halt_is_reported_as_stopped_and_resume_runs_again) {
    model->set_thread_state(0, mips_thread_state::running);
    ASSERT_TRUE(model->user_halt(0));
    EXPECT_FALSE(model->hw_is_running(0));
    EXPECT_EQ(status_code(), 1);

    model->resume_thread(0, 0, -1, 0);
    EXPECT_TRUE(model->hw_is_running(0));
    EXPECT_EQ(model->thread_state(0), mips_thread_state::running);
    EXPECT_EQ(status_code(), 0);
}

TEST_P(execution_board, single_step_moves_on_and_reports_single_stepped) {
    halt_by_probe();
    const std::uint32_t pc = read_register(*comms, reg_pc);
    model->resume_thread(0, 0, -1, 1);
    EXPECT_EQ(model->thread_state(0), mips_thread_state::single_stepped);
    EXPECT_EQ(status_code(), 3);
    EXPECT_FALSE(model->hw_is_running(0));
    EXPECT_NE(read_register(*comms, reg_pc), pc);
    // The step bit is gone again.
    EXPECT_EQ(read_register(*comms, cp0_debug) & debug_sst, 0u);
}

TEST_P(execution_board, stepping_onto_sdbbp_reports_a_software_breakpoint) {
    halt_by_probe();
    const std::uint32_t pc = read_register(*comms, reg_pc);
    const auto physical = xq_testing::unicorn_cpu::unmapped_physical(pc);
    ASSERT_TRUE(physical.has_value());
    board->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
        cpu.write_word(*physical, sdbbp);
    });
    model->resume_thread(0, 0, -1, 1);
    EXPECT_EQ(model->thread_state(0), mips_thread_state::sw_break);
    EXPECT_EQ(status_code(), 6);
    EXPECT_EQ(read_register(*comms, reg_pc), pc);
}

INSTANTIATE_TEST_SUITE_P(byte_orders, execution_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

} // namespace
