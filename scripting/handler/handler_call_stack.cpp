// The handler's way to a thread's call stack.

#include "debug/facade/symbol_access_lock.h"
#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"

#include <mutex>

namespace Scripting {

namespace {

// Stop details whose first value says the thread is running.
bool IsRunningDetail(std::uint32_t reason) {
    return reason == 11 || reason == 12 || reason == 13;
}

// The status word of a thread that runs.
constexpr std::uint32_t running_status = 9;

// Released in reverse order: symbols first.
struct StackLocks {
    VornLockHolder registry;
    std::unique_lock<SymbolAccessLock> symbols;
};

} // namespace

bool Handler::RunningByLastStatus(const STPID& thread) {
    std::uint32_t status = 0;
    if (!registry_->threadView.GetStopReason(thread, status)) {
        ThrowError("Unable to read target status on " + thread.ToString());
    }
    if (status == running_status) {
        return true;
    }
    std::uint32_t reason = 0;
    std::uint32_t detail = 0;
    return registry_->threadView.GetStopDetails(thread, reason, detail) && IsRunningDetail(reason);
}

std::shared_ptr<CCallStack> Handler::GetCallStack(const STPID& thread) {
    CheckTarget(thread, true);
    if (RunningByLastStatus(thread)) {
        ThrowError("Cannot access the call stack when the target is running");
    }
    // The locks travel with the reference, taken in the order of the symbol look-ups (registry,
    // then symbols): the stack belongs to the thread, which stays registered under the first,
    // and to its symbol state, which a program-file reload replaces only under the second.
    auto lock = std::make_shared<StackLocks>();
    lock->registry = registry_->LockRegistry();
    lock->symbols = std::unique_lock<SymbolAccessLock>(SymbolAccessLock::Global());
    CCallStack* stack = registry_->threadView.GetCallStack(thread);
    if (stack == nullptr) {
        ThrowError("No call stack data available");
    }
    return std::shared_ptr<CCallStack>(std::move(lock), stack);
}

std::shared_ptr<CCallStack> Handler::CurrentCallStack() {
    BeginCall();
    return GetCallStack(CurrentTarget());
}

} // namespace Scripting
