#pragma once

// Arithmetic on unpacked records: addition (also at the wide register format's precision) and
// multiplication with the full 128-bit significand, leaving rounding to the packers, and the
// conversions between signed integers or fixed-point values and records.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>

// a + b, exact or sticky-marked, neither normalised nor rounded; mode gives the sign of an exact
// zero sum. Subtraction is addition of b with its sign inverted.
FpUnpacked FpAdd(FpUnpacked a, FpUnpacked b, std::uint32_t mode, FpStatus* status);
// a * b with the integer bit of the product at bit 118 or 119.
FpUnpacked FpMul(FpUnpacked a, FpUnpacked b, FpStatus* status);
// a + b at the wide register format's precision: nothing below significand bit 58 survives the
// alignment.
FpUnpacked FpAddWide(FpUnpacked a, FpUnpacked b, std::uint32_t mode, FpStatus* status);

FpUnpacked FpFromInt32(std::int32_t value);
FpUnpacked FpFromInt32Scaled(std::int32_t value, std::uint32_t scale);
FpUnpacked FpFromInt64(std::int64_t value);
FpUnpacked FpFromInt64Scaled(std::int64_t value, std::uint32_t scale);

// Round under mode and saturate. The plain forms report an out-of-range value as invalid, the
// scaled (fixed-point) forms as inexact.
std::int32_t FpToInt32(FpUnpacked record, std::uint32_t mode, FpStatus* status);
std::int32_t FpToInt32Scaled(FpUnpacked record, std::uint32_t scale, std::uint32_t mode,
                             FpStatus* status);
std::int64_t FpToInt64(FpUnpacked record, std::uint32_t mode, FpStatus* status);
std::int64_t FpToInt64Scaled(FpUnpacked record, std::uint32_t scale, std::uint32_t mode,
                             FpStatus* status);
