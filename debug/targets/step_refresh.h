#pragma once

// What a thread's view of its program catches up on when a step or a run to an address has
// completed: its call-stack frames, the overlays the overlay manager made active, and the
// addresses its symbol lookups synchronised to. Also the two small pieces the target's stop
// handling shares: the scope that resets a thread's trigger state once a hardware break was
// handled, and the match of a pending request by key and thread.

#include "debug/targets/stpid.h"

#include <cstdint>

class CGenericThread;

void RefreshAfterStep(CGenericThread& thread);

// Set up by the target for the thread and stop kind it handles. When the scope ends, however it
// ends, a stop of kind 11 (a hardware break) resets the thread's trigger state; other kinds do
// nothing.
class StopKindGuard {
public:
    static constexpr std::uint32_t kHardwareBreak = 11;

    StopKindGuard(CGenericThread& thread, std::uint32_t kind) : thread_(thread), kind_(kind) {}
    ~StopKindGuard();
    StopKindGuard(const StopKindGuard&) = delete;
    StopKindGuard& operator=(const StopKindGuard&) = delete;

private:
    CGenericThread& thread_;
    std::uint32_t kind_;
};

// A request the target waits on: its key and the thread it was made for.
struct PendingRequest {
    std::uint32_t key = 0;
    CGenericThread* thread = nullptr;
};

// True for the pending request whose key is the given key and whose thread has the given
// identifier (all fields of the identifier equal); a request without a thread never matches.
class PendingRequestMatch {
public:
    PendingRequestMatch(std::uint32_t key, const STPID& id) : key_(key), id_(id) {}
    bool operator()(const PendingRequest& request) const;

private:
    std::uint32_t key_;
    STPID id_;
};
