#include "debug/targets/breakpoint_log_text.h"

#include <mutex>
#include <utility>

const char* const kNoBreakpointExpressions = "no expression evaluator is installed";

namespace {

// Held in a function so that an installation made while the program's objects are constructed
// finds it ready.
struct InstalledBreakpointExpressions {
    std::mutex mutex;
    std::shared_ptr<BreakpointExpressions> expressions;
};

InstalledBreakpointExpressions& BreakpointExpressionsSlot() {
    static InstalledBreakpointExpressions slot;
    return slot;
}

std::shared_ptr<BreakpointExpressions> CurrentBreakpointExpressions() {
    InstalledBreakpointExpressions& slot = BreakpointExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.expressions;
}

} // namespace

BreakpointExpressions::~BreakpointExpressions() = default;

std::shared_ptr<BreakpointExpressions>
SetBreakpointExpressions(std::shared_ptr<BreakpointExpressions> expressions) {
    InstalledBreakpointExpressions& slot = BreakpointExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.expressions, expressions);
    return expressions;
}

BreakpointTextValue EvaluateBreakpointText(CGenericThread& thread, const std::string& text,
                                           std::int32_t mode) {
    const std::shared_ptr<BreakpointExpressions> expressions = CurrentBreakpointExpressions();
    if (!expressions) {
        BreakpointTextValue refused;
        refused.error = kNoBreakpointExpressions;
        return refused;
    }
    return expressions->Evaluate(thread, text, mode);
}

bool FormatLogText(CGenericThread& thread, const std::string& logText, std::string& text) {
    const std::shared_ptr<BreakpointExpressions> expressions = CurrentBreakpointExpressions();
    if (!expressions) {
        text = kNoBreakpointExpressions;
        return false;
    }
    return expressions->FormatLogText(thread, logText, text);
}
