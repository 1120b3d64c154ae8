/*
 * Checks the arithmetic primitives against results worked out by a second route. The integer
 * sweeps draw operands from ArithOperands, build exact values with Floor2, Mod2 and Signed, apply
 * the options in the order each test spells out, and compare the stored words and, for most
 * primitives, the flags. Tables of literal cases pin the edges without leaning on that reference
 * code. The floating-point tests compare bit patterns with the host's, and the last fixture reads
 * back the events that stores and loads post.
 */
#include "korvasim/sim/korva_arith.h"

#include "korvasim/fp/fp_operations.h"
#include "korvasim/sim/korva_marlstone_context.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Every primitive is compared with a reference written here in 128-bit integers: exact sums,
// products and shifts, then the rule's saturation and rounding applied to the exact value.

namespace {

using u32 = std::uint32_t;
using i128 = __int128;

// The values sit around the sign and carry borders of 8, 16 and 32 bits. 0x18000 and 0x28000 are
// exact halves at bit 16 above an odd and an even upper part, and 0x7ffffeff and 0x7fffff00 lie
// next to the largest value that rounding at bit 8 can reach.
const u32 kArithEdges[] = {0,          1,          2,          3,          0x7f,       0x80,
                           0xff,       0x100,      0x7fff,     0x8000,     0x8001,     0xffff,
                           0x10000,    0x18000,    0x28000,    0x7fffff00, 0x7ffffeff, 0x7fffffff,
                           0x80000000, 0x80000001, 0xffff0000, 0xffff8000, 0xfffffffe, 0xffffffff};

std::vector<u32> ArithOperands() {
    std::vector<u32> values(std::begin(kArithEdges), std::end(kArithEdges));
    // A fixed seed keeps the operands the same from run to run, so a failure can be repeated.
    std::mt19937 random(140);
    for (int i = 0; i < 40; ++i) {
        values.push_back(static_cast<u32>(random()));
        // Shifted by 0 to 31 so that small magnitudes turn up too; plain 32-bit draws are nearly
        // always large. With the 24 edges the list holds 104 values.
        values.push_back(static_cast<u32>(random()) >> (random() % 32));
    }
    return values;
}

i128 Floor2(i128 v, unsigned bits) { // floor(v / 2^bits) for either sign
    const i128 d = static_cast<i128>(1) << bits;
    // Division in C++ cuts toward zero, so a negative value is negated, divided rounding up and
    // negated back: -5 with one bit gives -(6 / 2) = -3.
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

i128 Mod2(i128 v, unsigned bits) {
    // The result lies in 0 to 2^bits - 1 for either sign, which turns a negative value into its
    // stored pattern: Mod2(-1, 8) is 255.
    return v - Floor2(v, bits) * (static_cast<i128>(1) << bits);
}

// The rounding rule: the retained part grows above one half, and at exactly one half only
// when it is even; never past `largest`.
i128 RoundTiesOdd(i128 v, unsigned bits, i128 largest) {
    // With 16 bits, 0x18000 keeps 1, which is odd, and the tie leaves it; 0x28000 keeps 2 and the
    // tie lifts it to 3. The bit count must be at least 1, because half is a shift by one less.
    const i128 kept = Floor2(v, bits);
    const i128 rest = Mod2(v, bits);
    const i128 half = static_cast<i128>(1) << (bits - 1);
    const bool up = rest > half || (rest == half && Mod2(kept, 1) == 0);
    return up && kept != largest ? kept + 1 : kept;
}

i128 Signed(u32 v, unsigned width) {
    // Only the low width bits count, so raw operands can be passed in: Signed(0x18000, 16) is
    // -32768.
    const i128 m = static_cast<i128>(v) & ((static_cast<i128>(1) << width) - 1);
    return m >= (static_cast<i128>(1) << (width - 1)) ? m - (static_cast<i128>(1) << width) : m;
}

u32 Flags(u32 stored, unsigned width, bool c, bool v) {
    // Width 32 has its own constant because shifting a 32-bit one by 32 is undefined. N is the top
    // bit of the stored width, and Z ignores whatever lies above that width.
    const u32 mask = width == 32 ? 0xffffffffu : (1u << width) - 1;
    return (c ? kPelnoxFlagC : 0) | (v ? kPelnoxFlagV : 0) |
           (((stored >> (width - 1)) & 1) ? kPelnoxFlagN : 0) |
           ((stored & mask) == 0 ? kPelnoxFlagZ : 0);
}

TEST(KorvaArith, BitReverseMatchesABitLoop) {
    EXPECT_EQ(PelnoxBitReverse(1), 0x80000000u);
    EXPECT_EQ(PelnoxBitReverse(0x0000ffff), 0xffff0000u);
    for (u32 x : ArithOperands()) {
        u32 expected = 0;
        for (int i = 0; i < 32; ++i) {
            expected |= ((x >> i) & 1) << (31 - i);
        }
        EXPECT_EQ(PelnoxBitReverse(x), expected) << std::hex << x;
    }
}

// A 40-bit value is a low word plus the low eight bits of a high word. The last two fields are the
// expected result.
struct Acc40Case {
    u32 lowA, highA, lowB, highB, saturate, shiftB;
    bool subtract;
    u32 low, high;
};

TEST(KorvaArith, Add40AndSub40EdgeCases) {
    // The first two rows add 1 to 2^39 - 1, which sticks when saturating and wraps to -2^39
    // otherwise; the next two mirror this downwards. In the shiftB row, 0x01000000 times 256 is
    // 2^32, so the high part goes from 3 to 4 and the 0x55 is ignored. The last row shows that
    // bits above the eighth of a high word do not count.
    const Acc40Case cases[] = {
        {0xffffffff, 0x7f, 1, 0, 1, 0, false, 0xffffffff, 0x7f},
        {0xffffffff, 0x7f, 1, 0, 0, 0, false, 0, 0x80},
        {0, 0x80, 1, 0, 1, 0, true, 0, 0x80},
        {0, 0x80, 1, 0, 0, 0, true, 0xffffffff, 0x7f},
        {5, 3, 0x01000000, 0x55, 0, 1, false, 5, 4},
        {0, 0x80, 0, 0x80, 1, 0, false, 0, 0x80},
        {0x12345678, 0x1ab, 0x10, 0xf00, 0, 0, false, 0x12345688, 0xab},
    };
    for (const auto& c : cases) {
        // Start values that no row expects, so an output left unwritten fails.
        u32 low = 0xdead, high = 0xbeef;
        (c.subtract ? PelnoxSub40 : PelnoxAdd40)(c.lowA, c.highA, c.lowB, c.highB, &low, &high,
                                                 c.saturate, c.shiftB);
        EXPECT_EQ(low, c.low) << std::hex << c.lowA << " " << c.highA << " " << c.lowB;
        EXPECT_EQ(high, c.high) << std::hex << c.lowA << " " << c.highA << " " << c.lowB;
    }
}

TEST(KorvaArith, Add40AndSub40AgainstExactSums) {
    const std::vector<u32> values = ArithOperands();
    std::mt19937 random(40);
    for (int i = 0; i < 4000; ++i) {
        const u32 lowA = values[random() % values.size()];
        const u32 lowB = values[random() % values.size()];
        // Even rounds keep all 32 bits of the high word, to show that the upper 24 have no
        // influence.
        const u32 highA = static_cast<u32>(random()) & (i & 1 ? 0xff : 0xffffffff);
        // Half of the rounds use 0x80, the most negative high part, where overflow is likeliest.
        const u32 highB = (i & 2) ? 0x80 : static_cast<u32>(random()) & 0xff;
        // The three options come from bits 2 to 4 of the round number, so 32 rounds in a row meet
        // each combination.
        const u32 saturate = (i >> 2) & 1;
        const u32 shiftB = (i >> 3) & 1;
        const bool subtract = (i >> 4) & 1;
        const i128 a = Signed(highA & 0xff, 8) * (static_cast<i128>(1) << 32) + lowA;
        const i128 b = shiftB ? Signed(lowB, 32) * 256
                              : Signed(highB & 0xff, 8) * (static_cast<i128>(1) << 32) + lowB;
        const i128 exact = subtract ? a - b : a + b;
        const i128 limit = static_cast<i128>(1) << 39;
        i128 expected = Mod2(exact, 40);
        if (saturate && (exact >= limit || exact < -limit)) {
            // The first operand's sign gives the direction: b is never beyond 2^39 in size, so the
            // sum or difference can overflow only on the side where a already lies. The lower
            // limit is written as its 40-bit pattern, 2^39.
            expected = a < 0 ? static_cast<i128>(1) << 39 : limit - 1;
        }
        u32 low = 0, high = 0;
        (subtract ? PelnoxSub40 : PelnoxAdd40)(lowA, highA, lowB, highB, &low, &high, saturate,
                                               shiftB);
        EXPECT_EQ(low, static_cast<u32>(expected)) << i;
        // The whole high word is compared, so the primitive must leave the bits above the eighth
        // clear.
        EXPECT_EQ(high, static_cast<u32>(expected >> 32) & 0xff) << i;
    }
}

struct AddSub16Case {
    u32 a, b;
    bool subtract;
    u32 sat, halve, round, keepSign;
    u32 out, flags;
};

TEST(KorvaArith, AddSub16And32EdgeCases) {
    // 0x7fff + 1 is 0x8000. Halved as a wrapped value it gives 0xc000, and with keepSign the true
    // sum 32768 gives 0x4000. The upper halves of the operands are ignored, as the 0x12340003 row
    // shows, and C after a subtraction means a borrow, so 0 - 1 sets it.
    const AddSub16Case cases16[] = {
        {0x7fff, 1, false, 0, 0, 0, 0, 0x8000, kPelnoxFlagV | kPelnoxFlagN},
        {0x7fff, 1, false, 1, 0, 0, 0, 0x7fff, kPelnoxFlagV},
        {0x7fff, 1, false, 0, 1, 0, 1, 0x4000, kPelnoxFlagV},
        {0x7fff, 1, false, 0, 1, 0, 0, 0xc000, kPelnoxFlagV | kPelnoxFlagN},
        {0x12340003, 0x56780000, false, 0, 1, 1, 0, 0x0001, 0},
        {0, 1, true, 0, 0, 0, 0, 0xffff, kPelnoxFlagC | kPelnoxFlagN},
        {0xffff, 1, false, 0, 0, 0, 0, 0, kPelnoxFlagC | kPelnoxFlagZ},
    };
    for (const auto& c : cases16) {
        u32 out = 0xdeadbeef;
        const u32 flags = (c.subtract ? PelnoxSub16 : PelnoxAdd16)(c.a, c.b, &out, c.sat, c.halve,
                                                                   c.round, c.keepSign);
        EXPECT_EQ(out, c.out) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(flags, c.flags) << std::hex << c.a << " " << c.b;
    }
    u32 out = 0;
    EXPECT_EQ(PelnoxSub32(0, 1, &out, 0, 0, 0), kPelnoxFlagC | kPelnoxFlagN);
    EXPECT_EQ(out, 0xffffffffu);
}

TEST(KorvaArith, AddSub16And32AgainstExactSums) {
    const std::vector<u32> values = ArithOperands();
    for (unsigned width : {16u, 32u}) {
        for (u32 a : values) {
            for (u32 b : values) {
                for (u32 options = 0; options < 32; ++options) {
                    const bool subtract = options & 1;
                    const u32 sat = (options >> 1) & 1, halve = (options >> 2) & 1,
                              round = (options >> 3) & 1, keep = (options >> 4) & 1;
                    // The 32-bit calls take no keepSign argument, so those combinations would only
                    // repeat others.
                    if (width == 32 && keep) {
                        continue;
                    }
                    const i128 x = Signed(a, width), y = Signed(b, width);
                    const i128 ux = Mod2(a, width), uy = Mod2(b, width);
                    const i128 exact = subtract ? x - y : x + y;
                    const i128 top = static_cast<i128>(1) << (width - 1);
                    // Overflow is judged on the exact result, so V stays set even when the stored
                    // value was saturated or halved back into range.
                    const bool v = exact >= top || exact < -top;
                    // 2 * top is 2^width, so an addition carries when the unsigned sum reaches it
                    // and a subtraction when it borrows.
                    const bool c = subtract ? ux < uy : ux + uy >= 2 * top;
                    i128 value = Signed(static_cast<u32>(Mod2(exact, width)), width);
                    if (v && sat) {
                        // Saturation wins over keepSign when both are asked for.
                        value = x < 0 ? -top : top - 1;
                    } else if (v && keep) {
                        value = exact;
                    }
                    i128 stored = value;
                    if (halve) {
                        stored = Floor2(value, 1);
                        if (round) {
                            // Rounding ORs the bit lost by halving into bit 0 instead of adding
                            // it: 5 halves to 2 and becomes 3, 3 halves to 1 and stays 1, and an
                            // even value is unchanged.
                            stored = stored - Mod2(stored, 1) + (Mod2(stored, 1) | Mod2(value, 1));
                        }
                    }
                    const u32 expected = static_cast<u32>(Mod2(stored, width));
                    u32 out = 0;
                    u32 flags;
                    if (width == 16) {
                        flags = (subtract ? PelnoxSub16 : PelnoxAdd16)(a, b, &out, sat, halve,
                                                                       round, keep);
                    } else {
                        flags =
                            (subtract ? PelnoxSub32 : PelnoxAdd32)(a, b, &out, sat, halve, round);
                    }
                    ASSERT_EQ(out, expected)
                        << width << std::hex << " " << a << " " << b << " " << options;
                    ASSERT_EQ(flags, Flags(expected, width, c, v))
                        << width << std::hex << " " << a << " " << b << " " << options;
                }
            }
        }
    }
}

// Right-shift saturation kinds of the 16- and 32-bit shifts.
i128 ClampKind(i128 v, u32 kind) {
    // -300 becomes -256 under the first kind and 0 under the second; other kinds leave the value
    // alone.
    if (kind == kPelnoxShiftSat9) {
        return v < -256 ? -256 : v > 255 ? 255 : v;
    }
    if (kind == kPelnoxShiftSat8) {
        return v < 0 ? 0 : v > 255 ? 255 : v;
    }
    return v;
}

TEST(KorvaArith, Shift16And32AgainstExactShifts) {
    const std::vector<u32> values = ArithOperands();
    // Positive counts shift left, negative ones right. They lie around 8, 16 and 32 and well
    // beyond, because a count is limited to width - 1: 100 acts as 15 on 16 bits and as 31 on 32.
    const std::int32_t shifts[] = {-40, -32, -31, -17, -16, -15, -9, -8, -1, 0,
                                   1,   2,   7,   8,   15,  16,  17, 31, 32, 100};
    for (unsigned width : {16u, 32u}) {
        for (u32 a : values) {
            for (std::int32_t shift : shifts) {
                for (u32 options = 0; options < 16; ++options) {
                    // Two option bits are left for the kind, so it runs through 0 to 3.
                    const u32 isSigned = options & 1, sat = (options >> 1) & 1, kind = options >> 2;
                    const i128 v = isSigned ? Signed(a, width) : Mod2(a, width);
                    const unsigned c =
                        static_cast<unsigned>(std::min<std::int64_t>(std::llabs(shift), width - 1));
                    i128 result;
                    bool carry;
                    if (shift > 0) {
                        const i128 exact = v * (static_cast<i128>(1) << c);
                        result = exact;
                        // The carry of a left shift is the bit just above the width, the last one
                        // pushed out: 0x8000 shifted by 1 on 16 bits has bit 16 set.
                        carry = Mod2(Floor2(exact, width == 16 ? 16 : 32), 1) != 0;
                        const i128 top = static_cast<i128>(1) << (width - 1);
                        if (isSigned && sat && (exact >= top || exact < -top)) {
                            result = v < 0 ? -top : top - 1;
                        }
                    } else {
                        result = Floor2(v, c);
                        // The carry of a right shift is the last bit dropped. A count of 0 drops
                        // none, and the test also keeps c - 1 from wrapping.
                        carry = c > 0 && Mod2(Floor2(v, c - 1), 1) != 0;
                        if (kind == kPelnoxShiftRound) {
                            // Rounding adds the dropped bit, so halves go up: 3 shifted right by 1
                            // is 1 plus a carry of 1, or 2.
                            result += carry;
                        } else if (isSigned) {
                            // The two clamping kinds act on signed right shifts only; unsigned
                            // ones pass unclamped.
                            result = ClampKind(result, kind);
                        }
                    }
                    const u32 expected = static_cast<u32>(Mod2(result, width));
                    u32 out = 0;
                    const u32 flags = (width == 16 ? PelnoxShift16 : PelnoxShift32)(
                        a, shift, &out, isSigned, kind, sat);
                    ASSERT_EQ(out, expected) << width << std::hex << " " << a << std::dec << " "
                                             << shift << " " << options;
                    ASSERT_EQ(flags, Flags(expected, width, carry, false))
                        << width << std::hex << " " << a << std::dec << " " << shift << " "
                        << options;
                }
            }
        }
    }
    u32 out = 0;
    // 1 shifted left by 31 is 2^31, one more than a signed word holds, so it saturates.
    PelnoxShift32(1, 31, &out, 1, 0, 1);
    EXPECT_EQ(out, 0x7fffffffu);
    PelnoxShift16(3, -1, &out, 0, kPelnoxShiftRound, 0);
    EXPECT_EQ(out, 2u);
}

// The position of the highest bit of the low word that differs from the word's sign bit.
int SignificantBits(u32 w) {
    // Stays -1 for 0 and 0xffffffff, where each bit equals the sign bit; 0x100 gives 8.
    int position = -1;
    for (int i = 0; i < 32; ++i) {
        if (((w >> i) & 1) != (w >> 31)) {
            position = i;
        }
    }
    return position;
}

TEST(KorvaArith, Shift40AgainstExactShifts) {
    const std::vector<u32> values = ArithOperands();
    // 0x1234 checks that only the low eight bits of the high word are taken.
    const u32 tops[] = {0, 1, 0x7f, 0x80, 0xff, 0x1234};
    const std::int32_t shifts[] = {-40, -31, -24, -9, -8, -1, 0, 1, 7, 8, 9, 31, 33};
    for (u32 low : values) {
        for (u32 top : tops) {
            for (std::int32_t shift : shifts) {
                for (u32 options = 0; options < 16; ++options) {
                    const u32 isSigned = options & 1, sat = (options >> 1) & 1, kind = options >> 2;
                    const i128 v = (isSigned ? Signed(top & 0xff, 8) : Mod2(top, 8)) *
                                       (static_cast<i128>(1) << 32) +
                                   low;
                    // Counts stop at 31 although the value is 40 bits wide, so 33 acts as 31 and
                    // so does -40.
                    const unsigned c =
                        static_cast<unsigned>(std::min<std::int64_t>(std::llabs(shift), 31));
                    i128 result;
                    bool carry;
                    if (shift > 0) {
                        const i128 exact = v * (static_cast<i128>(1) << c);
                        const i128 bits = Mod2(exact, 40);
                        // The carry of a left shift is bit 32 of the 40-bit pattern, the lowest
                        // bit of its high part, not a bit beyond the fortieth.
                        carry = Mod2(Floor2(bits, 32), 1) != 0;
                        // Signed takes a 32-bit word, so the upper 32 of the 40 bits get the sign
                        // and the low eight are put back below them.
                        result = isSigned ? Signed(static_cast<u32>(Floor2(bits, 8)), 32) * 256 +
                                                Mod2(bits, 8)
                                          : bits;
                        const i128 top40 = static_cast<i128>(1) << 39;
                        // The test uses the exact product, since the wrapped pattern no longer
                        // shows the overflow.
                        if (isSigned && sat && (exact >= top40 || exact < -top40)) {
                            result = v < 0 ? -top40 : top40 - 1;
                        }
                    } else {
                        result = Floor2(v, c);
                        carry = c > 0 && ((low >> (c - 1)) & 1);
                        const bool negative = result < 0;
                        // The clamp looks at the low word alone: the highest bit that differs from
                        // its sign, less the count. 0x1000 has 12, so a right shift by 4 leaves 8
                        // and clamps, while a shift by 5 leaves 7 and does not.
                        const bool wide = SignificantBits(low) - static_cast<int>(c) >= 8;
                        if (isSigned && kind == kPelnoxShiftSat9 && wide) {
                            result = negative ? -256 : 255;
                        } else if (isSigned && kind == kPelnoxShiftSat8) {
                            // A negative value goes to 0 however small it is, and only a
                            // non-negative one can reach 255.
                            result = negative ? 0 : wide ? 255 : result;
                        } else if (kind == kPelnoxShiftRound &&
                                   !(isSigned && sat && Mod2(result, 32) == 0x7fffffff)) {
                            // The carry is withheld from a saturating signed 0x7fffffff, which it
                            // would turn into 0x80000000.
                            result += carry;
                        }
                    }
                    i128 stored = Mod2(result, 32);
                    const i128 top32 = static_cast<i128>(1) << 31;
                    // A second limit, after the 40-bit one: the result must also fit the 32-bit
                    // output. The lower bound is stored as the pattern 0x80000000.
                    if (isSigned && sat && (result >= top32 || result < -top32)) {
                        stored = result < 0 ? top32 : top32 - 1;
                    }
                    u32 out = 0;
                    const u32 flags = PelnoxShift40(low, top, shift, &out, isSigned, kind, sat);
                    const u32 expected = static_cast<u32>(stored);
                    ASSERT_EQ(out, expected) << std::hex << low << " " << top << std::dec << " "
                                             << shift << " " << options;
                    ASSERT_EQ(flags, Flags(expected, 32, carry, false))
                        << std::hex << low << " " << top << std::dec << " " << shift << " "
                        << options;
                }
            }
        }
    }
}

TEST(KorvaArith, Mul16EdgeCases) {
    u32 out = 0;
    // 0x8000 squared is 2^30, and doubling gives 2^31, which no signed word holds: with satFrac
    // the result is 0x7fffffff and V. Without it the pattern 0x80000000 stays, and the flag is N
    // alone.
    EXPECT_EQ(PelnoxMul16(0x8000, 0x8000, &out, 1, 0, 1, 1), kPelnoxFlagV);
    EXPECT_EQ(out, 0x7fffffffu);
    EXPECT_EQ(PelnoxMul16(0x8000, 0x8000, &out, 1, 0, 0, 1), kPelnoxFlagN);
    EXPECT_EQ(out, 0x80000000u);
    // Products 0x00018000 and 0x00028000: a tie ends on an odd upper half.
    PelnoxMul16(0x3, 0x8000, &out, 0, 1, 0, 0);
    EXPECT_EQ(out, 0x00018000u);
    PelnoxMul16(0x5, 0x8000, &out, 0, 1, 0, 0);
    EXPECT_EQ(out, 0x00038000u);
}

TEST(KorvaArith, MultipliesAgainstExactProducts) {
    const std::vector<u32> values = ArithOperands();
    for (u32 a : values) {
        for (u32 b : values) {
            for (u32 options = 0; options < 16; ++options) {
                const u32 frac = options & 1, round = (options >> 1) & 1,
                          satFrac = (options >> 2) & 1, isSigned = (options >> 3) & 1;
                // Kept as an unbounded value; the comparisons below reduce it to 32 bits.
                const i128 largest = isSigned ? 0x7fffffff : 0xffffffff;

                // 16 x 16: rounding at bit 16 only lifts the upper half.
                const i128 x16 = isSigned ? Signed(a, 16) : Mod2(a, 16);
                const i128 y16 = isSigned ? Signed(b, 16) : Mod2(b, 16);
                i128 p16 = x16 * y16;
                bool v16 = false;
                if (frac) {
                    // The only pair of signed halves with this product is -32768 times itself, so
                    // saturation concerns a single case.
                    if (isSigned && satFrac && p16 == 0x40000000) {
                        p16 = 0x7fffffff;
                        v16 = true;
                    } else {
                        p16 *= 2;
                    }
                }
                u32 e16 = static_cast<u32>(Mod2(p16, 32));
                if (round) {
                    const i128 upper = Floor2(Mod2(p16, 32), 16);
                    const i128 rounded =
                        RoundTiesOdd(Mod2(p16, 32), 16, isSigned ? 0x7fff : 0xffff);
                    // Only the difference made by rounding is added, at bit 16, so the low half of
                    // the product survives: 0x28000 becomes 0x38000.
                    e16 = static_cast<u32>(Mod2(e16 + (rounded - upper) * 65536, 32));
                }
                u32 out = 0;
                const u32 flags = PelnoxMul16(a, b, &out, frac, round, satFrac, isSigned);
                ASSERT_EQ(out, e16) << std::hex << a << " " << b << " " << options;
                ASSERT_EQ(flags, Flags(e16, 32, false, v16))
                    << std::hex << a << " " << b << " " << options;

                // The wider multiplies keep some fraction bits of an exact product that leaves
                // out the low-by-low part, then double, saturate and round.
                auto expectWide = [&](i128 kept, unsigned fraction) -> u32 {
                    if (frac) {
                        // The test is made before doubling; a whole part of 2^30 would become 2^31
                        // and leave the signed range.
                        if (isSigned && satFrac && Floor2(kept, fraction) == 0x40000000) {
                            return 0x7fffffffu;
                        }
                        kept *= 2;
                    }
                    const i128 whole = Floor2(kept, fraction);
                    // A result already at the largest value is returned unrounded, since another
                    // step up would wrap it.
                    if (!round || Mod2(whole, 32) == Mod2(largest, 32)) {
                        return static_cast<u32>(Mod2(whole, 32));
                    }
                    // whole + 2 can never equal the retained part, which switches off the limit
                    // inside RoundTiesOdd; the check above has dealt with the top value.
                    return static_cast<u32>(Mod2(RoundTiesOdd(kept, fraction, whole + 2), 32));
                };

                // 24 x 24 on bits 8..31, each rounded at bit 8 first when asked.
                auto operand24 = [&](u32 w) -> i128 {
                    const i128 v = isSigned ? Signed(w, 32) : Mod2(w, 32);
                    if (!round) {
                        return Floor2(v, 8);
                    }
                    // Each operand is rounded before the multiply, ties to odd again: 0x180
                    // becomes 1 and 0x280 becomes 3. The limit keeps 0x7fffffff at 0x7fffff
                    // instead of stepping into the sign bit.
                    return RoundTiesOdd(v, 8, isSigned ? 0x7fffff : 0xffffff);
                };
                const i128 x24 = operand24(a), y24 = operand24(b);
                // Without the low-by-low part, the product is a multiple of 256, because each
                // remaining term has a factor from an upper part. The division is therefore exact
                // for negative values too, and eight fraction bits are left for expectWide.
                const i128 kept24 = (x24 * y24 - Mod2(x24, 8) * Mod2(y24, 8)) / 256;
                // From here on, only the stored words are compared, not the returned flags.
                PelnoxMul24(a, b, &out, frac, round, satFrac, isSigned);
                ASSERT_EQ(out, expectWide(kept24, 8))
                    << std::hex << a << " " << b << " " << options;

                // 32 x 16: the product of the operands with bit 0 cleared, less low by low.
                const i128 x32 = isSigned ? Signed(a & ~1u, 32) : Mod2(a & ~1u, 32);
                const i128 y32 = isSigned ? Signed(b & ~1u, 32) : Mod2(b & ~1u, 32);
                // The same identity with 16-bit parts: each term left has a factor of 65536, so
                // the division is exact and 16 fraction bits remain.
                const i128 kept3216 = (x32 * y32 - Mod2(x32, 16) * Mod2(y32, 16)) / 65536;
                PelnoxMul32x16(a, b, &out, frac, round, satFrac, isSigned);
                ASSERT_EQ(out, expectWide(kept3216, 16))
                    << std::hex << a << " " << b << " " << options;

                // 32 x 32: the full product; rounding lifts the high word only.
                const i128 xf = isSigned ? Signed(a, 32) : Mod2(a, 32);
                const i128 yf = isSigned ? Signed(b, 32) : Mod2(b, 32);
                i128 p = xf * yf;
                if (frac) {
                    // 2^62 arises only from 0x80000000 squared as signed; its double, 2^63, does
                    // not fit 64 signed bits and becomes 2^63 - 1.
                    p = (isSigned && satFrac && p == static_cast<i128>(1) << 62)
                            ? (static_cast<i128>(1) << 63) - 1
                            : p * 2;
                }
                const i128 bits = Mod2(p, 64);
                i128 hi = Floor2(bits, 32);
                const i128 lo = Mod2(bits, 32);
                // As with the narrower products, a high word at its largest is not rounded.
                if (round && hi != (isSigned ? 0x7fffffff : 0xffffffff)) {
                    hi = RoundTiesOdd(bits, 32, hi + 2);
                }
                u32 low = 0, high = 0;
                PelnoxMul32(a, b, &low, &high, frac, round, satFrac, isSigned);
                // The low word must come back unrounded even when rounding lifts the high one.
                ASSERT_EQ(low, static_cast<u32>(lo)) << std::hex << a << " " << b << " " << options;
                ASSERT_EQ(high, static_cast<u32>(Mod2(hi, 32)))
                    << std::hex << a << " " << b << " " << options;
            }
        }
    }
}

// Reverses bits without PelnoxBitReverse, so the address tests do not rest on a primitive under
// test.
u32 ReverseLoop(u32 x) {
    u32 r = 0;
    for (int i = 0; i < 32; ++i) {
        r |= ((x >> i) & 1) << (31 - i);
    }
    return r;
}

// The order is base, offset, mode, size, then the operation and the address expected both as the
// return value and in the output.
struct AddrCase {
    u32 base, offset, mode, size;
    bool subtract;
    u32 result;
};

TEST(KorvaArith, AddressArithmeticEdgeCases) {
    // In mode 3 with size 16, 12 + 4 wraps to 0, and 0 - 4 to 12; size 10 wraps 8 + 4 to 2, and
    // size 1 does not wrap at all. In mode 4 the carry runs downwards, so bit 31 plus bit 31 gives
    // bit 30. Mode 11 with size 0 gives the plain sum.
    const AddrCase cases[] = {
        {12, 4, 3, 16, false, 0},
        {0, static_cast<u32>(-4), 3, 16, false, 12},
        {0, 0x80000000, 4, 0, false, 0x80000000},
        {0x80000000, 0x80000000, 4, 0, false, 0x40000000},
        {12, 4, 3, 1, false, 16},
        {0, 4, 3, 16, true, 12},
        {8, 4, 3, 10, false, 2},
        {0x1003, 1, 11, 0, false, 0x1004},
    };
    for (const auto& c : cases) {
        u32 out = 0xdead;
        const u32 r =
            (c.subtract ? PelnoxAddrSub : PelnoxAddrAdd)(c.base, c.offset, &out, c.mode, c.size);
        EXPECT_EQ(r, c.result) << c.base << " " << c.offset << " " << c.mode << " " << c.size;
        EXPECT_EQ(out, c.result);
    }
}

TEST(KorvaArith, AddressArithmeticAgainstTheModes) {
    const std::vector<u32> values = ArithOperands();
    const u32 sizes[] = {0, 1, 2, 3, 4, 5, 16, 17, 100, 0x8000, 0xffff};
    std::mt19937 random(132);
    for (int i = 0; i < 20000; ++i) {
        const u32 size = sizes[random() % std::size(sizes)];
        const u32 mode = random() % 8;
        const bool subtract = random() & 1;
        // Bases inside a block of the size, offsets small either way, and anything at all.
        const u32 base = (i & 1) ? values[random() % values.size()] : random() % (2 * size + 8);
        // Half of the rounds use offsets from -32 to 31, so a wrap in either direction comes up
        // often.
        const u32 offset = (i & 2) ? values[random() % values.size()]
                                   : static_cast<u32>(static_cast<int>(random() % 64) - 32);
        u32 expected;
        if (mode >= 4) {
            const u32 b = ReverseLoop(base), o = ReverseLoop(offset);
            // Modes 4 to 7 add or subtract on reversed words, which sends the carry from the top
            // bit down, and then clear mode - 4 low bits: mode 6 clears two.
            expected = ReverseLoop(subtract ? b - o : b + o) & ~((1u << (mode - 4)) - 1);
        } else {
            expected = subtract ? base - offset : base + offset;
            if (mode == 3 && size >= 2) {
                // The buffer is aligned to the smallest power of two that holds the size, and at
                // least to 4: size 5 gives a block mask of 7 and size 17 gives 31.
                u32 block = 3;
                while (block < size - 1) {
                    block = block * 2 + 1;
                }
                const bool outside =
                    (expected & ~block) != (base & ~block) || (expected & block) >= size;
                const bool backwards = static_cast<std::int32_t>(offset) < 0;
                if (outside) {
                    // One correction by the size, against the direction of travel: subtracting a
                    // positive offset or adding a negative one moves down, so the size is added.
                    // It is not repeated, so a large offset can still end outside the buffer.
                    expected += (subtract != backwards) ? size : 0u - size;
                }
            }
        }
        u32 out = 0;
        ASSERT_EQ((subtract ? PelnoxAddrSub : PelnoxAddrAdd)(base, offset, &out, mode, size),
                  expected)
            << std::hex << base << " " << offset << " " << mode << " " << size << " " << subtract;
        ASSERT_EQ(out, expected);
    }
}

// Floating-point adaptors: the host's IEEE values are the oracle; the executor's pairs are high
// word first.
struct HighFirst {
    u32 w[2];
};

HighFirst PairOf(double d) {
    std::uint64_t bits;
    // Copying the bytes reads the bits without breaking aliasing rules, and splitting by shifts
    // makes the order of the words independent of the host.
    std::memcpy(&bits, &d, sizeof bits);
    return {{static_cast<u32>(bits >> 32), static_cast<u32>(bits)}};
}

u32 WordOf(float f) {
    u32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST(KorvaArithFp, DoublesTravelHighWordFirst) {
    FpStatus status = 0;
    // The small terms put bits into the low words, so a low word that is dropped or swapped
    // changes the result.
    HighFirst a = PairOf(1.0 + 0x1p-40), b = PairOf(2.5 + 0x1p-45);
    HighFirst out{};
    EXPECT_EQ(PelnoxFpAddDouble(a.w, b.w, out.w, 0, FP_ROUND_NEAREST_EVEN, &status), 0u);
    EXPECT_EQ(out.w[0], PairOf(3.5 + 0x1p-40 + 0x1p-45).w[0]);
    EXPECT_EQ(out.w[1], PairOf(3.5 + 0x1p-40 + 0x1p-45).w[1]);
    // The result may land on an operand.
    PelnoxFpMulDouble(a.w, b.w, a.w, 1, FP_ROUND_NEAREST_EVEN, &status);
    const HighFirst product = PairOf(-((1.0 + 0x1p-40) * (2.5 + 0x1p-45)));
    EXPECT_EQ(a.w[0], product.w[0]);
    EXPECT_EQ(a.w[1], product.w[1]);

    // 3.0 against the next double above 2.0: swapped words would order them the other way.
    const HighFirst three = PairOf(3.0), two = PairOf(2.0000000000000004);
    EXPECT_EQ(PelnoxFpCompareDouble(three.w, two.w, 0, 0, 0, &status), FP_COMPARE_GREATER);
    // The return value compares the operands in the order given: GREATER means that the first is
    // larger, so the second is stored as the minimum.
    EXPECT_EQ(PelnoxFpMinDouble(three.w, two.w, out.w, &status), FP_COMPARE_GREATER);
    EXPECT_EQ(out.w[0], two.w[0]);
    EXPECT_EQ(out.w[1], two.w[1]);

    // High word first, this is 2^32 + 1, or 4294967297; equal words alone would not show a swap,
    // but the conversion of -2.0 below has two different ones.
    const HighFirst big = {{1, 1}};
    PelnoxFpInt64ToDouble(big.w, out.w, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(out.w[0], PairOf(4294967297.0).w[0]);
    EXPECT_EQ(out.w[1], PairOf(4294967297.0).w[1]);
    PelnoxFpDoubleToInt64(PairOf(-2.0).w, out.w, 0, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(out.w[0], 0xffffffffu);
    EXPECT_EQ(out.w[1], 0xfffffffeu);
    u32 word = 0;
    // 3 with one fraction bit is 1.5, and -1.25 with two fraction bits is -5.
    PelnoxFpFixed32ToSingle(3, 0x101, &word, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(word, WordOf(1.5f));
    PelnoxFpDoubleToFixed32(PairOf(-1.25).w, 0x302, &word, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(word, static_cast<u32>(-5));
}

TEST(KorvaArithFp, HalfConversionsTruncateInEveryMode) {
    // Just below 1 + 2^-10 either way: nearest, up or down would round one of them away from zero.
    const float below = 1.0f + 0x1p-10f - 0x1p-20f;
    // The rounding mode is passed in but must not matter. Both signs are needed, because rounding
    // down truncates positive values and rounding up truncates negative ones.
    for (u32 mode = 0; mode < 4; ++mode) {
        FpStatus status = 0;
        u32 half = 0xdeadbeef;
        PelnoxFpSingleToHalf(WordOf(below), &half, mode, &status);
        EXPECT_EQ(half, 0x3c00u) << mode;
        PelnoxFpSingleToHalf(WordOf(-below), &half, mode, &status);
        EXPECT_EQ(half, 0xbc00u) << mode;
        PelnoxFpDoubleToHalf(PairOf(-static_cast<double>(below)).w, &half, mode, &status);
        EXPECT_EQ(half, 0xbc00u) << mode;
        // The lost bits must still be reported, in a status that starts clear for each mode.
        EXPECT_NE(status & FP_INEXACT, 0u);
    }
    FpStatus status = 0;
    u32 single = 0;
    // The upper halves hold stray bits to show that only the low 16 are read: 0x3c00 is 1.0 and
    // 0xc000 is -2.0 in half precision.
    PelnoxFpHalfToSingle(0xabcd3c00, &single, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(single, WordOf(1.0f));
    HighFirst out{};
    PelnoxFpHalfToDouble(0x1234c000, out.w, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(out.w[0], PairOf(-2.0).w[0]);
    EXPECT_EQ(out.w[1], 0u);
}

TEST(KorvaArithFp, MultiplyAccumulateKeepsTheAccumulatorsPrecision) {
    // Four words hold the running sum between calls, all zero at the start.
    u32 r[4] = {0, 0, 0, 0};
    u32 out = 0;
    FpStatus status = 0;
    PelnoxFpMulAccSingle(WordOf(2.0f), WordOf(3.0f), 0, &r[0], &r[1], &r[2], &r[3], &out, 0, 0, 0,
                         0, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(out, WordOf(6.0f));
    // The top bit of the first word is set after a single-precision step; the double-precision run
    // below leaves it clear.
    EXPECT_EQ(r[0] >> 31, 1u);
    HighFirst result{};
    u32 d[4] = {0, 0, 0, 0};
    PelnoxFpMulAccDouble(PairOf(1.5).w, PairOf(-4.0).w, PairOf(0.0).w, &d[0], &d[1], &d[2], &d[3],
                         result.w, 0, 0, 0, 0, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(result.w[0], PairOf(-6.0).w[0]);
    EXPECT_EQ(result.w[1], PairOf(-6.0).w[1]);
    EXPECT_EQ(d[0] >> 31, 0u);
    // A second accumulation adds onto the first.
    PelnoxFpMulAccDouble(PairOf(1.0).w, PairOf(0.25).w, PairOf(0.0).w, &d[0], &d[1], &d[2], &d[3],
                         result.w, 0, 0, 0, 0, FP_ROUND_NEAREST_EVEN, &status);
    EXPECT_EQ(result.w[0], PairOf(-5.75).w[0]);
    EXPECT_EQ(result.w[1], PairOf(-5.75).w[1]);
}

// The address-unit accesses, read back from the requests they post.
using KorvaAddrAccessTest = sim_test::ContextTest;

TEST_F(KorvaAddrAccessTest, StoresGoToTheNewOrTheOldAddress) {
    struct Case {
        // The fields after the inputs give the register afterwards and the posted event. A clear
        // lane bit marks a byte that is written: a byte at 0x1005 clears bit 5, leaving 0xdf, its
        // event address is cut to 0x1000, and 0x78 moves to the second byte of the high data word,
        // 0x7800.
        const char* what;
        u32 reg, offset, enables, low, high, mode, size, update, post;
        u32 newReg, evAddr, evLanes, evData0, evData1;
    } const cases[] = {
        {"byte, pre-increment", 0x1000, 8, kPelnoxStoreByte, 0x12345678, 0x9abcdef0, 0, 0, 1, 0,
         0x1008, 0x1008, 0xfe, 0x78, 0},
        {"byte, post-increment", 0x1000, 9, kPelnoxStoreByte, 0x12345678, 0x9abcdef0, 0, 0, 1, 1,
         0x1009, 0x1000, 0xfe, 0x78, 0},
        {"no update goes to the new address", 0x1000, 5, kPelnoxStoreByte, 0x12345678, 0, 0, 0, 0,
         1, 0x1000, 0x1000, 0xdf, 0, 0x7800},
        {"halfword in the upper lanes", 0x1000, 2, kPelnoxStoreHalf, 0xabcd1234, 0x55, 0, 0, 1, 0,
         0x1002, 0x1000, 0xf3, 0x12340000, 0},
        {"word in the high word", 0x1000, 4, kPelnoxStoreWord, 0xabcd1234, 0x55, 0, 0, 1, 0, 0x1004,
         0x1000, 0x0f, 0, 0xabcd1234},
        {"doubleword keeps its high word", 0x1000, 0x10, kPelnoxStoreDouble, 0x11111111, 0x22222222,
         0, 0, 1, 0, 0x1010, 0x1010, 0, 0x11111111, 0x22222222},
        {"modulo wraps the address", 12, 4, kPelnoxStoreWord, 7, 0, 3, 16, 1, 0, 0, 0, 0xf0, 7, 0},
        {"bit-reversed step", 0, 0x80000000, kPelnoxStoreWord, 7, 0, 4, 0, 1, 1, 0x80000000, 0,
         0xf0, 7, 0},
    };
    for (const auto& c : cases) {
        // A fresh context for each row, so that one posted event and a ulMemOut of 1 belong to
        // this store alone.
        Init(0, 2);
        u32 reg = c.reg;
        EXPECT_EQ(PelnoxAddrStore(k, &reg, c.offset, c.enables, c.low, c.high, c.mode, c.size,
                                  c.update, c.post),
                  1u)
            << c.what;
        // The register moves only when update is set. The third row asks for post without update:
        // the register stays, yet the store goes to the new address, so post has an effect only
        // together with update.
        EXPECT_EQ(reg, c.newReg) << c.what;
        EXPECT_EQ(k->ulMemOut, 1u) << c.what;
        const std::vector<PelnoxEvent> events = Posted();
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0].ulEvKind, kEvWrite) << c.what;
        EXPECT_EQ(events[0].ulEvThread, 2u) << c.what;
        EXPECT_EQ(events[0].ulEvAddr, c.evAddr) << c.what;
        EXPECT_EQ(events[0].ulEvLanes, c.evLanes) << c.what;
        EXPECT_EQ(events[0].ulEvData0, c.evData0) << c.what;
        EXPECT_EQ(events[0].ulEvData1, c.evData1) << c.what;
    }
}

TEST_F(KorvaAddrAccessTest, LoadsIssueAReadForTheDestination) {
    u32 reg = 0x2000;
    // With update and post set, the read goes to the old address, 0x2000, while the register moves
    // on to 0x2014.
    EXPECT_EQ(PelnoxAddrLoad(k, &reg, 0x14, 0, 0, 1, 1, 1, 3), 1u);
    EXPECT_EQ(reg, 0x2014u);
    u32 other = 0x3000;
    // With neither set, the offset still applies to the address, 0x3008, but the register stays.
    // Destination 0x65 must reach the event whole.
    EXPECT_EQ(PelnoxAddrLoad(k, &other, 0x8, 0, 0, 0, 0, 2, 0x60 | 5), 1u);
    EXPECT_EQ(other, 0x3000u);
    const std::vector<PelnoxEvent> events = Posted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].ulEvKind, kEvRead);
    EXPECT_EQ(events[0].ulEvAddr, 0x2000u);
    EXPECT_EQ(events[0].ulEvLanes, 0xf000u);
    EXPECT_EQ(events[0].bEvUnit, 1u);
    EXPECT_EQ(events[0].bEvDest, 3u);
    EXPECT_EQ(events[1].ulEvAddr, 0x3008u);
    EXPECT_EQ(events[1].ulEvLanes, 0u);
    EXPECT_EQ(events[1].bEvUnit, 2u);
    EXPECT_EQ(events[1].bEvDest, 0x65u);
    // Each issued load counts once; the number is not tied to the register update.
    EXPECT_EQ(k->ulMemOut, 2u);

    // The older cores refuse a register load while a read-port read is outstanding.
    Init(1, 0);
    k->ulRdOut = 1;
    reg = 0x2000;
    // A refusal returns 0, posts nothing and logs the message.
    EXPECT_EQ(PelnoxAddrLoad(k, &reg, 4, 0, 0, 1, 0, 1, 3), 0u);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(messages.log,
              std::vector<std::string>{"IssueReadAddress loads with pipeline not empty\n"});
}

} // namespace
