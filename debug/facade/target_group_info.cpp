#include "debug/facade/target_group_info.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/registry/global_target.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

#include <algorithm>

namespace {

bool team_lists_thread(const TargetGroupInfo::Team& team, const STPID& thread) {
    return std::find(team.members.begin(), team.members.end(), thread) != team.members.end();
}

} // namespace

void TargetGroupInfo::ReleaseMember(CGlobalTarget& registry, const STPID& member,
                                    const STPID& leader) {
    CGenericThread* thread = registry.FindThread(member);
    if (thread == nullptr) {
        return;
    }
    COSInfo& info = thread->GetOSInfo();
    info.teamMember = false;
    info.sharedTeam = false;
    thread->SetTeamBreakpointManager(nullptr);
    if (member == leader) {
        return;
    }
    // The link was made by the leader's target, whose manager may not be the member's own (the
    // member's core on another SoC or probe): the member leaves both, and the breakpoints it
    // made while it kept them with the leader's go back to its own.
    const std::shared_ptr<BreakpointManager> own = thread->GetBreakpointManager();
    if (own) {
        own->LeaveTeam(member);
    }
    CGenericTarget* linking = registry.FindTarget(leader.corePart);
    const std::shared_ptr<BreakpointManager> linked =
        linking != nullptr ? linking->GetBreakpointManager() : nullptr;
    if (linked && linked != own) {
        linked->LeaveTeam(member);
        if (own) {
            linked->HandOverBreakpoints(thread, *own);
        }
    }
}

void TargetGroupInfo::CreateTeam(CGlobalTarget& registry, const std::vector<STPID>& members,
                                 bool shared, const std::string& name) {
    if (members.empty()) {
        return;
    }
    GlobalVrellLockPtr lock;
    CGlobalTarget::LockInPlace(lock, registry);
    const auto existing = teams_.find(name);
    if (existing != teams_.end()) {
        const std::vector<STPID>& old = existing->second.members;
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (std::find(members.begin(), members.end(), old[i]) == members.end()) {
                ReleaseMember(registry, old[i], old.front());
            }
        }
    }
    Team& team = teams_[name];
    team.members = members;
    team.shared = shared;

    CGenericTarget* target = registry.FindTarget(members.front().corePart);
    if (target == nullptr) {
        return;
    }
    const std::shared_ptr<BreakpointManager>& leaders = target->GetBreakpointManager();
    std::vector<STPID> collected;
    std::vector<CGenericThread*> elsewhere;
    for (const STPID& member : members) {
        CGenericThread* thread = registry.FindThread(member);
        if (thread == nullptr) {
            continue;
        }
        COSInfo& info = thread->GetOSInfo();
        if (shared) {
            info.sharedTeam = true;
            if (leaders && thread->GetBreakpointManager() != leaders) {
                elsewhere.push_back(thread);
            }
        }
        info.teamMember = true;
        collected.push_back(member);
    }
    target->JoinTeamBreakpoints(collected);
    // A member on another target keeps its breakpoints with the leader's, where the team is
    // linked, so that it sees and plants the leader's breakpoints and its stops find them.
    for (CGenericThread* thread : elsewhere) {
        leaders->RegisterThread(thread);
        thread->SetTeamBreakpointManager(leaders);
    }
}

void TargetGroupInfo::DeleteAllTeams(CGlobalTarget& registry, bool onlyShared) {
    std::vector<std::string> names;
    for (const auto& entry : teams_) {
        names.push_back(entry.first);
    }
    for (const std::string& name : names) {
        DeleteTeam(registry, name, onlyShared);
    }
}

void TargetGroupInfo::DeleteTeam(CGlobalTarget& registry, const std::string& name,
                                 bool onlyShared) {
    const auto found = teams_.find(name);
    if (found == teams_.end() || (onlyShared && !found->second.shared)) {
        return;
    }
    GlobalVrellLockPtr lock;
    CGlobalTarget::LockInPlace(lock, registry);
    const std::vector<STPID>& members = found->second.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        ReleaseMember(registry, members[i], members.front());
    }
    teams_.erase(found);
}

int TargetGroupInfo::TeamRole(const STPID& thread) const {
    const Team* team = FindTeamOf(thread);
    if (team == nullptr || !team->shared) {
        return kNoRole;
    }
    return team->members.front() == thread ? kSharedLeader : kSharedMember;
}

const TargetGroupInfo::Team* TargetGroupInfo::FindTeamOf(const STPID& thread) const {
    for (const auto& entry : teams_) {
        if (team_lists_thread(entry.second, thread)) {
            return &entry.second;
        }
    }
    return nullptr;
}
