#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_exec_reference.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

namespace ref = sim_exec_ref;

using sim_exec_ref::Word;

// TXMODE bits: the mode field, fractional, round, saturate, the accumulator option.
constexpr std::uint32_t kFrac = 4, kRound = 8, kSat = 0x10, kAccOption = 0x20;

class DualMultiplyTest : public sim_test::ContextTest {
protected:
    void Operands(std::uint32_t a0, std::uint32_t b0, std::uint32_t a1, std::uint32_t b1) {
        k->aulD0[1] = a0;
        k->aulD0[2] = b0;
        k->aulD1[1] = a1;
        k->aulD1[2] = b1;
    }
    void SetMode(std::uint32_t mode) { k->aulCT[1] = mode; }
};

std::vector<std::uint32_t> MulOperands() {
    return sim_exec_ref::Operands({0, 1, 0x0000ffff, 0x00008000, 0x00007fff, 0x80008000, 0x7fff7fff,
                                   0xffff0002, 0x00020000, 0x12345678, 0x80000000, 0xffffffff,
                                   0x40000000, 0x00010001},
                                  134);
}

// 16 x 16 products on both units with every option; on the older families S sets the named
// unit's product flags, on full cores it leaves the flags alone.
TEST_F(DualMultiplyTest, SixteenBitProducts) {
    const std::vector<std::uint32_t> ops = MulOperands();
    for (std::uint32_t config : {0u, 1u, 4u}) {
        for (std::uint32_t mode : {0u, kFrac, kFrac | kSat, kRound, kFrac | kRound | kSat}) {
            for (std::uint32_t isSigned : {1u, 0u}) {
                for (std::size_t i = 0; i < ops.size(); ++i) {
                    const std::uint32_t a0 = ops[i], b0 = ops[(i * 3 + 1) % ops.size()];
                    const std::uint32_t a1 = ops[(i + 7) % ops.size()], b1 = ops[i ^ 1];
                    const std::uint32_t named = i & 1;
                    Init(config, 0);
                    SetMode(mode);
                    k->ulFlags = 0x1f;
                    Operands(a0, b0, a1, b1);
                    const std::uint32_t w =
                        Word(6, 1, 0, named, 3, 1, 2, 0x110 | (isSigned ? 0 : 0x40));
                    EXPECT_EQ(PelnoxDspMul(k, w), 0u);
                    const bool frac = mode & kFrac, sat = mode & kSat;
                    const ref::Result r0 = ref::Mul16(a0, b0, frac, false, sat, isSigned);
                    const ref::Result r1 = ref::Mul16(a1, b1, frac, false, sat, isSigned);
                    EXPECT_EQ(k->aulD0[3], r0.r) << std::hex << a0 << " " << b0 << " " << mode;
                    EXPECT_EQ(k->aulD1[3], r1.r) << std::hex << a1 << " " << b1 << " " << mode;
                    EXPECT_EQ(k->ulFlags, config == 1 ? (named ? r1.flags : r0.flags) : 0x1fu);
                    EXPECT_EQ(k->ulPC, 0x80000000u);
                }
            }
        }
    }
    // -1 x 2 on D0 alone.
    Init(0, 0);
    Operands(0xffff, 2, 5, 5);
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, 0x100)), 0u);
    EXPECT_EQ(k->aulD0[3], 0xfffffffeu);
    EXPECT_EQ(k->aulD1[3], 0u);
}

// The wide modes: the 32 x 32 product's low or high word; mode 2 keeps the high word on full
// cores and the 24 x 24 product on the older families.
TEST_F(DualMultiplyTest, WideModes) {
    const std::vector<std::uint32_t> ops = MulOperands();
    for (std::uint32_t isSigned : {1u, 0u}) {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const std::uint32_t a0 = ops[i], b0 = ops[(i * 5 + 2) % ops.size()];
            const std::uint32_t a1 = ops[(i + 3) % ops.size()], b1 = ops[i ^ 3];
            const std::uint32_t low9 = 0x110 | (isSigned ? 0 : 0x40);
            for (std::uint32_t wide : {0u, 8u}) {
                Init(0, 0);
                SetMode(3);
                Operands(a0, b0, a1, b1);
                EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, low9 | wide)), 0u);
                const std::uint64_t p0 = ref::Mul32(a0, b0, isSigned);
                const std::uint64_t p1 = ref::Mul32(a1, b1, isSigned);
                EXPECT_EQ(k->aulD0[3], static_cast<std::uint32_t>(wide ? p0 >> 32 : p0));
                EXPECT_EQ(k->aulD1[3], static_cast<std::uint32_t>(wide ? p1 >> 32 : p1));
            }
            for (std::uint32_t mode : {2u, 2u | kFrac, 2u | kFrac | kSat}) {
                Init(4, 0);
                SetMode(mode);
                Operands(a0, b0, a1, b1);
                EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, low9)), 0u);
                for (std::uint32_t u = 0; u < 2; ++u) {
                    ref::Wide p =
                        static_cast<std::int64_t>(ref::Mul32(u ? a1 : a0, u ? b1 : b0, isSigned));
                    if (!isSigned) {
                        p = ref::Mul32(u ? a1 : a0, u ? b1 : b0, false);
                    }
                    if (mode & kFrac) {
                        p = (isSigned && (mode & kSat) && p == (ref::Wide(1) << 62))
                                ? (ref::Wide(1) << 63) - 1
                                : p * 2;
                    }
                    EXPECT_EQ((u ? k->aulD1 : k->aulD0)[3], static_cast<std::uint32_t>(p >> 32))
                        << std::hex << (u ? a1 : a0) << " " << (u ? b1 : b0) << " " << mode;
                }
            }
        }
    }
    // 24 x 24 on configuration 2 ignores the low byte of each operand; the high word of the
    // 32 x 32 product does not.
    for (std::uint32_t config : {2u, 0u}) {
        Init(config, 0);
        SetMode(2);
        Operands(0x123400ff, 0x005600ff, 0, 0);
        EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, 0x100)), 0u);
        const std::uint32_t want =
            config == 2
                ? static_cast<std::uint32_t>((ref::Wide(0x1234) * 0x56) >> 0)
                : static_cast<std::uint32_t>(ref::Mul32(0x123400ff, 0x005600ff, true) >> 32);
        EXPECT_EQ(k->aulD0[3], want) << config;
    }
    // Mode 0 with the wide bit: the 32 x 16 product, against the 16 x 16 one without it.
    Init(0, 0);
    Operands(0x12340000, 0x56780000, 0, 0);
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, 0x108)), 0u);
    EXPECT_EQ(k->aulD0[3], 0x1234u * 0x5678u);
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 4, 1, 2, 0x100)), 0u);
    EXPECT_EQ(k->aulD0[4], 0u);
}

// Split mode: the two halves' products, each kept to its upper half, with the split flags.
TEST_F(DualMultiplyTest, SplitProducts) {
    const std::vector<std::uint32_t> ops = MulOperands();
    for (std::uint32_t config : {1u, 2u}) {
        for (std::uint32_t mode : {1u, 1u | kFrac, 1u | kRound, 1u | kFrac | kSat | kRound}) {
            for (std::size_t i = 0; i < ops.size(); ++i) {
                const std::uint32_t a0 = ops[i], b0 = ops[(i * 7 + 5) % ops.size()];
                Init(config, 0);
                SetMode(mode);
                Operands(a0, b0, b0, a0);
                EXPECT_EQ(PelnoxDspMul(k, Word(6, 1, 0, 0, 3, 1, 2, 0x110)), 0u);
                const bool frac = mode & kFrac, round = mode & kRound, sat = mode & kSat;
                const ref::Result lo = ref::Mul16(a0, b0, frac, round, sat, true);
                const ref::Result hi = ref::Mul16(a0 >> 16, b0 >> 16, frac, round, sat, true);
                EXPECT_EQ(k->aulD0[3], (hi.r & 0xffff0000) | (lo.r >> 16))
                    << std::hex << a0 << " " << b0 << " " << mode;
                EXPECT_EQ(k->aulD1[3], (hi.r & 0xffff0000) | (lo.r >> 16));
                EXPECT_EQ(k->ulFlags,
                          ref::kSplit | (lo.r == 0 ? ref::kZ : 0) | (hi.r == 0 ? ref::kN : 0));
            }
        }
    }
}

// The complex form: real = high x high - low x low, imaginary = low x high + high x low, each
// rounded to its upper half.
TEST_F(DualMultiplyTest, ComplexProducts) {
    Init(1, 0);
    SetMode(1 | kFrac);
    Operands(0x40000000, 0x00004000, 0, 0);
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, 0x108)), 0u);
    EXPECT_EQ(k->aulD0[3], 0x00002000u);

    const std::vector<std::uint32_t> ops = MulOperands();
    for (std::uint32_t config : {0u, 1u, 4u}) {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const std::uint32_t a = ops[i], b = ops[(i * 11 + 4) % ops.size()];
            Init(config, 0);
            SetMode(1);
            Operands(a, b, b, a);
            EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 2, 0x118)), 0u);
            for (std::uint32_t u = 0; u < 2; ++u) {
                const std::uint32_t x = u ? b : a, y = u ? a : b;
                const ref::Wide xh = static_cast<std::int16_t>(x >> 16);
                const ref::Wide xl = static_cast<std::int16_t>(x & 0xffff);
                const ref::Wide yh = static_cast<std::int16_t>(y >> 16);
                const ref::Wide yl = static_cast<std::int16_t>(y & 0xffff);
                const std::uint32_t real =
                    ref::RoundAt16(static_cast<std::uint32_t>(xh * yh - xl * yl));
                const std::uint32_t imag =
                    ref::RoundAt16(static_cast<std::uint32_t>(xl * yh + xh * yl));
                EXPECT_EQ((u ? k->aulD1 : k->aulD0)[3], (real & 0xffff0000) | (imag >> 16))
                    << std::hex << x << " " << y << " config " << config;
            }
        }
    }
}

// The oscillator operand: the sine or cosine at each unit's phase, which then advances.
TEST_F(DualMultiplyTest, OscillatorOperand) {
    Init(0, 0);
    SetMode(3);
    Operands(1, 0, 1, 0);
    k->aulPR0[5] = 0x400;
    k->aulPI0[2] = 0x10;
    k->aulPR1[5] = 0x1800; // bits above 12 are not part of the phase
    k->aulPI1[2] = 0xfff;
    // n = 5, m = 2: the second-operand field is (2 << 3) | 5.
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 0x15, 0x130)), 0u);
    EXPECT_EQ(k->aulD0[3], 0x7fffff00u);
    EXPECT_EQ(k->aulD1[3], 0u); // the sine at half a turn
    EXPECT_EQ(k->aulPR0[5], 0x410u);
    EXPECT_EQ(k->aulPR1[5], 0x7ffu);
    // With bit 0 the cosine.
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 0x15, 0x131)), 0u);
    EXPECT_EQ(k->aulD1[3],
              0u + static_cast<std::uint32_t>(
                       static_cast<std::int32_t>(std::lround(
                           8388608.0 * std::cos(2 * 3.14159265358979323846 * 0x7ff / 4096))) *
                       256));
    EXPECT_EQ(k->aulPR0[5], 0x420u);
}

// Accumulation into the 40-bit accumulators: add, subtract and load, with saturation and the
// shifted-product option; F clear changes only the named unit's accumulator.
TEST_F(DualMultiplyTest, AccumulatesIntoTheNamedUnitsAccumulator) {
    const struct {
        std::uint32_t low, top;
    } accs[] = {{0, 0}, {0xfffffff0, 0x7f}, {0x00000010, 0x80}, {0x12345678, 0x01}};
    const std::vector<std::uint32_t> ops = {0x00007fff, 0x00008000, 0x0000ffff, 0x00001234};
    for (std::uint32_t op : {0x80u, 0x84u, 0x04u}) {
        for (std::uint32_t mode : {0u, kSat, kAccOption, kSat | kAccOption}) {
            for (std::uint32_t isSigned : {1u, 0u}) {
                for (const auto& acc : accs) {
                    for (std::uint32_t x : ops) {
                        Init(0, 0);
                        SetMode(mode);
                        Operands(x, 0x8000, x, 0x7fff);
                        for (std::uint32_t i = 0; i < 8; ++i) {
                            k->aulLA0[i] = k->aulLA1[i] = acc.low + i;
                            k->aulMA0[i] = k->aulMA1[i] = acc.top;
                        }
                        const KORVAMARLSTONECONTEXT before = *k;
                        const std::uint32_t w =
                            Word(6, 0, 0, 1, 0x1e, 1, 2, 0x100 | op | (isSigned ? 0 : 0x40));
                        EXPECT_EQ(PelnoxDspMul(k, w), 0u);
                        const std::uint32_t p =
                            ref::Mul16(x, 0x7fff, false, false, false, isSigned).r;
                        ref::Wide b =
                            isSigned ? ref::Wide(static_cast<std::int32_t>(p)) : ref::Wide(p);
                        if (mode & kAccOption) {
                            b = ref::Acc40(p << 8, p >> 24);
                        }
                        const ref::Wide a = (op & 0x80) ? ref::Acc40(acc.low + 6, acc.top) : 0;
                        std::uint32_t low = 0, top = 0;
                        ref::AddSub40(a, b, op == 0x84, mode & kSat, &low, &top);
                        EXPECT_EQ(k->aulLA1[6], low) << std::hex << w << " " << x << " " << mode;
                        EXPECT_EQ(k->aulMA1[6], top) << std::hex << w << " " << x << " " << mode;
                        // Nothing else changed: no data register, no other accumulator.
                        KORVAMARLSTONECONTEXT after = *k;
                        after.aulLA1[6] = before.aulLA1[6];
                        after.aulMA1[6] = before.aulMA1[6];
                        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
                    }
                }
            }
        }
    }
    // With F both accumulators, D0's with its own product.
    Init(0, 0);
    Operands(3, 4, 5, 6);
    k->aulLA0[2] = 100;
    k->aulLA1[2] = 200;
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 2, 1, 2, 0x190)), 0u);
    EXPECT_EQ(k->aulLA0[2], 112u);
    EXPECT_EQ(k->aulLA1[2], 230u);
}

// Group 4 words (full cores) multiply byte lanes placed in the upper byte of each half.
TEST_F(DualMultiplyTest, ByteLanes) {
    for (std::uint32_t high : {0u, 4u}) {
        Init(0, 0);
        Operands(0x11228344, 0x55667788, 0x99aabbcc, 0xddeeff01);
        // Bits 8, 4 and 3 as group 4 hands them on; the wide bit is off on byte lanes.
        EXPECT_EQ(PelnoxDspMul(k, Word(4, 0, 0, 0, 3, 1, 2, 0x118 | high)), 0u);
        const auto lane = [high](std::uint32_t x) {
            return high ? x & 0xff00ff00 : (x & 0x00ff00ff) << 8;
        };
        EXPECT_EQ(k->aulD0[3],
                  ref::Mul16(lane(0x11228344), lane(0x55667788), false, false, false, true).r);
        EXPECT_EQ(k->aulD1[3],
                  ref::Mul16(lane(0x99aabbcc), lane(0xddeeff01), false, false, false, true).r);
    }
}

TEST_F(DualMultiplyTest, ImmediateFormAndReadPipeline) {
    // Form 1: the field sign-extended for both units; F in bit 2. Bit 6 (bit 3 of the field)
    // still makes the product unsigned.
    Init(0, 0);
    k->aulD0[7] = 3;
    k->aulD1[7] = 0x10;
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 1, 0, 7, 0, 0, (0xfff2u << 3) | 4 | 3)), 0u);
    EXPECT_EQ(k->aulD0[7], static_cast<std::uint32_t>(3 * -14));
    EXPECT_EQ(k->aulD1[7], static_cast<std::uint32_t>(16 * -14));
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 1, 1, 7, 0, 0, (0xfffau << 3) | 3)), 0u);
    EXPECT_EQ(k->aulD1[7], 0xff20u * 0xfffau);
    EXPECT_EQ(k->aulD0[7], static_cast<std::uint32_t>(3 * -14));
    // The read pipeline is empty: the O2R operand refuses the instruction.
    Init(1, 0);
    Operands(1, 2, 3, 4);
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 0x15, 0x111)), 0x8000u);
    EXPECT_EQ(k->aulD0[3], 0u);
    EXPECT_EQ(k->lHaltState, 1);
    // With the empty read allowed the named unit and its partner take the two zero words.
    Init(0, 0);
    k->aulCT[28] = 0x80000000;
    Operands(1, 2, 3, 4);
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 0x15, 0x111)), 0u);
    EXPECT_EQ(k->aulD0[3], 0u);
    EXPECT_EQ(k->aulD1[3], 0u);
    EXPECT_EQ(k->lHaltState, 0);
    // A register of another unit serves both.
    k->aulA0[5] = 7;
    EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 3, 1, 0x1d, 0x111)), 0u);
    EXPECT_EQ(k->aulD0[3], 7u);
    EXPECT_EQ(k->aulD1[3], 21u);
}

} // namespace

namespace {

// Accumulating in split mode adds the two halves' products; configuration 0 forms them plain and
// doubles their sum when fractional, the other families double each product.
TEST_F(DualMultiplyTest, SplitProductsAccumulateTheirSum) {
    const std::vector<std::uint32_t> ops = MulOperands();
    for (std::uint32_t config : {0u, 1u, 4u}) {
        for (std::uint32_t mode : {1u, 1u | kFrac, 1u | kFrac | kSat}) {
            for (std::size_t i = 0; i < ops.size(); ++i) {
                const std::uint32_t a = ops[i], b = ops[(i * 3 + 2) % ops.size()];
                Init(config, 0);
                SetMode(mode);
                Operands(a, b, 0, 0);
                k->aulLA0[1] = 0x1000;
                EXPECT_EQ(PelnoxDspMul(k, Word(6, 0, 0, 0, 1, 1, 2, 0x180)), 0u);
                const bool frac = mode & kFrac, sat = mode & kSat;
                std::uint32_t sum = 0;
                if (config == 0) {
                    const ref::Result lo = ref::Mul16(a, b, false, false, false, true);
                    const ref::Result hi = ref::Mul16(a >> 16, b >> 16, false, false, false, true);
                    sum = ref::AddSub32(lo.r, hi.r, false, sat).r;
                    if (frac) {
                        sum = ref::AddSub32(sum, sum, false, sat).r;
                    }
                } else {
                    const ref::Result lo = ref::Mul16(a, b, frac, false, sat, true);
                    const ref::Result hi = ref::Mul16(a >> 16, b >> 16, frac, false, sat, true);
                    sum = ref::AddSub32(lo.r, hi.r, false, sat).r;
                }
                std::uint32_t low = 0, top = 0;
                ref::AddSub40(0x1000, static_cast<std::int32_t>(sum), false, sat, &low, &top);
                EXPECT_EQ(k->aulLA0[1], low)
                    << std::hex << a << " " << b << " " << mode << " " << config;
                EXPECT_EQ(k->aulMA0[1], top);
                EXPECT_EQ(k->aulD0[1], a);
            }
        }
    }
}

} // namespace
