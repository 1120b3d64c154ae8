#pragma once

// The expression context behind the expressions an unwinder reads saved contexts through, and
// the integral evaluation it uses for exception records.

#include "expr/values/value_or_error.h"

#include <string>

class CGenericThread;

// The text evaluated with default options: an error as it is, a value of integral type, else
// the error "Expression <text> is not integral\n".
ValueOrError EvaluateIntegerExpression(CGenericThread* thread, const std::string& text);

// Installs the expression context as the unwinders' evaluator; calling it again changes nothing.
bool InstallFrameExpressions();
