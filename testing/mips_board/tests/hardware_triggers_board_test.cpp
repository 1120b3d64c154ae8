// The complex break and trigger block of the board's MIPS32 core as a debugger reaches it: by
// register id through the EJTAG debug engine, which reads and writes drseg and CP0 with debug
// code over the TAP. The registers' values after a reset, the bits they keep and their read-back,
// on a core with the block and on one without it (nocomplex); and pass counters counting the
// matches of the running demo program, read back from the core itself.

#include "testing/mips_board/tests/ejtag_board_harness.h"

#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/tests/mips_register_ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ejtag_board::board_config;
using ejtag_board::harness;

using mips_board_test::register_id;

constexpr std::uint32_t index_pc = 66;
constexpr std::uint32_t index_debug = 95;
constexpr std::uint32_t gpr_a0 = 4;
constexpr std::uint32_t be = 1u << 0;
constexpr std::uint32_t no_lb = 1u << 12;
constexpr std::uint32_t any_value = 0xFu << 4;
constexpr std::uint32_t debug_causes = 0x3Fu;
constexpr std::uint32_t debug_dib = 1u << 4;
constexpr std::uint32_t debug_ddbs = 1u << 3;
constexpr std::uint32_t status_bits = 0x7FFFu;

xq_testing::mips_core_config core_config(bool complex, bool running) {
    xq_testing::mips_core_config config = board_config();
    config.complex_triggers = complex;
    config.free_running = running;
    return config;
}

std::uint32_t read(harness& board, const std::string& name) {
    return board.engine().read_register(0, register_id(name)).to_uint32();
}

void write(harness& board, const std::string& name, std::uint32_t value) {
    board.engine().write_register(0, register_id(name), integer_variant(value));
}

// Resets the core through the engine's reset line and takes it into debug mode again.
void reset_and_halt(harness& board) {
    ejtag_mips32& engine = board.engine();
    ASSERT_TRUE(engine.set_halt_after_reset(0, true));
    engine.assert_reset(0, false);
    engine.assert_reset(0, true);
    ASSERT_TRUE(engine.ack_reset(0, false));
    engine.reset_state();
    ASSERT_TRUE(board.halt());
}

// Each register: its value out of reset, after all ones are written and after zero is written,
// on a core with the complex block (the board's profile: four instruction comparators, of which
// 2 and 3 take ranges, two data comparators, 16-bit pass counters, a two-bit priming field) and
// on one without it. nullopt: not the block's (the core without it leaves the CP0 register to
// the CPU model).
struct register_case {
    std::string name;
    std::uint32_t reset, ones, zero;
    std::optional<std::uint32_t> without_reset, without_ones, without_zero;
};

std::vector<register_case> register_cases() {
    std::vector<register_case> cases = {
        // Pass counters, tuples, qualifiers and priming; read only.
        {"ejtag_cbtc", 0xF, 0xF, 0xF, 0, 0, 0},
        // The conditions, lowest byte first: none, data comparators 0 and 1, instruction
        // comparator 1 (of instruction comparator 0) or 0 (of 3); none, instruction comparators
        // 0 to 2 (of data comparator 1). The two-bit field selects among four: PrCndB to D list
        // none.
        {"ejtag_prcndai0", 0x11212000, 0x11212000, 0x11212000, 0, 0, 0},
        {"ejtag_prcndai3", 0x10212000, 0x10212000, 0x10212000, 0, 0, 0},
        {"ejtag_prcndbi0", 0, 0, 0, 0, 0, 0},
        {"ejtag_prcndad1", 0x12111000, 0x12111000, 0x12111000, 0, 0, 0},
        {"ejtag_prcnddd1", 0, 0, 0, 0, 0, 0},
        // Three bits per comparator and bits 29..28.
        {"traceibpc", 0, 0x30000FFF, 0, std::nullopt, std::nullopt, std::nullopt},
        {"tracedbpc", 0, 0x3000003F, 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (unsigned n = 0; n < 4; ++n) {
        const std::string i = std::to_string(n);
        // Range enable and outside kept, range implemented read set: on comparators 2 and 3.
        const std::uint32_t range = n >= 2 ? 0x40 : 0;
        cases.push_back(
            {"ejtag_ibc" + i, range, 0xFFC0000D | (range ? 0x70 : 0), range, 0, 0xFFC0000D, 0});
        // Q, one bit of qualifying data comparator, CBE, two bits of PrCnd.
        cases.push_back({"ejtag_ibcc" + i, 0, 0xE30, 0, 0, 0, 0});
        cases.push_back({"ejtag_ibpc" + i, 0, 0xFFFF, 0, 0, 0, 0});
    }
    for (unsigned n = 0; n < 2; ++n) {
        const std::string d = std::to_string(n);
        // No range bits on the data comparators.
        cases.push_back({"ejtag_dbc" + d, 0, 0xFFC3F0FF, 0, 0, 0xFFC3F0FF, 0});
        // As IBCC, and TUP with two bits of tuple instruction comparator.
        cases.push_back({"ejtag_dbcc" + d, 0, 0x38E30, 0, 0, 0, 0});
        cases.push_back({"ejtag_dbpc" + d, 0, 0xFFFF, 0, 0, 0, 0});
    }
    return cases;
}

TEST(hardware_triggers_board, complex_registers_reset_keep_their_bits_and_read_back) {
    for (const bool complex : {true, false}) {
        SCOPED_TRACE(complex ? "complex" : "nocomplex");
        harness board(core_config(complex, false));
        ASSERT_TRUE(board.halt());
        // DCR.CBT announces the block; InstBrk and DataBrk either way.
        const std::uint32_t dcr = read(board, "ejtag_dcr");
        EXPECT_EQ((dcr >> 10) & 1u, complex ? 1u : 0u) << std::hex << dcr;
        EXPECT_EQ(dcr & 0x30000u, 0x30000u) << std::hex << dcr;
        board.core().with_core([&](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            EXPECT_EQ(unit.dcr(), dcr);
            EXPECT_EQ(unit.triggers().has_complex(), complex);
        });

        auto expected = [complex](std::uint32_t with, std::optional<std::uint32_t> without) {
            return complex ? std::optional<std::uint32_t>(with) : without;
        };
        // Every register is written before any is read back, so that one register kept in
        // another's place shows.
        const std::vector<register_case> cases = register_cases();
        for (const std::string stage : {"reset", "ones", "zero", "after a reset"}) {
            if (stage == "after a reset") {
                for (const register_case& c : cases) {
                    if (expected(c.ones, c.without_ones)) {
                        write(board, c.name, 0xFFFFFFFFu);
                    }
                }
                reset_and_halt(board);
            }
            auto want_of = [&](const register_case& c) {
                if (stage == "ones") {
                    return expected(c.ones, c.without_ones);
                }
                if (stage == "zero") {
                    return expected(c.zero, c.without_zero);
                }
                return expected(c.reset, c.without_reset);
            };
            if (stage == "ones" || stage == "zero") {
                for (const register_case& c : cases) {
                    if (want_of(c)) {
                        write(board, c.name, stage == "ones" ? 0xFFFFFFFFu : 0u);
                    }
                }
            }
            for (const register_case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << " " << stage);
                if (const std::optional<std::uint32_t> want = want_of(c)) {
                    const std::uint32_t value = read(board, c.name);
                    EXPECT_EQ(value, *want) << std::hex << value;
                }
            }
        }
    }
}

// Waits (bounded) until the running core stopped, then takes it into the engine's debug mode.
bool wait_for_stop(harness& board) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (board.engine().is_running(0)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return board.halt();
}

void resume(harness& board) {
    board.engine().do_on_resume(0);
    ASSERT_TRUE(board.engine().exit_debug(0, true));
}

// A pass counter set to N: the comparator that stopped the core at its first match, on resume,
// lets that match and the next N - 1 pass and stops the core at the one after them, where its
// counter reads 0 and its status bit is set. The demo program's counter, which demo_tick counts up
// once per call, shows how many matches passed; the instruction comparator's stop is demo_tick's
// entry and the data comparator's the store to demo_counter.
TEST(hardware_triggers_board, a_pass_counter_of_n_lets_n_matches_pass) {
    struct pass_case {
        const char* kind;
        const char* address;
        const char* control;
        const char* counter;
        const char* status;
        std::uint32_t control_value;
        const char* symbol;
        std::uint32_t cause;
        unsigned n;
    };
    const pass_case cases[] = {
        {"instruction", "ejtag_iba1", "ejtag_ibc1", "ejtag_ibpc1", "ejtag_ibs", be, "demo_tick",
         debug_dib, 4},
        {"instruction, N = 1", "ejtag_iba1", "ejtag_ibc1", "ejtag_ibpc1", "ejtag_ibs", be,
         "demo_tick", debug_dib, 1},
        {"data store", "ejtag_dba0", "ejtag_dbc0", "ejtag_dbpc0", "ejtag_dbs",
         be | no_lb | any_value, "demo_counter", debug_ddbs, 5},
    };
    const unsigned bit = 1;
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.kind);
        harness board(core_config(true, true));
        const std::optional<std::uint32_t> at = board.core().symbol(c.symbol);
        const std::optional<std::uint32_t> counter = board.core().symbol("demo_counter");
        ASSERT_TRUE(at && counter);
        ASSERT_TRUE(board.halt());
        const bool data = std::string(c.status) == "ejtag_dbs";
        const unsigned index = data ? 0 : bit;
        write(board, c.address, *at);
        write(board, c.control, c.control_value);
        // First stop: no counter, every match stops.
        resume(board);
        ASSERT_TRUE(wait_for_stop(board));
        const std::uint32_t first = board.memory_word(*counter).value_or(0);
        const std::uint32_t depc = board.depc();
        EXPECT_EQ(read(board, c.status) & status_bits, 1u << index);
        write(board, c.status, 0);
        write(board, c.counter, c.n);
        EXPECT_EQ(read(board, c.counter), c.n);

        resume(board);
        ASSERT_TRUE(wait_for_stop(board));
        // N calls (or stores) ran; the next one waits.
        EXPECT_EQ(board.memory_word(*counter).value_or(0), first + c.n);
        EXPECT_EQ(read(board, c.counter), 0u);
        EXPECT_EQ(read(board, c.status) & status_bits, 1u << index);
        EXPECT_EQ(board.engine().read_register(0, index_pc).to_uint32(), depc);
        EXPECT_EQ(board.depc(), depc);
        if (!data) {
            EXPECT_EQ(depc, *at);
            // demo_tick's argument is its round, which is the count before the call.
            EXPECT_EQ(board.engine().read_register(0, gpr_a0).to_uint32(), first + c.n);
        }
        EXPECT_EQ(board.engine().read_register(0, index_debug).to_uint32() & debug_causes, c.cause);
        EXPECT_EQ(board.debug_register() & debug_causes, c.cause);
        board.core().with_core([&](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            const std::uint32_t base = data ? 0x2100 : 0x1100;
            const std::uint32_t offset = data ? 0x30 : 0x28;
            EXPECT_EQ(unit.triggers().read(base + 0x100 * index + offset), 0u);
        });
    }
}

// Instruction comparator 2 takes a range: IBM the first address, IBA the last. Inside, the running
// demo stops at an instruction of demo_tick's first two; outside, at one beyond them.
TEST(hardware_triggers_board, a_range_comparator_stops_inside_or_outside_its_range) {
    constexpr std::uint32_t range_enable = 1u << 4;
    constexpr std::uint32_t range_outside = 1u << 5;
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "outside" : "inside");
        harness board(core_config(true, true));
        const std::optional<std::uint32_t> tick = board.core().symbol("demo_tick");
        ASSERT_TRUE(tick);
        ASSERT_TRUE(board.halt());
        write(board, "ejtag_ibm2", *tick);
        write(board, "ejtag_iba2", *tick + 4);
        write(board, "ejtag_ibc2", be | range_enable | (outside ? range_outside : 0));
        EXPECT_EQ(read(board, "ejtag_ibc2"),
                  be | range_enable | (outside ? range_outside : 0) | (1u << 6));
        resume(board);
        ASSERT_TRUE(wait_for_stop(board));
        const std::uint32_t depc = board.depc();
        EXPECT_EQ(depc >= *tick && depc <= *tick + 4, !outside) << std::hex << depc;
        EXPECT_EQ(read(board, "ejtag_ibs") & status_bits, 1u << 2);
        EXPECT_EQ(board.debug_register() & debug_causes, debug_dib);
    }
}

// Under an armed comparator the core runs one instruction at a time; the demo's loop calls
// demo_mix, MIPS16e code, through JALX and comes back through JR. An instruction comparator at
// demo_mix's address with the ISA bit stops the running demo there, DEPC with the ISA bit, its
// round in a0; resumed with a pass count of one (which lets the match it stopped at pass), the
// core goes through the compressed code and back, and stops there at the next round.
TEST(hardware_triggers_board, an_instruction_comparator_stops_in_mips16e_code_round_after_round) {
    for (const auto order : {xq_testing::cpu_byte_order::big, xq_testing::cpu_byte_order::little}) {
        SCOPED_TRACE(order == xq_testing::cpu_byte_order::big ? "big" : "little");
        xq_testing::mips_core_config config = board_config(order);
        config.complex_triggers = true;
        config.free_running = true;
        harness board(config);
        const std::optional<std::uint32_t> mix = board.core().symbol("demo_mix");
        ASSERT_TRUE(mix);
        ASSERT_TRUE(board.halt());
        write(board, "ejtag_iba0", *mix | 1u);
        write(board, "ejtag_ibc0", be);
        std::optional<std::uint32_t> round;
        for (int stop = 0; stop < 3; ++stop) {
            SCOPED_TRACE(stop);
            if (round) {
                write(board, "ejtag_ibpc0", 1);
            }
            resume(board);
            ASSERT_TRUE(wait_for_stop(board));
            EXPECT_EQ(board.depc(), *mix | 1u) << std::hex << board.depc();
            EXPECT_EQ(read(board, "ejtag_ibs") & status_bits, 1u);
            EXPECT_EQ(board.debug_register() & debug_causes, debug_dib);
            write(board, "ejtag_ibs", 0);
            const std::uint32_t a0 = board.engine().read_register(0, gpr_a0).to_uint32();
            if (round) {
                EXPECT_EQ(a0, *round + 1);
            }
            round = a0;
        }
    }
}

} // namespace
