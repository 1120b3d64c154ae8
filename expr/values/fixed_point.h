#pragma once

// Fixed-point bit patterns of the _Fract and _Accum types: the range check of a pattern against
// its type, the conversion of a real number into a pattern, and the sign extension of a pattern.
// Bit counts come from debug information and may be anything: every count gives a defined
// answer.

#include "expr/values/expression_type.h"

#include <cstdint>

// Whether bits fit the type's magnitude bits m (the bit width of an unsigned type, one less for
// a signed one): the bits above bit m - 1 are all zeros or all ones. Otherwise saturate clamps
// bits to 2^m - 1 (positive values and unsigned types) or -2^m and answers true; negative
// accepts exactly 2^m, the magnitude of the most negative value that a negation produces.
bool FixedRangeCheck(const ExpressionType& type, std::uint64_t& bits, bool saturate, bool negative);

// The pattern of real in the fixed-point kind (its format overridden when both counts are not
// negative): floor(real * 2^fraction bits), range-checked; a pattern that does not fit is
// wrapped to the type. A NaN, and a value beyond 64 bits that saturate does not clamp, is out
// of range: false with bits 0.
bool ConvertToFixed(CGenericThread* thread, int kind, long double real, std::uint64_t& bits,
                    bool saturate, bool negative, int integerBits, int fractionBits);

// A signed fixed-point type's bits above its sign bit set to the sign bit; other types, and
// widths outside 1 to 63, unchanged.
std::uint64_t SignExtendFixed(const ExpressionType& type, std::uint64_t bits);
