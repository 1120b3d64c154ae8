#pragma once

// Shortcuts for single and double add, multiply and fused multiply-add when every operand is a
// normal number and the rounded result is a normal number too. They work on the encodings with
// integers of the format's width (64 bits for a single's product, 128 bits only for the fused
// product and quad) and give the bits and the inexact report
// of the record path; anything else (zero, subnormal, infinity or NaN operands, a zero sum, a
// result that overflows or is tiny) returns false and leaves the work to the record path. They
// never touch the status word themselves: *inexact tells the caller what to raise.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>
#include <type_traits>

namespace korva_fp {

template <unsigned F, unsigned E>
struct FastFormat {
    // The integer that holds an encoding, and in which the additions work.
    using Word = std::conditional_t<(F + E < 32), std::uint32_t,
                                    std::conditional_t<(F + E < 64), std::uint64_t, u128>>;
    static constexpr unsigned kFraction = F;
    static constexpr std::uint32_t kMaxField = (1u << E) - 1;
    static constexpr std::int32_t kBias = static_cast<std::int32_t>((1u << (E - 1)) - 1);
    static constexpr Word kFractionMask = (static_cast<Word>(1) << F) - 1;
    static constexpr unsigned kSignBit = F + E;
    static constexpr Word kSign = static_cast<Word>(1) << kSignBit;
};

using FastSingle = FastFormat<23, 8>;
using FastDouble = FastFormat<52, 11>;
using FastQuad = FastFormat<112, 15>;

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

XQ_FP_INLINE int FastClz(std::uint32_t v) {
    return __builtin_clz(v);
}

XQ_FP_INLINE int FastClz(std::uint64_t v) {
    return __builtin_clzll(v);
}

XQ_FP_INLINE int FastClz(u128 v) {
    const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
    return __builtin_expect(hi != 0, 1) ? __builtin_clzll(hi)
                                        : 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
}

// Rounds s, whose top bit is its word's top bit, to the format and encodes it with the exponent
// field below + 1 (the one of s's top bit) and the sign bit sign (0 or Fmt::kSign); false when
// the result is not a normal number. Bits of s below the rounding point may include a sticky bit
// standing for lost lower bits, as long as it stays below the halfway bit.
template <typename Fmt, typename W, typename Out>
XQ_FP_INLINE bool FastRoundPackTop(W s, std::int32_t below, W sign, std::uint32_t mode, Out* out,
                                   bool* inexact) {
    constexpr unsigned F = Fmt::kFraction;
    constexpr unsigned kShift = sizeof(W) * 8 - 1 - F;
    // The rest below the rounding point fits in 64 bits even for quad.
    using Rest = std::conditional_t<(sizeof(W) > 8), std::uint64_t, W>;
    constexpr Rest kRest = (static_cast<Rest>(1) << kShift) - 1;
    // Tiny before rounding counts, even when rounding brings the result up to the normal range.
    if (below < 0)
        return false;
    const Rest rest = static_cast<Rest>(s) & kRest;
    W kept = s >> kShift;
    // What is added to the rest before it is cut off: half an ulp less one, plus one for an odd
    // kept significand, to nearest (ties to even); everything but zero away from zero.
    const Rest negative = static_cast<Rest>(sign >> Fmt::kSignBit);
    Rest increment = 0;
    if (mode == FP_ROUND_NEAREST_EVEN) {
        increment = (kRest >> 1) + (static_cast<Rest>(kept) & 1);
    } else if (mode == FP_ROUND_UP) {
        increment = kRest & (negative - 1);
    } else if (mode == FP_ROUND_DOWN) {
        increment = kRest & (0 - negative);
    }
    kept += (rest + increment) >> kShift;
    // The integer bit of kept adds one to below; a carry out of the significand, which leaves it
    // a power of two, adds one more.
    const W magnitude = (static_cast<W>(static_cast<std::uint32_t>(below)) << F) + kept;
    if (magnitude >= static_cast<W>(Fmt::kMaxField) << F)
        return false;
    *out = sign | magnitude;
    *inexact = rest != 0;
    return true;
}

// The same for the value s * 2^scale, s not zero, and a sign of 0 or 1: when a sticky bit
// stands for lost lower bits, s's top bit must be bit 53 or above.
template <typename Fmt>
XQ_FP_INLINE bool FastRoundPack(std::uint64_t s, std::int32_t scale, std::uint32_t negative,
                                std::uint32_t mode, std::uint64_t* out, bool* inexact) {
    const int zeros = __builtin_clzll(s);
    return FastRoundPackTop<Fmt>(s << zeros, scale + 62 - zeros + Fmt::kBias,
                                 static_cast<std::uint64_t>(negative) << Fmt::kSignBit, mode, out,
                                 inexact);
}

// a + b for normal a and b.
template <typename Fmt, typename In, typename Out>
XQ_FP_INLINE bool FastAdd(In a64, In b64, std::uint32_t mode, Out* out, bool* inexact) {
    using W = typename Fmt::Word;
    constexpr unsigned kBits = sizeof(W) * 8;
    constexpr W kSign = static_cast<W>(Fmt::kSign);
    constexpr W kFractionMask = static_cast<W>(Fmt::kFractionMask);
    constexpr W kSmallestNormal = static_cast<W>(1) << Fmt::kFraction;
    constexpr W kInfinity = static_cast<W>(Fmt::kMaxField) << Fmt::kFraction;
    const W a = static_cast<W>(a64), b = static_cast<W>(b64);
    // The larger magnitude first. Chosen with masks rather than branches: which operand is
    // larger is as good as random.
    const W magA = a & ~kSign, magB = b & ~kSign;
    const bool swapped = magA < magB;
    const W bigMag = swapped ? magB : magA;
    const W smallMag = swapped ? magA : magB;
    // Both are normal when the larger is below infinity and the smaller is not below the
    // smallest normal magnitude.
    if (bigMag >= kInfinity || smallMag < kSmallestNormal)
        return false;
    const W sign = (swapped ? b : a) & kSign;
    const std::uint32_t bigField = static_cast<std::uint32_t>(bigMag >> Fmt::kFraction);
    const std::uint32_t d = bigField - static_cast<std::uint32_t>(smallMag >> Fmt::kFraction);
    // The significands sit with their top bit one below the word's, over kGuard zero bits: y
    // shifts that far exactly.
    constexpr unsigned kGuard = kBits - 2 - Fmt::kFraction;
    const W x = ((bigMag & kFractionMask) | kSmallestNormal) << kGuard;
    W y = ((smallMag & kFractionMask) | kSmallestNormal) << kGuard;
    static_assert(kGuard < 64, "the near shift is one of a 64-bit word's");
    if (__builtin_expect(d <= kGuard, 1)) {
        y >>= d & 63;
    } else {
        // Exponents far apart are rarer. Shifting by the word's width less one leaves only the
        // sticky bit, as y's top bit is one below the word's.
        const std::uint32_t n = d < kBits - 1 ? d : kBits - 1;
        y = (y >> n) | ((y & ((static_cast<W>(1) << n) - 1)) != 0 ? 1 : 0);
    }
    // Subtraction as the addition of the two's complement.
    const W negate = 0 - ((a ^ b) >> Fmt::kSignBit);
    const W s = x + ((y ^ negate) - negate);
    if (s == 0)
        return false;
    const int zeros = FastClz(s);
    return FastRoundPackTop<Fmt>(static_cast<W>(s << zeros),
                                 static_cast<std::int32_t>(bigField) - zeros, sign, mode, out,
                                 inexact);
}

// a * b for normal a and b.
template <typename Fmt>
XQ_FP_INLINE bool FastMul(std::uint64_t a, std::uint64_t b, std::uint32_t mode, std::uint64_t* out,
                          bool* inexact) {
    if (!FastIsNormal<Fmt>(a) || !FastIsNormal<Fmt>(b))
        return false;
    constexpr unsigned F = Fmt::kFraction;
    std::uint64_t s;
    if (2 * F + 2 <= 64) {
        // The whole product in 64 bits, its top bit at bit 62 or 63.
        s = (FastSignificand<Fmt>(a) * FastSignificand<Fmt>(b)) << (62 - 2 * F);
    } else {
        // One 64 x 64 product of the significands at the top of their words: its high half has
        // its top bit at bit 62 or 63, the low half only makes the sticky bit.
        const u128 p = static_cast<u128>(FastSignificand<Fmt>(a) << (63 - F)) *
                       (FastSignificand<Fmt>(b) << (63 - F));
        s = static_cast<std::uint64_t>(p >> 64) | (static_cast<std::uint64_t>(p) != 0 ? 1 : 0);
    }
    // A product below 2 moves up by one bit; its sticky bit stays below the halfway bit.
    const unsigned low = static_cast<unsigned>(s >> 63) ^ 1;
    const std::int32_t below = static_cast<std::int32_t>(FastField<Fmt>(a) + FastField<Fmt>(b)) -
                               Fmt::kBias - static_cast<std::int32_t>(low);
    return FastRoundPackTop<Fmt>(s << low, below, static_cast<std::uint64_t>((a ^ b) & Fmt::kSign),
                                 mode, out, inexact);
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
    const int pShift = FastClz(p) - 2;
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
    const int top = 127 - FastClz(s);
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

// a * b for normal quad a and b (a + b is FastAdd's): the 226-bit product of the significands
// at the top of 256 bits, its high 128 bits kept and the rest as the sticky bit.
XQ_FP_INLINE bool FastQuadMul(u128 a, u128 b, std::uint32_t mode, u128* out, bool* inexact) {
    using Fmt = FastQuad;
    constexpr u128 kSmallestNormal = static_cast<u128>(1) << Fmt::kFraction;
    constexpr u128 kInfinity = static_cast<u128>(Fmt::kMaxField) << Fmt::kFraction;
    const u128 magA = a & ~Fmt::kSign, magB = b & ~Fmt::kSign;
    if (magA - kSmallestNormal >= kInfinity - kSmallestNormal ||
        magB - kSmallestNormal >= kInfinity - kSmallestNormal)
        return false;
    constexpr unsigned kUp = 127 - Fmt::kFraction;
    const u128 x = ((magA & Fmt::kFractionMask) | kSmallestNormal) << kUp;
    const u128 y = ((magB & Fmt::kFractionMask) | kSmallestNormal) << kUp;
    const Product256 p = Multiply256(x, y);
    const u128 s = p.high | (p.low != 0 ? 1 : 0);
    // A product below 2 moves up by one bit; its sticky bit stays below the halfway bit.
    const unsigned low = static_cast<unsigned>(s >> 127) ^ 1;
    const std::int32_t below =
        static_cast<std::int32_t>((magA >> Fmt::kFraction) + (magB >> Fmt::kFraction)) -
        Fmt::kBias - static_cast<std::int32_t>(low);
    return FastRoundPackTop<Fmt>(static_cast<u128>(s << low), below, (a ^ b) & Fmt::kSign, mode,
                                 out, inexact);
}

} // namespace korva_fp
