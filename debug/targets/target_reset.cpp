// Resetting a core through its comms, with its threads and breakpoints brought back into a known
// state and an initialise request stored on every thread.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"

namespace {

// A plain hardware thread, or one that is not debugged under OS awareness.
bool ResetsWithCore(CGenericThread& thread) {
    return !thread.id().NamesThread() ||
           (thread.osInfo().osKind == COSInfo::kNoOS && !thread.IsOSThread());
}

} // namespace

bool CGenericTarget::Reset(std::uint32_t kind, bool withoutSymbols) {
    const STPID core = STPID::ForCore(id_);
    comms_->MarkTargetLost(core);
    bool selectedNow = false;
    if (!Select(selectedNow)) {
        return false;
    }
    STPID current = comms_->GetCurrentSTPID();
    if (selectedNow) {
        Deselect();
    }
    if (kind == 1 && current.kind == 1) {
        const bool removeAll = IsLinuxRemoteTarget() || IsGdbServerTarget();
        // Child threads go while the list is walked, so each hardware thread is looked up anew.
        for (const STPID& id : GetHardwareThreadIds()) {
            CGenericThread* thread = FindThread(id);
            if (thread == nullptr) {
                continue;
            }
            if (thread->comms()) {
                thread->comms()->MarkTargetLost(id);
            }
            RemoveChildThreads(id, removeAll);
            thread = FindThread(id);
            if (thread != nullptr && !IsLinuxRemoteTarget()) {
                thread->DisableOSAwareness();
            }
        }
    }
    comms_->MarkTargetLost(core);
    PrepareThreadsForReset();
    if (!Select(selectedNow)) {
        return false;
    }
    current = comms_->GetCurrentSTPID();
    if (kind != 1) {
        if (ResetThroughLinuxComms()) {
            return true;
        }
        if (IsLinuxRemoteTarget()) {
            Deselect();
            return false;
        }
    }
    const bool reset = comms_->Reset(current, kind);
    Deselect();
    if (!reset) {
        return false;
    }
    AfterReset();
    run_requests::SetStopState(*this, core,
                               withoutSymbols ? run_requests::kInitialiseWithoutSymbols
                                              : run_requests::kInitialise,
                               TargetAddress(), std::string(), false);
    return true;
}

void CGenericTarget::PrepareThreadsForReset() {
    for (const auto& thread : threads_) {
        if (!ResetsWithCore(*thread)) {
            continue;
        }
        ThreadConnection connection(*thread, false);
        thread->SuppressAllBreakpoints(3, 0);
        thread->SuppressAllBreakpoints(0, 1);
    }
}

void CGenericTarget::AfterReset() {
    for (const auto& thread : threads_) {
        if (ResetsWithCore(*thread)) {
            thread->InvalidateContext();
            thread->ResetMemoryCache();
        }
    }
    triggered_.clear();
    stepOverState_.clear();
    resumePartners_.clear();
    if (const std::shared_ptr<BreakpointManager>& manager = GetBreakpointManager()) {
        manager->ClearHolds();
    }
}

bool CGenericTarget::ResetThroughLinuxComms() {
    // No comms of this library serves a Linux debug stub yet; the OS-awareness subsystem brings
    // the one whose reset this is.
    return false;
}
