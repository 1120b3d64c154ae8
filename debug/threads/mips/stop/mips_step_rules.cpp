/*
 * Decides how stops and step requests relate to branches, from the attribute word of an
 * instruction, the core's traits and what the host reports. InCompactBranchSlot is the shared test
 * behind the software-step, slot, PC and breakpoint rules. It reads the debug registers at the
 * time of the call, so its answer is about the current stop only. PlanStepTargets does not use it
 * and works from the flow word and the candidate targets. Nothing is kept between calls.
 */
#include "debug/threads/mips/stop/mips_step_rules.h"

#include <stdexcept>

namespace mips_stop {
namespace {

constexpr std::uint64_t kDebugDbd = 0x80000000u;
constexpr std::uint16_t kStepStatusClass = 1;
constexpr std::uint16_t kStepStatusSingleStep = 0x8;
constexpr std::uint32_t kFlowSoftwareStep = 0x8000;

// Masking both bits and comparing with one rejects two cases at once: instructions that transfer
// nothing, and transfers that do have a delay slot.
bool MipsStepIsCompactTransfer(std::uint32_t attributes) {
    return (attributes & (kControlTransfer | kHasDelaySlot)) == kControlTransfer;
}

// A decode that takes no bytes would leave every address where it is, so it counts as failed.
bool MipsStepDecode(CMipsInstructionDecoder& decoder, const TargetAddress& address,
                    MipsDecodedInstruction& decoded) {
    return decoder.Decode(address, decoded) && decoded.size != 0;
}

TargetAddress MipsStepAdvance(TargetAddress address, std::uint64_t bytes) {
    address += bytes;
    return address;
}

} // namespace

bool InCompactBranchSlot(std::uint32_t attributes, const MipsCoreTraits& core,
                         CMipsStopHost& host) {
    // These two tests need no target access, so other cores and other instructions cost no
    // register reads.
    if (!core.release6 || !MipsStepIsCompactTransfer(attributes)) {
        return false;
    }
    try {
        if ((host.ReadRegisterByNumber(kRegisterDebug) & kDebugDbd) == 0) {
            return false;
        }
    } catch (const std::runtime_error&) {
        return false;
    }
    try {
        return (host.ReadRegisterByNumber(kRegisterDepc) & 1) == 0;
    } catch (const std::runtime_error&) {
        MipsStatusWords words;
        if (host.InquireStatus(words)) {
            return (words.second & 1) == 0;
        }
        return true;
    }
}

// The flow word is tried first because it needs nothing from the host. Next comes the status,
// where for example first = 1 with second = 0x9 counts, since bit 3 is set. The slot test with its
// register reads is last.
bool StopIsSoftwareStep(std::uint32_t flow, const MipsCoreTraits& core, CMipsStopHost& host) {
    if (flow & kFlowSoftwareStep) {
        return true;
    }
    MipsStatusWords words;
    if (host.InquireStatus(words) && words.first == kStepStatusClass &&
        (words.second & kStepStatusSingleStep) != 0) {
        return true;
    }
    return InCompactBranchSlot(flow, core, host);
}

bool GetDelaySlotAddress(const TargetAddress& address, TargetAddress& slot, bool allowCompact,
                         const MipsCoreTraits& core, CMipsInstructionDecoder& decoder,
                         CMipsStopHost& host) {
    if (core.nanoMips) {
        return false;
    }
    MipsDecodedInstruction decoded;
    if (!MipsStepDecode(decoder, address, decoded)) {
        return false;
    }
    const bool hasSlot = (decoded.attributes & (kControlTransfer | kHasDelaySlot)) ==
                         (kControlTransfer | kHasDelaySlot);
    if (hasSlot || (allowCompact && InCompactBranchSlot(decoded.attributes, core, host))) {
        // The slot starts where the branch ends, so the decoded size is added: a 4-byte branch at
        // 0x1000 gives 0x1004.
        slot = MipsStepAdvance(address, decoded.size);
        return true;
    }
    return false;
}

// Nothing records that the PC was moved. A second call for the same stop would decode the
// instruction after the branch and test that one, so call this once per stop.
void AdjustPcAfterStop(const MipsCoreTraits& core, CMipsInstructionDecoder& decoder,
                       CMipsStopHost& host) {
    if (!core.release6) {
        return;
    }
    TargetAddress pc;
    if (!host.ReadProgramCounter(pc)) {
        return;
    }
    MipsDecodedInstruction decoded;
    if (!MipsStepDecode(decoder, pc, decoded) ||
        !InCompactBranchSlot(decoded.attributes, core, host)) {
        return;
    }
    // A 64-bit sum over the PC's value as the thread gives it, so a sign-extended PC stays so.
    host.WriteRegisterByNumber(kRegisterPc, pc.value + decoded.size);
}

bool MatchesBreakpointAddress(const TargetAddress& stop, const TargetAddress& breakpoint,
                              bool& viaDelaySlot, const MipsCoreTraits& core,
                              CMipsInstructionDecoder& decoder, CMipsStopHost& host) {
    // Cleared before any return, so the caller never sees a value left from an earlier test.
    viaDelaySlot = false;
    if (stop.kind == TargetAddress::kind_unset) {
        return false;
    }
    if (breakpoint.kind != TargetAddress::kind_unset && stop == breakpoint) {
        return true;
    }
    // The plain address comparison comes before the decode, so the decoder and the host are asked
    // only about a stop exactly 4 bytes past the breakpoint.
    if (stop != MipsStepAdvance(breakpoint, 4)) {
        return false;
    }
    TargetAddress slot;
    viaDelaySlot = GetDelaySlotAddress(breakpoint, slot, true, core, decoder, host);
    return viaDelaySlot;
}

bool PlanStepTargets(std::uint32_t flow, const MipsStepTargetGroups& groups,
                     std::uint32_t requestKind, std::uint8_t& requestFlag, TargetAddress& target,
                     bool& outFlag, const MipsOsAddressTest& osAddresses) {
    const std::uint32_t k = requestKind;
    const std::uint32_t t = flow & 0xFFFF;
    const bool transfer = (flow & kControlTransfer) != 0;
    // Kinds 16 and 17 lie inside the range but are not planned. requestFlag and target stay as the
    // caller set them.
    if (k < kFirstPlannedStepKind || k > kLastPlannedStepKind || k == 16 || k == 17) {
        outFlag = false;
        return false;
    }
    // Written ahead of the call test below because that test can return early: a step over a call
    // of kind 19 or 23 leaves with the flag 0 set here.
    if (k == 19 || k == 23) {
        requestFlag = (t == kTransferExceptionReturn || t == kTransferReturn) ? 1 : 0;
    }
    if (k == 12 || k == 15 || k == 19 || k == 23) {
        if (transfer && (flow & kTransferKindMask) == kTransferCall) {
            // A step over a call: the engine runs to the return address itself.
            outFlag = false;
            return true;
        }
    }
    // Kinds 18 and 22 have no early return for calls, so a call reaches this point, sets their
    // flag to 1 and goes on to have its target filled in.
    if (k == 12 || k == 15 || k == 18 || k == 19 || k == 22 || k == 23) {
        requestFlag =
            (t == kTransferReturn || t == kTransferCall || t == kTransferExceptionReturn) ? 1 : 0;
    }
    if (transfer) {
        SetTransferTarget(groups, target, osAddresses);
    }
    return true;
}

void SetTransferTarget(const MipsStepTargetGroups& groups, TargetAddress& target,
                       const MipsOsAddressTest& osAddresses) {
    if (groups.empty() || groups.front().empty()) {
        return;
    }
    const TargetAddress& first = groups.front().front();
    // Calling an empty std::function throws, so a thread without OS information has to be caught
    // by the first half of the test.
    if (osAddresses && osAddresses(first)) {
        return;
    }
    target = first;
}

bool GetStepMethod(bool usesLinuxDebugStub, bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = false;
    userChoiceApplies = !usesLinuxDebugStub;
    return true;
}

bool RegistersInTargetByteOrder(bool usesLinuxDebugStub) {
    return !usesLinuxDebugStub;
}

} // namespace mips_stop
