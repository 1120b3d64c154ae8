#include "korvasim/fp/fp_unpacked.h"

#include <gtest/gtest.h>

namespace {

FpUnpacked Record(std::uint8_t sign, std::uint64_t hi, std::uint64_t lo) {
    return {0, 1, 0, 0, sign, 0, hi, lo};
}

TEST(FpUnpackedTest, RaiseFormsKeepTheMarkOfTheLastClass) {
    FpStatus status = 0;
    korva_fp::RaiseInexactClass(&status, FP_INEXACT);
    korva_fp::RaiseInvalidClass(&status, FP_INVALID);
    EXPECT_EQ(status, 0x11u);
    korva_fp::RaiseInexactClass(&status, FP_INEXACT);
    EXPECT_EQ(status, 0x80000011u);
    korva_fp::RaiseInvalidClass(&status, FP_UNIMPLEMENTED);
    EXPECT_EQ(status, 0x31u);
}

TEST(FpUnpackedTest, ShiftsAndComparesOfTheSignificand) {
    struct Shift {
        std::uint64_t hi, lo;
        std::uint32_t count;
        FpPair128 left, rightSticky;
    };
    const Shift shifts[] = {
        {0, 3, 1, {0, 6}, {0, 1}},          {0, 2, 1, {0, 4}, {0, 1}},
        {1, 0, 1, {2, 0}, {0, 1ull << 63}}, {0, 1ull << 63, 1, {1, 0}, {0, 1ull << 62}},
        {5, 5, 0, {5, 5}, {5, 5}}, // a count of 0 leaves the value
        {1, 1, 64, {1, 0}, {0, 1}},         {1, 0, 127, {0, 0}, {0, 1}},
        {1, 1, 128, {0, 0}, {0, 1}}, // everything shifted out
        {0, 0, 200, {0, 0}, {0, 0}},        {~0ull, ~0ull, 1000, {0, 0}, {0, 1}},
    };
    for (const Shift& s : shifts) {
        const FpPair128 left = FpShiftLeft128(s.hi, s.lo, s.count);
        const FpPair128 right = FpShiftRight128Sticky(s.hi, s.lo, s.count);
        EXPECT_EQ(left.hi, s.left.hi) << s.count;
        EXPECT_EQ(left.lo, s.left.lo) << s.count;
        EXPECT_EQ(right.hi, s.rightSticky.hi) << s.count;
        EXPECT_EQ(right.lo, s.rightSticky.lo) << s.count;
    }
    EXPECT_EQ(FpLess128(3, 4, 3, 4), 0u);
    EXPECT_EQ(FpLess128(0, ~0ull, 1, 0), 1u);
    EXPECT_EQ(FpLess128(1, 0, 0, ~0ull), 0u);
    EXPECT_EQ(FpEqual128(1, 2, 1, 2), 1u);
    EXPECT_EQ(FpEqual128(1, 2, 2, 1), 0u);
}

TEST(FpUnpackedTest, RoundingAtEachPrecision) {
    using Round = FpUnpacked (*)(std::uint32_t, FpUnpacked, std::uint32_t, FpStatus*);
    struct Case {
        Round round;
        std::uint32_t tiny, mode;
        FpUnpacked in;
        std::uint64_t hi, lo;
        std::int32_t exp;
        FpStatus status;
    };
    const std::uint64_t one = 1ull << 55;
    const Case cases[] = {
        // Single: the tie goes to even; any lower bit lifts it.
        {FpRoundSingle, 0, 0, Record(0, one | 0x80000000u, 0), one, 0, 0, 0x80000001},
        {FpRoundSingle, 0, 0, Record(0, one | 0x180000000u, 0), one | 0x200000000u, 0, 0,
         0x80000001},
        {FpRoundSingle, 0, 0, Record(0, one | 0x80000000u, 1), one | 0x100000000u, 0, 0,
         0x80000001},
        // Double: R = 4 with bit 3 clear stays, with bit 3 set rounds up.
        {FpRoundDouble, 0, 0, Record(0, one | 4, 0), one, 0, 0, 0x80000001},
        {FpRoundDouble, 0, 0, Record(0, one | 0xC, 0), one | 0x10, 0, 0, 0x80000001},
        // All ones with a discarded bit, upward: carries into the exponent.
        {FpRoundSingle, 0, 2, Record(0, (1ull << 56) - 1, 0), one, 0, 1, 0x80000001},
        {FpRoundQuad, 0, 2, Record(0, (1ull << 56) - 1, ~0ull), one, 0, 1, 0x80000001},
        // Exact: nothing, even when tiny; inexact and tiny: underflow in every mode.
        {FpRoundSingle, 1, 0, Record(0, one, 0), one, 0, 0, 0},
        {FpRoundSingle, 1, 1, Record(0, one, 1), one, 0, 0, 0x80000003},
        {FpRoundHalf, 0x100, 1, Record(0, one, 1), one, 0, 0,
         0x80000001}, // only the low byte counts
        // Downward truncates a positive value and lifts a negative one.
        {FpRoundDouble, 0, 3, Record(0, one | 7, 0), one, 0, 0, 0x80000001},
        {FpRoundDouble, 0, 3, Record(1, one | 1, 0), one | 8, 0, 0, 0x80000001},
        // Half: just above halfway rounds up; below bit 44 only truncates.
        {FpRoundHalf, 0, 0, Record(0, one | (1ull << 44) | 1, 0), one | (1ull << 45), 0, 0,
         0x80000001},
        {FpRoundHalf, 0, 0, Record(0, one | ((1ull << 44) - 1), 0), one, 0, 0, 0x80000001},
        // Quad: the tie at 0x40 goes to even.
        {FpRoundQuad, 0, 0, Record(0, one, 0x40), one, 0, 0, 0x80000001},
        {FpRoundQuad, 0, 0, Record(0, one, 0xC0), one, 0x100, 0, 0x80000001},
    };
    for (const Case& c : cases) {
        FpStatus status = 0;
        const FpUnpacked r = c.round(c.tiny, c.in, c.mode, &status);
        EXPECT_EQ(r.sigHi, c.hi) << std::hex << c.in.sigHi << " " << c.in.sigLo;
        EXPECT_EQ(r.sigLo, c.lo) << std::hex << c.in.sigHi << " " << c.in.sigLo;
        EXPECT_EQ(r.exp, c.exp);
        EXPECT_EQ(status, c.status) << std::hex << c.in.sigHi << " " << c.in.sigLo;
        EXPECT_EQ(r.sign, c.in.sign);
    }
}

TEST(FpUnpackedTest, ConstantRecords) {
    EXPECT_EQ(FP_NEG_ZERO_RECORD.sign, 1);
    EXPECT_EQ(FP_NEG_ZERO_RECORD.isZero, 1);
    EXPECT_EQ(FP_POS_ZERO_RECORD.sign, 0);
    EXPECT_EQ(FP_DEFAULT_NAN_RECORD.sigHi, 0x3FFFFFFFFFFFFFFFull);
    EXPECT_EQ(FP_DEFAULT_NAN_RECORD.sigLo, ~0ull);
    EXPECT_EQ(FP_DEFAULT_NAN_RECORD.quiet, 1u);
}

} // namespace
