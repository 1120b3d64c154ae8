#pragma once

// The reciprocal (with squareRoot, the reciprocal square root) of the floating-point unit,
// correctly rounded in the given mode: the quotient or root is computed on the unpacked record far
// enough past the format's precision, with a sticky bit for what is left, and packed like every
// other result. negate flips the sign of the packed result. 1/0 is an infinity of the zero's sign
// and 1/inf a zero, both exact; the reciprocal square root of either zero is +inf, of +inf +0, and
// of any other negative number the default NaN with FP_INVALID. A NaN operand passes through
// quieted. Doubles are two words, low word first.

#include "korvasim/fp/fp_unpacked.h"

#include <cstdint>

std::uint32_t FpRecipSingle(std::uint32_t a, std::uint32_t* out, std::uint32_t squareRoot,
                            std::uint32_t negate, std::uint32_t mode, std::uint32_t detectTininess,
                            FpStatus* status);
std::uint32_t FpRecipDouble(const std::uint32_t a[2], std::uint32_t out[2],
                            std::uint32_t squareRoot, std::uint32_t negate, std::uint32_t mode,
                            std::uint32_t detectTininess, FpStatus* status);
