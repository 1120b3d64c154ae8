// The evaluator behind the kernel awareness: the kernel's lists, thread control blocks and
// names are read through the expression context in the thread whose kernel it is.

#include "expr/context/rtos_expressions.h"
#include "debug/osaware/rtos_expressions.h"
#include "expr/assign/assignment.h"
#include "expr/context/expression_context.h"

namespace {

class ContextRtosExpressions : public RtosExpressions {
public:
    RtosValue Evaluate(CGenericThread& thread, const std::string& text,
                       std::int32_t radix) override {
        ExpressionOptions options;
        options.allowHandleReferences = true;
        options.radix = radix;
        const ValueOrError outcome = EvaluateExpression(&thread, text, options);
        RtosValue answer;
        if (!outcome.HasValue()) {
            answer.error = outcome.ErrorText();
            return answer;
        }
        const ExpressionValue& value = outcome.Get();
        answer.pointer = value.type.IsPointer();
        answer.array = value.type.IsArray();
        answer.number = value.ToLargeInt().to_uint64();
        answer.typeSize = value.type.Size(false);
        // A kernel keeps a task's name behind a char pointer or in a char array of its own.
        if ((answer.pointer && value.type.IsCharPointer()) || value.type.IsCharArray()) {
            bool truncated = false;
            answer.text = value.PointedStringText(truncated);
        }
        return answer;
    }

    std::string Assign(CGenericThread& thread, const std::string& destination, std::uint64_t value,
                       std::size_t bytes, std::int32_t radix) override {
        ExpressionOptions options;
        options.allowHandleReferences = true;
        options.radix = radix;
        // The value is written as it stands: an unsigned integer of the destination's width.
        const variant written =
            bytes == 4 ? variant(static_cast<std::uint32_t>(value)) : variant(value);
        return AssignValue(&thread, destination, written, options);
    }
};

} // namespace

bool InstallRtosExpressions() {
    SetRtosExpressions(std::make_shared<ContextRtosExpressions>());
    return true;
}

// Every program that links the evaluator has it behind the kernel awareness from the start.
[[maybe_unused]] static const bool rtos_expressions_installed = InstallRtosExpressions();
