// Checked against the host's IEEE arithmetic: this file is compiled with -frounding-math, and
// every operand goes through a volatile, so that each host operation runs in the rounding mode set
// for it and raises its flags.
#include "korvasim/fp/fp_operations.h"

#include "korvasim/fp/tests/fp_host_oracle.h"
#include "korvasim/fp/tests/fp_test_operands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using fp_test::AsDouble;
using fp_test::AsFloat;
using fp_test::Bits;
using fp_test::HostResult;
using fp_test::kDoubleResult;
using fp_test::kIntegerResult;
using fp_test::kSingleResult;
using fp_test::RunOnHost;
using fp_test::SameAsHost;

// Checks addition, subtraction, multiplication, conversions, comparison, minimum and maximum of
// the models, in result bits and in status. The host tests pair boundary values with random ones,
// run model and host on the same bits in each of the four rounding modes, and let SameAsHost
// compare the two. The table tests then pin what is a matter of choice or encoding: which NaN is
// returned, the sign of a zero, the compare codes and the exact status word. Doubles pass through
// the models as two words, low word first.
std::vector<std::pair<std::uint32_t, std::uint32_t>> SinglePairs() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    const auto boundaries = fp_test::SingleBoundaries();
    // Each boundary value appears as first operand but only every third as second, which cuts the
    // grid to a third. The grid is not symmetric: entry 1 with entry 0 is present, entry 0 with
    // entry 1 is not.
    for (std::size_t i = 0; i < boundaries.size(); i += 1)
        for (std::size_t j = 0; j < boundaries.size(); j += 3)
            pairs.emplace_back(boundaries[i], boundaries[j]);
    fp_test::RandomOperands random(0x5EED0001);
    for (int i = 0; i < 6000; ++i) {
        // The first operand is drawn in its own statement because SingleNear needs it and because
        // the order in which call arguments are evaluated is not fixed.
        const std::uint32_t a = random.Single();
        pairs.emplace_back(a, i % 2 ? random.Single() : random.SingleNear(a));
    }
    return pairs;
}

// Builds the double pairs the same way as SinglePairs: the thinned boundary grid first, then
// random pairs, of which the even rounds place b near a so that sums and differences cancel.
std::vector<std::pair<std::uint64_t, std::uint64_t>> DoublePairs() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    const auto boundaries = fp_test::DoubleBoundaries();
    for (std::size_t i = 0; i < boundaries.size(); i += 1)
        for (std::size_t j = 0; j < boundaries.size(); j += 3)
            pairs.emplace_back(boundaries[i], boundaries[j]);
    fp_test::RandomOperands random(0x5EED0002);
    for (int i = 0; i < 6000; ++i) {
        const std::uint64_t a = random.Double();
        pairs.emplace_back(a, i % 2 ? random.Double() : random.DoubleNear(a));
    }
    return pairs;
}

using SingleModel = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t,
                                      std::uint32_t, std::uint32_t, FpStatus*);
using DoubleModel = std::uint32_t (*)(const std::uint32_t*, const std::uint32_t*, std::uint32_t*,
                                      std::uint32_t, std::uint32_t, std::uint32_t, FpStatus*);

TEST(FpOperationsHostTest, SingleArithmeticAgreesWithTheHostInEveryMode) {
    // A row ties a model to the host operator it must match. The lambdas capture nothing, which is
    // what lets them convert to plain function pointers.
    struct Case {
        const char* name;
        SingleModel model;
        float (*host)(float, float);
    };
    const Case cases[] = {
        {"add", FpAddSingle, [](float a, float b) { return a + b; }},
        {"sub", FpSubSingle, [](float a, float b) { return a - b; }},
        {"mul", FpMulSingle, [](float a, float b) { return a * b; }},
    };
    // The pairs are built once and reused, so the three operations see identical operands in each
    // mode.
    const auto pairs = SinglePairs();
    for (const Case& c : cases) {
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            for (const auto& pair : pairs) {
                const auto a = pair.first;
                const auto b = pair.second;
                std::uint32_t out = 0;
                // Starting from zero makes the status hold the flags of this one operation, as the
                // host comparison needs.
                FpStatus status = 0;
                c.model(a, b, &out, 0, mode, 1, &status);
                const HostResult host = RunOnHost(mode, [&] {
                    volatile float x = AsFloat(a), y = AsFloat(b);
                    // The volatile result forces the value to be stored as a float, so no extra
                    // precision can hide a rounding.
                    volatile float r = c.host(x, y);
                    return static_cast<std::uint64_t>(Bits(static_cast<float>(r)));
                });
                // ASSERT ends the test at the first mismatch; with thousands of pairs per mode one
                // wrong rule would otherwise flood the log. The message holds all that is needed
                // to repeat the case.
                ASSERT_TRUE(SameAsHost(kSingleResult, out, status, host))
                    << c.name << " mode " << mode << " of " << std::hex << a << " and " << b;
            }
        }
    }
}

TEST(FpOperationsHostTest, DoubleArithmeticAgreesWithTheHostInEveryMode) {
    struct Case {
        const char* name;
        DoubleModel model;
        double (*host)(double, double);
    };
    const Case cases[] = {
        {"add", FpAddDouble, [](double a, double b) { return a + b; }},
        {"sub", FpSubDouble, [](double a, double b) { return a - b; }},
        {"mul", FpMulDouble, [](double a, double b) { return a * b; }},
    };
    const auto pairs = DoublePairs();
    for (const Case& c : cases) {
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            for (const auto& pair : pairs) {
                const auto a = pair.first;
                const auto b = pair.second;
                // Splits the 64-bit pattern by truncation and shift, which gives the same word
                // order on any host.
                const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a),
                                             static_cast<std::uint32_t>(a >> 32)};
                const std::uint32_t bw[2] = {static_cast<std::uint32_t>(b),
                                             static_cast<std::uint32_t>(b >> 32)};
                std::uint32_t out[2] = {0, 0};
                FpStatus status = 0;
                c.model(aw, bw, out, 0, mode, 1, &status);
                const HostResult host = RunOnHost(mode, [&] {
                    volatile double x = AsDouble(a), y = AsDouble(b);
                    volatile double r = c.host(x, y);
                    return Bits(static_cast<double>(r));
                });
                ASSERT_TRUE(SameAsHost(kDoubleResult, korva_fp::Join(out), status, host))
                    << c.name << " mode " << mode << " of " << std::hex << a << " and " << b;
            }
        }
    }
}

// Widening and narrowing are checked together, but the modes matter mainly to narrowing: each
// finite single is exactly a double, so widening has nothing to round.
TEST(FpOperationsHostTest, ConversionsBetweenSingleAndDoubleAgreeWithTheHost) {
    fp_test::RandomOperands random(0x5EED0003);
    std::vector<std::uint32_t> singles = fp_test::SingleBoundaries();
    std::vector<std::uint64_t> doubles = fp_test::DoubleBoundaries();
    // The exponent fields of the added doubles run from 0x350 to 0x4AF, that is from 2^-175 to
    // 2^176. This reaches past the single range, 2^-149 to just under 2^128, on both sides.
    for (int i = 0; i < 4000; ++i) {
        singles.push_back(random.Single());
        // Doubles around the single range, where narrowing rounds, overflows and underflows.
        doubles.push_back((random.Double() & 0x800FFFFFFFFFFFFFull) |
                          (0x350 + random.Bits() % 0x160) << 52);
    }
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (std::uint32_t a : singles) {
            std::uint32_t out[2];
            FpStatus status = 0;
            FpSingleToDouble(a, out, mode, 1, &status);
            const HostResult host = RunOnHost(mode, [&] {
                volatile float x = AsFloat(a);
                // The assignment itself is the conversion being measured; reading from one
                // volatile and writing to another keeps it at run time.
                volatile double r = x;
                return Bits(static_cast<double>(r));
            });
            ASSERT_TRUE(SameAsHost(kDoubleResult, korva_fp::Join(out), status, host))
                << std::hex << a;
        }
        for (std::uint64_t a : doubles) {
            const std::uint32_t aw[2] = {static_cast<std::uint32_t>(a),
                                         static_cast<std::uint32_t>(a >> 32)};
            std::uint32_t out;
            FpStatus status = 0;
            FpDoubleToSingle(aw, &out, mode, 1, &status);
            const HostResult host = RunOnHost(mode, [&] {
                volatile double x = AsDouble(a);
                // The cast rounds by the mode in force, so it has to stay inside the lambda.
                volatile float r = static_cast<float>(x);
                return static_cast<std::uint64_t>(Bits(static_cast<float>(r)));
            });
            ASSERT_TRUE(SameAsHost(kSingleResult, out, status, host))
                << "mode " << mode << " " << std::hex << a;
        }
    }
}

TEST(FpOperationsHostTest, IntegersToFloatAgreeWithTheHost) {
    fp_test::RandomOperands random(0x5EED0004);
    // 16777217 is 2^24 + 1 and 0x20000000000001 is 2^53 + 1, the first integers that a single and
    // a double cannot hold. The others sit at the ends of the signed and unsigned ranges.
    std::vector<std::uint64_t> values = {0,
                                         1,
                                         0x7FFFFFFF,
                                         0x80000000,
                                         0xFFFFFFFF,
                                         16777217,
                                         0x7FFFFFFFFFFFFFFFull,
                                         0x8000000000000000ull,
                                         0x20000000000001ull,
                                         0xFFFFFFFFFFFFFFFFull};
    // Shifting by a random 0 to 63 spreads the values over the bit lengths; without it nearly all
    // would have their top bits in use and small integers would hardly occur.
    for (int i = 0; i < 4000; ++i)
        values.push_back(random.Bits() >> (random.Bits() % 64));
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (std::uint64_t v : values) {
            // Takes the low 32 bits as a signed value, so 0xFFFFFFFF is tested as -1 and
            // 0x8000000000000000 as 0.
            const std::int32_t v32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
            std::uint32_t single;
            FpStatus status = 0;
            FpInt32ToSingle(v32, &single, mode, 1, &status);
            HostResult host = RunOnHost(mode, [&] {
                volatile std::int32_t x = v32;
                volatile float r = static_cast<float>(x);
                return static_cast<std::uint64_t>(Bits(static_cast<float>(r)));
            });
            ASSERT_TRUE(SameAsHost(kSingleResult, single, status, host)) << v32;
            std::uint32_t out[2];
            status = 0;
            // The 53 significant bits of a double hold any 32-bit integer, so this conversion is
            // exact and must come out alike in the four modes.
            FpInt32ToDouble(v32, out, mode, 1, &status);
            host = RunOnHost(mode, [&] {
                volatile std::int32_t x = v32;
                volatile double r = static_cast<double>(x);
                return Bits(static_cast<double>(r));
            });
            ASSERT_TRUE(SameAsHost(kDoubleResult, korva_fp::Join(out), status, host)) << v32;
            const std::uint32_t vw[2] = {static_cast<std::uint32_t>(v),
                                         static_cast<std::uint32_t>(v >> 32)};
            status = 0;
            // Here rounding is possible again, for magnitudes above 2^53.
            FpInt64ToDouble(vw, out, mode, 1, &status);
            host = RunOnHost(mode, [&] {
                volatile std::int64_t x = static_cast<std::int64_t>(v);
                volatile double r = static_cast<double>(x);
                return Bits(static_cast<double>(r));
            });
            ASSERT_TRUE(SameAsHost(kDoubleResult, korva_fp::Join(out), status, host))
                << std::hex << v;
        }
    }
}

// Operands stay within the target's range because the result of the host functions is unspecified
// outside it.
TEST(FpOperationsHostTest, InRangeFloatToIntegerAgreesWithTheHost) {
    fp_test::RandomOperands random(0x5EED0005);
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (int i = 0; i < 6000; ++i) {
            // Exponents from far below one to just inside each integer range.
            const std::uint32_t f = (random.Single() & 0x807FFFFFu) |
                                    static_cast<std::uint32_t>(100 + random.Bits() % 58) << 23;
            // The exponent fields run from 0x3C0 to 0x41D, so the magnitudes start at 2^-63 and
            // stay below 2^31.
            const std::uint64_t d32 =
                (random.Double() & 0x800FFFFFFFFFFFFFull) | (0x3C0 + random.Bits() % 0x5E) << 52;
            // Up to 0x43D, that is 2^62, so the magnitude stays below 2^63. Doubles of that size
            // are already integers, and no rounding can carry them over the limit.
            const std::uint64_t d64 =
                (random.Double() & 0x800FFFFFFFFFFFFFull) | (0x3C0 + random.Bits() % 0x7E) << 52;
            std::int32_t out32;
            FpStatus status = 0;
            // The 0 before the mode asks for rounding by that mode; the edge-case table below
            // shows that 1 truncates instead.
            FpSingleToInt32(f, &out32, 0, mode, &status);
            HostResult host = RunOnHost(mode, [&] {
                volatile float x = AsFloat(f);
                // lrint follows the current rounding mode and raises inexact, whereas a cast to an
                // integer would always truncate.
                volatile long r = std::lrint(static_cast<float>(x));
                // Going through an unsigned 32-bit type avoids sign extension: -1 becomes
                // 0xFFFFFFFF with a zero upper half, just as the model's result is widened below.
                return static_cast<std::uint64_t>(static_cast<std::uint32_t>(r));
            });
            ASSERT_TRUE(SameAsHost(kIntegerResult, static_cast<std::uint32_t>(out32), status, host))
                << std::hex << f;
            const std::uint32_t w32[2] = {static_cast<std::uint32_t>(d32),
                                          static_cast<std::uint32_t>(d32 >> 32)};
            status = 0;
            FpDoubleToInt32(w32, &out32, 0, mode, &status);
            host = RunOnHost(mode, [&] {
                volatile double x = AsDouble(d32);
                volatile long r = std::lrint(static_cast<double>(x));
                return static_cast<std::uint64_t>(static_cast<std::uint32_t>(r));
            });
            ASSERT_TRUE(SameAsHost(kIntegerResult, static_cast<std::uint32_t>(out32), status, host))
                << std::hex << d32;
            const std::uint32_t w64[2] = {static_cast<std::uint32_t>(d64),
                                          static_cast<std::uint32_t>(d64 >> 32)};
            std::uint32_t out64[2];
            status = 0;
            FpDoubleToInt64(w64, out64, 0, mode, &status);
            host = RunOnHost(mode, [&] {
                volatile double x = AsDouble(d64);
                // llrint is used because long has only 32 bits on some hosts.
                volatile long long r = std::llrint(static_cast<double>(x));
                return static_cast<std::uint64_t>(r);
            });
            ASSERT_TRUE(SameAsHost(kIntegerResult, korva_fp::Join(out64), status, host))
                << std::hex << d64;
        }
    }
}

// Operands are written as bit patterns, since the models take bits and a NaN passed as a float
// could be altered on the way.
constexpr std::uint32_t kOne = 0x3F800000, kTwo = 0x40000000, kMinusOne = 0xBF800000,
                        kMinusTwo = 0xC0000000;
// Bit 22 separates the two kinds of NaN. The payloads 1 and 5 differ so that a result shows which
// operand it came from; the signalling one turns into 0x7FC00005 when quieted.
constexpr std::uint32_t kQuietNaN = 0x7FC00001, kSignallingNaN = 0x7F800005, kPlusInf = 0x7F800000;

TEST(FpOperationsTableTest, CompareCodesAndInvalid) {
    struct Case {
        std::uint32_t a, b, magnitudes, againstZero, quiet;
        // As the rows show, 8 stands for equal, 5 for less, 0 for greater and 2 for unordered.
        FpCompareResult code;
        FpStatus statusAfter; // from a status word of 0x80000001
    };
    // The two zeros compare equal. With againstZero the infinity in b is ignored: -5 is below
    // zero, and with magnitudes as well 5 is above it, code 0. A quiet NaN changes the status to
    // 0x11 unless quiet is set; a signalling NaN does so either way.
    const Case cases[] = {
        {0x00000000, 0x80000000, 0, 0, 0, 8, 0x80000001},
        {0x80000000, 0x00000000, 0, 0, 0, 8, 0x80000001},
        {0x80000000, kOne, 0, 0, 0, 5, 0x80000001},
        {kOne, 0x80000000, 0, 0, 0, 0, 0x80000001},
        {0xC0A00000, kPlusInf, 0, 1, 0, 5, 0x80000001},
        {0xC0A00000, kPlusInf, 1, 1, 0, 0, 0x80000001},
        {kQuietNaN, kOne, 0, 0, 1, 2, 0x80000001},
        {kQuietNaN, kOne, 0, 0, 0, 2, 0x11},
        {kOne, kSignallingNaN, 0, 0, 1, 2, 0x11},
        {kQuietNaN, kSignallingNaN, 0, 0, 1, 2, 0x11},
        {kOne, kTwo, 0, 0, 0, 5, 0x80000001},
        {kTwo, kOne, 0, 0, 0, 0, 0x80000001},
        {kMinusOne, kMinusTwo, 0, 0, 0, 0, 0x80000001},
        {kMinusTwo, kMinusOne, 0, 0, 0, 5, 0x80000001},
        {kMinusOne, kMinusOne, 0, 0, 0, 8, 0x80000001},
        {kPlusInf, kPlusInf, 0, 0, 0, 8, 0x80000001},
        {0xFF800000, kMinusOne, 0, 0, 0, 5, 0x80000001},
        {kMinusOne, 0xFF800000, 0, 0, 0, 0, 0x80000001},
        {0x00000001, 0x00000000, 0, 0, 0, 0, 0x80000001},
        {0x80000001, 0x00000000, 0, 0, 0, 5, 0x80000001},
    };
    for (const Case& c : cases) {
        FpStatus status = 0x80000001;
        EXPECT_EQ(FpCompareSingle(c.a, c.b, c.magnitudes, c.againstZero, c.quiet, &status), c.code)
            << std::hex << c.a << " " << c.b;
        EXPECT_EQ(status, c.statusAfter) << std::hex << c.a << " " << c.b;
        // The double compare decides alike on the widened operands.
        std::uint32_t a[2], b[2];
        // A separate status takes the flags of the widening, so that they cannot mix with those of
        // the compare.
        FpStatus ignored = 0;
        FpSingleToDouble(c.a, a, 0, 1, &ignored);
        FpSingleToDouble(c.b, b, 0, 1, &ignored);
        // Widening quiets a signalling NaN, so bit 19 of the high word, the double's quiet bit, is
        // cleared again. 0x7F800005 is then 0x7FF00000 with low word 0xA0000000, still a NaN
        // because its payload is not zero.
        if ((c.a & 0x7FC00000) == 0x7F800000 && (c.a & 0x7FFFFF) != 0)
            a[1] &= ~0x80000u;
        if ((c.b & 0x7FC00000) == 0x7F800000 && (c.b & 0x7FFFFF) != 0)
            b[1] &= ~0x80000u;
        // The first compare may have changed the status, so the entry value is restored.
        status = 0x80000001;
        EXPECT_EQ(FpCompareDouble(a, b, c.magnitudes, c.againstZero, c.quiet, &status), c.code);
        EXPECT_EQ(status, c.statusAfter);
    }
}

TEST(FpOperationsTableTest, MinMaxChoices) {
    struct Case {
        std::uint32_t a, b, min, max;
        FpStatus status;
    };
    // A single quiet NaN loses to the number, and of two quiet NaNs the first is returned. A
    // signalling NaN wins over the number, is quieted with its sign kept, and gives 0x10. Zeros of
    // either sign count as equal, so both functions return the first operand.
    const Case cases[] = {
        {kQuietNaN, kTwo, kTwo, kTwo, 0},
        {kTwo, kQuietNaN, kTwo, kTwo, 0},
        {kQuietNaN, 0xFFC00002, kQuietNaN, kQuietNaN, 0},
        {kSignallingNaN | 0x80000000, kTwo, 0xFFC00005, 0xFFC00005, 0x10},
        {kTwo, kSignallingNaN, 0x7FC00005, 0x7FC00005, 0x10},
        {0x00000000, 0x80000000, 0x00000000, 0x00000000, 0},
        {0x80000000, 0x00000000, 0x80000000, 0x80000000, 0},
        {kMinusOne, kMinusTwo, kMinusTwo, kMinusOne, 0},
        {kOne, kTwo, kOne, kTwo, 0},
        {kMinusOne, kTwo, kMinusOne, kTwo, 0},
        {kOne, kOne, kOne, kOne, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t out = 0;
        FpStatus status = 0;
        FpMinSingle(c.a, c.b, &out, &status);
        EXPECT_EQ(out, c.min) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(status, c.status);
        status = 0;
        FpMaxSingle(c.a, c.b, &out, &status);
        EXPECT_EQ(out, c.max) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(status, c.status);
    }
    // Doubles: the signalling NaN is quieted with its payload and sign, -2 is below -1.
    const std::uint32_t snan[2] = {5, 0xFFF00000}, two[2] = {0, 0x40000000};
    // As unsigned patterns -2 is the larger of the two, 0xC0000000 against 0xBFF00000, so the
    // order has to be reversed for negative operands.
    const std::uint32_t m1[2] = {0, 0xBFF00000}, m2[2] = {0, 0xC0000000};
    std::uint32_t out[2];
    FpStatus status = 0;
    FpMinDouble(snan, two, out, &status);
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 0xFFF80000u);
    EXPECT_EQ(status, 0x10u);
    status = 0;
    EXPECT_EQ(FpMinDouble(m1, m2, out, &status), 0u);
    EXPECT_EQ(out[1], 0xC0000000u);
    EXPECT_EQ(FpMaxDouble(m1, m2, out, &status), 0u);
    EXPECT_EQ(out[1], 0xBFF00000u);
    // The status was last cleared before the minimum, so this covers both ordered calls.
    EXPECT_EQ(status, 0u);
}

// Both operations work on the bits alone: a signalling NaN goes through without being quieted, and
// the calls take no status to report it in.
TEST(FpOperationsTableTest, AbsAndNegTouchOnlyTheSign) {
    std::uint32_t out = 0;
    EXPECT_EQ(FpAbsSingle(0xFF800001, &out), 0u);
    EXPECT_EQ(out, 0x7F800001u);
    FpNegSingle(0x7F800001, &out);
    EXPECT_EQ(out, 0xFF800001u);
    const std::uint32_t d[2] = {0x12345678, 0xFFF00001};
    std::uint32_t o[2];
    FpAbsDouble(d, o);
    EXPECT_EQ(o[0], 0x12345678u);
    EXPECT_EQ(o[1], 0x7FF00001u);
    // Negation starts from d again, not from the absolute value in o; as d is negative, the
    // expected words are the same.
    FpNegDouble(d, o);
    EXPECT_EQ(o[0], 0x12345678u);
    EXPECT_EQ(o[1], 0x7FF00001u);
}

TEST(FpOperationsTableTest, AddSubMulEdgeCases) {
    struct Case {
        SingleModel op;
        std::uint32_t a, b, negate, mode, result;
        FpStatus status;
    };
    // Negate also turns the sign of an exact zero and of a propagated NaN. A NaN subtrahend keeps
    // its own sign although subtraction negates b, and a signalling NaN is preferred in either
    // position. On overflow mode 1 stops at the largest finite value where mode 0 gives infinity,
    // with equal status.
    const Case cases[] = {
        {FpAddSingle, kOne, kMinusOne, 0, 0, 0x00000000, 0},
        {FpAddSingle, kOne, kMinusOne, 1, 0, 0x80000000, 0},
        {FpAddSingle, kOne, kMinusOne, 0, 3, 0x80000000, 0},
        {FpAddSingle, kOne, kMinusOne, 1, 3, 0x00000000, 0},
        {FpSubSingle, kOne, 0x7FC00003, 0, 0, 0x7FC00003, 0},
        {FpSubSingle, kOne, 0xFFC00003, 0, 0, 0xFFC00003, 0},
        {FpSubSingle, kQuietNaN, 0xFF800003, 0, 0, 0xFFC00003, 0x10},
        {FpSubSingle, kSignallingNaN, 0x7FC00003, 0, 0, 0x7FC00005, 0x10},
        {FpAddSingle, kQuietNaN, kOne, 1, 0, 0xFFC00001, 0},
        {FpMulSingle, 0x7F7FFFFF, kTwo, 0, 1, 0x7F7FFFFF, 0x80000005},
        {FpMulSingle, 0x7F7FFFFF, kTwo, 0, 0, 0x7F800000, 0x80000005},
        {FpMulSingle, 0x00000000, kPlusInf, 0, 0, 0x7FFFFFFF, 0x10},
        {FpSubSingle, kPlusInf, kPlusInf, 0, 0, 0x7FFFFFFF, 0x10},
    };
    for (const Case& c : cases) {
        std::uint32_t out = 0;
        FpStatus status = 0;
        EXPECT_EQ(c.op(c.a, c.b, &out, c.negate, c.mode, 1, &status), 0u);
        EXPECT_EQ(out, c.result) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(status, c.status) << std::hex << c.a << " " << c.b;
    }
    const std::uint32_t one[2] = {0, 0x3FF00000};
    // Starting from ones proves that the zero low word of 1 + 1 = 2 was really written.
    std::uint32_t out[2] = {1, 1};
    FpStatus status = 0;
    FpAddDouble(one, one, out, 0, 0, 1, &status);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0x40000000u);
}

TEST(FpOperationsTableTest, ConversionEdgeCases) {
    FpStatus status = 0;
    std::uint32_t d[2];
    FpSingleToDouble(0x7F800123 | 0x80000000, d, 0, 1, &status);
    // The 23-bit fraction moves up by 29 bits: 0x123 >> 3 = 0x24 lands in the high word, and the
    // last three bits, 011, become 0x60000000 in the low word. Sign and payload survive while the
    // quiet bit is set.
    EXPECT_EQ(d[1], 0xFFF80000u | (0x123u >> 3));
    EXPECT_EQ(d[0], 0x123u << 29);
    EXPECT_EQ(status, 0x10u);

    std::uint16_t half = 0;
    status = 0;
    // The largest single is far beyond the half range and becomes infinity. The status is
    // 0x80000001, without the extra bit that the overflowing products in the previous table show.
    FpSingleToHalf(0x7F7FFFFF, &half, 0, 1, &status);
    EXPECT_EQ(half, 0x7C00);
    EXPECT_EQ(status, 0x80000001u);
    status = 0;
    // The operand is 2^-25 plus its last bit. Exactly 2^-25 would be a tie and go to the even
    // zero; the extra bit lifts it to the smallest subnormal.
    FpSingleToHalf(0x33000001, &half, 0, 1, &status); // just above half the smallest subnormal
    EXPECT_EQ(half, 0x0001);
    EXPECT_EQ(status, 0x80000001u);

    std::int32_t i = 7;
    status = 0;
    // 2.5 is a tie and goes to the even 2 in mode 0.
    FpSingleToInt32(0x40200000, &i, 0, 0, &status); // 2.5
    EXPECT_EQ(i, 2);
    // With the third argument at 1 the mode is ignored and -2.5 is cut to -2, even in mode 3,
    // which rounds downwards.
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        FpSingleToInt32(0xC0200000, &i, 1, mode, &status);
        EXPECT_EQ(i, -2);
    }
    std::uint32_t single = 0;
    status = 0;
    // The integer 1 with one fraction bit stands for 0.5.
    FpFixed32ToSingle(1, 1, &single, 0, 1, &status);
    EXPECT_EQ(single, 0x3F000000u);
    // 1.25 scaled by 2^4 is exactly 20, so the status stays clear.
    FpSingleToFixed32(0x3FA00000, 4, &i, 0, &status); // 1.25
    EXPECT_EQ(i, 20);
    EXPECT_EQ(status, 0u);
    const std::uint32_t fivesixteenths[2] = {0, 0x3FD40000};
    // 0.3125 scaled by 2 is 0.625, which rounds to 1 and is inexact; truncation would have given
    // 0.
    FpDoubleToFixed32(fivesixteenths, 1, &i, 0, &status);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(status, 0x80000001u);
    status = 0;
    // 2^24 + 1 lies halfway between two singles, and the tie goes to the even 2^24.
    FpInt32ToSingle(16777217, &single, 0, 1, &status);
    EXPECT_EQ(single, 0x4B800000u);
    EXPECT_EQ(status, 0x80000001u);
    // In this layout the top word comes last and 1.0 has the exponent field 0x3FFF with no stored
    // integer bit, unlike the accumulator of the multiply-add tests, where 1.0 is 0x3FFE0000.
    const std::uint32_t quadOne[4] = {0, 0, 0, 0x3FFF0000};
    status = 0;
    FpQuadToDouble(quadOne, d, 0, 1, &status);
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[1], 0x3FF00000u);
    EXPECT_EQ(status, 0u);
}

} // namespace
