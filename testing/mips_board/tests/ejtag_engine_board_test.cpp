// The EJTAG debug engine against the simulated board's debug unit: entry into and exit from
// debug mode, code sequences, single step, reset with EJTAGBOOT and an exception taken in
// debug mode.

#include "testing/mips_board/tests/ejtag_board_harness.h"

#include "foundation/base/exceptions.h"
#include "testing/mips_board/debug_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

using ejtag_board::board_config;
using ejtag_board::harness;
namespace ctl = ejtag_control_bits;

constexpr std::uint32_t gpr_sp = 29;
// The reset vector as a 32-bit core's DEPC holds it.
constexpr auto reset_vector = static_cast<std::uint32_t>(xq_testing::debug_addresses::reset_vector);

xq_testing::mips_core_config running_config() {
    xq_testing::mips_core_config config = board_config();
    config.free_running = true;
    return config;
}

// Waits (bounded) until the demo program has counted further than from.
bool program_counts_past(harness& board, std::uint32_t from) {
    const std::optional<std::uint32_t> counter = board.core().symbol("demo_counter");
    if (!counter) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::uint32_t> value = board.memory_word(*counter);
        if (value && *value != from) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

std::uint32_t demo_counter(harness& board) {
    return board.memory_word(*board.core().symbol("demo_counter")).value_or(0);
}

// Runs code that stores value to data word 3 and returns what the engine received.
std::uint32_t store_through_sequence(harness& board, std::uint32_t value) {
    ejtag_mips32& engine = board.engine();
    auto code = engine.new_instruction_buffer();
    code->load_immediate(8, value);
    code->sw(8, 4 * 3, 1);
    ejtag_mips32::close_sequence(*code);
    engine.run_sequence(0, *code);
    return engine.get_debug_context().data_word(3);
}

class ejtag_engine_board : public ::testing::TestWithParam<std::uint32_t> {};

TEST(ejtag_engine_board, enters_debug_mode_where_the_halted_program_stands) {
    harness board;
    const std::uint32_t pc = board.cpu_pc();
    ASSERT_TRUE(board.halt());
    EXPECT_TRUE(board.in_debug_mode());
    EXPECT_NE(board.debug_register() & xq_testing::debug_register::dm, 0u);
    EXPECT_EQ(board.depc(), pc);
    EXPECT_FALSE(board.engine().is_running(0));
    // Parked on the fetch of the start of the code region, the default registers saved.
    EXPECT_EQ(board.regs().read_address(0), 0xFF200204u);
    EXPECT_EQ(board.engine().get_debug_context().saved(2), pc);
    EXPECT_NE(board.engine().get_debug_context().saved(4) & xq_testing::debug_register::dm, 0u);
}

TEST(ejtag_engine_board, enters_debug_mode_of_a_running_program) {
    harness board(running_config());
    ASSERT_TRUE(program_counts_past(board, 0));
    ASSERT_TRUE(board.halt());
    EXPECT_TRUE(board.in_debug_mode());
    const std::uint32_t depc = board.depc();
    EXPECT_EQ(board.engine().get_debug_context().saved(2), depc);
    // The program stands still in debug mode.
    const std::uint32_t count = demo_counter(board);
    EXPECT_EQ(store_through_sequence(board, 1), 1u);
    EXPECT_EQ(demo_counter(board), count);
}

TEST_P(ejtag_engine_board, runs_a_hand_built_sequence) {
    harness board;
    board.settings().mips.use_all_register = GetParam();
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(store_through_sequence(board, 0x12345678u), 0x12345678u);
    EXPECT_EQ(store_through_sequence(board, 0xA5A50000u), 0xA5A50000u);
    // The core is back at the start after every sequence.
    EXPECT_EQ(board.regs().read_address(0), 0xFF200204u);
    EXPECT_TRUE(board.in_debug_mode());
}

TEST(ejtag_engine_board, serves_a_little_endian_core_alike) {
    harness board(board_config(xq_testing::cpu_byte_order::little));
    EXPECT_FALSE(board.engine().is_big_endian());
    const std::uint32_t pc = board.cpu_pc();
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(board.depc(), pc);
    EXPECT_EQ(store_through_sequence(board, 0x01020304u), 0x01020304u);
    board.engine().do_on_resume(0);
    EXPECT_TRUE(board.engine().exit_debug(0, true));
    EXPECT_FALSE(board.in_debug_mode());
}

TEST(ejtag_engine_board, the_big_endian_flag_comes_from_the_descriptor) {
    harness board;
    EXPECT_TRUE(board.engine().is_big_endian());
}

TEST_P(ejtag_engine_board, reset_with_ejtagboot_halts_at_the_reset_vector) {
    harness board;
    board.settings().mips.use_all_register = GetParam();
    ejtag_mips32& engine = board.engine();
    bool reset_reported = false;
    engine.register_basic_callback(0, [&](std::uint32_t, bool) { reset_reported = true; });
    ASSERT_TRUE(engine.set_halt_after_reset(0, true));
    // The flag is the line's level: low holds the core in reset.
    engine.assert_reset(0, false);
    engine.assert_reset(0, true);
    EXPECT_TRUE(engine.did_reset_occur(0));
    ASSERT_TRUE(engine.ack_reset(0, false));
    EXPECT_TRUE(reset_reported);
    EXPECT_FALSE(engine.did_reset_occur(0));
    EXPECT_TRUE(board.in_debug_mode());
    EXPECT_EQ(board.depc(), reset_vector);
    engine.reset_state();
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(engine.get_debug_context().saved(2), reset_vector);
    EXPECT_EQ(store_through_sequence(board, 77), 77u);
}

INSTANTIATE_TEST_SUITE_P(use_all_register, ejtag_engine_board, ::testing::Values(0u, 1u));

TEST(ejtag_engine_board, exit_with_wait_lets_the_program_run_again) {
    harness board(running_config());
    ASSERT_TRUE(board.halt());
    const std::uint32_t count = demo_counter(board);
    board.engine().do_on_resume(0);
    ASSERT_TRUE(board.engine().exit_debug(0, true));
    EXPECT_TRUE(board.engine().is_running(0));
    EXPECT_TRUE(program_counts_past(board, count));
    EXPECT_FALSE(board.in_debug_mode());
}

TEST(ejtag_engine_board, exit_with_wait_leaves_the_halted_program_where_it_was) {
    harness board;
    const std::uint32_t pc = board.cpu_pc();
    ASSERT_TRUE(board.halt());
    board.engine().do_on_resume(0);
    ASSERT_TRUE(board.engine().exit_debug(0, true));
    EXPECT_FALSE(board.in_debug_mode());
    EXPECT_EQ(board.cpu_pc(), pc);
    // And it comes back in.
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(board.depc(), pc);
}

// An imprecise exception the core keeps pending however often it is acknowledged: the resume
// acknowledges it five times, no more, and goes on; the core leaves debug mode.
TEST(ejtag_engine_board, a_pending_imprecise_exception_is_acknowledged_at_most_five_times) {
    constexpr std::uint32_t imprecise_pending = 1u << 20;
    const auto debug_writes = [](harness& board) {
        return board.core().with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            return unit.debug_writes();
        });
    };
    // The writes of Debug a resume makes without the exception.
    harness clean;
    ASSERT_TRUE(clean.halt());
    const std::uint64_t clean_before = debug_writes(clean);
    clean.engine().do_on_resume(0);
    const std::uint64_t resume_writes = debug_writes(clean) - clean_before;

    harness board;
    ASSERT_TRUE(board.halt());
    board.core().with_core([&](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
        unit.hold_debug_bits(imprecise_pending);
        return 0;
    });
    const std::uint64_t before = debug_writes(board);
    board.engine().do_on_resume(0);
    EXPECT_EQ(debug_writes(board) - before, resume_writes + 5);
    EXPECT_NE(board.debug_register() & imprecise_pending, 0u);
    ASSERT_TRUE(board.engine().exit_debug(0, true));
    EXPECT_FALSE(board.in_debug_mode());
}

TEST(ejtag_engine_board, exit_without_wait_leaves_the_deret_pending) {
    harness board;
    ASSERT_TRUE(board.halt());
    board.engine().do_on_resume(0);
    ASSERT_TRUE(board.engine().exit_debug(0, false));
    const std::uint32_t control = board.regs().read_ecr(0);
    EXPECT_EQ(control & (ctl::pracc | ctl::dm), ctl::pracc | ctl::dm);
    EXPECT_TRUE(board.in_debug_mode());
    // Clearing PrAcc releases the core.
    board.regs().write_ecr(0, control & ~ctl::pracc, false);
    EXPECT_TRUE(board.engine().is_out_of_debug(0));
    EXPECT_FALSE(board.in_debug_mode());
}

// A core that halts by itself (an SDBBP, a breakpoint) an instant before the entry's break
// request reaches it keeps that request pending in debug mode. The resume, waiting or released
// later, lets the program go on from where it halted instead of stopping it again at once for a
// break nobody asked for; the next halt is an ordinary one.
TEST(ejtag_engine_board, a_break_request_left_pending_by_a_halt_does_not_stop_the_resumed_core) {
    constexpr std::uint32_t dbp = 1u << 1;
    constexpr std::uint32_t dint = 1u << 5;
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "exit waiting" : "exit released later");
        harness board;
        const std::uint32_t pc = board.cpu_pc();
        board.core().with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            unit.halt_before_next_break_request();
            return 0;
        });
        ASSERT_TRUE(board.halt());
        EXPECT_EQ(board.debug_register() & (dbp | dint), dbp);
        EXPECT_NE(board.regs().read_ecr(0) & ctl::ejtag_brk, 0u);
        board.engine().do_on_resume(0);
        ASSERT_TRUE(board.engine().exit_debug(0, wait));
        if (!wait) {
            const std::uint32_t control = board.regs().read_ecr(0);
            EXPECT_EQ(control & (ctl::pracc | ctl::dm), ctl::pracc | ctl::dm);
            board.regs().write_ecr(0, control & ~ctl::pracc, false);
        }
        EXPECT_FALSE(board.in_debug_mode());
        EXPECT_EQ(board.cpu_pc(), pc);
        EXPECT_EQ(board.regs().read_ecr(0) & ctl::ejtag_brk, 0u);
        ASSERT_TRUE(board.halt());
        EXPECT_EQ(board.debug_register() & (dbp | dint), dint);
        EXPECT_EQ(board.depc(), pc);
    }
}

TEST(ejtag_engine_board, single_step_comes_back_with_dss) {
    harness board;
    const std::uint32_t pc = board.cpu_pc();
    ASSERT_TRUE(board.halt());
    ejtag_mips32& engine = board.engine();
    auto code = engine.new_instruction_buffer();
    code->mfc0(8, 23, 0);
    code->ori(8, 8, xq_testing::debug_register::sst);
    code->mtc0(8, 23, 0);
    ejtag_mips32::close_sequence(*code);
    engine.run_sequence(0, *code);
    engine.do_on_resume(0);
    ASSERT_TRUE(engine.exit_debug(0, true));
    // One instruction later the core is back at the debug vector.
    EXPECT_TRUE(board.in_debug_mode());
    EXPECT_NE(board.debug_register() & xq_testing::debug_register::dss, 0u);
    EXPECT_NE(board.depc(), pc);
    const std::uint32_t stepped_to = board.depc();
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(engine.get_debug_context().saved(2), stepped_to);
}

TEST(ejtag_engine_board, a_reset_under_a_sequence_is_reported_and_recovered) {
    harness board;
    ASSERT_TRUE(board.halt());
    ejtag_mips32& engine = board.engine();
    unsigned resets = 0;
    engine.register_basic_callback(0, [&](std::uint32_t, bool) { ++resets; });
    engine.assert_reset(0, false);
    engine.assert_reset(0, true);
    try {
        store_through_sequence(board, 3);
        FAIL() << "no error";
    } catch (const exceptions::command_error& error) {
        EXPECT_EQ(error.code(), 10);
        EXPECT_STREQ(error.what(), "Reset Occurred while executing code sequence");
    }
    EXPECT_EQ(resets, 1u);
    ASSERT_TRUE(engine.ack_reset(0, false));
    engine.reset_state();
    ASSERT_TRUE(board.halt());
    EXPECT_EQ(board.depc(), reset_vector);
    EXPECT_EQ(store_through_sequence(board, 4), 4u);
}

TEST(ejtag_engine_board, exception_in_debug_mode_is_reported_and_recovered) {
    harness board;
    ASSERT_TRUE(board.halt());
    ejtag_mips32& engine = board.engine();
    const std::uint32_t depc = board.depc();
    auto code = engine.new_instruction_buffer();
    // kseg1 beyond the board's 16 MiB of RAM: the load takes a bus error.
    code->load_immediate(8, 0xA1F00000u);
    code->lw(9, 0, 8);
    code->sw(9, 0, 1);
    ejtag_mips32::close_sequence(*code);
    try {
        engine.run_sequence(0, *code);
        FAIL() << "no error";
    } catch (const exceptions::command_error& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_THAT(error.what(),
                    ::testing::HasSubstr("Exception in Debug Mode Occurred (DEPC=0x"));
        EXPECT_THAT(error.what(),
                    ::testing::HasSubstr("with Code 0x7 (Bus Error (load or store))"));
    }
    // Parked at the start again with DEPC as it was; the next operations work.
    EXPECT_EQ(board.regs().read_address(0), 0xFF200204u);
    EXPECT_EQ(board.depc(), depc);
    const std::uint32_t sp = board.core().with_core(
        [](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) { return cpu.gpr(gpr_sp); });
    EXPECT_EQ(engine.read_register(0, gpr_sp).to_uint32(), sp);
    EXPECT_EQ(store_through_sequence(board, 5), 5u);
    EXPECT_EQ(engine.read32(0, 0x80001000u), board.memory_word(0x80001000u));
}

} // namespace
