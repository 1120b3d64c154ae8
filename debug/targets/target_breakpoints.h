#pragma once

// The breakpoint side of a target as the target itself holds it: the per-core breakpoint list
// around the breakpoint manager its threads share, the teams of threads that stop at each
// other's breakpoints, and the notifier breakpoint events go to. The breakpoints themselves
// belong to the breakpoint subsystem, which fills the list out.

#include "debug/targets/stpid.h"
#include "debug/threads/breakpoint_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CGenericTarget;

class CBreakpointList {
public:
    CBreakpointList() = default;
    explicit CBreakpointList(std::shared_ptr<BreakpointManager> manager)
        : manager_(std::move(manager)) {}

    // Null for a target made without its SoC.
    const std::shared_ptr<BreakpointManager>& manager() const { return manager_; }
    void SetManager(std::shared_ptr<BreakpointManager> manager) { manager_ = std::move(manager); }

    // Joins every later thread of the list to the first in the manager: a breakpoint that stops
    // one stops the team. A list of fewer than two, or a list without a manager, is left alone.
    void JoinTeam(const std::vector<STPID>& threads);

    // A child thread that keeps its parent's breakpoints instead of copies of them.
    void RecordSharing(const STPID& child, const STPID& parent);
    bool SharesParentBreakpoints(const STPID& child) const;
    // Forgets everything the list holds for the thread.
    void RemoveThread(const STPID& thread);

private:
    std::shared_ptr<BreakpointManager> manager_;
    std::map<STPID, STPID> sharing_;
};

// An event for the breakpoint managers of the targets: the code says what happened, the record
// carries the event's details.
struct BreakpointNotice {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> words;
};

// Where a target's breakpoint events go: the facade's notifier, which walks the breakpoint
// managers concerned.
class TargetNotifier {
public:
    virtual void NotifyBreakpointManager(CGenericTarget& target, const std::vector<STPID>& ids,
                                         std::uint32_t code, const BreakpointNotice& info) = 0;

protected:
    ~TargetNotifier() = default;
};
