/*
 * Carries a target's team, sharing and breakpoint calls to its breakpoint manager, and gives a
 * neutral answer while none is set: nothing done, an empty result, or the thread by itself. Teams
 * live in the manager as identifiers, and Resolve turns them into thread objects for the group
 * queries. The record of which child shares its parent's breakpoints is kept here instead, so it
 * works without a manager.
 */
#include "debug/targets/target_breakpoints.h"

#include "debug/threads/generic_thread.h"

#include <algorithm>

void CBreakpointList::JoinTeam(const std::vector<STPID>& threads) {
    if (manager_) {
        manager_->JoinTeam(threads);
    }
}

void CBreakpointList::LinkThreads(CGenericThread& a, CGenericThread& b) {
    if (manager_) {
        manager_->JoinTeam(&a, &b);
    }
}

// Links each later thread to the first, not to its neighbour: for A, B, C the calls are A-B, then
// A-C. The first thread is returned even when there is no manager and nothing was linked.
CGenericThread* CBreakpointList::LinkAllThreads(const std::vector<CGenericThread*>& threads) {
    if (threads.empty()) {
        return nullptr;
    }
    for (std::size_t later = 1; later < threads.size(); ++later) {
        LinkThreads(*threads.front(), *threads[later]);
    }
    return threads.front();
}

void CBreakpointList::UnlinkThread(CGenericThread& thread) {
    if (manager_) {
        manager_->LeaveTeam(thread.id());
    }
}

// A member equal to known is answered with that object without asking the manager. Members the
// manager has no object for are dropped, so the result can be shorter than the team.
std::vector<CGenericThread*> CBreakpointList::Resolve(const STPID& id,
                                                      CGenericThread* known) const {
    std::vector<CGenericThread*> group;
    if (!manager_) {
        return group;
    }
    for (const STPID& member : manager_->TeamMembers(id)) {
        CGenericThread* thread =
            known != nullptr && member == known->id() ? known : manager_->KnownThread(member);
        if (thread != nullptr) {
            group.push_back(thread);
        }
    }
    return group;
}

// Never empty: a thread whose team resolves to nothing forms a group of one.
std::vector<CGenericThread*> CBreakpointList::GetLinkedGroup(CGenericThread& thread) const {
    std::vector<CGenericThread*> group = Resolve(thread.id(), &thread);
    if (group.empty()) {
        group.push_back(&thread);
    }
    return group;
}

std::vector<CGenericThread*>
CBreakpointList::GetLinkedGroupWithFirst(CGenericThread& thread) const {
    std::vector<CGenericThread*> group = GetLinkedGroup(thread);
    const auto found = std::find(group.begin(), group.end(), &thread);
    if (found != group.end() && found != group.begin()) {
        // A swap, not a rotation: A, B, C asked for C becomes C, B, A, so callers cannot rely on
        // team order after the first entry.
        std::iter_swap(group.begin(), found);
    }
    return group;
}

std::vector<CGenericThread*> CBreakpointList::GetLinkedGroupById(const STPID& id) const {
    return Resolve(id, nullptr);
}

bool CBreakpointList::AreThreadsLinked(const STPID& x, const STPID& y) const {
    if (!manager_) {
        return false;
    }
    const std::vector<STPID> group = manager_->TeamMembers(y);
    return std::find(group.begin(), group.end(), x) != group.end();
}

void CBreakpointList::RecordSharing(const STPID& child, const STPID& parent) {
    // A second record for the same child replaces its parent.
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
    // Done before the manager test, so the sharing record goes even when there is no manager.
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
            // Zero and negative numbers leave requested at 0, which asks for no particular number;
            // a cast of -1 would ask for 4294967295.
            if (named.number > 0) {
                requested = static_cast<std::uint32_t>(named.number);
            }
        } catch (const std::exception&) {
            // A text that names no breakpoint asks for the next identifier.
        }
    }
    // The identifier is built from the number Add returns, not from the requested one.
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
