#include "debug/callstack/frame_expressions.h"

#include "debug/threads/generic_thread.h"

#include <mutex>
#include <utility>

namespace {

struct InstalledFrameExpressions {
    std::mutex mutex;
    std::shared_ptr<FrameExpressions> expressions;
};

InstalledFrameExpressions& FrameExpressionsSlot() {
    static InstalledFrameExpressions slot;
    return slot;
}

std::shared_ptr<FrameExpressions> CurrentFrameExpressions() {
    InstalledFrameExpressions& slot = FrameExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.expressions;
}

} // namespace

FrameExpressions::~FrameExpressions() = default;

std::shared_ptr<FrameExpressions>
SetFrameExpressions(std::shared_ptr<FrameExpressions> expressions) {
    InstalledFrameExpressions& slot = FrameExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.expressions, expressions);
    return expressions;
}

FrameExpressionValue EvaluateFrameExpression(CGenericThread& thread, const std::string& text,
                                             FrameExpressionForm form) {
    const std::shared_ptr<FrameExpressions> expressions = CurrentFrameExpressions();
    if (!expressions) {
        return {};
    }
    if (form == FrameExpressionForm::kKernelContext || form == FrameExpressionForm::kInteger) {
        thread.NoteOpaqueCallStackInput();
    }
    return expressions->Evaluate(thread, text, form);
}
