#pragma once

// The evaluator's handling of name texts: operator-function names, the single-colon suffix of a
// source position, the text between parentheses, and the member expressions through which a
// structure described by name is read and written.

#include "foundation/numbers/target_address.h"

#include <string>

namespace expr_names {

// Finds "operator " in the name; true when the character after the blank exists and is not a
// letter and the text starts with "operator " or, with allowQualified, has "::" right before it.
// The normalised name is the name without that blank ("A::operator ==" gives "A::operator==").
bool NormaliseOperatorName(const std::string& name, std::string& normalised, bool allowQualified);
// The spelling a name is tried with when it is not found as written: its normalised operator
// name; empty when it has none.
std::string AlternativeSpelling(const std::string& name);
// Whether the last ':' of the text stands at index 2 or later and is not preceded by another.
bool HasSingleColonSeparator(const std::string& text);
// The characters between the first "(" and the next ")" after it; empty when either is missing.
std::string TextInParentheses(const std::string& text);
// The member of a structure of the type at the address as a C expression:
// "((type*) 0x...)->member".
std::string MemberExpressionText(const std::string& typeName, const TargetAddress& address,
                                 const std::string& member);

} // namespace expr_names
