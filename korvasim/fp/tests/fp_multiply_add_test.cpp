// The fused multiply-add is checked against the host's fmaf and fma, the unfused one against the
// host's rounded product plus the addend; this file is compiled with -frounding-math.
#include "korvasim/fp/fp_multiply_add.h"

#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/tests/fp_host_oracle.h"
#include "korvasim/fp/tests/fp_test_operands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fp_test::AsDouble;
using fp_test::AsFloat;
using fp_test::Bits;
using fp_test::HostResult;
using fp_test::RunOnHost;
using fp_test::SameAsHost;

// Runs the multiply-add models on raw bit patterns and judges both the result bits and the status
// word. The host tests evaluate the same expression inside RunOnHost under each of the four
// rounding modes and compare through SameAsHost. They skip NaN operands, and the unfused ones also
// skip the factor pairs picked out by Flushed or FlushedDouble; the table tests pin such inputs to
// fixed bits. The last tests send the 128-bit accumulator through the accumulate forms, which read
// and overwrite it, and through its register form and back.
bool SingleNaN(std::uint32_t v) {
    // Infinity shares the all-ones exponent, so the fraction decides: 0x7F800000 is no NaN,
    // 0x7F800001 is one.
    return (v & 0x7F800000) == 0x7F800000 && (v & 0x7FFFFF) != 0;
}
// The shift by 12 pushes out the sign and the 11 exponent bits and leaves the 52 fraction bits, so
// minus infinity, 0xFFF0000000000000, shifts to zero and is not taken for a NaN.
bool DoubleNaN(std::uint64_t v) {
    return (v & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (v << 12) != 0;
}

// The operand options of a multiply-add: subtract, negate, addOne.
struct Options {
    // In the fused and unfused forms subtract flips the sign of the addend, addOne puts 1.0 in
    // place of c, and negate flips the sign of the finished result.
    std::uint32_t subtract, negate, addOne;
};
// The double tests pick an entry with i % 5, so that divisor has to follow the number of entries
// here.
const Options kOptions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 0, 1}};

struct SingleTriple {
    std::uint32_t a, b, c;
};

// Both single-precision host tests walk this list, so a change here moves the coverage of the
// fused and the unfused form together.
std::vector<SingleTriple> SingleTriples() {
    std::vector<SingleTriple> out;
    const auto edges = fp_test::SingleBoundaries();
    fp_test::RandomOperands random(0x5EED0101);
    // The strides 7 and 13 combine different table entries without running the full cube. For i =
    // 2 the indices are 2, 14 and 26, each reduced modulo the table size.
    for (std::size_t i = 0; i < edges.size(); i += 2)
        out.push_back({edges[i], edges[(i * 7) % edges.size()], edges[(i * 13) % edges.size()]});
    for (int i = 0; i < 3000; ++i) {
        const std::uint32_t a = random.Single(), b = random.Single();
        // An addend near the product's exponent, so that the sum cancels.
        const std::uint32_t productExp = ((a >> 23 & 0xFF) + (b >> 23 & 0xFF) + 129) & 0xFF;
        // Odd rounds take an unrelated addend, even rounds one near the product. Adding 129 is
        // subtracting the bias 127 modulo 256: two factors with exponent field 127 give 127 + 127
        // + 129 = 383, masked to 127, the field of their product before any carry.
        const std::uint32_t c = i % 2 ? random.Single() : random.SingleNear(productExp << 23);
        out.push_back({a, b, c});
    }
    return out;
}

TEST(FpMultiplyAddHostTest, FusedSingleAgreesWithFmaf) {
    const auto triples = SingleTriples();
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (const Options& o : kOptions) {
            for (const SingleTriple& t : triples) {
                // c is filtered even where addOne replaces it, so each option runs over the same
                // triples.
                if (SingleNaN(t.a) || SingleNaN(t.b) || SingleNaN(t.c))
                    continue;
                // The status starts from zero for each call, so the flags compared with the host
                // belong to this operation alone.
                std::uint32_t out = 0;
                FpStatus status = 0;
                FpFmaSingle(t.a, t.b, t.c, &out, o.subtract, o.negate, o.addOne, 0, mode, 1,
                            &status);
                // The test builds the effective addend itself, because the host function knows no
                // options. With subtract and addOne both set it is 0xBF800000, so the host
                // computes a * b - 1.
                const std::uint32_t c =
                    (o.addOne ? 0x3F800000u : t.c) ^ (o.subtract ? 0x80000000u : 0);
                // The volatile operands and result keep the compiler from folding the call or
                // moving it out of the region where the rounding mode is in force.
                HostResult host = RunOnHost(mode, [&] {
                    volatile float x = AsFloat(t.a), y = AsFloat(t.b), z = AsFloat(c);
                    volatile float r = std::fmaf(x, y, z);
                    return static_cast<std::uint64_t>(Bits(static_cast<float>(r)));
                });
                // The sign is flipped after rounding, since negating the inputs would turn the
                // directed modes around. A NaN keeps its sign here; with NaN operands skipped it
                // can come only from an invalid operation such as infinity times zero.
                if (o.negate && !SingleNaN(static_cast<std::uint32_t>(host.bits)))
                    host.bits ^= 0x80000000u;
                // The message prints the raw c, before subtract and addOne are applied, and does
                // not name the option set.
                ASSERT_TRUE(SameAsHost(fp_test::kSingleResult, out, status, host))
                    << "mode " << mode << std::hex << " " << t.a << " " << t.b << " " << t.c;
            }
        }
    }
}

// The double words are paired with one option set per operand triple rather than with all five,
// while each triple still runs in the four modes.
TEST(FpMultiplyAddHostTest, FusedDoubleAgreesWithFma) {
    fp_test::RandomOperands random(0x5EED0102);
    const auto edges = fp_test::DoubleBoundaries();
    for (int i = 0; i < 4000; ++i) {
        std::uint64_t a, b, c;
        // The first rounds walk the boundary table with the same strides as SingleTriples, and
        // random operands fill the rest.
        if (i < static_cast<int>(edges.size())) {
            a = edges[i];
            b = edges[(i * 7) % edges.size()];
            c = edges[(i * 13) % edges.size()];
        } else {
            a = random.Double();
            b = random.Double();
            // 1025 is minus the bias 1023 modulo 2048: 1023 + 1023 + 1025 = 3071, masked to 1023.
            const std::uint64_t productExp = ((a >> 52 & 0x7FF) + (b >> 52 & 0x7FF) + 1025) & 0x7FF;
            c = i % 2 ? random.Double() : random.DoubleNear(productExp << 52);
        }
        if (DoubleNaN(a) || DoubleNaN(b) || DoubleNaN(c))
            continue;
        // The models take a double as two words with the low word first; korva_fp::Join puts the
        // result together again for the comparison.
        const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a),
                                     static_cast<std::uint32_t>(a >> 32)};
        const std::uint32_t bw[2] = {static_cast<std::uint32_t>(b),
                                     static_cast<std::uint32_t>(b >> 32)};
        const std::uint32_t cw[2] = {static_cast<std::uint32_t>(c),
                                     static_cast<std::uint32_t>(c >> 32)};
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            // Since 2 and 5 have no common factor, each option set meets both the random addends
            // and the ones near the product.
            const Options& o = kOptions[i % 5];
            std::uint32_t out[2];
            FpStatus status = 0;
            FpFmaDouble(aw, bw, cw, out, o.subtract, o.negate, o.addOne, 0, mode, 1, &status);
            const std::uint64_t addend =
                (o.addOne ? 0x3FF0000000000000ull : c) ^ (o.subtract ? 1ull << 63 : 0);
            HostResult host = RunOnHost(mode, [&] {
                volatile double x = AsDouble(a), y = AsDouble(b), z = AsDouble(addend);
                volatile double r = std::fma(x, y, z);
                return Bits(static_cast<double>(r));
            });
            if (o.negate && !DoubleNaN(host.bits))
                host.bits ^= 1ull << 63;
            ASSERT_TRUE(SameAsHost(fp_test::kDoubleResult, korva_fp::Join(out), status, host))
                << "mode " << mode << std::hex << " " << a << " " << b << " " << c;
        }
    }
}

// Tells whether the unfused single model drops the product of a and b and reports 0x21, as the
// flush table below expects. The host would compute a subnormal or rounded product there, so the
// two cannot be compared.
bool Flushed(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ea = a >> 23 & 0xFF, eb = b >> 23 & 0xFF;
    const bool za = (a & 0x7FFFFFFF) == 0, zb = (b & 0x7FFFFFFF) == 0;
    // The product's exponent field is ea + eb - 127 before normalising, so a sum of 127 or less
    // leaves no normal exponent. 0x1F800000 squared has 63 + 63 = 126 and counts. Zero factors are
    // left out, since their product is exact.
    if (!za && !zb && ea + eb <= 127)
        return true;
    // Catches a subnormal factor whose partner is large enough to pass the sum test: 0x00000001
    // times 2.0 has 0 + 128 = 128. An infinite partner is exempt because the product is then
    // simply infinite.
    return (ea == 0 && !za && !zb && eb != 255) || (eb == 0 && !zb && !za && ea != 255);
}

TEST(FpMultiplyAddHostTest, UnfusedSingleIsTheRoundedProductPlusTheAddend) {
    const auto triples = SingleTriples();
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (const Options& o : kOptions) {
            for (const SingleTriple& t : triples) {
                if (SingleNaN(t.a) || SingleNaN(t.b) || SingleNaN(t.c) || Flushed(t.a, t.b))
                    continue;
                std::uint32_t out = 0;
                FpStatus status = 0;
                FpMulAddSingle(t.a, t.b, t.c, &out, o.subtract, o.negate, o.addOne, mode, 1,
                               &status);
                const std::uint32_t c =
                    (o.addOne ? 0x3F800000u : t.c) ^ (o.subtract ? 0x80000000u : 0);
                HostResult host = RunOnHost(mode, [&] {
                    volatile float x = AsFloat(t.a), y = AsFloat(t.b), z = AsFloat(c);
                    // Storing the product in a volatile float forces the first rounding and keeps
                    // the compiler from contracting the two steps into one fused operation, which
                    // would round once.
                    volatile float p = x * y;
                    volatile float r = p + z;
                    return static_cast<std::uint64_t>(Bits(static_cast<float>(r)));
                });
                if (o.negate && !SingleNaN(static_cast<std::uint32_t>(host.bits)))
                    host.bits ^= 0x80000000u;
                ASSERT_TRUE(SameAsHost(fp_test::kSingleResult, out, status, host))
                    << "mode " << mode << std::hex << " " << t.a << " " << t.b << " " << t.c;
            }
        }
    }
}

// The double counterpart of Flushed, with bias 1023 and 2047 as the exponent field of infinity.
// Shifting left by one drops the sign, so both zeros are recognised.
bool FlushedDouble(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t ea = a >> 52 & 0x7FF, eb = b >> 52 & 0x7FF;
    const bool za = (a << 1) == 0, zb = (b << 1) == 0;
    if (!za && !zb && ea + eb <= 1023)
        return true;
    return (ea == 0 && !za && !zb && eb != 2047) || (eb == 0 && !zb && !za && ea != 2047);
}

// The operands here come from the random generator alone; edge operands of the unfused form are
// exercised in single precision.
TEST(FpMultiplyAddHostTest, UnfusedDoubleIsTheRoundedProductPlusTheAddend) {
    fp_test::RandomOperands random(0x5EED0104);
    for (int i = 0; i < 6000; ++i) {
        const std::uint64_t a = random.Double(), b = random.Double();
        const std::uint64_t productExp = ((a >> 52 & 0x7FF) + (b >> 52 & 0x7FF) + 1025) & 0x7FF;
        const std::uint64_t c = i % 2 ? random.Double() : random.DoubleNear(productExp << 52);
        if (DoubleNaN(a) || DoubleNaN(b) || DoubleNaN(c) || FlushedDouble(a, b))
            continue;
        const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a),
                                     static_cast<std::uint32_t>(a >> 32)};
        const std::uint32_t bw[2] = {static_cast<std::uint32_t>(b),
                                     static_cast<std::uint32_t>(b >> 32)};
        const std::uint32_t cw[2] = {static_cast<std::uint32_t>(c),
                                     static_cast<std::uint32_t>(c >> 32)};
        const Options& o = kOptions[i % 5];
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            std::uint32_t out[2];
            FpStatus status = 0;
            FpMulAddDouble(aw, bw, cw, out, o.subtract, o.negate, o.addOne, mode, 1, &status);
            const std::uint64_t addend =
                (o.addOne ? 0x3FF0000000000000ull : c) ^ (o.subtract ? 1ull << 63 : 0);
            HostResult host = RunOnHost(mode, [&] {
                volatile double x = AsDouble(a), y = AsDouble(b), z = AsDouble(addend);
                // As in the single test, the volatile product makes this two roundings instead of
                // one.
                volatile double p = x * y;
                volatile double r = p + z;
                return Bits(static_cast<double>(r));
            });
            if (o.negate && !DoubleNaN(host.bits))
                host.bits ^= 1ull << 63;
            ASSERT_TRUE(SameAsHost(fp_test::kDoubleResult, korva_fp::Join(out), status, host))
                << "mode " << mode << std::hex << " " << a << " " << b << " " << c;
        }
    }
}

TEST(FpMultiplyAddTableTest, FusedEdgeCases) {
    struct Case {
        // A row lists the operands, the options, the NaN mode and the rounding mode, then the
        // expected bits.
        std::uint32_t a, b, c, subtract, negate, addOne, defaultNaN, mode, result;
        FpStatus status; // from 0x80000001 on entry
    };
    // The first row is 2^128 - (2^128 - 2^104) = 2^104. A signalling NaN is preferred to the quiet
    // addend and comes back with bit 22 set. Row nine, 3 * (1 + 2^-23), lies 1.5 units above 3 and
    // the tie goes to the even 0x40400002. Exact cancellation gives minus zero in mode 3, but plus
    // zero once the default-NaN mode is on.
    const Case cases[] = {
        // 2^100 * 2^28 - largest: exact, although the product alone is beyond the range.
        {0x71800000, 0x4D800000, 0x7F7FFFFF, 1, 0, 0, 0, 0, 0x73800000, 0},
        {0x3F800000, 0x7F800001, 0x7FC00000, 0, 0, 0, 0, 0, 0x7FC00001, 0x11},
        {0x3F800000, 0x7F800001, 0x7FC00000, 0, 0, 0, 1, 0, 0x7FC00000, 0x80000001},
        {0x7FC00005, 0x3F800000, 0x3F800000, 0, 1, 0, 0, 0, 0xFFC00005, 0x80000001},
        {0x7F800000, 0x00000000, 0x3F800000, 0, 0, 0, 0, 0, 0x7FFFFFFF, 0x10},
        {0x7F800000, 0x00000000, 0x3F800000, 0, 0, 0, 1, 0, 0x7FC00000, 0x80000001},
        {0x3F800000, 0x3F800000, 0x3F800000, 1, 0, 0, 0, 3, 0x80000000, 0},
        {0x3F800000, 0x3F800000, 0x3F800000, 1, 0, 0, 1, 3, 0x00000000, 0x80000001},
        {0x40400000, 0x3F800001, 0x00000000, 0, 0, 0, 0, 0, 0x40400002, 0x80000001},
        // Default-NaN mode: an overflowing sum becomes the default NaN and reports nothing.
        {0x7F7FFFFF, 0x40000000, 0x00000000, 0, 0, 0, 1, 0, 0x7FC00000, 0x80000001},
        {0x3F800000, 0x40000000, 0x00000000, 0, 0, 1, 0, 0, 0x40400000, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t out = 0;
        // A nonzero entry status shows what is kept as well as what is set: exact rows in the
        // ordinary mode clear it to 0, while the default-NaN rows leave it untouched.
        FpStatus status = 0x80000001;
        FpFmaSingle(c.a, c.b, c.c, &out, c.subtract, c.negate, c.addOne, c.defaultNaN, c.mode, 1,
                    &status);
        EXPECT_EQ(out, c.result) << std::hex << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(status, c.status) << std::hex << c.a << " " << c.b << " " << c.c;
    }
}

TEST(FpMultiplyAddTableTest, UnfusedFlushReportsUnimplementedAlone) {
    struct Case {
        std::uint32_t a, b, c, subtract, negate, addOne, result;
        FpStatus status; // from 0x80000001 on entry
    };
    // In the flush rows the product becomes a zero that keeps its sign and is still added: minus
    // zero plus minus zero stays minus zero, minus zero plus plus zero is plus zero. A subnormal
    // times infinity is not flushed and leaves the status alone.
    const Case cases[] = {
        {0x1F800000, 0x1F800000, 0x3F800000, 0, 0, 0, 0x3F800000, 0x21},
        {0x1FC00000, 0x1F400000, 0x00000000, 0, 0, 0, 0x00000000, 0x21},
        {0x00000001, 0x7F800000, 0x00000000, 0, 0, 0, 0x7F800000, 0x80000001},
        {0x00000001, 0x40000000, 0x3F800000, 0, 0, 0, 0x3F800000, 0x21},
        {0x80000001, 0x40000000, 0x80000000, 0, 0, 0, 0x80000000, 0x21},
        {0x80000001, 0x40000000, 0x00000000, 0, 0, 0, 0x00000000, 0x21},
        // -(a * b - 1.0) with a * b = 3.
        {0x40400000, 0x3F800000, 0x12345678, 1, 1, 1, 0xC0000000, 0x80000001},
    };
    for (const Case& c : cases) {
        std::uint32_t out = 0;
        FpStatus status = 0x80000001;
        FpMulAddSingle(c.a, c.b, c.c, &out, c.subtract, c.negate, c.addOne, 0, 1, &status);
        EXPECT_EQ(out, c.result) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(status, c.status) << std::hex << c.a << " " << c.b;
    }
}

// The accumulator as a value, for the tables.
struct Wide {
    // w[3] is the top word: sign in bit 31, a 13-bit exponent from bit 18, the integer bit at 17
    // and the first fraction bits below. 1.0 has exponent 4095, which makes it 0x3FFE0000 with
    // three zero words.
    std::uint32_t w[4];
};

Wide WideOf(std::uint32_t single) {
    FpStatus status = 0;
    const FpWords4 w = FpPackWide128(FpUnpackSingle(single), 0, 1, &status);
    return {{w[0], w[1], w[2], w[3]}};
}

// Turns the accumulator back into a single, so that a table can state it as one constant. The
// expected values are small integers and survive this exactly.
std::uint32_t SingleOf(const Wide& acc) {
    FpStatus status = 0;
    return FpPackSingle(FpUnpackWide128(acc.w[0], acc.w[1], acc.w[2], acc.w[3]), 0, 1, &status);
}

TEST(FpMultiplyAddTableTest, MultiplyAccumulateForms) {
    struct Case {
        std::uint32_t acc, a, b, c, subtract, negate, addendIsC, addOne, accAfter, out;
    };
    // With a * b = 6, subtract alone takes the product from the accumulator: 1 - 6 = -5. Adding
    // addOne turns this into 6 - 1 = 5, and the fourth row shows that neither the accumulator 32
    // nor c then enters. With addendIsC and negate the last row is -(6 + 4) = -10.
    const Case cases[] = {
        {0x3F800000, 0x40000000, 0x40400000, 0, 0, 0, 0, 0, 0x40E00000, 0x40E00000},
        {0x3F800000, 0x40000000, 0x40400000, 0, 1, 0, 0, 0, 0xC0A00000, 0xC0A00000},
        {0x3F800000, 0x40000000, 0x40400000, 0, 1, 0, 0, 1, 0x40A00000, 0x40A00000},
        {0x42000000, 0x40000000, 0x40400000, 0x12345678, 1, 0, 1, 1, 0x40A00000, 0x40A00000},
        {0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0, 1, 1, 0, 0xC1200000, 0xC1200000},
    };
    for (const Case& c : cases) {
        // The call overwrites the accumulator, so each row needs a fresh one.
        Wide acc = WideOf(c.acc);
        std::uint32_t out = 0;
        FpStatus status = 0;
        FpMulAccSingle(c.a, c.b, c.c, acc.w, &out, c.subtract, c.negate, c.addendIsC, c.addOne, 0,
                       1, &status);
        EXPECT_EQ(out, c.out) << std::hex << c.acc;
        EXPECT_EQ(SingleOf(acc), c.accAfter) << std::hex << c.acc;
        EXPECT_EQ(status, 0u);
    }
}

TEST(FpMultiplyAddTableTest, NaNsLeaveTheAccumulatorAsTheDefaultNaN) {
    for (std::uint32_t nan : {0x7FC00001u, 0x7F800001u, 0xFFC00000u}) {
        Wide acc = WideOf(0x3F800000);
        std::uint32_t out = 0;
        FpStatus status = 0;
        FpMulAccSingle(nan, 0x3F800000, 0, acc.w, &out, 0, 0, 0, 0, 0, 1, &status);
        EXPECT_EQ(out, 0x7FC00000u);
        // Exponent all ones, integer bit 17 clear and bit 16 set. Payload and sign of the operand
        // are gone from both outputs.
        EXPECT_EQ(acc.w[3], 0x7FFD0000u);
        EXPECT_EQ(acc.w[2] | acc.w[1] | acc.w[0], 0u);
        EXPECT_EQ((status & FP_INVALID) != 0, nan == 0x7F800001u);
    }
    // An invalid product takes the same path as a NaN operand: infinity times zero leaves the
    // default NaN in the result and in the accumulator.
    const std::uint32_t one[2] = {0, 0x3FF00000}, inf[2] = {0, 0x7FF00000}, zero[2] = {0, 0};
    std::uint32_t acc[4] = {0, 0, 0, 0x3FFE0000};
    std::uint32_t out[2];
    FpStatus status = 0;
    FpMulAccDouble(inf, zero, one, acc, out, 0, 0, 0, 0, 0, 1, &status);
    EXPECT_EQ(out[1], 0x7FF80000u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(acc[3], 0x7FFD0000u);
    EXPECT_EQ(status & FP_INVALID, FP_INVALID);
}

TEST(FpMultiplyAddTableTest, SingleAccumulatorKeepsFiftyOneFractionBitsBeforeRounding) {
    // acc = 1 + 2^-60 (exponent 4095, integer bit 113, 2^-60 at bit 53: w1 bit 21).
    std::uint32_t acc[4] = {0, 1u << 21, 0, 0x3FFE0000};
    std::uint32_t out = 0;
    FpStatus status = 0;
    // The exact sum lies just above the midpoint between 1 and 1 + 2^-23. Cutting the fraction
    // after 2^-51 first removes the 2^-60, which leaves a tie that goes to the even 1.0.
    FpMulAccSingle(0x33800000, 0x3F800000, 0, acc, &out, 0, 0, 0, 0, 0, 1, &status); // + 2^-24
    EXPECT_EQ(out, 0x3F800000u);
    EXPECT_EQ(status, 0x80000001u);
    // The accumulator holds 1 + 2^-24 + 2^-60 exactly: bits 89 and 53.
    EXPECT_EQ(acc[3], 0x3FFE0000u);
    EXPECT_EQ(acc[2], 1u << 25);
    EXPECT_EQ(acc[1], 1u << 21);
    EXPECT_EQ(acc[0], 0u);
    // 1 + 2^-50 survives the cut (bit 63, w1 bit 31) and lifts the value to 1 + 2^-23.
    std::uint32_t acc2[4] = {0, 1u << 31, 0, 0x3FFE0000};
    status = 0;
    FpMulAccSingle(0x33800000, 0x3F800000, 0, acc2, &out, 0, 0, 0, 0, 0, 1, &status);
    EXPECT_EQ(out, 0x3F800001u);
    // The double unit rounds the whole value: (1 + 2^-60) + 2^-53 gives 1 + 2^-52.
    std::uint32_t acc3[4] = {0, 1u << 21, 0, 0x3FFE0000};
    // 0x3CA is 970, and 970 - 1023 = -53, so a is 2^-53.
    const std::uint32_t a[2] = {0, 0x3CA00000}, b[2] = {0, 0x3FF00000};
    std::uint32_t d[2];
    FpMulAccDouble(a, b, a, acc3, d, 0, 0, 0, 0, 0, 1, &status);
    EXPECT_EQ(d[1], 0x3FF00000u);
    EXPECT_EQ(d[0], 1u);
}

TEST(FpMultiplyAddTableTest, RegisterFormRoundTrip) {
    fp_test::RandomOperands random(0x5EED0103);
    for (std::uint32_t precision : {1u, 0u}) {
        // The bias is the difference between the accumulator's exponent and the register's: 1.0
        // has 4095 in the accumulator and so 127 or 1023 in the register form.
        const std::uint32_t bias = precision ? 3968 : 3072;
        for (std::uint32_t e = bias + 1; e <= bias + 4094; e += 1) {
            // The mask keeps the random sign and 17 fraction bits; exponent and integer bit are
            // set by hand so that each value is normalised.
            const std::uint32_t w3 = static_cast<std::uint32_t>(random.Bits()) & 0x8001FFFFu;
            const std::uint32_t w[4] = {static_cast<std::uint32_t>(random.Bits()) & 0xFFFFFF80u,
                                        static_cast<std::uint32_t>(random.Bits()),
                                        static_cast<std::uint32_t>(random.Bits()),
                                        w3 | e << 18 | 1u << 17};
            std::uint32_t r[4];
            FpWideToRegisters(w[0], w[1], w[2], w[3], &r[0], &r[1], &r[2], &r[3], precision);
            EXPECT_EQ(r[0] >> 31, precision);
            EXPECT_EQ(r[3] & 0x3F, 0u);
            std::uint32_t back[4];
            FpWideFromRegisters(&r[0], &r[1], &r[2], &r[3], back, precision);
            // The register form holds the fraction down to w0 bit 7, less the bit lost by the
            // shift.
            EXPECT_EQ(back[3], w[3]) << e;
            EXPECT_EQ(back[2], w[2]) << e;
            EXPECT_EQ(back[1], w[1]) << e;
            EXPECT_EQ(back[0], w[0] & 0xFFFFFF80u) << e;
        }
        // At or beyond the top of the register range: an infinity in register form.
        std::uint32_t r[4];
        // The fraction is all ones here, and it must be cleared on the way to infinity.
        FpWideToRegisters(0xFFFFFF80u, 0xFFFFFFFFu, 0xFFFFFFFFu, (bias + 4095) << 18 | 0x3FFFFu,
                          &r[0], &r[1], &r[2], &r[3], precision);
        EXPECT_EQ(r[0], precision << 31 | 0xFFFu << 17 | 1u << 16);
        EXPECT_EQ(r[1] | r[2] | r[3], 0u);
        // Below the register bias the exponent wraps inside its field: sign and tag stay.
        FpWideToRegisters(0, 0, 0, 0x80000000u | (bias - 5) << 18 | 1u << 17, &r[0], &r[1], &r[2],
                          &r[3], precision);
        EXPECT_EQ(r[0] >> 30, precision << 1 | 1);
        std::uint32_t back[4];
        FpWideFromRegisters(&r[0], &r[1], &r[2], &r[3], back, precision);
        // bias - 5 and bias + 4091 differ by 4096 and both must come back, so the field needs 13
        // bits. -5 is held as 8187, and 8187 + 3968 modulo 8192 is 3963 again.
        EXPECT_EQ(back[3], 0x80000000u | (bias - 5) << 18 | 1u << 17);
    }
}

} // namespace
