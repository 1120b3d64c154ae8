#include "korvasim/fp/fp_record_arith.h"

#include "korvasim/fp/fp_formats.h"
#include "korvasim/fp/fp_multiply_add.h"
#include "korvasim/fp/tests/fp_mpfr_oracle.h"
#include "korvasim/fp/tests/fp_test_operands.h"

#include <gtest/gtest.h>

namespace {

using fp_test::Mpfr;

const FpUnpacked kOne = {0, 1, 0, 0, 0, 0, 1ull << 55, 0};

FpUnpacked Value(std::uint8_t sign, std::int32_t exp, std::uint64_t hi, std::uint64_t lo = 0) {
    return {0, 1, 0, 0, sign, exp, hi, lo};
}

TEST(FpRecordArithTest, AdditionSpecialsAndSignedZeros) {
    FpStatus status = 0;
    const FpUnpacked minusOne = Value(1, 0, 1ull << 55);
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        const FpUnpacked z = FpAdd(kOne, minusOne, mode, &status);
        EXPECT_EQ(z.isZero, 1);
        EXPECT_EQ(z.sign, mode == 3 ? 1 : 0);
        EXPECT_EQ(z.exp, 0);
    }
    // 1 + 2^-200 keeps a sticky bit: upward it packs to the next single above 1.
    const FpUnpacked sum = FpAdd(kOne, Value(0, -200, 1ull << 55), 2, &status);
    EXPECT_EQ(sum.sigLo, 1u);
    EXPECT_EQ(FpPackSingle(sum, 2, 1, &status), 0x3F800001u);
    EXPECT_EQ(status, 0x80000001u);
    status = 0;
    const FpUnpacked inf = FpUnpackSingle(0x7F800000), minusInf = FpUnpackSingle(0xFF800000);
    EXPECT_EQ(FpAdd(inf, minusInf, 0, &status).isNaN, 1);
    EXPECT_EQ(status, 0x10u);
    status = 0;
    EXPECT_EQ(FpAdd(inf, inf, 0, &status).isInf, 1);
    const FpUnpacked snan = FpUnpackSingle(0x7F800001);
    const FpUnpacked r = FpAdd(snan, kOne, 0, &status);
    EXPECT_EQ(r.isNaN, 1);
    EXPECT_EQ(r.quiet, 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(FpPackSingle(r, 0, 1, &status), 0x7FC00001u);
    EXPECT_EQ(status, 0x10u);
    // Two NaNs: a quiet a beside a signalling b gives b, with invalid.
    status = 0;
    EXPECT_EQ(FpAdd(FpUnpackSingle(0x7FC00002), snan, 0, &status).quiet, 0u);
    EXPECT_EQ(status, 0x10u);
}

TEST(FpRecordArithTest, MultiplicationSpecialsAndUnnormalisedProducts) {
    FpStatus status = 0;
    EXPECT_EQ(FpMul(FpUnpackSingle(0), FpUnpackSingle(0x7F800000), &status).isNaN, 1);
    EXPECT_EQ(status, 0x10u);
    const FpUnpacked z = FpMul(FpUnpackSingle(0xC0000000), FpUnpackSingle(0), &status);
    EXPECT_EQ(z.isZero, 1);
    EXPECT_EQ(z.sign, 1);
    const FpUnpacked p = FpMul(kOne, kOne, &status);
    EXPECT_EQ(p.exp, 1);
    EXPECT_EQ(p.sigHi, 1ull << 54);
    EXPECT_EQ(FpPackSingle(p, 0, 1, &status), 0x3F800000u);
    const FpUnpacked onePointFive = FpUnpackSingle(0x3FC00000);
    const FpUnpacked q = FpMul(onePointFive, onePointFive, &status);
    EXPECT_EQ(q.exp, 1);
    EXPECT_EQ(q.sigHi, 9ull << 52);
    // An odd multiplicand takes the step-by-step path; the product is the same exact value.
    const FpUnpacked odd = Value(0, 0, 1ull << 55, 0x8000000000000001ull);
    const FpUnpacked wide = FpMul(odd, kOne, &status);
    EXPECT_EQ(wide.sigHi, 1ull << 54);
    EXPECT_EQ(wide.sigLo, 0x4000000000000001ull);
    EXPECT_EQ(status, 0x10u);
}

TEST(FpRecordArithTest, IntegerConversionTable) {
    struct Case {
        FpUnpacked in;
        std::uint32_t mode;
        std::int64_t result;
        FpStatus
            status; // from 0x80000001 on entry: invalid keeps the earlier inexact, drops the mark
        bool wide;
    };
    FpUnpacked d;
    auto dbl = [&d](std::uint64_t bits) {
        FpUnpackDouble(static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32),
                       &d);
        return d;
    };
    const Case cases[] = {
        {dbl(0x41DFFFFFFFE00000ull), 0, 0x7FFFFFFF, 0x11,
         false}, // 2147483647.5 rounds out of range
        {dbl(0xC1E0000000000000ull), 0, INT32_MIN, 0x80000001, false},
        {dbl(0xC1E0000000100000ull), 1, INT32_MIN, 0x80000001, false}, // -2147483648.5 toward zero
        {dbl(0xC1E0000000200000ull), 0, INT32_MIN, 0x11, false},       // -2147483649
        {dbl(0x3FE0000000000000ull), 0, 0, 0x80000001, false},
        {dbl(0x3FE0000000000000ull), 2, 1, 0x80000001, false},
        {dbl(0x3FE0000000000000ull), 3, 0, 0x80000001, false},
        {dbl(0xBFE0000000000000ull), 3, -1, 0x80000001, false},
        {Value(0, 60, 1ull << 55), 0, 0x7FFFFFFF, 0x11, false},
        {dbl(0x43E0000000000000ull), 0, INT64_MAX, 0x11, true},
        {dbl(0xC3E0000000000000ull), 0, INT64_MIN, 0x80000001, true},
        {FP_DEFAULT_NAN_RECORD, 0, 0x7FFFFFFF, 0x11, false},
        {dbl(0xFFF0000000000000ull), 0, INT64_MIN, 0x11, true},
    };
    for (const Case& c : cases) {
        FpStatus status = 0x80000001;
        const std::int64_t got =
            c.wide ? FpToInt64(c.in, c.mode, &status) : FpToInt32(c.in, c.mode, &status);
        EXPECT_EQ(got, c.result) << c.in.exp << " mode " << c.mode;
        EXPECT_EQ(status, c.status) << c.in.exp << " mode " << c.mode;
    }
    FpStatus status = 0;
    EXPECT_EQ(FpToInt32Scaled(FpUnpackSingle(0x3FC00000), 16, 0, &status), 0x18000);
    EXPECT_EQ(FpToInt32Scaled(FpUnpackSingle(0x7F800000), 16, 0, &status), 0x7FFFFFFF);
    EXPECT_EQ(status, 0x80000001u);
    status = 0x11;
    EXPECT_EQ(FpToInt32Scaled(FpUnpackSingle(0xFFC00000), 16, 0, &status), INT32_MIN);
    EXPECT_EQ(status, 0x11u);
    EXPECT_EQ(FpToInt32Scaled(FpUnpackSingle(0x7F800001), 16, 0, &status), 0x7FFFFFFF);
    EXPECT_EQ(status, 0x11u);
    // Out of range in the scaled form: inexact, and the flags of the rounding stay.
    status = 0;
    EXPECT_EQ(FpToInt32Scaled(FpUnpackSingle(0x4F000000), 0, 0, &status), 0x7FFFFFFF);
    EXPECT_EQ(status, 0x80000001u);

    const FpUnpacked m = FpFromInt32(INT32_MIN);
    EXPECT_EQ(m.sign, 1);
    EXPECT_EQ(m.exp, 31);
    EXPECT_EQ(m.sigHi, 1ull << 55);
    EXPECT_EQ(FpFromInt32(1).exp, 0);
    EXPECT_EQ(FpFromInt32Scaled(1, 8).exp, -8);
    EXPECT_EQ(FpFromInt32Scaled(1, 0x1FF).exp, 1); // the scale is the signed low byte
    EXPECT_EQ(FpFromInt64(INT64_MIN).exp, 63);
    EXPECT_EQ(FpFromInt64(0).isZero, 1);
}

TEST(FpRecordArithMpfrTest, FixedPointConversionsRoundAsMpfr) {
    fp_test::RandomOperands random(0x5EED0301);
    Mpfr exact, rounded;
    for (int i = 0; i < 4000; ++i) {
        const std::uint64_t bits =
            (random.Double() & 0x800FFFFFFFFFFFFFull) | (0x3B0 + random.Bits() % 0xA0) << 52;
        FpUnpacked r;
        FpUnpackDouble(static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32),
                       &r);
        const std::uint32_t scale = static_cast<std::uint32_t>(random.Bits() % 64);
        fp_test::SetFromRecord(exact.get(), r);
        mpfr_mul_2ui(exact.get(), exact.get(), scale, MPFR_RNDN);
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            for (unsigned width : {32u, 64u}) {
                const int inexact =
                    mpfr_rint(rounded.get(), exact.get(), fp_test::kMpfrModes[mode]);
                const bool fits = width == 32 ? mpfr_fits_sint_p(rounded.get(), MPFR_RNDN) != 0
                                              : mpfr_fits_intmax_p(rounded.get(), MPFR_RNDN) != 0;
                FpStatus status = 0;
                const std::int64_t got = width == 32 ? FpToInt32Scaled(r, scale, mode, &status)
                                                     : FpToInt64Scaled(r, scale, mode, &status);
                if (fits) {
                    ASSERT_EQ(got, width == 32 ? mpfr_get_si(rounded.get(), MPFR_RNDN)
                                               : mpfr_get_sj(rounded.get(), MPFR_RNDN))
                        << std::hex << bits << " scale " << std::dec << scale << " mode " << mode;
                    ASSERT_EQ(status, inexact != 0 ? 0x80000001u : 0u);
                } else {
                    const std::int64_t saturated = r.sign ? (width == 32 ? INT32_MIN : INT64_MIN)
                                                          : (width == 32 ? INT32_MAX : INT64_MAX);
                    ASSERT_EQ(got, saturated) << std::hex << bits << " scale " << scale;
                    ASSERT_EQ(status, 0x80000001u);
                }
            }
        }
        // And back: an integer times 2^-scale is exact.
        const std::int64_t v = static_cast<std::int64_t>(random.Bits());
        fp_test::SetFromRecord(rounded.get(), FpFromInt64Scaled(v, scale));
        mpfr_set_sj(exact.get(), v, MPFR_RNDN);
        mpfr_div_2ui(exact.get(), exact.get(), scale, MPFR_RNDN);
        ASSERT_TRUE(mpfr_equal_p(rounded.get(), exact.get()) || v == 0);
    }
}

// A quad of the wide format's precision: 62 significant bits, whose low `zeros` bits are clear.
FpWords4 WideQuad(fp_test::RandomOperands& random, std::uint8_t sign, std::int32_t exp,
                  unsigned zeros) {
    std::uint64_t sig = (random.Bits() >> 2) | 1ull << 61;
    sig &= ~((1ull << zeros) - 1);
    FpUnpacked r = {0, 1, 0, 0, sign, exp, sig >> 6, sig << 58};
    FpStatus status = 0;
    return FpPackQuad(r, 0, 1, &status);
}

TEST(FpRecordArithMpfrTest, QuadAdditionAtTheWidePrecisionTruncatesAsMpfr) {
    fp_test::RandomOperands random(0x5EED0302);
    Mpfr x, y, exact, expected(62), got;
    for (int i = 0; i < 3000; ++i) {
        const std::int32_t ex = static_cast<std::int32_t>(random.Bits() % 2000) - 1000;
        const std::int32_t d = static_cast<std::int32_t>(random.Bits() % 60);
        // The smaller operand has no bits that the alignment would cut off.
        const FpWords4 a = WideQuad(random, static_cast<std::uint8_t>(random.Bits() & 1), ex, 0);
        const FpWords4 b = WideQuad(random, static_cast<std::uint8_t>(random.Bits() & 1), ex - d,
                                    static_cast<unsigned>(d));
        fp_test::SetFromRecord(x.get(), korva_fp::UnpackQuadWords(a));
        fp_test::SetFromRecord(y.get(), korva_fp::UnpackQuadWords(b));
        for (std::uint32_t subtract : {0u, 1u}) {
            if (subtract) {
                mpfr_sub(exact.get(), x.get(), y.get(), MPFR_RNDN);
            } else {
                mpfr_add(exact.get(), x.get(), y.get(), MPFR_RNDN);
            }
            mpfr_set(expected.get(), exact.get(), MPFR_RNDZ);
            for (std::uint32_t mode = 0; mode < 4; ++mode) {
                std::uint32_t out[4];
                FpStatus status = 0;
                (subtract ? FpSubQuadToWide : FpAddQuadToWide)(a.data(), b.data(), out, 0, mode, 1,
                                                               &status);
                fp_test::SetFromRecord(got.get(), FpUnpackQuad(out[0], out[1], out[2], out[3]));
                if (mpfr_zero_p(expected.get())) {
                    ASSERT_TRUE(mpfr_zero_p(got.get()));
                    ASSERT_EQ(mpfr_signbit(got.get()) != 0, mode == 3);
                } else {
                    ASSERT_TRUE(mpfr_equal_p(got.get(), expected.get()))
                        << "d " << d << " mode " << mode;
                }
                ASSERT_EQ(status, 0u);
            }
        }
    }
}

TEST(FpRecordArithMpfrTest, MultiplyAccumulateHoldsTheExactProductCutToTheWidePrecision) {
    fp_test::RandomOperands random(0x5EED0303);
    Mpfr a, b, product, expected(62), got, exact;
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t ab =
            (random.Double() & 0x800FFFFFFFFFFFFFull) | (0x300 + random.Bits() % 0x200) << 52;
        const std::uint64_t bb =
            (random.Double() & 0x800FFFFFFFFFFFFFull) | (0x300 + random.Bits() % 0x200) << 52;
        const std::uint32_t aw[2] = {static_cast<std::uint32_t>(ab),
                                     static_cast<std::uint32_t>(ab >> 32)};
        const std::uint32_t bw[2] = {static_cast<std::uint32_t>(bb),
                                     static_cast<std::uint32_t>(bb >> 32)};
        fp_test::SetFromRecord(a.get(), korva_fp::UnpackDouble64(ab));
        fp_test::SetFromRecord(b.get(), korva_fp::UnpackDouble64(bb));
        mpfr_mul(product.get(), a.get(), b.get(), MPFR_RNDN);
        // Into a zero accumulator: the product cut to 62 bits.
        std::uint32_t acc[4] = {0, 0, 0, 0};
        std::uint32_t out[2];
        FpStatus status = 0;
        FpMulAccDouble(aw, bw, aw, acc, out, 0, 0, 0, 0, static_cast<std::uint32_t>(i % 4), 1,
                       &status);
        mpfr_set(expected.get(), product.get(), MPFR_RNDZ);
        fp_test::SetFromRecord(got.get(), FpUnpackWide128(acc[0], acc[1], acc[2], acc[3]));
        ASSERT_TRUE(mpfr_equal_p(got.get(), expected.get())) << std::hex << ab << " " << bb;
        // Once more with the same sign: the sum of two cut values, cut again.
        mpfr_add(exact.get(), got.get(), product.get(), MPFR_RNDN);
        mpfr_set(expected.get(), exact.get(), MPFR_RNDZ);
        FpMulAccDouble(aw, bw, aw, acc, out, 0, 0, 0, 0, 0, 1, &status);
        fp_test::SetFromRecord(got.get(), FpUnpackWide128(acc[0], acc[1], acc[2], acc[3]));
        ASSERT_TRUE(mpfr_equal_p(got.get(), expected.get())) << std::hex << ab << " " << bb;
    }
}

} // namespace
