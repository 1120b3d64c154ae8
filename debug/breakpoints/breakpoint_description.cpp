/*
 * Turns a breakpoint's request into the record that halt analysis reads, and separately lets the
 * breakpoint judge one hit. DescribeBreakpoint leaves notMatched at false; CheckBreakpointHit
 * later fills in that field alone.
 */
#include "debug/breakpoints/breakpoint_description.h"

BreakpointDescription DescribeBreakpoint(CGenericBreakpoint& breakpoint) {
    const CBreakpointRequest request = breakpoint.GetDetails(true);
    BreakpointDescription description;
    // The tests rank the cases: not halting beats a trigger callback, which beats a condition or
    // log. A request with a condition and halt_execution false therefore gets kNeverHalt, not
    // kHaltWhenMatched.
    if (request.origin == breakpoint_origins::kNeverHalts || !request.halt_execution) {
        description.actionCode = BreakpointDescription::kNeverHalt;
    } else if (request.trigger_callback) {
        description.actionCode = BreakpointDescription::kHandler;
    } else if (request.breakpoint_condition != 0 || request.log) {
        description.actionCode = BreakpointDescription::kHaltWhenMatched;
    } else {
        description.actionCode = BreakpointDescription::kHalt;
    }
    description.secondWord = request.mechanism;
    description.stopMode = request.origin;
    description.postHit = request.single_shot;
    description.postHitSecond = request.single_shot_second;
    description.handlerCode = request.trigger_callback ? (request.trigger_start ? 3 : 4) : 1;
    description.address = request.address;
    description.hasCondition = request.breakpoint_condition != 0;
    description.expression = request.condition_expression;
    return description;
}

bool CheckBreakpointHit(CGenericBreakpoint& breakpoint, CGenericThread& thread,
                        BreakpointDescription& description) {
    description.notMatched = !breakpoint.OnEncountered(thread);
    return true;
}
