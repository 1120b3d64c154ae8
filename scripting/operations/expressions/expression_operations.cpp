// The handler's expression operations: C expressions on the current thread as text and as
// numbers, breakpoint log expressions, and the time limit of function calls in expressions.

#include "debug/facade/vorn.h"
#include "expr/context/expression_context.h"
#include "foundation/text/strings.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/expressions/expression_text.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <memory>

namespace Scripting {

namespace {

const char* const invalid_log_expression =
    "The requested breakpoint at '%s' has an invalid Log expression '%s'.\n%s";
const char* const function_call_timeout_refused = "Failed to set function call timeout";

// Breakpoint log expressions are formatted with hexadecimal as the default number base.
constexpr std::int32_t log_expression_radix = 16;

// A script's number keeps its own width: the conversion widens it to 128 bits.
variant OfScriptWidth(const Any& expression, const variant& value) {
    if (expression.kind() != kind_integer || type_size(expression.type()) > 8) {
        return value;
    }
    return IntegerOfWidth(value.to_uint64(), type_size(expression.type()),
                          type_is_signed(expression.type()));
}

} // namespace

std::string Handler::EvaluateExpression(const Any& expression) {
    return EvaluateExpressionInternal(expression, 10);
}

std::string Handler::EvaluateExpressionInternal(const Any& expression, int base) {
    BeginCall();
    try {
        const STPID thread = CheckTarget(CurrentTarget(), true);
        if (expression.kind() == kind_string) {
            return ExpressionValueText(
                EvaluateForTarget(thread, expression.to_string(), true, expression.name()), base);
        }
        const variant value = EvaluateArgument(expression, thread, true);
        auto held = registry_->threadView.LockThread(thread).Acquire();
        return ScriptNumberText(&*held, OfScriptWidth(expression, value), base);
    } catch (const Error& e) {
        return e.message();
    }
}

Any Handler::EvaluateSymbol(const Any& expression) {
    BeginCall();
    const STPID thread = CheckTarget(CurrentTarget(), true);
    const CVORN::ScopedConnection connection(*registry_, thread);
    return AnyFromVariant(OfScriptWidth(expression, EvaluateArgument(expression, thread, false)));
}

std::string Handler::FormatExpression(const std::string& breakpoint, const std::string& expression,
                                      const std::string& location) {
    BeginCall();
    const STPID current = CheckTarget(CurrentTarget(), true);
    const CVORN::ScopedConnection connection(*registry_, current);
    const BreakpointIdentifier identifier = ParseBreakID(breakpoint);
    auto held = registry_->threadView.LockThread(identifier.id).Acquire();
    ExpressionOptions options = HandlerEvaluationOptions(false, false, false);
    options.radix = log_expression_radix;
    CExpressionContext context(&*held, options);
    std::string text;
    if (context.FormatText(expression, text)) {
        return text;
    }
    const std::string reason = context.ErrorText();
    return zel::format_text(invalid_log_expression, location.c_str(), expression.c_str(),
                            reason.c_str());
}

bool Handler::SetExpressionFunctionCallTimeout(int seconds) {
    BeginCall();
    if (!registry_->threadView.SetExpressionFunctionCallTimeout(
            CurrentTarget(), static_cast<std::uint32_t>(seconds))) {
        ThrowError(function_call_timeout_refused);
    }
    return true;
}

} // namespace Scripting
