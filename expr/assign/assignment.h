#pragma once

// Assignment of a new value to what a C expression designates: a variable, a structure member,
// a bit field, a register or a memory location. The destination is evaluated and checked, the
// source (a second expression or a value already computed) turned into the destination's bits
// and handed to the destination value's write. Every entry answers empty text on success, else
// the reason; no exception leaves them.

#include "expr/values/expression_options.h"
#include "expr/values/expression_value.h"
#include "foundation/numbers/variant.h"

#include <cstdint>
#include <string>

class CGenericThread;

// The source text assigned to the destination text; lastWrite becomes "Last write: '%s'" with
// the stored value's text when memory was written. The thread's written registers are flushed.
std::string AssignExpression(CGenericThread* thread, const std::string& destination,
                             const std::string& source, std::string& lastWrite);

// The value written as it stands to the destination evaluated with the options; structures are
// refused. Registers are left for the caller to flush.
std::string AssignValue(CGenericThread* thread, const std::string& destination,
                        const variant& value, const ExpressionOptions& options);

// The expression evaluated in the mode into out (untouched on failure); the error text or empty.
std::string EvaluateToValue(CGenericThread* thread, const std::string& text, ExpressionValue& out,
                            std::int32_t mode);
