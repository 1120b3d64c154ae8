#include "expr/context/frame_expressions_installer.h"

#include "debug/callstack/frame_expressions.h"
#include "expr/context/expression_context.h"

#include <memory>

namespace {

class ContextFrameExpressions : public FrameExpressions {
public:
    FrameExpressionValue Evaluate(CGenericThread& thread, const std::string& text,
                                  FrameExpressionForm form) override {
        ValueOrError outcome = ValueOrError::Error(std::string());
        if (form == FrameExpressionForm::kInteger) {
            outcome = EvaluateIntegerExpression(&thread, text);
        } else if (form == FrameExpressionForm::kHexValue ||
                   form == FrameExpressionForm::kDecimalValue) {
            ExpressionOptions options;
            options.radix = form == FrameExpressionForm::kHexValue ? 16 : 10;
            outcome = EvaluateExpression(&thread, text, options);
        } else {
            ExpressionOptions options;
            options.allowHandleReferences = true;
            options.carried = true;
            outcome = EvaluateExpression(&thread, text, options);
        }
        FrameExpressionValue answer;
        if (!outcome.HasValue()) {
            return answer;
        }
        answer.read = true;
        answer.integral = outcome.Get().type.IsIntegral();
        if (answer.integral || (form != FrameExpressionForm::kHexValue &&
                                form != FrameExpressionForm::kDecimalValue)) {
            answer.number = outcome.Get().ToLargeInt();
        }
        return answer;
    }
};

} // namespace

ValueOrError EvaluateIntegerExpression(CGenericThread* thread, const std::string& text) {
    ValueOrError outcome = EvaluateExpression(thread, text, ExpressionOptions());
    if (!outcome.HasValue() || outcome.Get().type.IsIntegral()) {
        return outcome;
    }
    return ValueOrError::Error("Expression " + text + " is not integral\n");
}

bool InstallFrameExpressions() {
    SetFrameExpressions(std::make_shared<ContextFrameExpressions>());
    return true;
}
