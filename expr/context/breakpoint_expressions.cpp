// The evaluator behind the breakpoints' texts: locations, conditions and log texts of the
// breakpoint layer below are evaluated and formatted by the expression context.

#include "expr/context/breakpoint_expressions.h"
#include "debug/targets/breakpoint_log_text.h"
#include "expr/context/expression_context.h"
#include "expr/eval/value_bits.h"

namespace {

class ContextBreakpointExpressions : public BreakpointExpressions {
public:
    BreakpointTextValue Evaluate(CGenericThread& thread, const std::string& text,
                                 std::int32_t mode) override {
        ExpressionOptions options;
        options.mode = mode;
        const ValueOrError outcome = EvaluateExpression(&thread, text, options);
        BreakpointTextValue answer;
        if (!outcome.HasValue()) {
            answer.error = outcome.ErrorText();
            return answer;
        }
        const ExpressionValue& value = outcome.Get();
        const ExpressionType& type = value.type;
        const variant number = value.ToLargeInt();
        answer.number = number.to_uint64();
        answer.file = value.file;
        if (type.IsFloating()) {
            // Its unsigned 64-bit number, when it has one; one beyond them is not zero either.
            std::uint64_t bits = 0;
            answer.nonZero = !FloatingValueAsBits(value.value, 64, bits) || bits != 0;
            answer.number = bits;
            return answer;
        }
        answer.nonZero = answer.number != 0;
        answer.nonNegative = type.IsUnsigned() || type.IsEnum() || type.IsLabel() ||
                             type.IsArrayOrPointer() || type.IsFunction() ||
                             (type.IsIntegral() && number.to_int64() >= 0);
        return answer;
    }

    bool FormatLogText(CGenericThread& thread, const std::string& logText,
                       std::string& text) override {
        CExpressionContext context(&thread, ExpressionOptions());
        if (context.FormatText(logText, text)) {
            return true;
        }
        text = context.ErrorText();
        return false;
    }
};

} // namespace

bool InstallBreakpointExpressions() {
    SetBreakpointExpressions(std::make_shared<ContextBreakpointExpressions>());
    return true;
}

// Every program that links the evaluator has it behind its breakpoints from the start.
[[maybe_unused]] static const bool breakpoint_expressions_installed =
    InstallBreakpointExpressions();
