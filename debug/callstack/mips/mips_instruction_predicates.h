#pragma once

// The instruction predicates of the common prologue and epilogue analyses, answered for MIPS
// code from the recognisers: what a MIPS call stack's overrides of those predicates call. The
// thread's facts that the answers depend on (64-bit registers, its operating-system
// information) are given once.

#include "debug/callstack/mips/mips_instruction_recognisers.h"

#include <cstdint>

struct InstructionRecord;

namespace mips_unwind {

class MipsInstructionPredicates {
public:
    // osInfo may be null (no operating-system information); it must outlive the predicates.
    MipsInstructionPredicates(bool sixtyFourBitRegisters, const COSInfo* osInfo)
        : sixtyFourBitRegisters_(sixtyFourBitRegisters), osInfo_(osInfo) {}

    MipsInstruction Instruction(const InstructionRecord& record) const;

    // A transfer with a delay slot; delaySlot as the result.
    bool IsControlTransfer(const InstructionRecord& record, bool& delaySlot) const;
    // The base's flags do not change the MIPS answer.
    std::uint32_t ClassifyPrologueInstruction(const InstructionRecord& record) const;
    bool IsScanStopInstruction(const InstructionRecord& record) const;
    bool IsEpilogueInstruction(const InstructionRecord& record) const;
    bool IsStackFrameAccess(const InstructionRecord& record) const;
    bool IsCallInstruction(const InstructionRecord& record) const;
    bool IsReturnInstruction(const InstructionRecord& record) const;

private:
    bool sixtyFourBitRegisters_;
    const COSInfo* osInfo_;
};

} // namespace mips_unwind
