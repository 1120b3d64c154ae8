/*
 * Works out where a step from an instruction can land, and whether a breakpoint request can be
 * honoured. The functions keep no state between calls: registers, traced targets and kind support
 * come in through callbacks, and answers go out through reference parameters. Those parameters are
 * not written on every path, so callers need to initialise them and check the returned bool.
 */
#include "debug/threads/korva/korva_step_rules.h"

#include "debug/threads/korva/korva_registers.h"

namespace korva_step {

namespace {

// TXSTATUS bit 16 alone says nothing of the loops.
constexpr std::uint32_t kLoopStatusMask = 0xFFFEFFFF;

struct HardwareLoop {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t count;
};

// Matches only when the loop's end register equals address and its count is nonzero. A failed
// register read counts as no match, and target is written only on success.
bool LoopTarget(const HardwareLoop& loop, const RegisterReader& read, const TargetAddress& address,
                TargetAddress& target) {
    std::uint32_t end = 0;
    if (!read(loop.end, end) || TargetAddress(end, TargetAddress::kind_32) != address) {
        return false;
    }
    std::uint32_t count = 0;
    if (!read(loop.count, count) || count == 0) {
        return false;
    }
    std::uint32_t start = 0;
    if (!read(loop.start, start)) {
        return false;
    }
    target = TargetAddress(start, TargetAddress::kind_32);
    return true;
}

} // namespace

bool GetHardwareLoopTarget(bool fullDsp, const RegisterReader& read, const TargetAddress& address,
                           TargetAddress& target) {
    if (!fullDsp) {
        return false;
    }
    std::uint32_t status = 0;
    // A status of 0x00010000 masks to zero, so the loop registers are not read at all.
    if (!read(korva_registers::kStatus, status) || (status & kLoopStatusMask) == 0) {
        return false;
    }
    using namespace korva_registers;
    // Loop 2 is tried first, so it wins when both loops end at the same address with counts left.
    for (const HardwareLoop& loop : {HardwareLoop{kLoop2Start, kLoop2End, kLoop2Count},
                                     HardwareLoop{kLoop1Start, kLoop1End, kLoop1Count}}) {
        if (LoopTarget(loop, read, address, target)) {
            return true;
        }
    }
    return false;
}

bool PlanStepTargets(std::uint32_t flow, const StepTargetGroups& groups, std::uint32_t requestKind,
                     std::uint8_t& requestFlag, TargetAddress& target, bool& outFlag,
                     const OsAddressTest& osAddresses) {
    const std::uint32_t k = requestKind;
    const std::uint32_t size = flow & kTransferSizeMask;
    const bool transfer = (flow & kTransferFlag) != 0;
    if (k < kFirstPlannedStepKind || k > kLastPlannedStepKind || k == 16 || k == 17) {
        outFlag = false;
        return false;
    }
    // This value outlasts the later assignment only on the early return below, where size 2 makes
    // it 0. Kinds 12 and 15 leave requestFlag as it was on that return.
    if (k == 19 || k == 23) {
        requestFlag = (size == 8 || size == 4) ? 1 : 0;
    }
    if (k == 12 || k == 15 || k == 19 || k == 23) {
        if (transfer && size == 2) {
            outFlag = false;
            return true;
        }
    }
    if (k == 12 || k == 15 || k == 18 || k == 19 || k == 22 || k == 23) {
        requestFlag = (size == 2 || size == 4 || size == 8) ? 1 : 0;
    }
    // Reaching this point leaves outFlag unwritten, and without a transfer target keeps its old
    // value too.
    if (transfer) {
        mips_stop::SetTransferTarget(groups, target, osAddresses);
    }
    return true;
}

bool StepRunAddress(std::uint32_t requestKind, std::uint32_t flow, bool softwareMethod,
                    const TargetAddress& next, const TracedTarget& traced, TargetAddress& runTo) {
    const bool stepOver = requestKind == 12 || requestKind == 15;
    if (!stepOver && requestKind != 10) {
        return false;
    }
    if ((flow & (kUndecodedFlags | kUnresolvedFlag)) != 0) {
        return false;
    }
    const bool transfer = (flow & kTransferFlag) != 0;
    const bool call = transfer && (flow & kCallFlag) != 0;
    // Stepping over a call runs to next whichever method is in use, so this precedes the
    // softwareMethod test. Kind 10 falls through and follows the call.
    if (stepOver && call) {
        runTo = next;
        return true;
    }
    if (!softwareMethod) {
        return false;
    }
    if (!transfer) {
        runTo = next;
        return true;
    }
    // An empty callback yields false.
    return traced && traced(runTo);
}

bool CheckBreakpointSupported(bool baseResult, const BreakpointRequestSettings& settings,
                              const BreakpointKindTest& kindSupported, std::uint32_t& reason) {
    if (!baseResult) {
        return false;
    }
    if (!settings.secondFlag) {
        return true;
    }
    // This refusal leaves reason unset; only the final one fills it in.
    if (settings.type == 1) {
        return false;
    }
    if (kindSupported && kindSupported(settings.kindField, settings.type)) {
        return true;
    }
    reason = kUnsupportedReason;
    return false;
}

} // namespace korva_step
