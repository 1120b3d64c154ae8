#pragma once

// Unpacking and packing between the storage formats of the simulated FPU and the unpacked record:
// the IEEE half, single, double and quad formats, and the wide register format with its explicit
// integer bit (13-bit exponent, 62 significant bits in normal use). Unpacking is exact and silent;
// packing rounds, detects overflow and underflow and raises the flags that go with them, except
// for the wide format, which truncates and never changes the status word.

#include "korvasim/fp/fp_unpacked.h"

#include <array>
#include <cstdint>

// Four 32-bit words, least significant first.
using FpWords4 = std::array<std::uint32_t, 4>;

FpUnpacked FpUnpackHalf(std::uint32_t encoding);
FpUnpacked FpUnpackSingle(std::uint32_t encoding);
void FpUnpackDouble(std::uint32_t lo, std::uint32_t hi, FpUnpacked* record);
FpUnpacked FpUnpackQuad(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3);

std::uint32_t FpPackHalf(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                         FpStatus* status);
std::uint32_t FpPackSingle(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                           FpStatus* status);
std::uint64_t FpPackDouble(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                           FpStatus* status);
FpWords4 FpPackQuad(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                    FpStatus* status);

FpUnpacked FpUnpackWide128(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3);
FpWords4 FpPackWide128(FpUnpacked record, std::uint32_t mode, std::uint32_t detectTininess,
                       FpStatus* status);

namespace korva_fp {

inline FpUnpacked UnpackDouble64(std::uint64_t v) {
    FpUnpacked r;
    FpUnpackDouble(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32), &r);
    return r;
}

inline FpUnpacked UnpackQuadWords(const FpWords4& w) {
    return FpUnpackQuad(w[0], w[1], w[2], w[3]);
}
inline FpUnpacked UnpackWideWords(const FpWords4& w) {
    return FpUnpackWide128(w[0], w[1], w[2], w[3]);
}

inline u128 FromWords(const FpWords4& w) {
    return (static_cast<u128>((static_cast<std::uint64_t>(w[3]) << 32) | w[2]) << 64) |
           ((static_cast<std::uint64_t>(w[1]) << 32) | w[0]);
}

inline FpWords4 ToWords(u128 v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32),
            static_cast<std::uint32_t>(v >> 64), static_cast<std::uint32_t>(v >> 96)};
}

} // namespace korva_fp
