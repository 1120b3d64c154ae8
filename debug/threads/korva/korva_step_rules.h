#pragma once

// What the step engine and the breakpoint installation ask a Korva thread: where execution goes
// after the last instruction of an active zero-overhead hardware loop of the DSP extension, how
// a step request is planned from the decoded instruction, and whether a breakpoint request can
// be placed at all.

#include "debug/threads/mips/stop/mips_step_rules.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace korva_step {

// Reads a register by id; false when it cannot be read.
using RegisterReader = std::function<bool(std::uint32_t number, std::uint32_t& value)>;

// The loop start when the instruction at address closes an active hardware loop: TXSTATUS has a
// bit set other than bit 16, the loop's end register holds the address and its count is not 0.
// Loop 2 is tried before loop 1. Always false without the full DSP. Failed reads make the loop
// in question not apply.
bool GetHardwareLoopTarget(bool fullDsp, const RegisterReader& read, const TargetAddress& address,
                           TargetAddress& target);

// The step engine's candidate targets (groups of addresses, the first address of the first group
// being where the decoded transfer goes) and the test of the OS information's address set, as
// every processor's step plans take them.
using StepTargetGroups = mips_stop::MipsStepTargetGroups;
using OsAddressTest = mips_stop::MipsOsAddressTest;

// Step-request kinds planned here.
constexpr std::uint32_t kFirstPlannedStepKind = 10;
constexpr std::uint32_t kLastPlannedStepKind = 25;
// The flow word: the transfer size in bits 0 to 15, and the transfer flag.
constexpr std::uint32_t kTransferSizeMask = 0xFFFF;
constexpr std::uint32_t kTransferFlag = 0x20000;

// Plans a step request of kind requestKind for the instruction of flow word flow. requestFlag is
// the request's flag byte, set for the kinds that stop at a transfer when the instruction's
// transfer size is one a transfer has; outFlag is cleared for the kinds not planned here and for
// the short transfer a step over leaves to the engine; target is set to the first candidate of a
// transfer unless it is in the OS address set. False for the kinds not planned here.
bool PlanStepTargets(std::uint32_t flow, const StepTargetGroups& groups, std::uint32_t requestKind,
                     std::uint8_t& requestFlag, TargetAddress& target, bool& outFlag,
                     const OsAddressTest& osAddresses);

// The flow word's call bit, and its bit of a transfer whose target the live registers do not give.
constexpr std::uint32_t kCallFlag = 0x2;
constexpr std::uint32_t kUnresolvedFlag = 0x8000;
// The flow word of an instruction that could not be decoded.
constexpr std::uint32_t kUndecodedFlags = 0x80000000;

// The target of the traced disassembly of the instruction at the step's start; false when the
// instruction cannot be decoded.
using TracedTarget = std::function<bool(TargetAddress& target)>;

// Where a step of request kind requestKind over the instruction of flow word flow runs to, a
// one-shot breakpoint there stopping it, instead of a single step: a step over (kinds 12 and 15)
// of a call runs to its return address, the next address; with the software method chosen, a step
// (kind 10) or step over of another instruction runs to the next address, or for a transfer to
// its traced target. False (a single step) for the other kinds, for the hardware method but the
// call, and for an instruction undecoded or whose target is unresolved.
bool StepRunAddress(std::uint32_t requestKind, std::uint32_t flow, bool softwareMethod,
                    const TargetAddress& next, const TracedTarget& traced, TargetAddress& runTo);

// The request settings the breakpoint check looks at.
struct BreakpointRequestSettings {
    bool secondFlag = false;
    std::uint32_t kindField = 0;
    std::uint32_t type = 0;
};
// Whether the core's hardware breakpoints serve a kind field for a type.
using BreakpointKindTest = std::function<bool(std::uint32_t kindField, std::uint32_t type)>;
// The reason set when the core cannot serve the request.
constexpr std::uint32_t kUnsupportedReason = 1;

// After the thread base's own check (baseResult, which set reason): requests without the second
// flag pass; of those with it, type 1 is refused with the base's reason, and the others pass when
// the core serves their kind, else are refused with kUnsupportedReason.
bool CheckBreakpointSupported(bool baseResult, const BreakpointRequestSettings& settings,
                              const BreakpointKindTest& kindSupported, std::uint32_t& reason);

} // namespace korva_step
