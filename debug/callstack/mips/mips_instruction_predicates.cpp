/*
 * Answers the prologue and epilogue questions about an instruction record by decoding the record
 * into a MipsInstruction and handing that to the free function of the same name. The register
 * width given at construction takes part in every decoding, while the operating-system information
 * goes only to prologue classification. Nothing is kept between calls, so they may come in any
 * order.
 */
#include "debug/callstack/mips/mips_instruction_predicates.h"

#include "debug/callstack/instruction_record.h"

namespace mips_unwind {

MipsInstruction MipsInstructionPredicates::Instruction(const InstructionRecord& record) const {
    return InstructionFromRecord(record, sixtyFourBitRegisters_);
}

bool MipsInstructionPredicates::IsControlTransfer(const InstructionRecord& record,
                                                  bool& delaySlot) const {
    // The namespace qualifier is needed: inside the class, an unqualified name would stop at the
    // member of the same name and not reach the free function.
    return mips_unwind::IsControlTransfer(Instruction(record), &delaySlot);
}

std::uint32_t
MipsInstructionPredicates::ClassifyPrologueInstruction(const InstructionRecord& record) const {
    return mips_unwind::ClassifyPrologueInstruction(Instruction(record), osInfo_);
}

bool MipsInstructionPredicates::IsScanStopInstruction(const InstructionRecord& record) const {
    return mips_unwind::IsScanStopInstruction(Instruction(record));
}

bool MipsInstructionPredicates::IsEpilogueInstruction(const InstructionRecord& record) const {
    return mips_unwind::IsEpilogueInstruction(Instruction(record));
}

bool MipsInstructionPredicates::IsStackFrameAccess(const InstructionRecord& record) const {
    return mips_unwind::IsStackFrameAccess(Instruction(record));
}

bool MipsInstructionPredicates::IsCallInstruction(const InstructionRecord& record) const {
    return mips_unwind::IsCallInstruction(Instruction(record));
}

bool MipsInstructionPredicates::IsReturnInstruction(const InstructionRecord& record) const {
    return mips_unwind::IsReturnInstruction(Instruction(record));
}

} // namespace mips_unwind
