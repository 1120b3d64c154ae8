#pragma once

// Shortcuts for single and double add, multiply and fused multiply-add when every operand is a
// normal number and the rounded result is a normal number too. They work on the encodings with
// 64-bit integers (128 bits only for the fused product) and give the bits and the inexact report
// of the record path; anything else (zero, subnormal, infinity or NaN operands, a zero sum, a
// result that overflows or is tiny) returns false and leaves the work to the record path. They
// never touch the status word themselves: *inexact tells the caller what to raise.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>

namespace korva_fp {

template <unsigned F, unsigned E>
struct FastFormat {
    static constexpr unsigned kFraction = F;
    static constexpr std::uint32_t kMaxField = (1u << E) - 1;
    static constexpr std::int32_t kBias = static_cast<std::int32_t>((1u << (E - 1)) - 1);
    static constexpr std::uint64_t kFractionMask = (1ull << F) - 1;
    static constexpr unsigned kSignBit = F + E;
    static constexpr std::uint64_t kSign = 1ull << kSignBit;
};

using FastSingle = FastFormat<23, 8>;
using FastDouble = FastFormat<52, 11>;

template <typename Fmt>
XQ_FP_INLINE std::uint32_t FastField(std::uint64_t v) {
    return static_cast<std::uint32_t>(v >> Fmt::kFraction) & Fmt::kMaxField;
}

// A normal number: its exponent field is neither all zeros nor all ones.
template <typename Fmt>
XQ_FP_INLINE bool FastIsNormal(std::uint64_t v) {
    return FastField<Fmt>(v) - 1 < Fmt::kMaxField - 1;
}

template <typename Fmt>
XQ_FP_INLINE std::uint64_t FastSignificand(std::uint64_t v) {
    return (v & Fmt::kFractionMask) | (1ull << Fmt::kFraction);
}

// Rounds the value s * 2^scale (s not zero; bit 0 may be a sticky bit standing for lost lower
// bits, but then s has its top bit at bit 53 or above) to the format and encodes it; false when
// the result is not a normal number. s is first shifted up to bit 63, so that the rounding point
// is fixed; a sticky bit stays below the halfway bit.
template <typename Fmt>
XQ_FP_INLINE bool FastRoundPack(std::uint64_t s, std::int32_t scale, std::uint32_t negative,
                                std::uint32_t mode, std::uint64_t* out, bool* inexact) {
    constexpr unsigned F = Fmt::kFraction;
    constexpr unsigned kShift = 63 - F;
    constexpr std::uint64_t kHalf = 1ull << (kShift - 1);
    const int zeros = __builtin_clzll(s);
    s <<= zeros;
    std::int32_t field = scale + 63 - zeros + Fmt::kBias;
    // Tiny before rounding counts, even when rounding brings the result up to the normal range.
    if (field < 1)
        return false;
    const std::uint64_t rest = s & ((1ull << kShift) - 1);
    std::uint64_t kept = s >> kShift;
    const std::uint64_t lost = rest != 0 ? 1 : 0;
    switch (mode) {
    case FP_ROUND_NEAREST_EVEN:
        // Above half, or at half with an odd kept significand, carries out of the rest's bits.
        kept += (rest + (kHalf - 1) + (kept & 1)) >> kShift;
        break;
    case FP_ROUND_UP:
        kept += lost & (negative ^ 1);
        break;
    case FP_ROUND_DOWN:
        kept += lost & negative;
        break;
    default:
        break;
    }
    // Rounding up may carry into the next binade: the significand is then a power of two.
    const unsigned carry = static_cast<unsigned>(kept >> (F + 1));
    kept >>= carry;
    field += static_cast<std::int32_t>(carry);
    if (field >= static_cast<std::int32_t>(Fmt::kMaxField))
        return false;
    *out = static_cast<std::uint64_t>(negative) << Fmt::kSignBit |
           static_cast<std::uint64_t>(field) << F | (kept & Fmt::kFractionMask);
    *inexact = lost != 0;
    return true;
}

// a + b for normal a and b.
template <typename Fmt>
XQ_FP_INLINE bool FastAdd(std::uint64_t a, std::uint64_t b, std::uint32_t mode, std::uint64_t* out,
                          bool* inexact) {
    if (!FastIsNormal<Fmt>(a) || !FastIsNormal<Fmt>(b))
        return false;
    // The larger magnitude first; the significands sit with their top bit at bit 62.
    const std::uint64_t magA = a & ~Fmt::kSign, magB = b & ~Fmt::kSign;
    // Chosen with masks rather than branches: which operand is larger is as good as random.
    const std::uint64_t swap = (a ^ b) & (0 - static_cast<std::uint64_t>(magA < magB));
    const std::uint64_t big = a ^ swap;
    const std::uint64_t small = b ^ swap;
    constexpr unsigned kGuard = 62 - Fmt::kFraction;
    const std::uint32_t bigField = FastField<Fmt>(big);
    const std::uint32_t d = bigField - FastField<Fmt>(small);
    const std::uint64_t x = FastSignificand<Fmt>(big) << kGuard;
    std::uint64_t y = FastSignificand<Fmt>(small) << kGuard;
    // Shifting by 63 leaves only the sticky bit, as y's top bit is bit 62.
    const std::uint32_t n = d < 63 ? d : 63;
    y = (y >> n) | ((y & ((1ull << n) - 1)) != 0 ? 1 : 0);
    // Subtraction as the addition of the two's complement.
    const std::uint64_t negate = 0 - (((a ^ b) >> Fmt::kSignBit) & 1);
    const std::uint64_t s = x + ((y ^ negate) - negate);
    if (s == 0)
        return false;
    const std::int32_t scale = static_cast<std::int32_t>(bigField) - Fmt::kBias -
                               static_cast<std::int32_t>(Fmt::kFraction + kGuard);
    return FastRoundPack<Fmt>(s, scale, (big & Fmt::kSign) != 0 ? 1 : 0, mode, out, inexact);
}

// a * b for normal a and b.
template <typename Fmt>
XQ_FP_INLINE bool FastMul(std::uint64_t a, std::uint64_t b, std::uint32_t mode, std::uint64_t* out,
                          bool* inexact) {
    if (!FastIsNormal<Fmt>(a) || !FastIsNormal<Fmt>(b))
        return false;
    const u128 p = static_cast<u128>(FastSignificand<Fmt>(a)) * FastSignificand<Fmt>(b);
    // The product has 2F+1 or 2F+2 bits; keep at most 63 of them, the rest sticky.
    constexpr unsigned kDrop = 2 * Fmt::kFraction + 2 > 63 ? 2 * Fmt::kFraction + 2 - 63 : 0;
    std::uint64_t s = static_cast<std::uint64_t>(p >> kDrop);
    if (kDrop != 0 && (static_cast<std::uint64_t>(p) & ((1ull << kDrop) - 1)) != 0)
        s |= 1;
    const std::int32_t scale = static_cast<std::int32_t>(FastField<Fmt>(a) + FastField<Fmt>(b)) -
                               2 * Fmt::kBias - static_cast<std::int32_t>(2 * Fmt::kFraction) +
                               static_cast<std::int32_t>(kDrop);
    return FastRoundPack<Fmt>(s, scale, ((a ^ b) & Fmt::kSign) != 0 ? 1 : 0, mode, out, inexact);
}

XQ_FP_INLINE int FastClz128(u128 v) {
    const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
    return hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
}

// a * b + c with one rounding, for normal a, b and c.
template <typename Fmt>
XQ_FP_INLINE bool FastFma(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint32_t mode,
                          std::uint64_t* out, bool* inexact) {
    if (!FastIsNormal<Fmt>(a) || !FastIsNormal<Fmt>(b) || !FastIsNormal<Fmt>(c))
        return false;
    constexpr std::int32_t F = static_cast<std::int32_t>(Fmt::kFraction);
    // Both terms with their top bit at bit 125: the product exactly, c exactly.
    u128 p = static_cast<u128>(FastSignificand<Fmt>(a)) * FastSignificand<Fmt>(b);
    const int pShift = FastClz128(p) - 2;
    p <<= pShift;
    std::int32_t pScale = static_cast<std::int32_t>(FastField<Fmt>(a) + FastField<Fmt>(b)) -
                          2 * Fmt::kBias - 2 * F - pShift;
    u128 q = static_cast<u128>(FastSignificand<Fmt>(c)) << (125 - F);
    std::int32_t qScale = static_cast<std::int32_t>(FastField<Fmt>(c)) - Fmt::kBias - F - (125 - F);
    std::uint32_t pNegative = ((a ^ b) & Fmt::kSign) != 0 ? 1 : 0;
    std::uint32_t qNegative = (c & Fmt::kSign) != 0 ? 1 : 0;
    if (qScale > pScale || (qScale == pScale && q > p)) {
        const u128 t = p;
        p = q;
        q = t;
        const std::int32_t ts = pScale;
        pScale = qScale;
        qScale = ts;
        const std::uint32_t tn = pNegative;
        pNegative = qNegative;
        qNegative = tn;
    }
    const std::int32_t d = pScale - qScale;
    if (d >= 127) {
        q = 1;
    } else if (d != 0) {
        q = (q >> d) | ((q & ((static_cast<u128>(1) << d) - 1)) != 0 ? 1 : 0);
    }
    const u128 s = pNegative != qNegative ? p - q : p + q;
    if (s == 0)
        return false;
    // Fold to 64 bits: keep the top 63 significant bits, the rest sticky.
    const int top = 127 - FastClz128(s);
    std::uint64_t folded;
    std::int32_t scale = pScale;
    if (top > 62) {
        const unsigned shift = static_cast<unsigned>(top - 62);
        folded = static_cast<std::uint64_t>(s >> shift);
        if ((s & ((static_cast<u128>(1) << shift) - 1)) != 0)
            folded |= 1;
        scale += static_cast<std::int32_t>(shift);
    } else {
        folded = static_cast<std::uint64_t>(s);
    }
    return FastRoundPack<Fmt>(folded, scale, pNegative, mode, out, inexact);
}

} // namespace korva_fp
