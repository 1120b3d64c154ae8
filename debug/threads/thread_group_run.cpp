// Group resumes, group stops and temporary breakpoints over the manager's per-thread record.

#include "debug/threads/thread_group_run.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

#include <map>
#include <memory>
#include <utility>

namespace thread_group_run {

namespace {

constexpr std::int32_t kOneShotBreakpoints = 2;
constexpr std::uint32_t kRunningStatus = 9;

std::vector<STPID> Keys(const std::map<STPID, STPID>& set) {
    std::vector<STPID> ids;
    for (const auto& entry : set) {
        ids.push_back(entry.first);
    }
    return ids;
}

} // namespace

void ResumeGroup(CGenericThread& thread) {
    const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (!manager) {
        return;
    }
    ParkedRecord& record = manager->ParkedRecordFor(thread.id());
    if (record.first.empty() && record.second.empty()) {
        return;
    }
    thread.ReleaseHeldObjects();
    // The record may be refilled while the thread resumes, so the sets leave it first.
    ParkedRecord& again = manager->ParkedRecordFor(thread.id());
    std::map<STPID, STPID> toReport = std::move(again.second);
    again.second.clear();
    if (!again.first.empty()) {
        std::map<STPID, STPID> toRun = std::move(again.first);
        again.first.clear();
        thread.ResumeThread(thread.GetResumeMode(), true, Keys(toRun));
    }
}

void RecordGroupStop(CGenericThread& thread, const std::vector<CGenericThread*>& threads) {
    const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (!manager) {
        return;
    }
    std::map<STPID, std::vector<CGenericThread*>> groups;
    for (CGenericThread* member : threads) {
        if (member == nullptr) {
            continue;
        }
        std::vector<CGenericThread*>& group = groups[member->id()];
        bool present = false;
        for (CGenericThread* known : group) {
            present = present || known == member;
        }
        if (!present) {
            group.push_back(member);
        }
    }
    ParkedRecord& record = manager->ParkedRecordFor(thread.id());
    for (const auto& group : groups) {
        std::map<STPID, STPID> stopped;
        std::map<STPID, STPID> pending;
        for (CGenericThread* member : group.second) {
            const STPID id = member->id();
            if (HasStub(member->osInfo())) {
                stopped[id] = id;
            } else if (!id.NamesThread() && !manager->IsThreadHeld(id) &&
                       !manager->IsThreadHoldPending(id)) {
                std::uint32_t status = 0;
                std::uint32_t detail = 0;
                const bool running = member->comms() &&
                                     member->comms()->GetTargetStatus(id, status, detail) &&
                                     status == kRunningStatus;
                (running ? stopped : pending)[id] = id;
            }
        }
        record.first.insert(stopped.begin(), stopped.end());
        // A pending thread that already stopped by itself counts as stopped.
        for (auto it = pending.begin(); it != pending.end();) {
            CGenericThread* member =
                thread.target() ? thread.target()->FindThread(it->first) : nullptr;
            bool stopWasPending = false;
            bool runWasPending = false;
            if (member != nullptr && member->comms() &&
                member->comms()->TakePendingRunStop(it->first, stopWasPending, runWasPending) &&
                stopWasPending) {
                record.first[it->first] = it->first;
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        record.second.insert(pending.begin(), pending.end());
    }
}

void AddTemporaryBreakpoint(CGenericThread& thread, CGenericBreakpoint* breakpoint) {
    if (breakpoint == nullptr) {
        return;
    }
    thread.ClearAllBreakpoints(kOneShotBreakpoints);
    std::unique_ptr<CGenericBreakpoint> clone(breakpoint->CloneForThread(thread, false, true));
    const std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (!clone || !manager) {
        return;
    }
    clone->InstallOnTarget(thread);
    manager->ParkedRecordFor(thread.id()).objects.push_back(std::move(clone));
}

} // namespace thread_group_run
