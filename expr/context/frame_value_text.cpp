// The evaluator behind the values of call-stack frame texts: the expression is evaluated in the
// thread's current context and shown by the evaluator's display text in the radix asked for.

#include "expr/context/frame_value_text.h"

#include "debug/callstack/frame_text.h"
#include "expr/context/expression_context.h"
#include "expr/context/frame_expressions_installer.h"

bool InstallFrameValueText() {
    SetFrameValueText([](CGenericThread& thread, const std::string& expression, std::uint32_t radix,
                         std::uint32_t displayOption) -> std::optional<std::string> {
        const ValueOrError outcome = EvaluateExpression(&thread, expression, ExpressionOptions());
        if (!outcome.HasValue()) {
            return std::nullopt;
        }
        ValueFormat format;
        format.Set(static_cast<std::int32_t>(radix), displayOption, false, false, false);
        return outcome.Get().ToDisplayString(format, 1, expression, std::string(), nullptr);
    });
    // The unwinders read saved contexts through the same evaluator.
    return InstallFrameExpressions();
}

// Every program that links the evaluator shows frame values from the start.
[[maybe_unused]] static const bool frame_value_text_installed = InstallFrameValueText();
