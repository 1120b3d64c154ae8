#pragma once

// Where the handler evaluates the C expressions that scripts write in place of numbers and
// addresses. The library's own expression evaluator is installed here once it exists; until
// then every evaluation fails with the reason below.

#include "debug/targets/breakpoint_log_text.h"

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

// The reason of the default evaluator.
extern const char* const no_expression_evaluator;
