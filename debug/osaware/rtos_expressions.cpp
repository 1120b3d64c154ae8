/*
 * Holds the one evaluator the program has installed behind a mutex and forwards kernel expressions
 * and assignments to it. SetRtosExpressions hands back the evaluator it displaces, so a caller can
 * reinstall that one later. The two forwarding functions fetch the evaluator under the lock but
 * run it outside, and with none installed they answer kNoRtosExpressions as the error.
 */
#include "debug/osaware/rtos_expressions.h"

#include <mutex>
#include <utility>

const char* const kNoRtosExpressions = "no expression evaluator is installed";
const char* const kNoRtosAssignment = "the expression evaluator assigns no values";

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

std::string RtosExpressions::Assign(CGenericThread&, const std::string&, std::uint64_t, std::size_t,
                                    std::int32_t) {
    return kNoRtosAssignment;
}

std::shared_ptr<RtosExpressions> SetRtosExpressions(std::shared_ptr<RtosExpressions> expressions) {
    InstalledRtosExpressions& slot = RtosExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    // The displaced evaluator leaves through the parameter, so this function never destroys it
    // while the mutex is held.
    std::swap(slot.expressions, expressions);
    return expressions;
}

namespace {

// The returned copy keeps the evaluator alive through a call that overlaps its replacement, and an
// evaluator may itself evaluate or install without deadlocking on the mutex.
std::shared_ptr<RtosExpressions> InstalledExpressions() {
    InstalledRtosExpressions& slot = RtosExpressionsSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.expressions;
}

} // namespace

std::string AssignRtosExpression(CGenericThread& thread, const std::string& destination,
                                 std::uint64_t value, std::size_t bytes, std::int32_t radix) {
    const std::shared_ptr<RtosExpressions> expressions = InstalledExpressions();
    return expressions ? expressions->Assign(thread, destination, value, bytes, radix)
                       : std::string(kNoRtosExpressions);
}

RtosValue EvaluateRtosExpression(CGenericThread& thread, const std::string& text,
                                 std::int32_t radix) {
    const std::shared_ptr<RtosExpressions> expressions = InstalledExpressions();
    if (!expressions) {
        RtosValue refused;
        refused.error = kNoRtosExpressions;
        return refused;
    }
    return expressions->Evaluate(thread, text, radix);
}
