#pragma once

// How MIPS stepping meets branch delay slots and the compact branches of release 6: which
// address is a branch's slot, whether a stop ended a single step, where the PC goes after a stop
// in the slot of a compact branch, which stops belong to a breakpoint placed on a branch, and
// where a step request goes next.

#include "debug/threads/mips/stop/mips_stop_host.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mips_stop {

// A release-6 debug exception taken in the slot after a compact branch is reported with the
// branch's address: the core is release 6, the attribute word is a transfer without a delay
// slot, Debug.DBD is set and DEPC bit 0 is clear. Debug is read first and DEPC only when DBD is
// set; a Debug read that fails counts as DBD clear, and a DEPC read that fails falls back to bit 0
// of a fresh status inquiry (the test holds when that fails too).
bool InCompactBranchSlot(std::uint32_t attributes, const MipsCoreTraits& core, CMipsStopHost& host);

// Whether the stop ended a software single step of the instruction with this flow word.
bool StopIsSoftwareStep(std::uint32_t flow, const MipsCoreTraits& core, CMipsStopHost& host);

// The address of the delay slot of the instruction at address: true with slot set for a branch
// with a delay slot, and, when allowCompact is set, for a compact branch whose slot the core
// reports a stop in. False on nanoMIPS cores, for other instructions and for failed decodes.
bool GetDelaySlotAddress(const TargetAddress& address, TargetAddress& slot, bool allowCompact,
                         const MipsCoreTraits& core, CMipsInstructionDecoder& decoder,
                         CMipsStopHost& host);

// On a release-6 core stopped in the slot of a compact branch, moves the PC past the branch.
// Failures at any step leave the PC where it is.
void AdjustPcAfterStop(const MipsCoreTraits& core, CMipsInstructionDecoder& decoder,
                       CMipsStopHost& host);

// Whether a stop at stop belongs to the breakpoint at breakpoint: the same address, or the slot 4
// bytes on of a branch the breakpoint is on (viaDelaySlot then set).
bool MatchesBreakpointAddress(const TargetAddress& stop, const TargetAddress& breakpoint,
                              bool& viaDelaySlot, const MipsCoreTraits& core,
                              CMipsInstructionDecoder& decoder, CMipsStopHost& host);

// The step engine's candidate targets: groups of target addresses, the first address of the first
// group being where the decoded transfer goes.
using MipsStepTargetGroups = std::vector<std::vector<TargetAddress>>;
// Whether an address is in the address set of the thread's OS information; empty for a thread
// without OS information.
using MipsOsAddressTest = std::function<bool(const TargetAddress&)>;

// Where a planned transfer goes: target becomes the first address of the first group unless the
// OS address set holds it, and is left alone when there is none.
void SetTransferTarget(const MipsStepTargetGroups& groups, TargetAddress& target,
                       const MipsOsAddressTest& osAddresses);

// Step-request kinds the MIPS rules plan.
constexpr std::uint32_t kFirstPlannedStepKind = 10;
constexpr std::uint32_t kLastPlannedStepKind = 25;

// Plans a step request of kind requestKind for the instruction of flow word flow. requestFlag is
// the request's flag byte: set for requests that stop at a return (kinds 19, 23) or at any call,
// return or exception return (kinds 12, 15, 18, 22) when the instruction is one. outFlag is
// cleared for kinds not planned here and for a step over a call; target is set only when the
// instruction transfers control to a known address outside the OS address set. False for the
// kinds not planned here.
bool PlanStepTargets(std::uint32_t flow, const MipsStepTargetGroups& groups,
                     std::uint32_t requestKind, std::uint8_t& requestFlag, TargetAddress& target,
                     bool& outFlag, const MipsOsAddressTest& osAddresses);

// The stepping method: never the default one; the script's own choice applies unless the thread
// is debugged through the Linux debug stub. Always true.
bool GetStepMethod(bool usesLinuxDebugStub, bool& defaultMethod, bool& userChoiceApplies);

// Register blocks come in target byte order unless the Linux debug stub delivers them.
bool RegistersInTargetByteOrder(bool usesLinuxDebugStub);

} // namespace mips_stop
