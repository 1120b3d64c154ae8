#include "scripting/handler/expression_evaluation.h"

#include "expr/context/breakpoint_expressions.h"
#include "expr/context/expression_context.h"
#include "expr/context/frame_value_text.h"
#include "expr/context/rtos_expressions.h"

#include <mutex>
#include <utility>

namespace {

struct InstalledExpressionEvaluator {
    std::mutex mutex;
    ExpressionEvaluator evaluator;
};

InstalledExpressionEvaluator& ExpressionEvaluatorSlot() {
    static InstalledExpressionEvaluator slot;
    return slot;
}

ExpressionEvaluator LibraryEvaluator() {
    return [](CGenericThread* thread, const std::string& text, const ExpressionOptions& options) {
        return ::EvaluateExpression(thread, text, options);
    };
}

} // namespace

// The handler's seam answers through the library's evaluator while nothing else is installed;
// the breakpoints' evaluator is in place before a script can reach the handler.
[[maybe_unused]] static const bool handler_breakpoint_expressions_installed =
    InstallBreakpointExpressions();
// And the frame texts' values with it.
[[maybe_unused]] static const bool handler_frame_value_text_installed = InstallFrameValueText();
// And the kernel awareness's expressions.
[[maybe_unused]] static const bool handler_rtos_expressions_installed = InstallRtosExpressions();

ValueOrError EvaluateWithInstalledEvaluator(CGenericThread& thread, const std::string& text,
                                            const ExpressionOptions& options) {
    ExpressionEvaluator evaluator;
    {
        InstalledExpressionEvaluator& slot = ExpressionEvaluatorSlot();
        const std::lock_guard<std::mutex> lock(slot.mutex);
        evaluator = slot.evaluator;
    }
    if (!evaluator) {
        evaluator = LibraryEvaluator();
    }
    return evaluator(&thread, text, options);
}

ExpressionEvaluator SetExpressionEvaluator(ExpressionEvaluator evaluator) {
    if (!evaluator) {
        evaluator = LibraryEvaluator();
    }
    InstalledExpressionEvaluator& slot = ExpressionEvaluatorSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.evaluator, evaluator);
    return evaluator;
}

variant IntegerOfWidth(std::uint64_t bits, std::uint32_t byteSize, bool isSigned) {
    switch (byteSize) {
    case 1:
        return isSigned ? variant(static_cast<std::int8_t>(bits))
                        : variant(static_cast<std::uint8_t>(bits));
    case 2:
        return isSigned ? variant(static_cast<std::int16_t>(bits))
                        : variant(static_cast<std::uint16_t>(bits));
    case 4:
        return isSigned ? variant(static_cast<std::int32_t>(bits))
                        : variant(static_cast<std::uint32_t>(bits));
    default:
        return isSigned ? variant(static_cast<std::int64_t>(bits)) : variant(bits);
    }
}

ExpressionOptions HandlerEvaluationOptions(bool flagA, bool flagB, bool finalFlag) {
    ExpressionOptions options;
    options.allowHandleReferences = flagB;
    options.allowFunctionCalls = flagA;
    options.radix = 10;
    options.carried = false;
    options.mode = 0;
    options.scope.reset();
    options.readOnRunning = finalFlag;
    return options;
}
