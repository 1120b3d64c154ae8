#pragma once

// Where the handler evaluates the C expressions that scripts write in place of numbers and
// addresses: the library's expression evaluator, installed here when the module is loaded
// (together with the breakpoints' texts). Tests may put another in its place.

#include "expr/values/expression_options.h"
#include "expr/values/value_or_error.h"
#include "foundation/numbers/variant.h"

#include <cstdint>
#include <functional>
#include <string>

class CGenericThread;

using ExpressionEvaluator =
    std::function<ValueOrError(CGenericThread*, const std::string&, const ExpressionOptions&)>;

// The text evaluated in the thread by the installed evaluator.
ValueOrError EvaluateWithInstalledEvaluator(CGenericThread& thread, const std::string& text,
                                            const ExpressionOptions& options);

// Installs the evaluator (an empty one puts back the library's); returns the one it replaces.
ExpressionEvaluator SetExpressionEvaluator(ExpressionEvaluator evaluator);

// An integer of 1, 2, 4 or 8 bytes (any other size counts as 8) from its low bits.
variant IntegerOfWidth(std::uint64_t bits, std::uint32_t byteSize, bool isSigned);

// The handler's options: function calls allowed for the scripts' own expression operation (flag
// A), handle references for the symbol evaluations (flag B), reads while running (the final
// flag); base 10, mode 0 and no scope.
ExpressionOptions HandlerEvaluationOptions(bool flagA, bool flagB, bool finalFlag);
