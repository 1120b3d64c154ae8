#pragma once

// What one unwinding step of the MIPS call stack learns about a frame: the working record of
// its prologue (and epilogue) analysis and where each of the caller's registers can be found.
// The walks here work over instructions already read, so they are the same for code in memory
// and code in a test's table.

#include "debug/callstack/mips/mips_instruction_recognisers.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <vector>

class CObjFileExpr;
class COSInfo;

namespace mips_unwind {

struct PrologueAnalysis {
    bool pcInPrologue = false;
    TargetAddress prologueStart;
    TargetAddress prologueEnd;
    // The stack-pointer adjustments executed before the first register save.
    std::int32_t frameSize = 0;
    // Allocations of prologue instructions at or after the pc.
    std::int32_t pendingFrameSize = 0;
    std::int32_t framePointerOffset = 0;
    bool usesFramePointer = false;
    std::int32_t framePointerRegister = -1;
    bool mips16FrameSet = false;
    std::int32_t mips16FrameRegister = -1;
    std::int32_t mips16FrameOffset = 0;
    // The caller's stack pointer.
    TargetAddress frameAddress;
    bool extentFound = false;
    TargetAddress extentStart;
    TargetAddress extentEnd;
    bool hasFrameBaseOffset = false;
    std::int32_t frameBaseOffset = 0;
    bool epcInRegister = false;
    std::int32_t epcRegister = 0;
    bool exceptionFrame = false;
    bool calleeExceptionFrame = false;
    bool prologueReadsEpc = false;
    bool k0ContextFrame = false;
    bool chainException = false;
    bool exceptionHandleQuiet = false;
};

struct RegisterRule {
    static constexpr std::uint32_t kNothing = 0;
    static constexpr std::uint32_t kSameValue = 1;
    static constexpr std::uint32_t kOnStack = 3;
    static constexpr std::uint32_t kInRegister = 4;

    std::uint32_t kind = kNothing;
    std::int32_t reg = 0;
    std::int32_t offset = 0;
};

// Indexed by the frame info's numbers: 0 to 31, 34 the frame base, 35 EPC.
using RegisterRules = std::array<RegisterRule, 36>;

// One instruction of an analysed code range with its address.
struct AddressedInstruction {
    std::uint64_t address = 0;
    MipsInstruction instruction;
};

// The prologue's instructions from its start, in address order, against the pc: executed
// instructions (below the pc) lay out the frame and the save slots, later ones count as pending.
// Sets the exception-frame facts from an EPC read and from stores through k0.
void WalkPrologue(const std::vector<AddressedInstruction>& prologue, std::uint64_t pc,
                  const COSInfo* osInfo, PrologueAnalysis& analysis, RegisterRules& rules);

// The epilogue that the pc lies in, from its first instruction: cut to the restores after the
// last stack adjustment before them, then the part below the pc replayed. Answers the stack
// adjustment made so far and whether the stack pointer is already the caller's.
struct EpilogueReplay {
    std::int32_t adjustment = 0;
    bool spRestored = false;
};
EpilogueReplay ReplayEpilogue(const std::vector<AddressedInstruction>& epilogue, std::uint64_t pc,
                              PrologueAnalysis& analysis, RegisterRules& rules);

// The debug information's frame-base description of the function: a frame size, or an offset
// of the frame base from the stack pointer.
void ApplyFrameBaseDescription(CObjFileExpr& description, PrologueAnalysis& analysis);

// A register number of the debug information in the frame info's numbers (-1 for none).
std::int32_t FrameRegisterOfDebugRegister(std::int32_t reg);

} // namespace mips_unwind
