#pragma once

// Where the handler evaluates the C expressions that scripts write in place of numbers and
// addresses. The library's own expression evaluator is installed here once it exists; until
// then the default one reads C numeric literals (with an optional sign) with the type C gives
// them, and refuses every other text with the reason below.

#include "debug/targets/breakpoint_log_text.h"
#include "foundation/numbers/variant.h"

#include <cstdint>
#include <functional>
#include <string>

class CGenericThread;

struct EvaluationOptions {
    bool flagB = false;
    bool flagA = false;
    std::int32_t base = 10;
    bool otherFlag = false;
    std::int32_t number = 0;
    bool hasScope = false;
    bool finalFlag = false;
};

// A value, or the evaluator's reason why there is none.
struct ValueOrError {
    std::string error;
    bool engaged = false;
    ExpressionValue value;
};

using ExpressionEvaluator =
    std::function<ValueOrError(CGenericThread&, const std::string&, const EvaluationOptions&)>;

ValueOrError EvaluateExpression(CGenericThread& thread, const std::string& text,
                                const EvaluationOptions& options);

// Installs the evaluator (an empty one puts back the default); returns the one it replaces.
ExpressionEvaluator SetExpressionEvaluator(ExpressionEvaluator evaluator);

// A C numeric literal, surrounding blanks and one leading sign allowed: integers in decimal,
// hexadecimal ("0x") or octal (leading "0") with the suffixes u, l and ll, typed as C types them
// (int, unsigned int, then 64-bit), and floating literals (double, float with the suffix f). A
// minus sign negates within the literal's type. False for any other text.
bool ReadNumericLiteral(const std::string& text, ExpressionValue& value);

// An integer of 1, 2, 4 or 8 bytes (any other size counts as 8) from its low bits.
variant IntegerOfWidth(std::uint64_t bits, std::uint32_t byteSize, bool isSigned);

// The reason of the default evaluator for a text that is not a numeric literal.
extern const char* const no_expression_evaluator;
