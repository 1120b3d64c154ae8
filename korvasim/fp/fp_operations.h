/*
 * Declares the word-level entry points, in which operands arrive as raw encodings and numeric
 * results leave through out. The return value is a separate channel: compare, min and max return a
 * compare code there, the others a plain word. Exceptions are reported through the caller's
 * FpStatus, which absolute value and negation do not take. Join and Split bridge the two-word
 * arrays and the 64-bit integers used inside the unit; the double reciprocal joins its operand,
 * computes, then splits the result.
 */
#pragma once

// The instruction-level operations of the simulated FPU on IEEE encodings: compare, min, max,
// absolute value and negation; add, subtract and multiply; and the conversions between half,
// single, double, quad, integers and fixed-point values. A single is one 32-bit word; a double,
// a 64-bit integer or fixed-point value is two words and a quad four, least significant first.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>

// Result codes of a compare.
constexpr std::uint32_t FP_COMPARE_GREATER = 0;
// The codes are labels, neither an order nor a truth value. Greater is 0, so testing a result for
// non-zero treats greater as false, and less (5) is numerically above greater (0). Unordered is
// the IEEE outcome when at least one operand is a NaN.
constexpr std::uint32_t FP_COMPARE_UNORDERED = 2;
constexpr std::uint32_t FP_COMPARE_LESS = 5;
constexpr std::uint32_t FP_COMPARE_EQUAL = 8;

using FpCompareResult = std::uint32_t;

// magnitudes, againstZero and quiet share the operands' type, so swapped arguments compile without
// a warning; keep the order when adding a call.
FpCompareResult FpCompareSingle(std::uint32_t a, std::uint32_t b, std::uint32_t magnitudes,
                                std::uint32_t againstZero, std::uint32_t quiet, FpStatus* status);
FpCompareResult FpCompareDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                                std::uint32_t magnitudes, std::uint32_t againstZero,
                                std::uint32_t quiet, FpStatus* status);
// Min and max hand back two things: the selected encoding in out and a compare code as the return
// value. A return of 0 is therefore FP_COMPARE_GREATER and says nothing about success.
FpCompareResult FpMinSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out, FpStatus* status);
FpCompareResult FpMaxSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out, FpStatus* status);
FpCompareResult FpMinDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                            std::uint32_t out[2], FpStatus* status);
FpCompareResult FpMaxDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                            std::uint32_t out[2], FpStatus* status);
// With no status parameter, absolute value and negation cannot raise a flag, not even for a
// signalling NaN; IEEE 754 likewise treats them as quiet sign-bit operations.
std::uint32_t FpAbsSingle(std::uint32_t a, std::uint32_t* out);
std::uint32_t FpAbsDouble(const std::uint32_t a[2], std::uint32_t out[2]);
std::uint32_t FpNegSingle(std::uint32_t a, std::uint32_t* out);
std::uint32_t FpNegDouble(const std::uint32_t a[2], std::uint32_t out[2]);

// The arithmetic forms share one tail: negate, mode, detectTininess, status. The first three are
// the same integer type, so a mode passed in the place of negate is not caught by the compiler.
// mode takes the FP_ROUND_ values 0 to 3.
std::uint32_t FpAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status);
std::uint32_t FpSubSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status);
std::uint32_t FpMulSingle(std::uint32_t a, std::uint32_t b, std::uint32_t* out,
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status);
std::uint32_t FpAddDouble(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t out[2],
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status);
std::uint32_t FpSubDouble(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t out[2],
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status);
std::uint32_t FpMulDouble(const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t out[2],
                          std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                          FpStatus* status);

// Widening has no rounding to do: a double holds every finite single exactly, including the
// subnormal ones.
std::uint32_t FpSingleToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                               std::uint32_t detectTininess, FpStatus* status);
// Narrowing can round, overflow or underflow. 1e300, for example, is an ordinary double but lies
// beyond the largest single.
std::uint32_t FpDoubleToSingle(const std::uint32_t a[2], std::uint32_t* out, std::uint32_t mode,
                               std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpSingleToHalf(std::uint32_t a, std::uint16_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpDoubleToHalf(const std::uint32_t a[2], std::uint16_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);
// A half comes in as a 32-bit word, while the conversions to half write a 16-bit object; out there
// must not be treated as a full word.
std::uint32_t FpHalfToSingle(std::uint32_t a, std::uint32_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpHalfToDouble(std::uint32_t a, std::uint32_t out[2], std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);
// An integer target has no subnormal range, so these forms take no detectTininess. They have
// truncate, placed before mode.
std::uint32_t FpSingleToInt32(std::uint32_t a, std::int32_t* out, std::uint32_t truncate,
                              std::uint32_t mode, FpStatus* status);
std::uint32_t FpDoubleToInt32(const std::uint32_t a[2], std::int32_t* out, std::uint32_t truncate,
                              std::uint32_t mode, FpStatus* status);
std::uint32_t FpDoubleToInt64(const std::uint32_t a[2], std::uint32_t out[2],
                              std::uint32_t truncate, std::uint32_t mode, FpStatus* status);
// The fixed-point forms take fracBits before out and have no truncate, so their argument lists are
// not interchangeable with the integer forms above.
std::uint32_t FpSingleToFixed32(std::uint32_t a, std::uint32_t fracBits, std::int32_t* out,
                                std::uint32_t mode, FpStatus* status);
std::uint32_t FpDoubleToFixed32(const std::uint32_t a[2], std::uint32_t fracBits, std::int32_t* out,
                                std::uint32_t mode, FpStatus* status);
std::uint32_t FpDoubleToFixed64(const std::uint32_t a[2], std::uint32_t fracBits,
                                std::uint32_t out[2], std::uint32_t mode, FpStatus* status);
// A single has 24 significant bits, so a large integer may need rounding: 16777217 (2^24 + 1)
// becomes 16777216 under nearest-even. A double's 53 bits hold any 32-bit integer exactly.
std::uint32_t FpInt32ToSingle(std::int32_t a, std::uint32_t* out, std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpInt32ToDouble(std::int32_t a, std::uint32_t out[2], std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status);
// Here even a double can be too narrow: 2^53 + 1 needs 54 significant bits, so mode matters.
std::uint32_t FpInt64ToDouble(const std::uint32_t a[2], std::uint32_t out[2], std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpFixed32ToSingle(std::int32_t a, std::uint32_t fracBits, std::uint32_t* out,
                                std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpFixed32ToDouble(std::int32_t a, std::uint32_t fracBits, std::uint32_t out[2],
                                std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpFixed64ToDouble(const std::uint32_t a[2], std::uint32_t fracBits,
                                std::uint32_t out[2], std::uint32_t mode,
                                std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpQuadToSingle(const std::uint32_t a[4], std::uint32_t* out, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpQuadToDouble(const std::uint32_t a[4], std::uint32_t out[2], std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);

namespace korva_fp {

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined. The
// words {0, 0x3FF00000} give 0x3FF0000000000000, the double 1.0.
inline std::uint64_t Join(const std::uint32_t v[2]) {
    return (static_cast<std::uint64_t>(v[1]) << 32) | v[0];
}

// The inverse of Join. v is passed by value, so out may be the very array that v was joined from.
inline void Split(std::uint64_t v, std::uint32_t out[2]) {
    out[0] = static_cast<std::uint32_t>(v);
    out[1] = static_cast<std::uint32_t>(v >> 32);
}

} // namespace korva_fp
