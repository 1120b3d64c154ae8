#include "debug/targets/target_breakpoints.h"

void CBreakpointList::JoinTeam(const std::vector<STPID>& threads) {
    if (threads.size() < 2 || !manager_) {
        return;
    }
    for (auto later = threads.begin() + 1; later != threads.end(); ++later) {
        manager_->JoinTeam(threads.front(), *later);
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
