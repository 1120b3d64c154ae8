#include "debug/facade/vorn_profiler_interface.h"

#include <memory>

LockedRef<CGenericThread> CProfilerInterfaceEx::GetTarget() {
    TargetLookup* registry =
        thread_->target() != nullptr ? thread_->target()->GetRegistry() : nullptr;
    const STPID id = thread_->id();
    return LockedRef<CGenericThread>(
        thread_,
        [registry] { return registry != nullptr ? registry->LockRegistry() : VornLockHolder(); },
        [registry, id]() -> CGenericThread* {
            CGenericThread* found = registry != nullptr ? registry->FindThreadOf(id) : nullptr;
            if (found == nullptr) {
                CVORN::View::ThrowInvalidIdentifier(id);
            }
            return found;
        });
}

CVornProfilerInterface* CGenericThread::GetProfilerTarget() {
    if (profilerTarget_ == nullptr) {
        profilerTarget_ = std::make_shared<CProfilerTargetNoProfiler>(*this);
    }
    return profilerTarget_.get();
}
