#pragma once

// The record the target's halt analysis reads of a triggered breakpoint: what the target does
// with the hit, filled from the breakpoint's request, and the outcome of the breakpoint's own
// check of the hit.

#include "debug/breakpoints/generic_breakpoint.h"

#include <cstdint>
#include <string>

class CGenericThread;

struct BreakpointDescription {
    // Action codes.
    static constexpr std::int32_t kHalt = 1;
    // Halts only when the breakpoint's check counts the hit (its condition and count).
    static constexpr std::int32_t kHaltWhenMatched = 2;
    // The thread's breakpoint-trigger callback decides (handlerCode says which argument).
    static constexpr std::int32_t kHandler = 3;
    // Never halts: the hit runs its actions and the thread goes on.
    static constexpr std::int32_t kNeverHalt = 4;

    std::int32_t actionCode = 0;
    // The mechanism filter the thread's breakpoint operations are re-armed with.
    std::int32_t secondWord = 0;
    // The request's origin: 2 marks a one-shot internal breakpoint.
    std::int32_t stopMode = 0;
    // The breakpoint's check found that the hit does not count.
    bool notMatched = false;
    // A post-hit thread operation runs (the breakpoint is one-shot); the second selects which.
    bool postHit = false;
    bool postHitSecond = false;
    // 3 for a callback asked to start, 4 for one asked to stop; 1 otherwise.
    std::int32_t handlerCode = 1;
    TargetAddress address;
    bool hasCondition = false;
    std::string expression;
};

// The description of the breakpoint as its request stands.
BreakpointDescription DescribeBreakpoint(CGenericBreakpoint& breakpoint);
// Runs the breakpoint's hit processing for the thread (conditions, counts, actions) and records
// in notMatched whether the hit does not count. True: the check ran.
bool CheckBreakpointHit(CGenericBreakpoint& breakpoint, CGenericThread& thread,
                        BreakpointDescription& description);
