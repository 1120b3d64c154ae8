#pragma once

// Shortcuts for single, double and quad add and multiply and for single and double fused
// multiply-add when every operand is a normal number and the rounded result is a normal number
// too. They work on the encodings with integers of the format's width (twice that for the
// products) and give the bits and the inexact report of the record path; anything else (zero,
// subnormal, infinity or NaN operands, a zero sum, a result that overflows or is tiny) returns
// false and leaves the work to the record path. They never touch the status word themselves:
// *inexact tells the caller what to raise. Choices that depend on the values are made with masks
// rather than branches, so that their cost does not depend on how predictable the data are.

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
XQ_FP_INLINE bool FastRoundPackTop(W s, std::int64_t below, W sign, std::uint32_t mode, Out* out,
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
    if (__builtin_expect(mode == FP_ROUND_NEAREST_EVEN, 1)) {
        increment = (kRest >> 1) + (static_cast<Rest>(kept) & 1);
    } else if (mode == FP_ROUND_UP) {
        increment = kRest & (negative - 1);
    } else if (mode == FP_ROUND_DOWN) {
        increment = kRest & (0 - negative);
    }
    kept += (rest + increment) >> kShift;
    // The integer bit of kept adds one to below; a carry out of the significand, which leaves it
    // a power of two, adds one more. below is a 64-bit value: kept in 32 bits, a spilled copy was
    // stored in 32 bits and read back in 64 (only its low bits count after the shift), which the
    // processor cannot forward from the store.
    const W magnitude = (static_cast<W>(static_cast<std::uint64_t>(below)) << F) + kept;
    if (magnitude >= static_cast<W>(Fmt::kMaxField) << F)
        return false;
    *out = sign | magnitude;
    *inexact = rest != 0;
    return true;
}

// v >> n for n below 64, which the caller has made sure of: a 128-bit value shifts in its two
// halves then, with no test of the count.
XQ_FP_INLINE std::uint32_t FastShiftRightNear(std::uint32_t v, std::uint32_t n) {
    return v >> n;
}

XQ_FP_INLINE std::uint64_t FastShiftRightNear(std::uint64_t v, std::uint32_t n) {
    return v >> n;
}

XQ_FP_INLINE u128 FastShiftRightNear(u128 v, std::uint32_t n) {
    const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
    const std::uint64_t lo = static_cast<std::uint64_t>(v);
    return static_cast<u128>(hi >> n) << 64 | ((lo >> n) | ((hi << 1) << (63 - n)));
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
        y = FastShiftRightNear(y, d);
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

// v >> n with every lost bit ORed into bit 0, for v below its word's top bit: shifting by the
// word's width less one or more leaves only that sticky bit.
template <typename D>
XQ_FP_INLINE D FastShiftRightSticky(D v, std::uint32_t n) {
    constexpr std::uint32_t kLast = sizeof(D) * 8 - 1;
    n = n < kLast ? n : kLast;
    return (v >> n) | ((v & ((static_cast<D>(1) << n) - 1)) != 0 ? 1 : 0);
}

// a * b + c with one rounding, for normal a, b and c. The exact product and c work in a word of
// twice the format's width (64 bits for single, 128 for double), both with their top bit at or
// one below bit D - 2 and the bits under them zero, so that the smaller shifts exactly far
// enough for any cancellation, and stickily beyond.
template <typename Fmt>
XQ_FP_INLINE bool FastFma(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint32_t mode,
                          std::uint64_t* out, bool* inexact) {
    if (!FastIsNormal<Fmt>(a) || !FastIsNormal<Fmt>(b) || !FastIsNormal<Fmt>(c))
        return false;
    using D = std::conditional_t<(sizeof(typename Fmt::Word) == 4), std::uint64_t, u128>;
    constexpr unsigned kBits = sizeof(D) * 8;
    constexpr unsigned F = Fmt::kFraction;
    // The product's top bit is bit 2F or 2F + 1 of the exact product: at bit kBits - 3 or
    // kBits - 2 here, where bit kBits - 2 stands for 2^(fa + fb - 2 bias + 1).
    const D p = (static_cast<D>(FastSignificand<Fmt>(a)) * FastSignificand<Fmt>(b))
                << (kBits - 3 - 2 * F);
    const D q = static_cast<D>(FastSignificand<Fmt>(c)) << (kBits - 2 - F);
    // The exponent fields (less one) of bit kBits - 2 in each.
    const std::int32_t pField =
        static_cast<std::int32_t>(FastField<Fmt>(a) + FastField<Fmt>(b)) - Fmt::kBias + 1;
    const std::int32_t qField = static_cast<std::int32_t>(FastField<Fmt>(c));
    const std::int32_t d = pField - qField;
    // Each term shifts right by its distance below the larger, one of them by zero: no choice
    // of the larger, which is as good as random (and which the compiler makes a branch).
    const std::uint32_t cFirst = 0 - static_cast<std::uint32_t>(d < 0);
    const std::uint32_t n = (static_cast<std::uint32_t>(d) ^ cFirst) - cFirst;
    const std::uint32_t pShift = n & cFirst, qShift = n & ~cFirst;
    // Both have at least kExact zero bits at the bottom: a shift that far loses nothing.
    constexpr unsigned kExact = kBits - 3 - 2 * F;
    static_assert(kExact < 64, "the near shift is one of a 64-bit word's");
    D pAligned, qAligned;
    if (__builtin_expect(n <= kExact, 1)) {
        pAligned = FastShiftRightNear(p, pShift);
        qAligned = FastShiftRightNear(q, qShift);
    } else {
        pAligned = FastShiftRightSticky(p, pShift);
        qAligned = FastShiftRightSticky(q, qShift);
    }
    // Subtraction as the addition of the two's complement, with masks rather than branches:
    // whether the signs differ is as good as random. When c is the larger, or close exponents
    // leave it so, the difference has the top bit set (a sum may have it too), and the result
    // c's sign.
    const std::uint64_t pSign = (a ^ b) & Fmt::kSign, qSign = c & Fmt::kSign;
    const D differ = 0 - static_cast<D>((pSign ^ qSign) >> Fmt::kSignBit);
    D s = pAligned + ((qAligned ^ differ) - differ);
    const D negative = differ & (0 - (s >> (kBits - 1)));
    s = (s ^ negative) - negative;
    const std::uint64_t sign = pSign ^ (static_cast<std::uint64_t>(negative) & Fmt::kSign);
    if (s == 0)
        return false;
    int zeros;
    std::uint64_t folded;
    if constexpr (kBits == 64) {
        zeros = FastClz(s);
        folded = s << zeros;
    } else {
        // Normalised to the top of the high half, whose bits are kept; what is left of the low
        // half only makes the sticky bit. Only a deep cancellation leaves the high half zero.
        const std::uint64_t hi = static_cast<std::uint64_t>(s >> 64);
        const std::uint64_t lo = static_cast<std::uint64_t>(s);
        if (__builtin_expect(hi != 0, 1)) {
            zeros = __builtin_clzll(hi);
            folded = (hi << zeros) | ((lo >> 1) >> (63 - zeros)) | ((lo << zeros) != 0 ? 1 : 0);
        } else {
            zeros = 64 + __builtin_clzll(lo);
            folded = lo << (zeros - 64);
        }
    }
    const std::int32_t field = pField ^ ((pField ^ qField) & static_cast<std::int32_t>(cFirst));
    return FastRoundPackTop<Fmt>(folded, field - zeros, sign, mode, out, inexact);
}

// FastFma's common case for double: the addend's top bit from 40 bits below to 21 bits above
// bit 104 of the exact product (whose top bit is bit 104 or 105), and a difference that keeps a
// bit in the high half of the sum. The product stays where the multiplication leaves it, its
// lowest bit at bit 0 of 128; c goes above it at its place, shifted in two 64-bit halves, with
// every bit kept: the sum is exact, and only its normalisation makes a sticky bit. Anything else
// returns false for FastFma.
XQ_FP_INLINE bool FastFmaDoubleNear(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                    std::uint32_t mode, std::uint64_t* out, bool* inexact) {
    using Fmt = FastDouble;
    const std::uint32_t ea = FastField<Fmt>(a), eb = FastField<Fmt>(b), ec = FastField<Fmt>(c);
    if (ea - 1 >= Fmt::kMaxField - 1 || eb - 1 >= Fmt::kMaxField - 1 ||
        ec - 1 >= Fmt::kMaxField - 1)
        return false;
    // The product's bit 0 stands for 2^(pField - 2 bias - 104); c's top bit, at the top of its
    // word in m, goes to bit 127 - r.
    const std::int64_t pField = static_cast<std::int64_t>(ea + eb) - Fmt::kBias;
    const std::uint32_t r = static_cast<std::uint32_t>(pField + 23) - ec;
    if (r - 2 >= 62)
        return false;
    const u128 p = static_cast<u128>(FastSignificand<Fmt>(a)) * FastSignificand<Fmt>(b);
    const std::uint64_t m = (c << 11) | (1ull << 63);
    // Subtraction as the addition of the two's complement; a negative difference (bit 127, as
    // both terms are below 2^126) is negated and takes c's sign. The masks fill both halves, and
    // the signs stay in bit 63 of the operands until the result's is set.
    const std::uint64_t signs = a ^ b;
    const u128 differ =
        static_cast<u128>(static_cast<__int128>(static_cast<std::int64_t>(signs ^ c) >> 63));
    const u128 q = static_cast<u128>(m >> r) << 64 | static_cast<std::uint64_t>(m << (64 - r));
    u128 s = p + (q ^ differ) - differ;
    const std::uint64_t negative =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(s >> 64) >> 63);
    s = (s ^ static_cast<u128>(static_cast<__int128>(static_cast<std::int64_t>(negative)))) -
        static_cast<u128>(static_cast<__int128>(static_cast<std::int64_t>(negative)));
    const std::uint64_t hi = static_cast<std::uint64_t>(s >> 64);
    const std::uint64_t lo = static_cast<std::uint64_t>(s);
    if (hi == 0)
        return false;
    const int zeros = __builtin_clzll(hi);
    const std::uint64_t folded =
        (hi << zeros) | ((lo >> 1) >> (63 - zeros)) | ((lo << zeros) != 0 ? 1 : 0);
    return FastRoundPackTop<Fmt>(folded, pField + 22 - zeros, ((signs ^ negative) >> 63) << 63,
                                 mode, out, inexact);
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
