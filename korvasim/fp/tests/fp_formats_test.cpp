/*
 * Checks the conversions between encodings and unpacked records in two ways. Random records go
 * through a packer and back through its unpacker, and the value is compared with MPFR's rounding
 * of the same record; half, single and quad also have their flags compared, while the wide format
 * must leave the status word alone. Tables of fixed cases then pin down exact words, record fields
 * and status words at the edges: subnormals, overflow, NaNs and zeros. Several table checks reuse
 * one status word across calls, so the order of the calls and resets within a test matters.
 */
#include "korvasim/fp/fp_formats.h"

#include "korvasim/fp/fp_record_arith.h"
#include "korvasim/fp/tests/fp_mpfr_oracle.h"
#include "korvasim/fp/tests/fp_test_operands.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fp_test::Mpfr;

// The value is (hi * 2^64 + lo) * 2^(exp - 119), so 1.0 is Record(0, 0, 1ull << 55, 0). The
// initialiser is positional and depends on the order of FpUnpacked's fields.
FpUnpacked Record(std::uint8_t sign, std::int32_t exp, std::uint64_t hi, std::uint64_t lo) {
    return {0, 1, 0, 0, sign, exp, hi, lo};
}

// A packer seen through its own unpacker, for the comparison with MPFR.
struct Format {
    const char* name;
    // precision counts the integer bit; emin and emax are the exponents of the smallest and
    // largest normal values, with 1.0 at exponent 0.
    long precision, emin, emax;
    std::function<FpUnpacked(const FpUnpacked&, std::uint32_t, FpStatus*)> packAndUnpack;
    // Whether the packer reports FP_OVERFLOW. Half does not: its overflow shows as inexact alone.
    bool overflowFlag;
};

const Format kFormats[] = {
    {"half", 11, -14, 15,
     [](const FpUnpacked& r, std::uint32_t mode, FpStatus* s) {
         return FpUnpackHalf(FpPackHalf(r, mode, 1, s));
     },
     false},
    {"single", 24, -126, 127,
     [](const FpUnpacked& r, std::uint32_t mode, FpStatus* s) {
         return FpUnpackSingle(FpPackSingle(r, mode, 1, s));
     },
     true},
    {"quad", 113, -16382, 16383,
     [](const FpUnpacked& r, std::uint32_t mode, FpStatus* s) {
         const FpWords4 w = FpPackQuad(r, mode, 1, s);
         return FpUnpackQuad(w[0], w[1], w[2], w[3]);
     },
     true},
};

TEST(FpFormatsMpfrTest, PackingRoundsAsMpfrAtEachPrecisionAndRange) {
    fp_test::RandomOperands random(0x5EED0201);
    // exact and got keep 256 bits, while RoundToFormat resets expected to the format's precision
    // on each call.
    Mpfr exact, expected, got;
    for (const Format& f : kFormats) {
        // Exponents run from emin - precision - 4 to emax + 3. For half that is -29 to 18, from
        // well under its smallest subnormal, 2^-24, to past 2^16, where it overflows.
        const long span = f.emax - f.emin + f.precision + 8;
        for (int i = 0; i < 3000; ++i) {
            // Significands of every length, exponents across subnormals, normals and overflow.
            std::uint64_t hi = (random.Bits() >> 8) | 1ull << 55;
            std::uint64_t lo = random.Bits();
            // The number of low bits to clear out of 120. A cut of 95 leaves 25 leading bits, so a
            // single in the normal range is then either exact or a tie, which random low bits
            // would almost never produce.
            const unsigned cut = static_cast<unsigned>(random.Bits() % 120);
            if (cut >= 64) {
                lo = 0;
                // The shift is at most 55, and bit 55 stays set, so the record remains normalised.
                hi &= ~((1ull << (cut - 64)) - 1) | 1ull << 55;
            } else {
                lo &= ~((1ull << cut) - 1);
            }
            const std::int32_t exp = static_cast<std::int32_t>(
                f.emin - f.precision - 4 + static_cast<long>(random.Bits() % span));
            const FpUnpacked r = Record(static_cast<std::uint8_t>(i & 1), exp, hi, lo);
            fp_test::SetFromRecord(exact.get(), r);
            // Modes 0 to 3 are nearest, toward zero, up and down, the order of kMpfrModes.
            for (std::uint32_t mode = 0; mode < 4; ++mode) {
                FpStatus status = 0;
                const FpUnpacked back = f.packAndUnpack(r, mode, &status);
                const fp_test::MpfrRounding m = fp_test::RoundToFormat(
                    expected.get(), exact.get(), f.precision, f.emin, f.emax, mode);
                fp_test::SetFromRecord(got.get(), back);
                const bool same = mpfr_equal_p(got.get(), expected.get()) ||
                                  (mpfr_zero_p(got.get()) && mpfr_zero_p(expected.get()) &&
                                   mpfr_signbit(got.get()) == mpfr_signbit(expected.get()));
                ASSERT_TRUE(same) << f.name << " mode " << mode << " exp " << exp << std::hex << " "
                                  << hi << " " << lo;
                ASSERT_EQ((status & FP_INEXACT) != 0, m.inexact)
                    << f.name << " mode " << mode << " exp " << exp;
                ASSERT_EQ((status & FP_OVERFLOW) != 0, f.overflowFlag && m.overflow)
                    << f.name << " exp " << exp;
                // MPFR finds tininess after rounding, the model before it: they differ only for
                // results that rounded up to the smallest normal magnitude.
                const bool modelUnderflow = (status & FP_UNDERFLOW) != 0;
                if (modelUnderflow != m.underflow) {
                    // The exception is one-sided: an underflow that MPFR finds and the model does
                    // not report fails here.
                    ASSERT_TRUE(modelUnderflow && !back.isZero && back.exp == f.emin &&
                                back.sigHi == 1ull << 55 && back.sigLo == 0)
                        << f.name << " mode " << mode << " exp " << exp << std::hex << " " << hi
                        << " " << lo;
                }
                ASSERT_EQ(status & ~(FP_RESULT_MARK | FP_INEXACT | FP_UNDERFLOW | FP_OVERFLOW), 0u);
            }
        }
    }
}

TEST(FpFormatsMpfrTest, WideFormatTruncatesToSixtyTwoBitsSilently) {
    fp_test::RandomOperands random(0x5EED0202);
    Mpfr exact, expected(62), got;
    for (int i = 0; i < 3000; ++i) {
        // Exponents from -4000 to 3999 stay below 4096, where the packer overflows, so truncation
        // is the only change to the value.
        const FpUnpacked r = Record(static_cast<std::uint8_t>(i & 1),
                                    static_cast<std::int32_t>(random.Bits() % 8000) - 4000,
                                    (random.Bits() >> 8) | 1ull << 55, random.Bits());
        fp_test::SetFromRecord(exact.get(), r);
        // Set once, outside the mode loop, because the mode must not affect the result.
        mpfr_set(expected.get(), exact.get(), MPFR_RNDZ);
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            // An arbitrary nonzero word, so that a packer that sets or clears a report would show.
            FpStatus status = 0x12345;
            const FpWords4 w = FpPackWide128(r, mode, 1, &status);
            EXPECT_EQ(status, 0x12345u);
            EXPECT_EQ(w[0] & 0x7F, 0u);
            fp_test::SetFromRecord(got.get(), FpUnpackWide128(w[0], w[1], w[2], w[3]));
            ASSERT_TRUE(mpfr_equal_p(got.get(), expected.get()))
                << "exp " << r.exp << " mode " << mode;
        }
    }
}

TEST(FpFormatsTableTest, UnpackingPlacesTheIntegerBitAt119) {
    struct Case {
        FpUnpacked got;
        std::int32_t exp;
        std::uint64_t hi, lo;
        std::uint32_t quiet;
        std::uint8_t isNaN, isZero, isInf;
    };
    FpUnpacked d;
    FpUnpackDouble(1, 0x7FF00000, &d);
    const Case cases[] = {
        {FpUnpackSingle(0x00000001), -149, 1ull << 55, 0, 1, 0, 0, 0},
        {FpUnpackHalf(0x0001), -24, 1ull << 55, 0, 1, 0, 0, 0},
        {FpUnpackHalf(0x3C00), 0, 1ull << 55, 0, 1, 0, 0, 0},
        {FpUnpackSingle(0x7F800001), 0, 1ull << 32, 0, 0, 1, 0, 0},
        {FpUnpackSingle(0xFFC00000), 0, 1ull << 54, 0, 1, 1, 0, 0},
        {d, 0, 0, 0, 0, 1, 0, 0},
        {FpUnpackSingle(0x80000000), 0, 0, 0, 1, 0, 1, 0},
        {FpUnpackQuad(0, 0, 0, 0xFFFF0000), 0, 0, 0, 1, 0, 0, 1},
        {FpUnpackQuad(0x80, 0, 0, 0), -16494 + 7, 1ull << 55, 0, 1, 0, 0, 0},
        {FpUnpackWide128(0x80, 0, 0, 0), -4094 - 106, 1ull << 55, 0, 1, 0, 0, 0},
        {FpUnpackWide128(0, 0, 0, 0x3FFE0000), 0, 1ull << 55, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The exponent of a NaN, zero or infinity is not compared; the 0 in those rows is a
        // filler.
        if (!c.isNaN && !c.isZero && !c.isInf) {
            EXPECT_EQ(c.got.exp, c.exp);
        }
        // A NaN row with hi = 0 also skips the significand check; d is such a row, and its
        // significand is checked after the loop.
        if (!c.isZero && !c.isInf && c.hi != 0) {
            EXPECT_EQ(c.got.sigHi, c.hi);
            EXPECT_EQ(c.got.sigLo, c.lo);
        }
        EXPECT_EQ(c.got.quiet, c.quiet);
        EXPECT_EQ(c.got.isNaN, c.isNaN);
        EXPECT_EQ(c.got.isZero, c.isZero);
        EXPECT_EQ(c.got.isInf, c.isInf);
    }
    // The double NaN 0x7FF0000000000001: fraction bit 0 at sig bit 67.
    EXPECT_EQ(d.sigHi, 1ull << 3);
}

TEST(FpFormatsTableTest, PackingEdgeCases) {
    FpStatus status = 0;
    // The smallest single subnormal round-trips without a flag in every mode.
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(FpPackSingle(FpUnpackSingle(1), mode, 1, &status), 1u);
    }
    EXPECT_EQ(status, 0u);
    // Signalling NaNs are quieted with their payload and raise invalid.
    EXPECT_EQ(FpPackSingle(FpUnpackSingle(0xFF800003), 0, 1, &status), 0xFFC00003u);
    EXPECT_EQ(status, 0x10u);
    FpUnpacked d;
    FpUnpackDouble(1, 0x7FF00000, &d);
    // Packing the NaN adds invalid (0x10), keeps the earlier inexact report (1) and clears bit 31.
    status = 0x80000001;
    EXPECT_EQ(FpPackDouble(d, 0, 1, &status), 0x7FF8000000000001ull);
    EXPECT_EQ(status, 0x11u);
    // 2^128 as single and 2^16 as half, by mode.
    const std::uint32_t singles[4] = {0x7F800000, 0x7F7FFFFF, 0x7F800000, 0x7F7FFFFF};
    const std::uint32_t halves[4] = {0x7C00, 0x7BFF, 0x7C00, 0x7BFF};
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        status = 0;
        EXPECT_EQ(FpPackSingle(Record(0, 128, 1ull << 55, 0), mode, 1, &status), singles[mode]);
        // Bit 31, overflow (4) and inexact (1). The half below gets the same word without the 4.
        EXPECT_EQ(status, 0x80000005u);
        status = 0;
        EXPECT_EQ(FpPackHalf(Record(0, 16, 1ull << 55, 0), mode, 1, &status), halves[mode]);
        EXPECT_EQ(status, 0x80000001u);
    }
    // (2^25 - 1) * 2^-151 rounds to the smallest normal; so does (2^24 - 1) * 2^-150, through the
    // subnormal path; both are tiny and inexact.
    status = 0;
    // 25 leading ones at exponent -127 make 2^-126 - 2^-151. Subnormal singles are 2^-149 apart,
    // so this lies a quarter of a step below the smallest normal and rounds up to it.
    EXPECT_EQ(FpPackSingle(Record(0, -127, (1ull << 56) - (1ull << 31), 0), 0, 1, &status),
              0x00800000u);
    EXPECT_EQ(status, 0x80000003u);
    status = 0;
    // 24 leading ones make 2^-126 - 2^-150, half a step below the smallest normal. The tie goes to
    // the even encoding, 0x00800000, rather than to the odd 0x007FFFFF.
    EXPECT_EQ(FpPackSingle(Record(0, -127, (1ull << 56) - (1ull << 32), 0), 0, 1, &status),
              0x00800000u);
    EXPECT_EQ(status, 0x80000003u);
    // The double (2^54 - 1) * 2^-1076 ties up to the smallest normal: tiny before rounding, so
    // underflow is raised, where a host that looks after rounding raises inexact alone.
    status = 0;
    EXPECT_EQ(FpPackDouble(Record(0, -1023, (1ull << 56) - (1ull << 2), 0), 0, 1, &status),
              0x0010000000000000ull);
    EXPECT_EQ(status, 0x80000003u);
    // The default NaN packs with every exponent and fraction bit set.
    status = 0;
    EXPECT_EQ(FpPackSingle(FP_DEFAULT_NAN_RECORD, 0, 1, &status), 0x7FFFFFFFu);
    EXPECT_EQ(FpPackDouble(FP_DEFAULT_NAN_RECORD, 0, 1, &status), 0x7FFFFFFFFFFFFFFFull);
    const FpWords4 q = FpPackQuad(FP_DEFAULT_NAN_RECORD, 0, 1, &status);
    EXPECT_EQ(q, (FpWords4{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF}));
    EXPECT_EQ(status, 0u);
    // Quad: a NaN keeps a lost low payload bit in bit 0.
    FpUnpacked nan = FP_DEFAULT_NAN_RECORD;
    // Bit 54 of sigHi becomes the quad's top fraction bit. The quad's lowest fraction bit is bit 7
    // of the record, so both bits of 0x41, bits 6 and 0, fall below it and are merged into bit 0
    // of the result.
    nan.sigHi = 1ull << 54;
    nan.sigLo = 0x41;
    EXPECT_EQ(FpPackQuad(nan, 0, 1, &status), (FpWords4{1, 0, 0, 0x7FFF8000}));
    // A record whose significand is zero without the zero flag packs as a zero, where a
    // normalisation would never end.
    EXPECT_EQ(FpPackSingle(Record(1, 5, 0, 0), 0, 1, &status), 0x80000000u);
}

TEST(FpFormatsTableTest, WideFormatEdgeCases) {
    // This word passes through every pack below without a reset, so an added overflow or underflow
    // report, or a cleared bit 31, would show in the later checks.
    FpStatus status = 0x80000001;
    EXPECT_EQ(FpPackWide128(Record(0, 0, 1ull << 55, 0), 0, 1, &status),
              (FpWords4{0, 0, 0, 0x3FFE0000}));
    // 70 significant bits: the top 62 stay, in every mode, and the status word is unchanged.
    const FpUnpacked seventy = Record(0, 3, (1ull << 56) - 1, 0xFFFC000000000000ull);
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        EXPECT_EQ(FpPackWide128(seventy, mode, 1, &status),
                  (FpWords4{0, 0xFFF00000, 0xFFFFFFFF, 0x400BFFFF}));
    }
    EXPECT_EQ(status, 0x80000001u);
    // exp 4096 by mode: infinity or the largest finite encoding.
    const FpWords4 largest = {0xFFFFFF80, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFBFFFF};
    const FpWords4 infinity = {0, 0, 0, 0x7FFC0000};
    EXPECT_EQ(FpPackWide128(Record(0, 4096, 1ull << 55, 0), 1, 1, &status), largest);
    EXPECT_EQ(FpPackWide128(Record(0, 4096, 1ull << 55, 0), 0, 1, &status), infinity);
    // For a negative value, rounding down moves away from zero and gives infinity; rounding up, in
    // the next check, stops at the largest finite magnitude.
    EXPECT_EQ(FpPackWide128(Record(1, 4096, 1ull << 55, 0), 3, 1, &status),
              (FpWords4{0, 0, 0, 0xFFFC0000}));
    EXPECT_EQ(FpPackWide128(Record(1, 4096, 1ull << 55, 0), 2, 1, &status),
              (FpWords4{0xFFFFFF80, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFBFFFF}));
    EXPECT_EQ(status, 0x80000001u);
    // FpAddWide of 1.0 and 2^-70 is 1.0 exactly; FpAdd keeps a sticky bit.
    const FpUnpacked one = Record(0, 0, 1ull << 55, 0), tiny = Record(0, -70, 1ull << 55, 0);
    const FpUnpacked wide = FpAddWide(one, tiny, 0, &status);
    EXPECT_EQ(wide.sigHi, 1ull << 55);
    EXPECT_EQ(wide.sigLo, 0u);
    const FpUnpacked sum = FpAdd(one, tiny, 0, &status);
    EXPECT_EQ(sum.sigLo, 1ull << 49);
}

} // namespace
