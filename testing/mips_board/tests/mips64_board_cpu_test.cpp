#include "testing/mips_board/mips64_board_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace xq_testing {
namespace {

// Code at kseg0 0xFFFFFFFF80001000 (physical 0x1000).
constexpr std::uint64_t code_physical = 0x1000;
constexpr std::uint64_t code_address = 0xFFFFFFFF80001000u;

// MIPS64 release 6 words (GNU as, mipsisa64r6el-linux-gnuabi64).
constexpr std::uint32_t branch_over = 0x10000002u; // b .+12
constexpr std::uint32_t sdbbp = 0x0000000Eu;
constexpr std::uint32_t daddiu_a1_1 = 0x64050001u; // daddiu $5, $0, 1
constexpr std::uint32_t daddiu_a2_2 = 0x64060002u; // daddiu $6, $0, 2
constexpr std::uint32_t daddiu_a3_3 = 0x64070003u; // daddiu $7, $0, 3

class Mips64BoardCpu : public ::testing::TestWithParam<bool> {
protected:
    Mips64BoardCpu() : cpu(GetParam(), 1u << 20) {}

    void load(const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            ASSERT_TRUE(cpu.memory().store(code_physical + 4 * i, 4, words[i]));
        }
        cpu.set_pc(code_address);
    }

    mips64_board_cpu cpu;
};

TEST_P(Mips64BoardCpu, StartsInTheBootRomLoop) {
    EXPECT_EQ(cpu.register_bits(), 64u);
    EXPECT_EQ(cpu.big_endian(), GetParam());
    EXPECT_EQ(cpu.pc(), 0xFFFFFFFFBFC00000u);
    int exception = -1;
    std::uint32_t word = 0;
    EXPECT_TRUE(cpu.fetch_debug_code(0xFFFFFFFFBFC00000u, word, exception));
    EXPECT_EQ(word, 0x1000FFFFu);
    // Misaligned, and outside memory.
    EXPECT_FALSE(cpu.fetch_debug_code(0xFFFFFFFFBFC00002u, word, exception));
    EXPECT_EQ(exception, mips_exc::address_load);
    EXPECT_FALSE(cpu.fetch_debug_code(0xFFFFFFFFA8000000u, word, exception));
    EXPECT_EQ(exception, mips_exc::bus_error_fetch);
}

TEST_P(Mips64BoardCpu, AnSdbbpInADelaySlotStopsAtItsBranch) {
    load({branch_over, sdbbp, daddiu_a1_1});
    const board_outcome stop = cpu.run();
    EXPECT_EQ(stop.reason, board_stop::sdbbp);
    EXPECT_EQ(stop.pc, code_address);
    EXPECT_TRUE(stop.in_delay_slot);
    EXPECT_EQ(cpu.pc(), code_address);

    // A single step of the branch meets it as well.
    const board_outcome step = cpu.step_instruction();
    EXPECT_EQ(step.reason, board_stop::sdbbp);
    EXPECT_EQ(step.pc, code_address);
    EXPECT_TRUE(step.in_delay_slot);
}

TEST_P(Mips64BoardCpu, StepInstructionTakesABranchWithItsDelaySlot) {
    // b .+12; daddiu $5 (slot); daddiu $6 (skipped); daddiu $7.
    load({branch_over, daddiu_a1_1, daddiu_a2_2, daddiu_a3_3});
    EXPECT_EQ(cpu.step_instruction().reason, board_stop::requested);
    EXPECT_EQ(cpu.pc(), code_address + 12);
    EXPECT_EQ(cpu.core().gpr(5), 1u);
    EXPECT_EQ(cpu.core().gpr(6), 0u);
    EXPECT_EQ(cpu.step_instruction().pc, code_address + 16);
    EXPECT_EQ(cpu.core().gpr(7), 3u);
}

TEST_P(Mips64BoardCpu, SettleRunsTheDelaySlotOfAStoppedRun) {
    load({branch_over, daddiu_a1_1, daddiu_a2_2, daddiu_a3_3});
    // The run stops between the branch and its delay slot.
    cpu.core().step();
    ASSERT_EQ(cpu.pc(), code_address + 4);
    cpu.request_stop();
    EXPECT_EQ(cpu.run().reason, board_stop::requested);
    const board_outcome settled = cpu.settle();
    EXPECT_EQ(settled.reason, board_stop::requested);
    EXPECT_EQ(settled.pc, code_address + 12);
    EXPECT_EQ(cpu.core().gpr(5), 1u);
    // Settled once: a second call changes nothing.
    EXPECT_EQ(cpu.settle().pc, code_address + 12);

    // Stopped at a branch: nothing runs.
    load({branch_over, daddiu_a1_1, daddiu_a2_2, daddiu_a3_3});
    cpu.request_stop();
    cpu.run();
    EXPECT_EQ(cpu.settle().pc, code_address);
}

// A slice runs its instructions even after a stop request no run took, and ends early only at
// a stop of the program's own.
TEST_P(Mips64BoardCpu, ASliceRunsItsInstructionsUnlessTheProgramStops) {
    load({daddiu_a1_1, daddiu_a2_2, daddiu_a3_3, sdbbp});
    cpu.request_stop();
    EXPECT_EQ(cpu.run_slice(2).reason, board_stop::requested);
    EXPECT_EQ(cpu.pc(), code_address + 8);
    EXPECT_EQ(cpu.core().gpr(6), 2u);
    EXPECT_EQ(cpu.core().gpr(7), 0u);

    const board_outcome stop = cpu.run_slice(100);
    EXPECT_EQ(stop.reason, board_stop::sdbbp);
    EXPECT_EQ(stop.pc, code_address + 12);
    EXPECT_EQ(cpu.core().gpr(7), 3u);
}

TEST_P(Mips64BoardCpu, AStepThatRaisesAnExceptionEndsAtTheVector) {
    // The MIPS32 release 2 SDBBP: a removed SPECIAL2 encoding, Reserved Instruction on r6.
    load({0x7000003Fu});
    EXPECT_EQ(cpu.step_instruction().reason, board_stop::requested);
    // Status.BEV is set after reset: the general vector in the boot ROM.
    EXPECT_EQ(cpu.pc(), 0xFFFFFFFFBFC00380u);
    EXPECT_EQ((cpu.core().cp0().read(mips64::cp0_reg::cause, 0).value_or(0) >> 2) & 0x1Fu,
              static_cast<std::uint64_t>(mips64::exc::reserved_instruction));
    EXPECT_EQ(cpu.core().cp0().read(mips64::cp0_reg::epc, 0), code_address);
}

TEST_P(Mips64BoardCpu, ResetCoreGoesBackToTheResetVector) {
    load({daddiu_a1_1});
    cpu.step_instruction();
    cpu.reset_core();
    EXPECT_EQ(cpu.pc(), 0xFFFFFFFFBFC00000u);
    EXPECT_EQ(cpu.core().cp0().read(mips64::cp0_reg::status, 0).value_or(0) &
                  (mips64::status_bit::bev | mips64::status_bit::erl),
              mips64::status_bit::bev | mips64::status_bit::erl);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Mips64BoardCpu, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

TEST(Mips64HasDelaySlot, KnowsWhichBranchesHaveDelaySlots) {
    const struct {
        std::uint32_t word;
        bool delay_slot;
    } cases[] = {
        // GNU as, mipsisa64r6el-linux-gnuabi64.
        {0x10000002u, true},  // b (beq $0, $0)
        {0x14400002u, true},  // bnez $2
        {0x18400002u, true},  // blez $2
        {0x1C400002u, true},  // bgtz $2
        {0x04400002u, true},  // bltz $2
        {0x04410002u, true},  // bgez $2
        {0x04110002u, true},  // bal
        {0x04100002u, true},  // nal
        {0x08000400u, true},  // j
        {0x0C000400u, true},  // jal
        {0x03E00009u, true},  // jr $31 (jalr $0, $31)
        {0x0040F809u, true},  // jalr $2
        {0x03E00409u, true},  // jr.hb $31
        {0xC8000002u, false}, // bc
        {0xE8000002u, false}, // balc
        {0x18020002u, false}, // blezalc $2 (blez opcode, rt != 0)
        {0x18430002u, false}, // bgeuc $2, $3
        {0x58420002u, false}, // bgezc $2
        {0x1C020002u, false}, // bgtzalc $2 (bgtz opcode, rt != 0)
        {0xD8020000u, false}, // jic $2, 0
        {0x64020005u, false}, // daddiu
        {0x0000000Eu, false}, // sdbbp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(mips64_has_delay_slot(c.word), c.delay_slot);
    }
}

} // namespace
} // namespace xq_testing
