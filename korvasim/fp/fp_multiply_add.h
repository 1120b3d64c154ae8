#pragma once

// The multiply-add operations of the simulated FPU: the fused form (one rounding, with a
// default-NaN mode that reports nothing), the unfused form (rounded product, flushed to zero when
// it falls below the normal range), and the multiply-accumulate into the wide accumulator, with
// the accumulator's register form.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>

FpUnpacked FpNormaliseProductSingle(FpUnpacked product);
FpUnpacked FpNormaliseProductDouble(FpUnpacked product);
void FpExactMulSingle(std::uint32_t a, std::uint32_t b, FpUnpacked* product, FpStatus* status);
void FpExactMulDouble(const std::uint32_t a[2], const std::uint32_t b[2], FpUnpacked* product,
                      FpStatus* status);
std::uint32_t FpAddToProductSingle(std::uint32_t c, FpUnpacked product, std::uint32_t mode,
                                   std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpSubFromProductSingle(std::uint32_t c, FpUnpacked product, std::uint32_t mode,
                                     std::uint32_t detectTininess, FpStatus* status);
std::uint64_t FpAddToProductDouble(const std::uint32_t c[2], FpUnpacked product, std::uint32_t mode,
                                   std::uint32_t detectTininess, FpStatus* status);
std::uint64_t FpSubFromProductDouble(const std::uint32_t c[2], FpUnpacked product,
                                     std::uint32_t mode, std::uint32_t detectTininess,
                                     FpStatus* status);

std::uint32_t FpFmaSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t* out,
                          std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                          std::uint32_t defaultNaN, std::uint32_t mode,
                          std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpFmaDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                          const std::uint32_t c[2], std::uint32_t out[2], std::uint32_t subtract,
                          std::uint32_t negate, std::uint32_t addOne, std::uint32_t defaultNaN,
                          std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpMulAddSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t* out,
                             std::uint32_t subtract, std::uint32_t negate, std::uint32_t addOne,
                             std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpMulAddDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                             const std::uint32_t c[2], std::uint32_t out[2], std::uint32_t subtract,
                             std::uint32_t negate, std::uint32_t addOne, std::uint32_t mode,
                             std::uint32_t detectTininess, FpStatus* status);

// Quad addition and subtraction at the wide register format's precision.
std::uint32_t FpAddQuadToWide(const std::uint32_t x[4], const std::uint32_t y[4],
                              std::uint32_t out[4], std::uint32_t negate, std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpSubQuadToWide(const std::uint32_t x[4], const std::uint32_t y[4],
                              std::uint32_t out[4], std::uint32_t negate, std::uint32_t mode,
                              std::uint32_t detectTininess, FpStatus* status);

// acc is the accumulator in the wide register format, four words least significant first.
std::uint32_t FpMulAccSingle(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                             std::uint32_t acc[4], std::uint32_t* out, std::uint32_t subtract,
                             std::uint32_t negate, std::uint32_t addendIsC, std::uint32_t addOne,
                             std::uint32_t mode, std::uint32_t detectTininess, FpStatus* status);
std::uint32_t FpMulAccDouble(const std::uint32_t a[2], const std::uint32_t b[2],
                             const std::uint32_t c[2], std::uint32_t acc[4], std::uint32_t out[2],
                             std::uint32_t subtract, std::uint32_t negate, std::uint32_t addendIsC,
                             std::uint32_t addOne, std::uint32_t mode, std::uint32_t detectTininess,
                             FpStatus* status);

// The accumulator's register form; precision is 1 for the single-precision unit, 0 for the
// double-precision one.
void FpWideFromRegisters(const std::uint32_t* r0, const std::uint32_t* r1, const std::uint32_t* r2,
                         const std::uint32_t* r3, std::uint32_t acc[4], std::uint32_t precision);
void FpWideToRegisters(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                       std::uint32_t* r0, std::uint32_t* r1, std::uint32_t* r2, std::uint32_t* r3,
                       std::uint32_t precision);
