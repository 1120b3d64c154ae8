/*
 * Unwinds and analyses code of a toy instruction set, supplying the architecture-specific answers
 * that the common CCallStack code asks for. UnwindFirstFrame seeds a live frame info with the
 * thread's stack pointer, and Unwind derives each caller's registers from the callee's stack slot.
 * The classification methods look only at an instruction's top byte, and ScorePrologue builds on
 * them to find how far a function's analysis reaches. A register that can't be read is left
 * absent, which ends the unwinding there.
 */
#include "debug/tests/support/toy_call_stack.h"

#include "debug/threads/generic_thread.h"

namespace xq_test {

namespace {

// The top byte stays in its place, so the result compares directly with the toy constants; the low
// 24 bits are free, and 0x10000005 is still kPrologue.
std::uint32_t Opcode(const InstructionRecord& instruction) {
    return instruction.Word() & 0xff000000u;
}

} // namespace

std::vector<std::uint8_t> ToyCode(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: 0x10000005 becomes 05 00 00 10.
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

toy_call_stack::toy_call_stack(CGenericThread& thread) : CCallStack(thread) {}

// live is a member of this class and is destroyed before the base destructor runs, so clearing the
// frames there would come too late.
toy_call_stack::~toy_call_stack() {
    // The frames point at the live info.
    Clear();
}

void toy_call_stack::Unwind(CStackFrame& frame) {
    CFrameInfo& info = *frame.GetFrameInfo();
    CFrameInfo& caller = *frame.GetUnwoundFrameInfo();
    // Returning early here or below leaves frame.unwound unset, so the frame doesn't count as
    // unwound.
    if (!info.HasRegister(toy::kSp)) {
        return;
    }
    const TargetAddress sp = info.RegisterValue(toy::kSp);
    // The return address from its slot: a slot that cannot be read leaves it absent.
    if (!RestoreRegisterFromMemory(caller, toy::kPc, sp, CFrameInfo::kKnown)) {
        return;
    }
    TargetAddress callSite = caller.RegisterValue(toy::kPc);
    // The complement of 3 is -4 in two's complement, so a return address of 0x80001010 gives the
    // call site 0x8000100C, one instruction earlier.
    callSite += integer_variant(~std::uint64_t{3});
    caller.SetRegisterAddress(toy::kCallSite, callSite, CFrameInfo::kKnown);
    TargetAddress callerSp = sp;
    // The fixed frame size: a stack pointer of 0x1000 gives the caller 0x1020.
    callerSp += integer_variant(std::uint64_t{32});
    caller.SetRegisterAddress(toy::kSp, callerSp, CFrameInfo::kKnown);
    frame.unwound = true;
}

std::unique_ptr<CStackFrame> toy_call_stack::NewStackFrame(CStackFrame* callee,
                                                           CFrameInfo* frameInfo,
                                                           const CGenericScopeHandle& scope,
                                                           const CGenericSymHandle& symbol) {
    return std::make_unique<TStackFrame<toy_frame_info>>(callee, frameInfo, scope, symbol);
}

std::unique_ptr<CFrameInfo> toy_call_stack::NewFrameInfo(bool noAnalysis) {
    return std::make_unique<toy_frame_info>(noAnalysis, thread().addressKind());
}

void toy_call_stack::UnwindFirstFrame() {
    RunFirstUnwind(
        false,
        [this] {
            // The flag is inverted because the constructor takes noAnalysis. Assigning live frees
            // the info of an earlier unwind, so no frame may still use that one afterwards.
            live = std::make_unique<toy_frame_info>(!analyseFrames, thread().addressKind());
            return live.get();
        },
        [this](CFrameInfo& info) {
            integer_variant sp;
            // If the register can't be read, the stack pointer stays absent and Unwind stops at
            // its first check.
            if (thread().ReadRegister(toy::kThreadSp, sp)) {
                info.SetRegisterAddress(toy::kSp,
                                        TargetAddress(sp.to_uint64(), info.GetAddressSizeKind()),
                                        CFrameInfo::kKnown);
            }
        });
}

CStackFrame* toy_call_stack::UnwindNextFrame() {
    return RunNextUnwind(false, nullptr);
}

void toy_call_stack::ScanForPrologue(const TargetAddress& pc, FunctionStartHint& hint,
                                     TargetAddress& scanResult, TargetAddress& scanStop,
                                     TargetAddress& epilogueStart, TargetAddress& epilogueEnd,
                                     bool& sawEpilogue, bool) {
    std::uint32_t length = 4;
    ScanBackwardsForPrologue(pc, length, hint, scanResult, scanStop, epilogueStart, epilogueEnd,
                             sawEpilogue, false);
}

bool toy_call_stack::IsControlTransfer(const InstructionRecord& instruction, bool& delaySlot) {
    // Written on every call, so the caller never sees a stale value; only a return can have a
    // delay slot, and only with delaySlots on.
    delaySlot = delaySlots && Opcode(instruction) == toy::kReturn;
    return Opcode(instruction) == toy::kReturn;
}

bool toy_call_stack::IsScanBoundary(const TargetAddress& address) {
    return boundaries.count(address.value) != 0;
}

std::uint32_t toy_call_stack::ClassifyPrologueInstruction(const InstructionRecord& instruction,
                                                          bool, bool) {
    switch (Opcode(instruction)) {
    case toy::kPrologue:
        return 1;
    case toy::kCertainStart:
        // Must stay equal to GetCertainPrologueScore.
        return 2;
    default:
        return 0;
    }
}

bool toy_call_stack::IsScanStopInstruction(const InstructionRecord& instruction) {
    return Opcode(instruction) == toy::kScanStop;
}

bool toy_call_stack::IsEpilogueInstruction(const InstructionRecord& instruction, bool) {
    return Opcode(instruction) == toy::kRestore || Opcode(instruction) == toy::kReturn;
}

bool toy_call_stack::IsStackFrameAccess(const InstructionRecord& instruction, bool,
                                        std::int32_t& detail) {
    detail = 0;
    return Opcode(instruction) == toy::kStackAccess;
}

bool toy_call_stack::IsReturnInstruction(const InstructionRecord& instruction) {
    return Opcode(instruction) == toy::kReturn;
}

std::uint32_t toy_call_stack::ClassifyPrologueStart(const TargetAddress&,
                                                    const InstructionRecord& instruction) {
    // Anything but a certain start is called a candidate, even an ordinary instruction; telling
    // those apart is left to ClassifyPrologueInstruction.
    return Opcode(instruction) == toy::kCertainStart ? kStartCertain : kStartCandidate;
}

std::uint32_t toy_call_stack::ScorePrologue(const InstructionRecord& instruction,
                                            const TargetAddress& start, TargetAddress& analysisEnd,
                                            bool& usesFramePointer, bool&, bool isaFlag) {
    const std::uint32_t score = ClassifyPrologueInstruction(instruction, isaFlag, false);
    // With a score of 0 the output arguments are left as they were.
    if (score == 0) {
        return 0;
    }
    usesFramePointer = Opcode(instruction) == toy::kCertainStart;
    TargetAddress at = start;
    InstructionRecord record;
    // Stops at a return, at unreadable memory or after 1024 instructions, which keeps code without
    // a return from being scanned endlessly.
    for (int step = 0; step < 1024 && ReadInstruction(at, record); ++step) {
        // Advanced before the return check, so the end lies past the return. From a start of 0x100
        // with a return at 0x108, analysisEnd is 0x10C, or 0x110 with delay slots.
        at += integer_variant(std::uint64_t{4});
        if (IsReturnInstruction(record)) {
            if (delaySlots) {
                at += integer_variant(std::uint64_t{4});
            }
            break;
        }
    }
    analysisEnd = at;
    return score;
}

} // namespace xq_test
