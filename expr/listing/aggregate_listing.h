#pragma once

// The listings of aggregate values in their display text: a structure's members one a line, an
// array's elements with their indexes, and the object a pointer points to. Every member, element
// and target is evaluated from a text built on the value's own expression text, so the evaluator
// does all address arithmetic and reading, and is shown by the value display again. Structures
// that describe peripheral registers show the register's value.

#include "expr/values/expression_options.h"

#include <cstdint>
#include <string>

class ExpressionValue;

namespace aggregate_listing {

// The most members of one structure (its own and its bases' together) and the most elements of
// one array that are listed.
constexpr int kListLimit = 16;
// The most pointers one display follows in a row. Every dereference removes one level of pointer
// type, so a sound program ends a chain sooner; a pointer type that points to itself in damaged
// debug information would otherwise be followed without end.
constexpr int kPointerLevelLimit = 8;

// The format of every member, element and pointer target: prefix and alternate radix, strings
// and enumerator numbers shown, no location.
ValueFormat ChildFormat(std::int32_t radix);

// Whether a value at this indent is still listed for the depth: the indent is at most two
// characters a level deep.
bool WithinDepth(const std::string& indent, int depth);

// The display of a structure value under the flags (the 0x40 rule applied) and radix: its
// location, a peripheral register's value, and with flag 0x20 within the depth the member list.
std::string StructureText(const ExpressionValue& value, std::uint32_t flags, std::int32_t radix,
                          bool showLocation, int depth, const std::string& expressionText,
                          const std::string& indent);

// The element lines that follow an array's own text: one per element, at most kListLimit, and
// a line "..." when the array has more.
std::string ArrayElementLines(const ExpressionValue& value, int depth,
                              const std::string& expressionText, const std::string& indent);

// " -> " and the pointed-to object's text, or nothing when the target cannot be evaluated, the
// pointer is null or the display already follows kPointerLevelLimit pointers.
std::string PointerTargetText(const ExpressionValue& value, int depth,
                              const std::string& expressionText, const std::string& indent);

} // namespace aggregate_listing
