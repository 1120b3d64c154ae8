#pragma once

// What a thread reaches of the breakpoint side of its target: the request record the thread's
// breakpoint queries read, and the manager with the map of breakpoint indices that the cores of
// a SoC draw from. The breakpoint subsystem fills both out.

#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

// A breakpoint object a thread model builds for a request.
class CBreakpoint;

// One breakpoint as asked for.
struct CBreakpointRequest {
    std::uint32_t type = 1;
    std::uint32_t mode = 1;
    // 0 and 1: software kinds; 2 and above: hardware kinds.
    std::uint32_t implementation = 0;
    bool enabled = true;
    // Stop after the instruction at the address has executed rather than before.
    bool breakAfterExecution = false;
    TargetAddress address;
    // The location as the user gave it, for messages.
    std::string location;
};

// The indices handed out for one key.
struct BreakpointIndexPool {
    std::set<std::uint32_t> used;
};
using BreakpointIndexMap = std::map<std::int32_t, BreakpointIndexPool>;

class BreakpointManager {
public:
    explicit BreakpointManager(
        std::shared_ptr<BreakpointIndexMap> indices = std::make_shared<BreakpointIndexMap>())
        : indices_(std::move(indices)) {}
    virtual ~BreakpointManager() = default;

    const std::shared_ptr<BreakpointIndexMap>& indexMap() const { return indices_; }

    // Joins later to the team of first: a breakpoint that stops one thread of a team stops all.
    void JoinTeam(const STPID& first, const STPID& later) { teams_[later] = first; }
    // The first thread of the thread's team; the thread itself when it was joined to none.
    STPID TeamOf(const STPID& thread) const {
        const auto joined = teams_.find(thread);
        return joined == teams_.end() ? thread : joined->second;
    }

private:
    std::shared_ptr<BreakpointIndexMap> indices_;
    std::map<STPID, STPID> teams_;
};
