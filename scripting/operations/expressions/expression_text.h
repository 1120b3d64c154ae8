#pragma once

// The text form in which scripts see an evaluated value.

#include "foundation/numbers/variant.h"

#include <string>

namespace Scripting {

// Floating values with "%f" (single precision for 4-byte ones). Integers in the base when it
// lies in 2 to 35, else in 10 for signed and 16 for other values; a negative value is "-" and
// its magnitude in base 10 and its two's-complement digits of the value's width in any other
// base. Digits are lower-case; base 2 appends "b", base 8 puts "0" in front, base 16 "0x", base
// 10 adds nothing and any other base appends " (base <n>)".
std::string ExpressionValueText(const variant& value, int base);

} // namespace Scripting
