#include "testing/mips_board/unicorn_board_cpu.h"

#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/tests/probe_feed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace xq_testing {
namespace {

constexpr std::uint32_t halt = 0x8004D000u;
constexpr std::uint64_t debug_vector = 0xFFFFFFFFFF200200u;

// MIPS32 words (GNU as, mips-linux-gnu).
constexpr std::uint32_t lui_t7_ff20 = 0x3C0FFF20u;   // lui $15, 0xFF20
constexpr std::uint32_t mfc0_t0_depc = 0x4008C000u;  // mfc0 $8, DEPC
constexpr std::uint32_t sw_t0_1000 = 0xADE81000u;    // sw $8, 0x1000($15)
constexpr std::uint32_t ori_t0_a5 = 0x340800A5u;     // ori $8, $0, 0xA5
constexpr std::uint32_t sb_t0_1001 = 0xA1E81001u;    // sb $8, 0x1001($15)
constexpr std::uint32_t lui_t0_8000 = 0x3C088000u;   // lui $8, 0x8000
constexpr std::uint32_t ori_t0_1000 = 0x35081000u;   // ori $8, $8, 0x1000
constexpr std::uint32_t mtc0_t0_depc = 0x4088C000u;  // mtc0 $8, DEPC
constexpr std::uint32_t mfc0_t0_debug = 0x4008B800u; // mfc0 $8, Debug
constexpr std::uint32_t ori_t0_sst = 0x35080100u;    // ori $8, $8, 0x100 (SSt)
constexpr std::uint32_t mtc0_t0_debug = 0x4088B800u; // mtc0 $8, Debug
constexpr std::uint32_t deret = 0x4200001Fu;
// At kseg0 0x80001000: addiu $2, $0, 5; b .+12; addiu $3, $0, 7 (slot); addiu $4, $0, 9.
const std::uint32_t program[] = {0x24020005u, 0x10000002u, 0x24030007u, 0x24040009u, 0x24050001u};

// The board's debug logic on a MIPS32 core behind board_cpu.
class UnicornBoardCpu : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    UnicornBoardCpu() : cpu(find_cpu_profile("24Kf", GetParam())), board(cpu), unit(board) {
        cpu.map_ram(0, 1u << 20);
        cpu.map_ram(0x1FC00000u, 0x10000u);
        cpu.write_word(0x1FC00000u, 0x1000FFFFu); // b .
        for (std::size_t i = 0; i < std::size(program); ++i) {
            cpu.write_word(0x1000 + 4 * static_cast<std::uint32_t>(i), program[i]);
        }
        cpu.set_pc(0xBFC00000u);
    }

    bool big() const { return GetParam() == cpu_byte_order::big; }
    void feed_all(const std::vector<std::uint32_t>& words) { probe_feed::feed_all(unit, words); }
    // A pending store: its address and Data.
    std::pair<std::uint64_t, std::uint64_t> take_store() { return probe_feed::take_store(unit); }

    unicorn_cpu cpu;
    unicorn_board_cpu board;
    debug_unit unit;
};

TEST_P(UnicornBoardCpu, ServesAMips32CoreWithWordWideRegisters) {
    EXPECT_EQ(board.register_bits(), 32u);
    EXPECT_EQ(board.pc(), 0xFFFFFFFFBFC00000u);
    unit.write_control(halt);
    EXPECT_EQ(unit.address(), debug_vector);
    EXPECT_EQ(unit.depc(), 0xFFFFFFFFBFC00000u);
    feed_all({lui_t7_ff20, mfc0_t0_depc, sw_t0_1000});
    EXPECT_EQ(take_store(),
              std::make_pair(std::uint64_t{0xFFFFFFFFFF201000u}, std::uint64_t{0xBFC00000u}));
    // A byte in its lane of the 32-bit Data register.
    feed_all({ori_t0_a5, sb_t0_1001});
    EXPECT_EQ(take_store(), std::make_pair(std::uint64_t{0xFFFFFFFFFF201001u},
                                           std::uint64_t{big() ? 0x00A50000u : 0x0000A500u}));
    EXPECT_EQ(unit.dcr() & debug_control::enm, big() ? debug_control::enm : 0u);
}

// A slice runs its instructions, to the end of their block, even after a stop request no run
// took.
TEST_P(UnicornBoardCpu, ASliceRunsItsInstructionsToTheEndOfTheirBlock) {
    board.set_pc(0xFFFFFFFF80001000u);
    board.request_stop();
    EXPECT_EQ(board.run_slice(2).reason, board_stop::requested);
    // The block ends with the branch's delay slot; the branch skips addiu $4.
    EXPECT_EQ(board.pc(), 0xFFFFFFFF80001010u);
    EXPECT_EQ(cpu.gpr(2), 5u);
    EXPECT_EQ(cpu.gpr(3), 7u);
    EXPECT_EQ(cpu.gpr(4), 0u);
}

TEST_P(UnicornBoardCpu, SingleStepsABranchWithItsDelaySlot) {
    unit.write_control(halt);
    feed_all(
        {lui_t0_8000, ori_t0_1000, mtc0_t0_depc, mfc0_t0_debug, ori_t0_sst, mtc0_t0_debug, deret});
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80001004u);
    EXPECT_EQ(cpu.gpr(2), 5u);
    EXPECT_NE(unit.debug_register_value() & debug_register::dss, 0u);
    feed_all({deret});
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80001010u);
    EXPECT_EQ(cpu.gpr(3), 7u);
    EXPECT_EQ(cpu.gpr(4), 0u);
}

// MIPS16e code steps one instruction at a time with the ISA bit in DEPC; a JALX and its delay slot
// are one step and leave for MIPS32 code. Debug code run between the steps (MIPS32 words) leaves
// the core in the code it stopped in.
TEST_P(UnicornBoardCpu, SingleStepsMips16eCodeAndItsSwitchToMips32) {
    // At kseg0 0x80002000 (GNU as -mips16): li $2, 5; addiu $2, 1; jalx 0x80001000; nop.
    const std::uint16_t mips16[] = {0x6A05u, 0x4A01u, 0x1C00u, 0x0400u, 0x6500u};
    for (std::size_t i = 0; i < std::size(mips16); ++i) {
        const std::uint8_t bytes[2] = {
            static_cast<std::uint8_t>(big() ? mips16[i] >> 8 : mips16[i]),
            static_cast<std::uint8_t>(big() ? mips16[i] : mips16[i] >> 8)};
        ASSERT_TRUE(cpu.write_physical(0x2000 + 2 * static_cast<std::uint32_t>(i), bytes, 2));
    }
    constexpr std::uint32_t ori_t0_t0_2001 = 0x35082001u; // ori $8, $8, 0x2001
    unit.write_control(halt);
    feed_all({lui_t0_8000, ori_t0_t0_2001, mtc0_t0_depc, mfc0_t0_debug, ori_t0_sst, mtc0_t0_debug,
              deret});
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80002003u);
    EXPECT_EQ(cpu.gpr(2), 5u);
    // A CP0 read runs a MIPS32 word on the scratch page.
    EXPECT_TRUE(cpu.read_cp0(12, 0).has_value());
    EXPECT_EQ(board.pc(), 0xFFFFFFFF80002003u);
    feed_all({deret});
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80002005u);
    EXPECT_EQ(cpu.gpr(2), 6u);
    feed_all({deret});
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80001000u);
    EXPECT_EQ(cpu.gpr(31), 0x8000200Bu);
    // MIPS32 again: addiu $2, $0, 5.
    feed_all({deret});
    EXPECT_EQ(unit.depc(), 0xFFFFFFFF80001004u);
    EXPECT_EQ(cpu.gpr(2), 5u);
    // A reset in compressed code starts the core in MIPS32 code.
    board.set_pc(0xFFFFFFFF80002001u);
    board.reset_core();
    EXPECT_EQ(board.pc(), 0xFFFFFFFFBFC00000u);
}

// A watch armed for every instruction, breaking on none.
class unicorn_board_armed_watch : public board_break_watch {
public:
    bool armed() const noexcept override { return true; }
    bool breaks_before(std::uint64_t, const std::optional<board_data_access>&,
                       board_cpu&) override {
        return false;
    }
};

// A program waits for ever only in a branch or jump to itself over a NOP, with no watch armed;
// running such a loop leaves it where it was.
TEST_P(UnicornBoardCpu, ALoopOfABranchToItselfOverANopSpinsInPlace) {
    constexpr std::uint32_t jump_to_2000 = 0x08000800u; // j 0x80002000
    constexpr std::uint32_t addiu_v0_v0_1 = 0x24420001u;
    constexpr std::uint32_t branch_to_itself = 0x1000FFFFu;
    cpu.write_word(0x2000, jump_to_2000);
    cpu.write_word(0x3000, branch_to_itself);
    cpu.write_word(0x3004, addiu_v0_v0_1);
    const struct {
        std::uint64_t pc;
        bool spins;
        const char* what;
    } rows[] = {
        {0xFFFFFFFFBFC00000u, true, "b . in the boot ROM (kseg1)"},
        {0xFFFFFFFF80002000u, true, "j . (kseg0)"},
        {0xFFFFFFFFA0002000u, true, "j . through kseg1, whose J target is the kseg1 address"},
        {0xFFFFFFFF80003000u, false, "b . over an addiu that counts"},
        {0xFFFFFFFF80001000u, false, "an addiu"},
        {0xFFFFFFFF80001004u, false, "a branch forward"},
        {0x0000000000002000u, false, "a mapped address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        board.set_pc(row.pc);
        EXPECT_EQ(board.spins_in_place(), row.spins);
    }
    board.set_pc(0xFFFFFFFF80002000u);
    EXPECT_EQ(board.run_slice(64).reason, board_stop::requested);
    EXPECT_EQ(board.pc(), 0xFFFFFFFF80002000u);
    // A watch may break in the loop: it is run.
    unicorn_board_armed_watch watch;
    board.set_break_watch(&watch);
    EXPECT_FALSE(board.spins_in_place());
    board.set_break_watch(nullptr);
    EXPECT_TRUE(board.spins_in_place());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, UnicornBoardCpu,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         [](const ::testing::TestParamInfo<cpu_byte_order>& info) {
                             return std::string(info.param == cpu_byte_order::big ? "big"
                                                                                  : "little");
                         });

} // namespace
} // namespace xq_testing
