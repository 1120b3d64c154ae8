#pragma once

// The number model of the Korva simulator's software floating-point unit: every operand is
// unpacked into one record with a 128-bit significand, worked on with integer arithmetic only,
// and rounded in one of four rounding functions when it is packed back. The host's floating-point
// types and modes are never used, so results and flags are the same on every host.

#include <cstdint>

struct FpUnpacked {
    std::uint8_t isNaN;
    // 1 for every value but a signalling NaN.
    std::uint32_t quiet;
    std::uint8_t isInf;
    std::uint8_t isZero;
    std::uint8_t sign;
    // Unbiased exponent: a finite record has the value sig * 2^(exp - 119).
    std::int32_t exp;
    std::uint64_t sigHi;
    std::uint64_t sigLo;
};

using FpStatus = std::uint32_t;

constexpr FpStatus FP_INEXACT = 0x1;
constexpr FpStatus FP_UNDERFLOW = 0x2;
constexpr FpStatus FP_OVERFLOW = 0x4;
constexpr FpStatus FP_INVALID = 0x10;
constexpr FpStatus FP_UNIMPLEMENTED = 0x20;
constexpr FpStatus FP_RESULT_MARK = 0x80000000u;

constexpr std::uint32_t FP_ROUND_NEAREST_EVEN = 0;
constexpr std::uint32_t FP_ROUND_TO_ZERO = 1;
constexpr std::uint32_t FP_ROUND_UP = 2;
constexpr std::uint32_t FP_ROUND_DOWN = 3;

extern const FpUnpacked FP_NEG_ZERO_RECORD;
extern const FpUnpacked FP_POS_ZERO_RECORD;
extern const FpUnpacked FP_DEFAULT_NAN_RECORD;

// A 128-bit value as its two halves.
struct FpPair128 {
    std::uint64_t hi;
    std::uint64_t lo;
};

// Defined for every count: 0 leaves the value, 128 or more shifts everything out (the sticky
// shift then leaves only bit 0 set when the value was not zero).
FpPair128 FpShiftLeft128(std::uint64_t hi, std::uint64_t lo, std::uint32_t count);
FpPair128 FpShiftRight128Sticky(std::uint64_t hi, std::uint64_t lo, std::uint32_t count);
std::uint32_t FpEqual128(std::uint64_t hi1, std::uint64_t lo1, std::uint64_t hi2,
                         std::uint64_t lo2);
std::uint32_t FpLess128(std::uint64_t hi1, std::uint64_t lo1, std::uint64_t hi2, std::uint64_t lo2);

// Rounding to the precision of half, single, double and quad (last kept significand bit 109,
// 96, 67 and 7); tiny non-zero makes an inexact result raise underflow as well.
FpUnpacked FpRoundHalf(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode, FpStatus* status);
FpUnpacked FpRoundSingle(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode,
                         FpStatus* status);
FpUnpacked FpRoundDouble(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode,
                         FpStatus* status);
FpUnpacked FpRoundQuad(std::uint32_t tiny, FpUnpacked record, std::uint32_t mode, FpStatus* status);

// The helpers of the hot paths are inlined into every operation.
#define XQ_FP_INLINE inline __attribute__((always_inline))

namespace korva_fp {

using u128 = unsigned __int128;

inline u128 Sig(const FpUnpacked& r) {
    return (static_cast<u128>(r.sigHi) << 64) | r.sigLo;
}

inline void SetSig(FpUnpacked& r, u128 v) {
    r.sigHi = static_cast<std::uint64_t>(v >> 64);
    r.sigLo = static_cast<std::uint64_t>(v);
}

inline u128 Bit(unsigned n) {
    return static_cast<u128>(1) << n;
}

// n single-bit sticky right shifts at once: every lost bit is ORed into bit 0.
inline u128 ShiftRightSticky(u128 v, std::uint32_t n) {
    if (n == 0)
        return v;
    if (n >= 128)
        return v != 0 ? 1 : 0;
    return (v >> n) | ((v & (Bit(n) - 1)) != 0 ? 1 : 0);
}

// The inexact class: ORs the marker with inexact, underflow or overflow bits.
inline void RaiseInexactClass(FpStatus* status, FpStatus bits) {
    *status |= FP_RESULT_MARK | bits;
}

// The invalid class: clears the marker and sets FP_INVALID or FP_UNIMPLEMENTED.
inline void RaiseInvalidClass(FpStatus* status, FpStatus flag) {
    *status = (*status & ~FP_RESULT_MARK) | flag;
}

FpUnpacked ZeroRecord(std::uint8_t sign);

// Brings the integer bit to bit 119; a record whose significand is zero is left alone (returns
// false), as no normalisation can give it one.
XQ_FP_INLINE bool Normalise(FpUnpacked& r) {
    u128 sig = Sig(r);
    if (sig == 0)
        return false;
    int top = 127 - (r.sigHi != 0 ? __builtin_clzll(r.sigHi) : 64 + __builtin_clzll(r.sigLo));
    if (top > 119) {
        sig = ShiftRightSticky(sig, static_cast<std::uint32_t>(top - 119));
    } else if (top < 119) {
        sig <<= (119 - top);
    }
    r.exp += top - 119;
    SetSig(r, sig);
    return true;
}

// The one rounding rule of every precision: keep sig bits down to bit keep, decide on the rest.
XQ_FP_INLINE FpUnpacked RoundAt(unsigned keep, bool fold, std::uint32_t tiny, FpUnpacked r,
                                std::uint32_t mode, FpStatus* status) {
    u128 sig = Sig(r);
    if (fold)
        sig = static_cast<u128>(r.sigHi | (r.sigLo != 0 ? 1 : 0)) << 64;
    u128 unit = Bit(keep);
    u128 rest = sig & (unit - 1);
    u128 kept = sig - rest;
    if (rest != 0) {
        RaiseInexactClass(status, (tiny & 0xFF) != 0 ? FP_INEXACT | FP_UNDERFLOW : FP_INEXACT);
        u128 half = unit >> 1;
        bool up = false;
        switch (mode) {
        case FP_ROUND_NEAREST_EVEN:
            up = rest > half || (rest == half && (kept & unit) != 0);
            break;
        case FP_ROUND_UP:
            up = r.sign == 0;
            break;
        case FP_ROUND_DOWN:
            up = r.sign != 0;
            break;
        default:
            break;
        }
        if (up) {
            kept += unit;
            if (kept == Bit(120)) {
                kept = Bit(119);
                r.exp += 1;
            }
        }
    }
    SetSig(r, kept);
    return r;
}

} // namespace korva_fp
