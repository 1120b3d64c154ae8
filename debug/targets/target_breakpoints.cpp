#include "debug/targets/target_breakpoints.h"

#include "debug/threads/generic_thread.h"

void CBreakpointList::JoinTeam(const std::vector<STPID>& threads) {
    if (manager_) {
        manager_->JoinTeam(threads);
    }
}

void CBreakpointList::RecordSharing(const STPID& child, const STPID& parent) {
    sharing_[child] = parent;
}

bool CBreakpointList::SharesParentBreakpoints(const STPID& child) const {
    return sharing_.count(child) != 0;
}

void CBreakpointList::RemoveThread(const STPID& thread) {
    sharing_.erase(thread);
}

void CBreakpointList::RegisterThread(CGenericThread* thread) {
    if (manager_ && thread != nullptr) {
        manager_->RegisterThread(thread);
    }
}

void CBreakpointList::ForgetThread(CGenericThread& thread) {
    RemoveThread(thread.id());
    if (!manager_) {
        return;
    }
    manager_->ThreadDestroyed(&thread);
    manager_->ParkedRecordFor(thread.id()).objects.clear();
}

BreakpointIdentifier CBreakpointList::AddBreakpoint(CGenericThread& thread,
                                                    std::shared_ptr<CGenericBreakpoint> breakpoint,
                                                    const std::string& text) {
    if (!manager_ || !breakpoint) {
        return BreakpointIdentifier();
    }
    std::uint32_t requested = 0;
    if (!text.empty()) {
        try {
            const BreakpointIdentifier named = ParseBreakID(text);
            if (named.number > 0) {
                requested = static_cast<std::uint32_t>(named.number);
            }
        } catch (const std::exception&) {
            // A text that names no breakpoint asks for the next identifier.
        }
    }
    const std::uint32_t id = manager_->Add(&thread, std::move(breakpoint), requested);
    return BreakpointIdentifier(thread.id(), static_cast<std::int32_t>(id));
}

std::vector<CGenericThread*> CBreakpointList::ThreadsSharing(CGenericThread& thread,
                                                             bool withShared,
                                                             bool withAllThreadBreakpoints) const {
    if (!manager_) {
        return {&thread};
    }
    return manager_->ThreadsSharing(&thread, withShared, withAllThreadBreakpoints);
}

GatheredBreakpoint CBreakpointList::FindByName(CGenericThread& thread, const std::string& name,
                                               bool allThreads) const {
    if (!manager_) {
        return GatheredBreakpoint();
    }
    return manager_->FindByName(&thread, name, allThreads);
}
