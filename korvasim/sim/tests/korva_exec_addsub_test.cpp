#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_exec_reference.h"
#include "korvasim/sim/tests/sim_test_context.h"
#include "testing/korva_asm/korva_asm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace ref = sim_exec_ref;

using sim_exec_ref::Word;

constexpr std::uint32_t kTxMode = 1;

class AddSubTest : public sim_test::ContextTest {
protected:
    void Fill() {
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = 0x01010101u * i + 0x10000100u;
            k->aulD1[i] = 0xfedcba98u - 0x11111u * i;
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            k->aulA0[i] = 0xa0000000u + 0x1000u * i;
            k->aulA1[i] = 0xa1000000u + 0x1000u * i;
        }
    }

    std::uint32_t Reg(std::uint32_t unit, std::uint32_t n) const {
        switch (unit) {
        case 1:
            return k->aulD0[n];
        case 2:
            return k->aulD1[n];
        case 3:
            return k->aulA0[n];
        case 4:
            return k->aulA1[n];
        default:
            return n ? k->ulPCX : k->ulPC;
        }
    }

    std::uint32_t Run(std::uint32_t w) {
        out0 = out1 = 0xdeadbeef;
        return PelnoxAddSub(k, w, &out0, &out1);
    }

    std::uint32_t out0 = 0;
    std::uint32_t out1 = 0;
};

// The single-unit forms: operands, destination and flags, against the reference sum.
TEST_F(AddSubTest, SingleFormsComputeIntoTheirDestination) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t unit; // destination unit and register
        std::uint32_t reg;
        bool subtract;
        std::uint32_t a;
        std::uint32_t b;
    };
    Fill();
    const KORVAMARLSTONECONTEXT filled = *k;
    const std::uint32_t* d0 = filled.aulD0;
    const std::uint32_t* d1 = filled.aulD1;
    const std::vector<Case> cases = {
        {"ADD D0 register form", Word(0, 1, 0, 0, 3, 1, 2, 0), 1, 3, false, d0[1], d0[2]},
        {"SUB D1 register form", Word(1, 1, 0, 1, 30, 31, 17, 0), 2, 30, true, d1[31], d1[17]},
        {"ADD D1 with the first operand 0", Word(0, 1, 0, 1, 4, 9, 2, 4), 2, 4, false, 0, d1[2]},
        {"SUB D0 O2R from A0.4", Word(1, 1, 0, 0, 6, 1, 0x1c, 1), 1, 6, true, d0[1],
         filled.aulA0[4]},
        {"SUB D0 O2R from A1.7", Word(1, 1, 0, 0, 6, 1, 0x07, 1), 1, 6, true, d0[1],
         filled.aulA1[7]},
        {"ADD D1 O2R from D0.6", Word(0, 1, 0, 1, 2, 3, 0x0e, 1), 2, 2, false, d1[3], d0[6]},
        {"ADD D0 O2R from D1.6", Word(0, 1, 0, 0, 2, 3, 0x0e, 1), 1, 2, false, d0[3], d1[6]},
        {"ADD immediate", Word(0, 1, 1, 0, 5, 0, 0, 0x8001u << 3), 1, 5, false, d0[5], 0x8001},
        {"ADD immediate sign-extended", Word(0, 1, 1, 0, 5, 0, 0, (0x8001u << 3) | 2), 1, 5, false,
         d0[5], 0xffff8001},
        {"SUB immediate high", Word(1, 1, 1, 1, 5, 0, 0, (0x8001u << 3) | 1), 2, 5, true, d1[5],
         0x80010000},
        {"SUB from 0 of 5", Word(1, 1, 1, 0, 8, 0, 0, (5u << 3) | 4), 1, 8, true, 0, 5},
        {"ADD conditional form to A1", Word(0, 1, 2, 0, 7, 2, 3, 4u << 5), 4, 7, false, d0[2],
         d0[3]},
        {"SUB conditional form O2R to A0", Word(1, 1, 2, 1, 9, 2, 0x1b, (3u << 5) | 1), 3, 9, true,
         d1[2], filled.aulA0[3]},
        {"ADD 8-bit immediate", Word(0, 1, 3, 1, 11, 12, 0, 0xffu << 6), 2, 11, false, d1[12],
         0xff},
        {"SUB 8-bit immediate to A0", Word(1, 1, 3, 0, 13, 12, 0, (0x3cu << 6) | 0x20 | (3 << 1)),
         3, 13, true, d0[12], 0x3c},
    };
    for (const Case& c : cases) {
        Init(0, 2);
        Fill();
        const ref::Result want = ref::AddSub32(c.a, c.b, c.subtract);
        EXPECT_EQ(Run(c.word), 0u) << c.what;
        EXPECT_EQ(Reg(c.unit, c.reg), want.r) << c.what;
        EXPECT_EQ(k->ulFlags, want.flags) << c.what;
        EXPECT_EQ(out0, want.r) << c.what;
        EXPECT_EQ(out1, want.r) << c.what;
        EXPECT_EQ(k->ulPC, 0x80000004u) << c.what;
        // Without S the flags stay.
        Init(0, 2);
        Fill();
        k->ulFlags = 0x15;
        EXPECT_EQ(Run(c.word & ~(1u << 27)), 0u) << c.what;
        EXPECT_EQ(Reg(c.unit, c.reg), want.r) << c.what;
        EXPECT_EQ(k->ulFlags, 0x15u) << c.what;
    }
}

TEST_F(AddSubTest, ResultToThePcUnitIsARegisterWrite) {
    Fill();
    k->aulD0[3] = 0x80001001;
    // ADD form 3 with bit 5, destination unit 5 (PC), register 0.
    EXPECT_EQ(Run(Word(0, 0, 3, 0, 0, 3, 0, (0x43u << 6) | 0x20 | (5 << 1))), 0u);
    EXPECT_EQ(out0, 0x80001044u);
    EXPECT_EQ(k->ulPC, 0x80001044u);
    EXPECT_EQ(k->ulPCWritten, 2u);
    // A unit without registers refuses the write.
    EXPECT_EQ(Run(Word(0, 0, 3, 0, 0, 3, 0, (1u << 6) | 0x20 | (12 << 1))), 0x8000u);
}

// A false condition ends the instruction with nothing written and the PC advanced.
TEST_F(AddSubTest, FalseConditionWritesNothing) {
    const struct {
        std::uint32_t word;
        std::uint32_t flags;
        bool holds;
    } cases[] = {
        {Word(0, 1, 2, 0, 7, 2, 3, (1u << 5) | (1 << 1)), 0, false},     // EQ, Z clear
        {Word(0, 1, 2, 0, 7, 2, 3, (1u << 5) | (1 << 1)), 8, true},      // EQ, Z set
        {Word(1, 1, 3, 0, 7, 2, 0, (9u << 6) | (2 << 1)), 8, false},     // NE, Z set
        {Word(1, 1, 3, 0, 7, 2, 0, (9u << 6) | (15 << 1)), 0, false},    // NV
        {Word(1, 1, 3, 0, 7, 2, 0, (9u << 6) | (12 << 1)), 0x14, true},  // split LT, N
        {Word(1, 1, 3, 0, 7, 2, 0, (9u << 6) | (12 << 1)), 0x06, false}, // LT, N and V
    };
    for (const auto& c : cases) {
        Init(0, 0);
        Fill();
        k->ulFlags = c.flags;
        const std::uint32_t before = k->aulD0[7];
        EXPECT_EQ(Run(c.word), 0u);
        EXPECT_EQ(k->ulPC, 0x80000004u);
        if (c.holds) {
            EXPECT_NE(k->aulD0[7], before) << std::hex << c.word;
            EXPECT_EQ(out0, k->aulD0[7]);
        } else {
            EXPECT_EQ(k->aulD0[7], before) << std::hex << c.word;
            EXPECT_EQ(k->ulFlags, c.flags);
            EXPECT_EQ(out0, 0u);
            EXPECT_EQ(out1, 0u);
        }
    }
}

// An O2R operand from the empty read pipeline refuses the instruction: the PC stays advanced,
// nothing is written, the flags stay, and the thread traps.
TEST_F(AddSubTest, EmptyReadPipelineRefusesTheInstruction) {
    for (std::uint32_t config : {0u, 1u, 2u, 4u}) {
        for (std::uint32_t w :
             {Word(0, 1, 0, 0, 3, 1, 0x14, 1), Word(1, 1, 2, 1, 3, 1, 0x15, (2u << 5) | 1)}) {
            Init(config, 0);
            Fill();
            k->ulFlags = 0x0a;
            EXPECT_EQ(Run(w), 0x8000u);
            EXPECT_EQ(k->ulPC, 0x80000004u);
            EXPECT_EQ(k->aulD0[3], 0x13030403u);
            EXPECT_EQ(k->aulD1[3], 0xfedcba98u - 0x33333u);
            EXPECT_EQ(k->ulFlags, 0x0au);
            EXPECT_EQ(k->lHaltState, 1);
            EXPECT_EQ(k->ulTrapReason, 1u);
            EXPECT_EQ(messages.log,
                      std::vector<std::string>{
                          "Attempt to read from empty read pipeline at PC = 0x80000004\n"});
        }
    }
    // With TXDIVTIME bit 31 the empty read gives 0.
    Init(0, 0);
    Fill();
    k->aulCT[28] = 0x80000000;
    EXPECT_EQ(Run(Word(0, 1, 0, 0, 3, 1, 0x14, 1)), 0u);
    EXPECT_EQ(k->aulD0[3], k->aulD0[1]);
    EXPECT_EQ(k->lHaltState, 0);
}

// FX transfers (ADD, S, form 0, bits 8 and 6) on the core family that executes them.
TEST_F(AddSubTest, TransfersBetweenFxAndDataRegisters) {
    Init(2, 0);
    Fill();
    for (std::uint32_t i = 0; i < 8; ++i) {
        k->aulFXEven[i] = 0xe0000000u + i;
        k->aulFXOdd[i] = 0x0d000000u + i;
    }
    // FX.6 and FX.7 as a pair into D1.9 (named) and D0.9.
    EXPECT_EQ(Run(Word(0, 1, 0, 1, 9, 0, 6, 0x150)), 0u);
    EXPECT_EQ(k->aulD1[9], 0xe0000003u);
    EXPECT_EQ(k->aulD0[9], 0x0d000003u);
    // FX.5 alone into D0.10, without flags even with S.
    k->ulFlags = 0x03;
    EXPECT_EQ(Run(Word(0, 1, 0, 0, 10, 0, 5, 0x140)), 0u);
    EXPECT_EQ(k->aulD0[10], 0x0d000002u);
    EXPECT_EQ(out0, 0x0d000002u);
    EXPECT_EQ(k->ulFlags, 0x03u);
    // D0.4 and D1.4 into the pair FX.10/FX.11; D1.5 alone into FX.13.
    EXPECT_EQ(Run(Word(0, 1, 0, 0, 10, 0, 4, 0x1d0)), 0u);
    EXPECT_EQ(k->aulFXEven[5], k->aulD0[4]);
    EXPECT_EQ(k->aulFXOdd[5], k->aulD1[4]);
    EXPECT_EQ(Run(Word(0, 1, 0, 1, 13, 0, 5, 0x1c0)), 0u);
    EXPECT_EQ(k->aulFXOdd[6], k->aulD1[5]);
    EXPECT_EQ(k->aulFXEven[6], 0xe0000006u);
    EXPECT_EQ(k->ulPC, 0x80000010u);
}

class DualAddSubTest : public AddSubTest {
protected:
    void SetMode(std::uint32_t mode) { k->aulCT[kTxMode] = mode; }
};

std::vector<std::uint32_t> Operands32() {
    return sim_exec_ref::Operands({0, 1, 2, 0x7fffffff, 0x80000000, 0x80000001, 0xffffffff,
                                   0xfffffffe, 0x00007fff, 0x00008000, 0x0000ffff, 0x00010000,
                                   0x40000000, 0xc0000000},
                                  140);
}

// Both units add or subtract in 32 bits with the saturation and rounding modes and the halving
// bit; the flags are the named unit's.
TEST_F(DualAddSubTest, Dual32BitArithmeticMatchesTheReference) {
    const std::vector<std::uint32_t> ops = Operands32();
    for (std::uint32_t group : {0u, 1u}) {
        for (std::uint32_t mode : {0u, 0x10u, 0x08u, 0x18u}) {
            for (std::uint32_t halve : {0u, 0x20u}) {
                for (std::size_t i = 0; i < ops.size(); ++i) {
                    const std::uint32_t a0 = ops[i], b0 = ops[(i * 7 + 3) % ops.size()];
                    const std::uint32_t a1 = ops[(i + 5) % ops.size()], b1 = ops[i ^ 1];
                    const std::uint32_t named = i & 1;
                    Init(i % 3 == 0 ? 4 : 0, 0);
                    SetMode(mode);
                    k->aulD0[1] = a0;
                    k->aulD0[2] = b0;
                    k->aulD1[1] = a1;
                    k->aulD1[2] = b1;
                    const std::uint32_t w = Word(group, 1, 0, named, 3, 1, 2, 0x110 | halve);
                    EXPECT_EQ(Run(w), 0u);
                    const bool sat = mode & 0x10, round = mode & 0x08;
                    const ref::Result r0 = ref::AddSub32(a0, b0, group == 1, sat, halve, round);
                    const ref::Result r1 = ref::AddSub32(a1, b1, group == 1, sat, halve, round);
                    EXPECT_EQ(k->aulD0[3], r0.r) << std::hex << w << " " << a0 << " " << b0;
                    EXPECT_EQ(k->aulD1[3], r1.r) << std::hex << w << " " << a1 << " " << b1;
                    EXPECT_EQ(out0, r0.r);
                    EXPECT_EQ(out1, r1.r);
                    EXPECT_EQ(k->ulFlags, named ? r1.flags : r0.flags);
                    EXPECT_EQ(k->ulPC, 0x80000004u);
                }
            }
        }
    }
}

// Split mode works on both halves; the 16-bit form (not split) on the low half, sign-extended.
TEST_F(DualAddSubTest, SplitAndSixteenBitForms) {
    const std::vector<std::uint32_t> ops = Operands32();
    for (std::uint32_t group : {0u, 1u}) {
        for (std::uint32_t mode : {0x00u, 0x10u, 0x08u, 0x80u, 0x90u}) {
            for (std::uint32_t halve : {0u, 0x20u}) {
                for (std::size_t i = 0; i < ops.size(); ++i) {
                    const std::uint32_t a0 = ops[i], b0 = ops[(i * 5 + 1) % ops.size()];
                    const std::uint32_t a1 = ops[(i + 3) % ops.size()], b1 = ops[i ^ 2];
                    const bool sat = mode & 0x10, round = mode & 0x08, keep = mode & 0x80;
                    const bool sub = group == 1;
                    // Split mode, both halves.
                    Init(0, 0);
                    SetMode(mode | 1);
                    k->aulD0[1] = a0;
                    k->aulD0[2] = b0;
                    k->aulD1[1] = a1;
                    k->aulD1[2] = b1;
                    EXPECT_EQ(Run(Word(group, 1, 0, 1, 3, 1, 2, 0x110 | halve)), 0u);
                    std::uint32_t flags1 = 0;
                    for (std::uint32_t u = 0; u < 2; ++u) {
                        const std::uint32_t a = u ? a1 : a0, b = u ? b1 : b0;
                        const ref::Result lo = ref::AddSub16(a, b, sub, sat, halve, round, keep);
                        const ref::Result hi =
                            ref::AddSub16(a >> 16, b >> 16, sub, sat, halve, round, keep);
                        EXPECT_EQ((u ? k->aulD1 : k->aulD0)[3], (hi.r << 16) | lo.r)
                            << std::hex << a << " " << b << " mode " << mode;
                        flags1 = ref::kSplit | (lo.flags & ref::kC) | ((hi.flags & ref::kC) << 1) |
                                 (hi.r == 0 ? ref::kN : 0) | (lo.r == 0 ? ref::kZ : 0);
                    }
                    EXPECT_EQ(k->ulFlags, flags1);
                    // The 16-bit form outside split mode.
                    Init(0, 0);
                    SetMode(mode);
                    k->aulD0[1] = a0;
                    k->aulD0[2] = b0;
                    k->aulD1[1] = a1;
                    k->aulD1[2] = b1;
                    EXPECT_EQ(Run(Word(group, 1, 0, 0, 3, 1, 2, 0x118 | halve)), 0u);
                    const ref::Result lo0 = ref::AddSub16(a0, b0, sub, sat, halve, round, keep);
                    const ref::Result lo1 = ref::AddSub16(a1, b1, sub, sat, halve, round, keep);
                    const auto sext = [](std::uint32_t x) {
                        return static_cast<std::uint32_t>(static_cast<std::int16_t>(x));
                    };
                    EXPECT_EQ(k->aulD0[3], sext(lo0.r));
                    EXPECT_EQ(k->aulD1[3], sext(lo1.r));
                    EXPECT_EQ(k->ulFlags, lo0.flags);
                }
            }
        }
    }
}

// The in-place pair: in split mode the 16-bit form writes both the sum and the difference.
TEST_F(DualAddSubTest, InPlacePairWritesBothSourceRegisters) {
    SetMode(1);
    k->aulD0[1] = 0x00030005;
    k->aulD0[2] = 0x00010002;
    k->aulD1[1] = 0x11111111;
    k->aulD1[2] = 0x22222222;
    EXPECT_EQ(Run(Word(0, 0, 0, 0, 0, 1, 2, 0x108)), 0u);
    EXPECT_EQ(k->aulD0[1], 0x00040007u);
    EXPECT_EQ(k->aulD0[2], 0x00020003u);
    EXPECT_EQ(k->aulD1[1], 0x11111111u);
    EXPECT_EQ(k->aulD1[2], 0x22222222u);
    EXPECT_EQ(out0, 0x00040007u);
    EXPECT_EQ(out1, 0x33333333u);
    // SUB with both units: differences to Rs1, sums to Rs2; the flags are those of Rs1.
    EXPECT_EQ(Run(Word(1, 1, 0, 1, 0, 1, 2, 0x118)), 0u);
    EXPECT_EQ(k->aulD0[1], 0x00020004u);
    EXPECT_EQ(k->aulD0[2], 0x0006000au);
    EXPECT_EQ(k->aulD1[1], 0xeeefeeefu);
    EXPECT_EQ(k->aulD1[2], 0x33333333u);
    EXPECT_EQ(k->ulFlags, ref::kSplit | ref::kC | (ref::kC << 1));
}

// Accumulator combine: the named unit's accumulator i plus or minus its partner's, in 40 bits;
// no flags even with S.
TEST_F(DualAddSubTest, AccumulatorCombine) {
    const struct {
        std::uint32_t low0, top0, low1, top1;
    } accs[] = {
        {0x00000005, 0x00, 0x00000003, 0x00}, {0xffffffff, 0x7f, 0x00000001, 0x00},
        {0x00000000, 0x80, 0x00000001, 0x00}, {0x12345678, 0xff, 0x87654321, 0x01},
        {0x00000001, 0x80, 0xffffffff, 0x7f},
    };
    for (std::uint32_t group : {0u, 1u}) {
        for (std::uint32_t named : {0u, 1u}) {
            for (std::uint32_t mode : {0u, 0x10u}) {
                for (const auto& a : accs) {
                    Init(0, 0);
                    SetMode(mode);
                    k->ulFlags = 0x05;
                    k->aulLA0[2] = a.low0;
                    k->aulMA0[2] = a.top0;
                    k->aulLA1[2] = a.low1;
                    k->aulMA1[2] = a.top1;
                    const KORVAMARLSTONECONTEXT before = *k;
                    const std::uint32_t w =
                        Word(group, group, 0, named, 0x1a, 1, 2, 0x140 | (named ? 0x10 : 0));
                    EXPECT_EQ(Run(w), 0u);
                    const ref::Wide own =
                        named ? ref::Acc40(a.low1, a.top1) : ref::Acc40(a.low0, a.top0);
                    const ref::Wide other =
                        named ? ref::Acc40(a.low0, a.top0) : ref::Acc40(a.low1, a.top1);
                    std::uint32_t low = 0, top = 0;
                    ref::AddSub40(own, other, group == 1, mode != 0, &low, &top);
                    EXPECT_EQ((named ? k->aulLA1 : k->aulLA0)[2], low) << std::hex << w;
                    EXPECT_EQ((named ? k->aulMA1 : k->aulMA0)[2], top) << std::hex << w;
                    EXPECT_EQ((named ? k->aulLA0 : k->aulLA1)[2], named ? a.low0 : a.low1);
                    EXPECT_EQ(k->ulFlags, 0x05u);
                    EXPECT_EQ(std::memcmp(k->aulD0, before.aulD0, sizeof k->aulD0), 0);
                    EXPECT_EQ(std::memcmp(k->aulD1, before.aulD1, sizeof k->aulD1), 0);
                }
            }
        }
    }
}

// The second operand from the accumulators: their upper 32 bits, or the low word saturated.
TEST_F(DualAddSubTest, AccumulatorOperand) {
    const struct {
        std::uint32_t mode;
        std::uint32_t low, top;
        std::uint32_t operand;
    } cases[] = {
        {0x00, 0x89abcdef, 0x12, 0x89abcdef}, {0x20, 0x89abcdef, 0x12, 0x1289abcd},
        {0x30, 0x89abcdef, 0x12, 0x1289abcd}, {0x10, 0x89abcdef, 0x12, 0x7fffffff},
        {0x10, 0x89abcdef, 0xff, 0x89abcdef}, {0x10, 0x09abcdef, 0xff, 0x80000000},
        {0x10, 0x09abcdef, 0x00, 0x09abcdef}, {0x10, 0x89abcdef, 0x00, 0x7fffffff},
    };
    for (const auto& c : cases) {
        Init(0, 0);
        SetMode(c.mode);
        k->aulLA0[5] = c.low;
        k->aulMA0[5] = c.top;
        k->aulLA1[5] = c.low ^ 0x00000100;
        k->aulMA1[5] = c.top;
        k->aulD0[1] = 1000;
        k->aulD1[1] = 2000;
        EXPECT_EQ(Run(Word(0, 0, 0, 0, 3, 1, 5, 0x190)), 0u);
        EXPECT_EQ(k->aulD0[3], ref::AddSub32(1000, c.operand, false, c.mode & 0x10).r)
            << std::hex << c.mode << " " << c.low;
        const std::uint32_t operand1 = (c.mode & 0x20)
                                           ? c.operand ^ 0x1
                                           : (c.operand == c.low ? c.operand ^ 0x100 : c.operand);
        EXPECT_EQ(k->aulD1[3], ref::AddSub32(2000, operand1, false, c.mode & 0x10).r);
    }
}

// The dual immediate form: bit 2 writes both units; in split mode the field fills both halves.
TEST_F(DualAddSubTest, DualImmediateForm) {
    for (std::uint32_t config : {0u, 1u, 2u}) {
        for (std::uint32_t split : {0u, 1u}) {
            for (std::uint32_t both : {0u, 4u}) {
                Init(config, 0);
                SetMode(split);
                k->aulD0[6] = 0x00050007;
                k->aulD1[6] = 0x7fff0010;
                EXPECT_EQ(Run(Word(1, 1, 1, 1, 6, 0, 0, (0x8003u << 3) | both | 3)), 0u);
                const std::uint32_t imm = split ? 0x80038003 : 0xffff8003;
                std::uint32_t want0 = 0, want1 = 0;
                if (split) {
                    want0 = (ref::AddSub16(0x0005, 0x8003, true).r << 16) |
                            ref::AddSub16(0x0007, 0x8003, true).r;
                    want1 = (ref::AddSub16(0x7fff, 0x8003, true).r << 16) |
                            ref::AddSub16(0x0010, 0x8003, true).r;
                } else {
                    want0 = ref::AddSub32(0x00050007, imm, true).r;
                    want1 = ref::AddSub32(0x7fff0010, imm, true).r;
                }
                EXPECT_EQ(k->aulD1[6], want1) << config << split << both;
                EXPECT_EQ(k->aulD0[6], both ? want0 : 0x00050007u) << config << split << both;
            }
        }
    }
}

// Dual forms with an O2R operand: the read pipeline on configuration 1 (first word to the named
// unit, second to its partner), a register of another unit for both units elsewhere.
TEST_F(DualAddSubTest, DualSecondOperandFromAnotherUnit) {
    Init(0, 0);
    Fill();
    const std::uint32_t d0 = k->aulD0[1], d1 = k->aulD1[1], a1 = k->aulA1[3];
    EXPECT_EQ(Run(Word(0, 0, 0, 0, 4, 1, 0x03, 0x111)), 0u);
    EXPECT_EQ(k->aulD0[4], d0 + a1);
    EXPECT_EQ(k->aulD1[4], d1 + a1);
    // Conditional form with unit 15 is dual on a full core.
    EXPECT_EQ(Run(Word(1, 0, 2, 0, 4, 1, 0x03, (15u << 5) | 1)), 0u);
    EXPECT_EQ(k->aulD0[4], d0 - a1);
    EXPECT_EQ(k->ulPC, 0x80000008u);

    for (std::uint32_t sel : {0u, 2u}) {
        Init(1, 0);
        Fill();
        k->aulCT[28] = 0x80000000; // the empty read gives zeros
        const std::uint32_t before0 = k->aulD0[4], before1 = k->aulD1[4];
        EXPECT_EQ(Run(Word(0, 0, 0, 1, 4, 1, (sel << 3) | 3, 0x111)), 0u);
        EXPECT_EQ(k->aulD0[4], k->aulD0[1]);
        EXPECT_EQ(k->aulD1[4], k->aulD1[1]);
        EXPECT_NE(k->aulD0[4], before0);
        EXPECT_NE(k->aulD1[4], before1);
        // Without the empty-read allowance the pipeline traps and the instruction is refused.
        k->aulCT[28] = 0;
        EXPECT_EQ(Run(Word(0, 0, 0, 1, 5, 1, (sel << 3) | 3, 0x111)), 0x8000u);
        EXPECT_EQ(k->lHaltState, 1);
    }
}

// On configuration 1 only forms 0 and 1 are dual; the conditional form with unit 15 is a
// single-unit write to a unit without registers.
TEST_F(DualAddSubTest, ConditionalFormWithUnit15IsSingleOnConfiguration1) {
    Init(1, 0);
    Fill();
    EXPECT_EQ(Run(Word(0, 0, 2, 0, 4, 1, 2, 15u << 5)), 0x8000u);
    EXPECT_EQ(out0, k->aulD0[1] + k->aulD0[2]);
    EXPECT_EQ(k->aulD0[4], 0x14040504u);
}

// DSP RAM operands on full cores read 0 and advance their pointers; a DSP RAM destination
// stores nothing and advances the write pointer.
TEST_F(DualAddSubTest, DspRamOperandsAdvanceTheirPointers) {
    Init(0, 0);
    k->aulCT[14] = 16u << 16; // 16 address bits
    k->aulD0[2] = 7;
    k->aulD1[2] = 9;
    // Rs1 = 0x11 (bank A, pointer 0, step 1), Rs2 = 2, Rd = 3, both units.
    EXPECT_EQ(Run(Word(0, 0, 0, 0, 3, 0x11, 2, 0x110)), 0u);
    EXPECT_EQ(k->aulD0[3], 7u);
    EXPECT_EQ(k->aulD1[3], 9u);
    EXPECT_EQ(k->aulDR0[0], 1u);
    EXPECT_EQ(k->aulDR1[0], 1u);
    // Rd = 0x15 (bank A, write pointer 1, step 1), named D1 alone.
    const std::uint32_t d0 = k->aulD0[0x15], d1 = k->aulD1[0x15];
    EXPECT_EQ(Run(Word(0, 0, 0, 1, 0x15, 2, 2, 0x100)), 0u);
    EXPECT_EQ(k->aulD0[0x15], d0);
    EXPECT_EQ(k->aulD1[0x15], d1);
    EXPECT_EQ(out1, 18u);
    EXPECT_EQ(k->aulDR1[3], 1u);
    EXPECT_EQ(k->aulDR0[3], 0u);
    // On configuration 2 the same numbers are plain registers.
    Init(2, 0);
    k->aulD0[0x11] = 40;
    k->aulD1[0x11] = 50;
    EXPECT_EQ(Run(Word(0, 0, 0, 0, 0x15, 0x11, 2, 0x110)), 0u);
    EXPECT_EQ(k->aulD0[0x15], 40u);
    EXPECT_EQ(k->aulD1[0x15], 50u);
    EXPECT_EQ(k->aulDR0[0], 0u);
}

} // namespace

namespace {

// Groups 2 and 3 hand their dual forms over on byte lanes (bit 2 takes bytes 1 and 3, moved
// down); bit 6 adds the low half of one register to its high half instead.
TEST_F(DualAddSubTest, ByteLanesAndHalves) {
    const std::vector<std::uint32_t> ops = Operands32();
    const auto lanes = [](std::uint32_t x, bool high) { return (high ? x >> 8 : x) & 0x00ff00ff; };
    const auto low = [](std::uint32_t x) {
        return static_cast<std::uint32_t>(static_cast<std::int16_t>(x & 0xffff));
    };
    const auto high = [](std::uint32_t x) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 16);
    };
    for (std::uint32_t group : {0u, 1u, 2u, 3u}) {
        for (std::uint32_t bits : {0x000u, 0x004u, 0x080u, 0x084u, 0x040u, 0x060u, 0x0c4u}) {
            for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
                const bool sub = group & 1;
                const std::uint32_t a0 = ops[i], b0 = ops[i + 1], a1 = ops[i + 1] ^ 0x5a5a5a5a,
                                    b1 = ops[i] + 0x01020304;
                Init(0, 0);
                k->aulD0[1] = a0;
                k->aulD0[2] = b0;
                k->aulD1[1] = a1;
                k->aulD1[2] = b1;
                const std::uint32_t w = Word(group, 0, 0, 1, 3, 1, 2, 0x118 | bits);
                if (group < 2 && (bits & 0xc0) != 0x40) {
                    continue; // accumulator operands and the 16-bit form: other tests
                }
                out0 = out1 = 0;
                EXPECT_EQ(PelnoxDspAddSub(k, w, &out0, &out1), 0u);
                std::uint32_t want[2] = {};
                for (std::uint32_t u = 0; u < 2; ++u) {
                    const std::uint32_t a = u ? a1 : a0, b = u ? b1 : b0;
                    std::uint32_t x = group >= 2 && (bits & 0x80) ? lanes(a, bits & 4) : a;
                    std::uint32_t y = group >= 2 ? lanes(b, bits & 4) : b;
                    bool halve = bits & 0x20;
                    if (bits & 0x40) {
                        y = high(x);
                        x = low(x);
                    } else if (group < 2 && (bits & 4)) {
                        x = 0;
                    }
                    want[u] = ref::AddSub32(x, y, sub, false, halve).r;
                }
                EXPECT_EQ(k->aulD0[3], want[0]) << std::hex << w << " " << a0 << " " << b0;
                EXPECT_EQ(k->aulD1[3], want[1]) << std::hex << w << " " << a1 << " " << b1;
                EXPECT_EQ(out0, want[0]);
                EXPECT_EQ(out1, want[1]);
                EXPECT_EQ(k->ulPC, 0x80000000u);
            }
        }
    }
}

} // namespace

namespace {

// The words the executor tests build stand for the instructions they say: the test assembler,
// written from the instruction set apart from the simulator, gives the same words.
TEST(KorvaExecWords, AgreeWithTheTestAssembler) {
    const struct {
        const char* text;
        std::uint32_t word;
    } cases[] = {
        {"ADDS D0Ar2,D0Ar6,D0Ar4", Word(0, 1, 0, 0, 3, 1, 2, 0)},
        {"DL ADD D0Ar2,[D0AR.0++],D0Ar4", Word(0, 0, 0, 0, 3, 0x11, 2, 0x110)},
        {"DM ADD D0Re0,D0Ar6,D0Ar4", Word(0, 0, 0, 0, 0, 1, 2, 0x108)},
        {"DL SUBS D1Ar1,D1Ar5,D1Ar3", Word(1, 1, 0, 1, 3, 1, 2, 0x110)},
        {"DL MUL D0Ar2,D0Ar6,D0Ar4", Word(6, 0, 0, 0, 3, 1, 2, 0x110)},
        {"DLU MUL D0Ar2,D0Ar6,D0Ar4", Word(6, 0, 0, 0, 3, 1, 2, 0x150)},
        {"D VADD D0Re0,D0Re0", Word(2, 0, 0, 0, 0, 0, 0, 0x148)},
    };
    for (const auto& c : cases) {
        const auto word = korva_asm::Assemble(c.text, korva_asm::kRevision21, 0x1000);
        ASSERT_TRUE(word.has_value()) << c.text;
        EXPECT_EQ(*word, c.word) << c.text << std::hex << " 0x" << *word;
    }
}

} // namespace
