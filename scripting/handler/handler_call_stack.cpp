// The handler's way to a thread's call stack.

#include "debug/facade/vorn.h"
#include "objfile/support/symbol_access_lock.h"
#include "scripting/handler/handler.h"

#include <mutex>

namespace Scripting {

namespace {

// Released in reverse order: symbols first.
struct StackLocks {
    VornLockHolder registry;
    std::unique_lock<SymbolAccessLock> symbols;
};

} // namespace

std::shared_ptr<CCallStack> Handler::GetCallStack(const STPID& thread) {
    CheckTarget(thread, true);
    if (QueryRunning(thread, false)) {
        ThrowError("Cannot access the call stack when the target is running");
    }
    return StoppedCallStack(thread);
}

std::shared_ptr<CCallStack> Handler::StoppedCallStack(const STPID& thread) {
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
    return GetCallStack(CurrentTarget());
}

} // namespace Scripting
