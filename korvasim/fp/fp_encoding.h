/*
 * One constant table per format holds its masks, bias and conversion functions, and the helpers
 * take that table beside a raw value, so a single routine can classify, unpack and repack either
 * width.
 */
#pragma once

// Single and double encodings seen alike, as 64-bit values, by the operations that treat the two
// formats the same way.

#include "korvasim/fp/fp_formats.h"

#include <cstdint>

namespace korva_fp {

struct Encoding {
    unsigned signBit;
    std::uint64_t exponentMask;
    std::uint64_t fractionMask;
    std::uint64_t quietBit;
    // The exponent bias: the largest exponent field of a number below 2.
    std::uint32_t bias;
    std::uint64_t one;
    std::uint64_t defaultNaN;
    FpUnpacked (*unpack)(std::uint64_t);
    std::uint64_t (*pack)(FpUnpacked, std::uint32_t, std::uint32_t, FpStatus*);
};

inline FpUnpacked UnpackSingle64(std::uint64_t v) {
    // A single lives in the low half; bits 32 to 63 are dropped here.
    return FpUnpackSingle(static_cast<std::uint32_t>(v));
}

inline std::uint64_t PackSingle64(FpUnpacked r, std::uint32_t mode, std::uint32_t detectTininess,
                                  FpStatus* status) {
    return FpPackSingle(r, mode, detectTininess, status);
}

inline const Encoding kSingleEncoding = {31,          0x7F800000ull, 0x7FFFFFull,   0x400000ull,
                                         127,         0x3F800000,    0x7FC00000ull, UnpackSingle64,
                                         PackSingle64};
inline const Encoding kDoubleEncoding = {
    63,          0x7FF0000000000000ull, 0xFFFFFFFFFFFFFull,    0x8000000000000ull,
    1023,        0x3FF0000000000000ull, 0x7FF8000000000000ull, UnpackDouble64,
    FpPackDouble};

inline std::uint64_t SignOf(const Encoding& f) {
    return 1ull << f.signBit;
}

inline std::uint32_t ExponentField(const Encoding& f, std::uint64_t v) {
    // Sign bit 31 marks single and selects shift 23; 0x3F800000 then gives 127, the bias.
    return static_cast<std::uint32_t>((v & f.exponentMask) >> (f.signBit == 31 ? 23 : 52));
}

inline bool IsNaNEncoding(const Encoding& f, std::uint64_t v) {
    // An all-ones exponent with a zero fraction is infinity, hence the second test; the sign plays
    // no part.
    return (v & f.exponentMask) == f.exponentMask && (v & f.fractionMask) != 0;
}

inline bool IsSignallingEncoding(const Encoding& f, std::uint64_t v) {
    // Infinities also have the quiet bit clear, so the NaN test is needed: single 0x7F800001 is
    // signalling, 0x7FC00000 is not.
    return IsNaNEncoding(f, v) && (v & f.quietBit) == 0;
}

} // namespace korva_fp
