// The MIPS32 execution model against the simulated board core through the real EJTAG transport
// and the real register context: the probe's and the host's halts, the stop reasons read from
// the Debug register, single steps and resumes, and a running trace stopped by a halt. The board
// core has one thread and no MT ASE; the model's view of its core is a small stand-in, so nothing
// of the core model is needed, and it may describe the core as an MT core of one VPE.

#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/board_context_view.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

constexpr std::uint32_t sdbbp = 0x7000003Fu;
constexpr std::uint32_t cp0_config3 = 72 + 32 * 3 + 16;

// A one-thread EJTAG core alone on its SoC: without MT, or described as an MT core (one VPE,
// no thread contexts to list) with the given settings.
class board_core : public execution_mips::core_view {
public:
    board_core() = default;
    board_core(bool mt, const core_part& settings) : mt_(mt), settings_(settings) {}

    std::uint32_t soc_number() const override { return 0; }
    std::uint32_t core_number() const override { return 0; }
    std::uint32_t thread_count() override { return 1; }
    std::uint32_t soc_core_count() const override { return 1; }
    std::uint32_t access_kind() const override { return tdd::tap_types::mips_ejtag; }
    bool mt_present() const override { return mt_; }
    std::int32_t tc_count() const override { return mt_ ? 0 : 1; }
    std::int32_t team_count() const override { return 0; }
    std::int32_t cps_core_count() const override { return 1; }
    bool uses_generic_halt() override { return true; }
    bool disable_ints_on_hw_single_step() override { return true; }
    std::int32_t last_halted_tc(std::uint32_t) const override { return -1; }
    void set_last_halted_tc(std::int32_t, std::uint32_t) override {}
    void reset_per_thread_state(std::uint32_t) override { ++resets_seen; }
    const core_part& settings() override { return settings_; }
    void open_core_other(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void close_core_other() override {}

    // The resets the model has handled.
    int resets_seen = 0;

private:
    bool mt_ = false;
    core_part settings_;
};

class execution_board : public ::testing::TestWithParam<xq_testing::cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built";
        }
        bench = std::make_unique<board_chain>(GetParam(), tcb_config);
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
        auto own_view = std::make_unique<board_core>();
        view = own_view.get();
        model = std::make_unique<execution_mips32>(std::move(own_view), *comms, *ctx);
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

    // Set: the board core has a trace control block with this configuration.
    std::optional<std::uint32_t> tcb_config;
    std::unique_ptr<board_chain> bench;
    std::shared_ptr<xq_testing::mips_core> board;
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<context_mips32> ctx;
    std::unique_ptr<execution_mips32> model;
    // The model's view of its core (the one execution_board makes).
    board_core* view = nullptr;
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

// The host's halt takes the reset check of its own monitoring pass from the debug-mode entry it
// has just made; a reset after that halt is still the next pass's to report, and the model no
// longer takes the thread for stopped.
TEST_P(execution_board, a_reset_after_the_host_halt_is_reported_by_the_next_pass) {
    model->set_thread_state(0, mips_thread_state::running);
    ASSERT_TRUE(model->user_halt(0));
    ASSERT_EQ(status_code(), 1);
    EXPECT_EQ(view->resets_seen, 0);

    board->set_hard_reset(true);
    board->set_hard_reset(false);
    model->background_monitor();
    EXPECT_EQ(view->resets_seen, 1);
    EXPECT_NE(model->thread_state(0), mips_thread_state::stopped);
    EXPECT_NE(status_code(), 1);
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

// A core with a trace control block whose trace runs, described to the model as an MT core: a
// halt of the program may stop the trace.
class trace_on_halt_board : public execution_board {
protected:
    // Control B with the trace on (EN) and other fields set, which must survive.
    static constexpr std::uint32_t running_trace = 0x00F00301u;

    trace_on_halt_board() { tcb_config = xq_testing::default_tcb_config; }

    void make_model(bool disable_trace_on_halt) {
        core_part settings;
        settings.mips.disable_trace_on_halt = disable_trace_on_halt;
        // The board CPU has no thread contexts to take offline, so a freeze would let the halted
        // program run on: the freeze is left to the next halt of another thread (lazy freeze 2).
        settings.mips.lazy_freeze = 2;
        model = std::make_unique<execution_mips32>(std::make_unique<board_core>(true, settings),
                                                   *comms, *ctx);
        model->set_thread_state(0, mips_thread_state::running);
        ASSERT_TRUE(model->halt_thread(0, false));
        ASSERT_TRUE(model->background_monitor());
        ASSERT_EQ(model->thread_state(0), mips_thread_state::halted_by_probe);
    }
    std::uint32_t control_b() {
        return bench->device->trace_block()->control_value(
            xq_testing::trace_control_block::control::b);
    }
    void start_trace() {
        ASSERT_NE(nullptr, bench->device->trace_block());
        bench->device->trace_block()->set_control(xq_testing::trace_control_block::control::b,
                                                  running_trace);
    }
};

TEST_P(trace_on_halt_board, a_step_or_breakpoint_halt_stops_the_trace_when_asked) {
    enum class halt { single_step, software_breakpoint };
    struct halt_case {
        halt how;
        bool disable_trace_on_halt;
        std::uint32_t state;
        std::uint32_t control_b_after;
    };
    const halt_case cases[] = {
        // The enable bit goes; the rest of control B stays.
        {halt::single_step, true, mips_thread_state::single_stepped, running_trace & ~1u},
        {halt::software_breakpoint, true, mips_thread_state::sw_break, running_trace & ~1u},
        // Not asked: the trace runs on.
        {halt::single_step, false, mips_thread_state::single_stepped, running_trace},
        {halt::software_breakpoint, false, mips_thread_state::sw_break, running_trace},
    };
    for (const halt_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how) * 2 + c.disable_trace_on_halt);
        make_model(c.disable_trace_on_halt);
        const std::uint32_t pc = read_register(*comms, reg_pc);
        std::optional<std::uint32_t> patched;
        if (c.how == halt::software_breakpoint) {
            patched = xq_testing::unicorn_cpu::unmapped_physical(pc);
            ASSERT_TRUE(patched.has_value());
        }
        std::uint32_t original = 0;
        if (patched) {
            board->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
                original = cpu.read_word(*patched).value_or(0);
                cpu.write_word(*patched, sdbbp);
            });
        }
        // The probe's own halt is a debug interrupt, which leaves the trace alone.
        start_trace();
        model->resume_thread(0, 0, -1, 1);
        EXPECT_EQ(model->thread_state(0), c.state);
        EXPECT_EQ(control_b(), c.control_b_after);
        if (patched) {
            board->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
                cpu.write_word(*patched, original);
            });
        }
        model->resume_thread(0, 0, -1, 0);
    }
}

TEST_P(trace_on_halt_board, the_probes_own_halt_leaves_the_trace_running) {
    start_trace();
    make_model(true);
    EXPECT_EQ(control_b(), running_trace);
}

INSTANTIATE_TEST_SUITE_P(byte_orders, trace_on_halt_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

INSTANTIATE_TEST_SUITE_P(byte_orders, execution_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

} // namespace
