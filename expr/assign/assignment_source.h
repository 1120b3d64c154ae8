#pragma once

// The source text of an assignment, checked against the destination's type and rewritten into
// the literal the evaluator then reads as the value to store (ExpressionType::AssignmentSourceText
// is the entry; these are its steps).

#include "expr/values/expression_value.h"

#include <cstdint>
#include <string>

class CGenericThread;

// Trims blanks around the caller's text in place, then evaluates it: integral, floating,
// pointer, array and function values only, the last three retyped as the thread's
// address-sized unsigned integer. std::runtime_error with the evaluator's message or "Value
// has unsuitable type for assignment: %s".
ExpressionValue EvaluateAssignmentSource(CGenericThread* thread, std::string& source);

// A signed integer destination of the kind and size: the source range-checked (the unsigned
// range of the size for a text that begins with '0') and rewritten as FormatHexUpper.
void RangeCheckedLiteral(CGenericThread* thread, std::string& source, int kind, std::uint64_t size);

// "0x%X" of the value.
std::string FormatHexUpper(std::uint64_t value);

// A double destination: the source's digits ("%.16g") or, for an infinity or a NaN, its bits.
void NormaliseFloatSource(CGenericThread* thread, std::string& source);

// The format (always "%.16g") applied to the single-precision value widened to double.
std::string FormatFloatG16(const char* format, float value);

// The integer kind an enumeration of the byte size is assigned and converted as.
int EnumerationIntegerKind(std::int64_t size);
