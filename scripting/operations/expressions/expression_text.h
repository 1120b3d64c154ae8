#pragma once

// The text form in which scripts see an evaluated value in a chosen base: the value's display
// text (ExpressionValue::ToDisplayString) in that radix with the radix prefix.

#include "expr/values/expression_options.h"
#include "foundation/numbers/variant.h"

#include <string>

class CGenericThread;
class ExpressionValue;

namespace Scripting {

// The display format of a value shown in a base: bases 2 to 16 as the radix, any other as the
// type's default radix (10 for signed, 16 for unsigned values); the prefix style, the strings
// of character pointers and arrays, enumerators with their numbers, and no location.
ValueFormat ScriptTextFormat(int base);

// The value's display text in the base.
std::string ExpressionValueText(const ExpressionValue& value, int base);

// A script's number as a value of the C type of its kind and width (a signed or unsigned
// integer of 1, 2, 4, 8 or 16 bytes, a float or a double) on the thread (which may be null),
// shown in the base.
std::string ScriptNumberText(CGenericThread* thread, const variant& number, int base);

} // namespace Scripting
