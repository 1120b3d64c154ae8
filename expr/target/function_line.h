#pragma once

// The step that turns a function and a line offset joined by ":" into the code address of that
// line of the function, and the file a code address of a file and line keeps.

#include "expr/context/expression_context.h"

#include <cstdint>

// The second entry (the function's address) becomes the code address of the line that lies the
// top entry's number of lines after the function's first line; the top entry is dropped. A line
// that has no code, or whose code is not inside the function, ends the parse with its error.
// The file of a sequence that is a single code address (a file and line): its element's; the
// null file handle for any other sequence. The evaluation gives it to the result.
handles::FileHandle ResultScopeHandle(CExpressionContext& context);

void EvaluateFunctionLine(CExpressionContext& context, CExpressionContext::EvaluationStack& stack,
                          std::int32_t& height);
