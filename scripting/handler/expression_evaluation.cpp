#include "scripting/handler/expression_evaluation.h"

#include <mutex>
#include <utility>

const char* const no_expression_evaluator = "no expression evaluator is built into this library";

namespace {

std::mutex evaluator_mutex;
ExpressionEvaluator installed_evaluator;

} // namespace

ValueOrError EvaluateExpression(CGenericThread& thread, const std::string& text,
                                const EvaluationOptions& options) {
    ExpressionEvaluator evaluator;
    {
        const std::lock_guard<std::mutex> lock(evaluator_mutex);
        evaluator = installed_evaluator;
    }
    if (!evaluator) {
        ValueOrError none;
        none.error = no_expression_evaluator;
        return none;
    }
    return evaluator(thread, text, options);
}

ExpressionEvaluator SetExpressionEvaluator(ExpressionEvaluator evaluator) {
    const std::lock_guard<std::mutex> lock(evaluator_mutex);
    std::swap(installed_evaluator, evaluator);
    return evaluator;
}
