#include "debug/osaware/rtos_expressions.h"

#include <mutex>
#include <utility>

const char* const kNoRtosExpressions = "no expression evaluator is installed";

namespace {

// Held in a function so that an installation made while the program's objects are constructed
// finds it ready.
struct InstalledRtosExpressions {
    std::mutex mutex;
    std::shared_ptr<RtosExpressions> expressions;
};

InstalledRtosExpressions& RtosExpressionsSlot() {
    static InstalledRtosExpressions slot;
    return slot;
}

} // namespace

RtosExpressions::~RtosExpressions() = default;

std::shared_ptr<RtosExpressions> SetRtosExpressions(std::shared_ptr<RtosExpressions> expressions) {
    InstalledRtosExpressions& slot = RtosExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.expressions, expressions);
    return expressions;
}

RtosValue EvaluateRtosExpression(CGenericThread& thread, const std::string& text,
                                 std::int32_t radix) {
    std::shared_ptr<RtosExpressions> expressions;
    {
        InstalledRtosExpressions& slot = RtosExpressionsSlot();
        const std::lock_guard<std::mutex> lock(slot.mutex);
        expressions = slot.expressions;
    }
    if (!expressions) {
        RtosValue refused;
        refused.error = kNoRtosExpressions;
        return refused;
    }
    return expressions->Evaluate(thread, text, radix);
}
