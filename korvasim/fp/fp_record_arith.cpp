/*
 * Adds and multiplies unpacked records and converts them to and from integers, all in 128-bit
 * integer arithmetic. Special operands are settled first, in the order NaN, infinity, zero, so the
 * significand code sees finite non-zero values. Add and multiply leave an unrounded record with
 * lost bits gathered in bit 0, for a later rounding step to read. Conversion to an integer instead
 * rounds here, by shifting the units place onto the last bit that a shared rounding function
 * keeps. Flags accumulate in the caller's status.
 */
#include "korvasim/fp/fp_record_arith.h"

namespace korva_fp {
namespace {

// The NaN operand that a two-operand operation returns, or null when neither is a NaN.
const FpUnpacked* ChooseNaN(const FpUnpacked& a, const FpUnpacked& b) {
    // A signalling NaN wins over a quiet one; between two of the same kind, a wins.
    if (a.isNaN)
        return a.quiet != 0 && b.isNaN && b.quiet == 0 ? &b : &a;
    if (b.isNaN)
        return &b;
    return nullptr;
}

// The sign of x + (-x): -0 when rounding down, +0 in the other modes.
FpUnpacked ExactZeroSum(std::uint32_t mode) {
    return mode == FP_ROUND_DOWN ? FP_NEG_ZERO_RECORD : FP_POS_ZERO_RECORD;
}

// Addition, with the wide format's alignment when wide is set.
XQ_FP_INLINE FpUnpacked AddRecords(FpUnpacked a, FpUnpacked b, std::uint32_t mode, FpStatus* status,
                                   bool wide) {
    if (a.isNaN || b.isNaN) {
        const FpUnpacked* nan = ChooseNaN(a, b);
        if (a.isNaN && b.isNaN && nan->quiet == 0)
            RaiseInvalidClass(status, FP_INVALID);
        return *nan;
    }
    if (a.isInf) {
        if (b.isInf && b.sign != a.sign) {
            RaiseInvalidClass(status, FP_INVALID);
            return FP_DEFAULT_NAN_RECORD;
        }
        return a;
    }
    if (b.isInf)
        return b;
    if (a.isZero && b.isZero)
        return a.sign == b.sign ? a : ExactZeroSum(mode);
    if (a.sign != b.sign && a.exp == b.exp && a.sigHi == b.sigHi && a.sigLo == b.sigLo)
        return ExactZeroSum(mode);
    // A zero must leave before alignment because its record has exponent 0. Against an operand of
    // exponent -200 it would count as the larger, and the real value would be shifted away to a
    // sticky bit.
    if (a.isZero)
        return b;
    if (b.isZero)
        return a;
    // The choice goes by exponent alone, so with equal exponents the "larger" operand can have the
    // smaller significand; the sign correction below relies on nothing more.
    const bool bSmaller = b.exp <= a.exp;
    const FpUnpacked& larger = bSmaller ? a : b;
    u128 big = Sig(larger);
    u128 small = Sig(bSmaller ? b : a);
    // Taken in 64 bits, as the difference of two 32-bit exponents can overflow 32.
    std::int64_t d = static_cast<std::int64_t>(larger.exp) - (bSmaller ? b.exp : a.exp);
    // A significand with its top bit at 119 is wholly shifted out here. The 1 keeps the sum
    // inexact; the wide form drops it, as its mask would.
    if (d > 120) {
        small = wide ? 0 : 1;
    } else {
        small = ShiftRightSticky(small, static_cast<std::uint32_t>(d));
    }
    if (wide) {
        const u128 cut = ~(Bit(58) - 1);
        big &= cut;
        small &= cut;
    }
    // Subtraction adds the two's complement, so a negative difference shows in bit 127. For 1.0 -
    // 1.5 the sum is -2^118; it is negated and the sign flipped, giving 2^118 at exponent 0, or
    // -0.5.
    if (a.sign != b.sign)
        small = ~small + 1;
    u128 sum = big + small;
    FpUnpacked r = {0, 1, 0, 0, larger.sign, larger.exp, 0, 0};
    // Equal values with different exponent and significand pairs pass the earlier cancellation
    // test and meet here, for instance 2^119 at exponent 0 and 2^118 at exponent 1.
    if (sum == 0) {
        r.isZero = 1;
        r.sign = mode == FP_ROUND_DOWN ? 1 : 0;
        return r;
    }
    if ((sum >> 127) != 0) {
        sum = ~sum + 1;
        r.sign ^= 1;
    }
    SetSig(r, sum);
    return r;
}

// The shift-and-add of the multiplier's bits 1 to 119, one step at a time; needed only when the
// multiplicand is odd, where a sticky bit can carry into the sum.
u128 MultiplyBySteps(u128 a, u128 b) {
    // Bit i of b is added at step i - 1 and then shifted right 120 - i times, which yields a * b /
    // 2^120. For a = b = 2^119 the result is 2^118.
    u128 acc = 0;
    for (int step = 0; step < 119; ++step) {
        if ((b & 2) != 0)
            acc += a;
        b = ShiftRightSticky(b, 1);
        acc = ShiftRightSticky(acc, 1);
    }
    return acc;
}

// The same product from one 256-bit multiplication: (a * b) / 2^120 with the lost bits sticky.
XQ_FP_INLINE u128 MultiplyWide(u128 a, u128 b) {
    const std::uint64_t a1 = static_cast<std::uint64_t>(a >> 64),
                        a0 = static_cast<std::uint64_t>(a);
    const std::uint64_t b1 = static_cast<std::uint64_t>(b >> 64),
                        b0 = static_cast<std::uint64_t>(b);
    const u128 p00 = static_cast<u128>(a0) * b0;
    const u128 p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0;
    const u128 p11 = static_cast<u128>(a1) * b1;
    // The middle column sums three values below 2^64, so its carry fits in the upper half and is
    // passed on to high.
    const u128 mid =
        (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
    const std::uint64_t w0 = static_cast<std::uint64_t>(p00);
    const std::uint64_t w1 = static_cast<std::uint64_t>(mid);
    const u128 high = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    // Product bits 255..128 are high, 127..64 w1, 63..0 w0; keep bits 247..120.
    const u128 kept = (high << 8) | (w1 >> 56);
    const bool lost = w0 != 0 || (w1 & ((1ull << 56) - 1)) != 0;
    return kept | (lost ? 1 : 0);
}

} // namespace
} // namespace korva_fp

FpUnpacked FpAdd(FpUnpacked a, FpUnpacked b, std::uint32_t mode, FpStatus* status) {
    return korva_fp::AddRecords(a, b, mode, status, false);
}

FpUnpacked FpAddWide(FpUnpacked a, FpUnpacked b, std::uint32_t mode, FpStatus* status) {
    return korva_fp::AddRecords(a, b, mode, status, true);
}

FpUnpacked FpMul(FpUnpacked a, FpUnpacked b, FpStatus* status) {
    using namespace korva_fp;
    if (a.isNaN || b.isNaN) {
        const FpUnpacked* nan = ChooseNaN(a, b);
        if (a.isNaN && nan->quiet == 0)
            RaiseInvalidClass(status, FP_INVALID);
        return *nan;
    }
    const std::uint8_t sign = a.sign ^ b.sign;
    if (a.isInf || b.isInf) {
        if ((a.isInf && b.isZero) || (b.isInf && a.isZero)) {
            RaiseInvalidClass(status, FP_INVALID);
            return FP_DEFAULT_NAN_RECORD;
        }
        FpUnpacked r = a.isInf ? a : b;
        r.sign = sign;
        return r;
    }
    if (a.isZero || b.isZero)
        return ZeroRecord(sign);
    const u128 sa = Sig(a);
    // The stepwise path never adds for bit 0 of b. Clearing it here makes the wide path ignore it
    // too, so both give the same product.
    const u128 sb = Sig(b) & ~static_cast<u128>(1);
    // Each significand carries a factor 2^-119 and the product was divided by 2^120, which leaves
    // one extra power of two: 1.0 * 1.0 is 2^118 at exponent 1.
    FpUnpacked r = {
        0, 1, 0, 0, sign, static_cast<std::int32_t>(static_cast<std::int64_t>(a.exp) + b.exp + 1),
        0, 0};
    SetSig(r, (sa & 1) != 0 ? MultiplyBySteps(sa, sb) : MultiplyWide(sa, sb));
    return r;
}

namespace korva_fp {
namespace {

FpUnpacked FromInteger(std::uint64_t magnitude, bool negative, unsigned width, std::int32_t scale) {
    // Zero has to return here, since the normalising loop below would never find a set bit. An
    // integer zero has no sign, so the result is +0.
    if (magnitude == 0)
        return FP_POS_ZERO_RECORD;
    FpUnpacked r = {0, 1, 0, 0, static_cast<std::uint8_t>(negative ? 1 : 0), 0, 0, 0};
    u128 sig = static_cast<u128>(magnitude) << (120 - width);
    int shifts = 0;
    while ((sig & Bit(119)) == 0) {
        sig <<= 1;
        ++shifts;
    }
    // The value is magnitude / 2^scale. With width 32, magnitude 6 and scale 2, bit 2 moves to 119
    // after 29 shifts, so the exponent is 31 - 2 - 29 = 0 and the record is 1.5.
    r.exp = static_cast<std::int32_t>(width - 1) - scale - shifts;
    SetSig(r, sig);
    return r;
}

// Only the low byte counts, read as signed: 0xFF is -1, and the range is -128 to 127.
std::int32_t ScaleOf(std::uint32_t scale) {
    return static_cast<std::int8_t>(scale & 0xFF);
}

// The common conversion to a W-bit integer; scaled selects the fixed-point reporting.
std::uint64_t ToInteger(FpUnpacked r, std::int32_t scale, std::uint32_t mode, FpStatus* status,
                        unsigned width, bool scaled) {
    const std::uint64_t positiveLimit = width == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
    const std::uint64_t saturated = r.sign ? positiveLimit + 1 : positiveLimit;
    if (r.isNaN) {
        if (!scaled || r.quiet == 0)
            RaiseInvalidClass(status, FP_INVALID);
        return saturated;
    }
    if (r.isInf) {
        if (scaled) {
            RaiseInexactClass(status, FP_INEXACT);
        } else {
            RaiseInvalidClass(status, FP_INVALID);
        }
        return saturated;
    }
    if (r.isZero)
        return 0;
    // Kept so that a plain conversion found out of range can discard the inexact flag raised by
    // rounding while preserving earlier flags.
    const FpStatus entry = *status;
    const std::int64_t units = width == 32 ? 52 : 112;
    // n moves the units place to bit 67 or bit 7, the last bit kept by double or quad rounding.
    // 2.5 has exponent 1, so n is 51 and the fraction lands on bit 66, exactly half; nearest-even
    // gives 2. Past the limit the value is below 1/16, so a lone sticky bit rounds alike.
    const std::int64_t n = units - (static_cast<std::int64_t>(r.exp) + scale);
    if (n > 0) {
        const std::int64_t limit = width == 32 ? 56 : 116;
        SetSig(r, n > limit ? 1 : ShiftRightSticky(Sig(r), static_cast<std::uint32_t>(n)));
    }
    r = width == 32 ? FpRoundDouble(0, r, mode, status) : FpRoundQuad(0, r, mode, status);
    const u128 magnitude = Sig(r) >> (width == 32 ? 67 : 7);
    const std::uint64_t widthMask = width == 32 ? 0xFFFFFFFFull : ~0ull;
    std::uint64_t result = static_cast<std::uint64_t>(magnitude) & widthMask;
    if (r.sign)
        result = (~result + 1) & widthMask;
    const bool top = ((result >> (width - 1)) & 1) != 0;
    // A negative n means the significand was never aligned. Otherwise the sign bit must match:
    // -2^31 fits in 32 bits, +2^31 saturates. The test for a non-zero result lets -0.25 round to 0
    // without saturating.
    if (n < 0 || (magnitude >> width) != 0 || (result != 0 && top != (r.sign != 0))) {
        if (scaled) {
            RaiseInexactClass(status, FP_INEXACT);
        } else {
            *status = (entry & ~FP_RESULT_MARK) | FP_INVALID;
        }
        return saturated;
    }
    return result;
}

} // namespace
} // namespace korva_fp

FpUnpacked FpFromInt32(std::int32_t value) {
    return FpFromInt32Scaled(value, 0);
}

FpUnpacked FpFromInt32Scaled(std::int32_t value, std::uint32_t scale) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Negated as unsigned because -2^31 has no positive counterpart in 32 signed bits; its
    // magnitude is 0x80000000.
    const std::uint32_t magnitude = value < 0 ? ~bits + 1 : bits;
    return korva_fp::FromInteger(magnitude, value < 0, 32, korva_fp::ScaleOf(scale));
}

FpUnpacked FpFromInt64(std::int64_t value) {
    return FpFromInt64Scaled(value, 0);
}

FpUnpacked FpFromInt64Scaled(std::int64_t value, std::uint32_t scale) {
    const std::uint64_t bits = static_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = value < 0 ? ~bits + 1 : bits;
    return korva_fp::FromInteger(magnitude, value < 0, 64, korva_fp::ScaleOf(scale));
}

std::int32_t FpToInt32(FpUnpacked record, std::uint32_t mode, FpStatus* status) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(korva_fp::ToInteger(record, 0, mode, status, 32, false)));
}

std::int32_t FpToInt32Scaled(FpUnpacked record, std::uint32_t scale, std::uint32_t mode,
                             FpStatus* status) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        korva_fp::ToInteger(record, korva_fp::ScaleOf(scale), mode, status, 32, true)));
}

std::int64_t FpToInt64(FpUnpacked record, std::uint32_t mode, FpStatus* status) {
    return static_cast<std::int64_t>(korva_fp::ToInteger(record, 0, mode, status, 64, false));
}

std::int64_t FpToInt64Scaled(FpUnpacked record, std::uint32_t scale, std::uint32_t mode,
                             FpStatus* status) {
    return static_cast<std::int64_t>(
        korva_fp::ToInteger(record, korva_fp::ScaleOf(scale), mode, status, 64, true));
}
