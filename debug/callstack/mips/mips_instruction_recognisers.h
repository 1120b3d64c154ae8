#pragma once

// What a MIPS instruction does, decided from fixed bit patterns of its instruction word: the
// unwinder never runs a disassembler. Each recogniser looks at one instruction of one of the
// MIPS instruction sets (MIPS32/MIPS64 of every release, microMIPS, MIPS16e, nanoMIPS) and
// answers one question, some with outputs. They read no memory and allocate nothing; an
// instruction of an unexpected length or family simply does not match.

#include <cstdint>
#include <vector>

class COSInfo;
struct InstructionRecord;

namespace mips_unwind {

// The instruction families the patterns are written for.
enum class MipsFamily {
    Classic,     // MIPS32, MIPS64 before release 6, and the undetermined MIPS word
    Release6,    // MIPS32 and MIPS64 release 6
    MicroMips,   // microMIPS and microMIPS64 before release 6
    MicroMipsR6, // microMIPS release 6
    Mips16,      // MIPS16e and MIPS16e2
    NanoMips,    // nanoMIPS and nanoMIPS64
    Other,       // not a MIPS instruction set
};

MipsFamily FamilyOfIsa(std::uint32_t isaMode);
// The ISA words whose instructions may use the 64-bit register set.
bool IsSixtyFourBitIsa(std::uint32_t isaMode);

// One instruction as the recognisers see it.
//
// word: for 2 bytes the halfword; for 4 bytes the 32-bit word, the halfword at the lower address
// in the upper half (compressed code); for 6 bytes of nanoMIPS the first halfword shifted left 16
// or'ed with the second, the third halfword in `third`.
struct MipsInstruction {
    std::uint32_t word = 0;
    std::uint16_t third = 0;
    std::uint32_t length = 0;
    std::uint32_t isaMode = 0;
    // The thread uses the 64-bit registers and the ISA word is a 64-bit one.
    bool sixtyFourBitRegisters = false;

    MipsFamily family() const { return FamilyOfIsa(isaMode); }
};

// An instruction of the thread from its code bytes as they lie in memory, in the target's byte
// order: 2, 4 or 6 bytes (6 only for nanoMIPS); other lengths give the word 0.
// threadHasSixtyFourBitRegisters is the thread's answer; the ISA word must be a 64-bit one too.
MipsInstruction InstructionFromCode(const std::uint8_t* code, std::uint32_t length,
                                    std::uint32_t isaMode, bool bigEndian,
                                    bool threadHasSixtyFourBitRegisters);

// An instruction of the call stack's record: its word, and for 6-byte nanoMIPS records the third
// halfword. The bytes are taken as the call stack read them (compressed code of a little-endian
// target with its two halfwords already exchanged).
MipsInstruction InstructionFromRecord(const InstructionRecord& record,
                                      bool threadHasSixtyFourBitRegisters);

// The register lists of a multi-register save or restore. Slots are given in ascending register
// number, mask1's registers first, then mask2's, from offset on by step.
struct RegisterListSave {
    std::uint32_t mask1 = 0;
    std::uint32_t mask2 = 0;
    std::int32_t offset = 0;
    std::int32_t step = 4;
    std::int32_t base = 0;
    // The stack-pointer adjustment the instruction itself makes (0 when none).
    std::int32_t adjustment = 0;
};

struct MemoryAccess {
    std::int32_t reg = 0;
    std::int32_t offset = 0;
    std::int32_t base = 0;
};

// Calls.
bool IsJumpAndLink(const MipsInstruction& insn, bool* delaySlot = nullptr);
bool IsBranchAndLink(const MipsInstruction& insn, bool* delaySlot = nullptr);
// A branch-and-link to the instruction after its delay slot, made only to read the pc.
bool IsPcReadIdiom(const MipsInstruction& insn);
bool IsRegisterJump(const MipsInstruction& insn);

// Returns.
bool IsReturnToRa(const MipsInstruction& insn, bool* delaySlot = nullptr);
bool IsExceptionReturn(const MipsInstruction& insn);

// Frame pointer and stack pointer.
bool IsMoveFpSp(const MipsInstruction& insn);
// nanoMIPS fp := sp + immediate; the offset is 0 when false.
bool IsAddFpSp(const MipsInstruction& insn, std::int32_t* offset);
bool IsMoveSpFp(const MipsInstruction& insn);
// MIPS16: a frame register := sp (+ offset).
bool IsMips16FrameSetup(const MipsInstruction& insn, std::int32_t* reg, std::int32_t* offset);
// MIPS16: sp := a register.
bool IsMips16MoveSpReg(const MipsInstruction& insn, std::int32_t* reg);
// A general register := EPC.
bool IsReadEpc(const MipsInstruction& insn, std::int32_t* reg);
// The step (1, 2 or 3) of the position-independent gp set-up lui gp / addiu gp, gp /
// addu gp, gp, t9; 0 for any other instruction.
int GetGpSetupStep(const MipsInstruction& insn);

// sp := sp + immediate with a negative offset (release false: an allocation) or a non-negative
// one (release true). The offset is stored whenever the instruction adds to sp, also when the
// sign does not match.
bool IsStackAdjust(const MipsInstruction& insn, bool release, std::int32_t* offset);

// Stores and loads of general registers (never of register 0).
bool IsRegisterStore(const MipsInstruction& insn, MemoryAccess* access);
bool IsStoreToStack(const MipsInstruction& insn, MemoryAccess* access);
// A store relative to k0 while the thread's operating system saves contexts through k0 (its
// OS information's second code word is 4).
bool IsK0Store(const MipsInstruction& insn, const COSInfo* osInfo);
bool IsRegisterLoad(const MipsInstruction& insn, MemoryAccess* access);

// A multi-register save (save true), or for 16-bit MIPS16 also a restore (save false).
bool DecodeRegisterListSave(const MipsInstruction& insn, bool save, RegisterListSave* list);

// The registers a callee keeps for its caller: 16 to 23 and 28 to 31, with withArguments also
// the argument registers 4 to 7.
bool IsCalleeSavedRegister(std::int32_t reg, bool withArguments);

// The call-stack questions answered from the recognisers.

// A transfer with a delay slot: the flag of the first of jump-and-link, branch-and-link and
// return-to-ra that matched; a transfer without a delay slot answers false.
bool IsControlTransfer(const MipsInstruction& insn, bool* delaySlot);
// 3 for a stack allocation or a register-list save, 2 for frame-pointer set-up, an EPC read or a
// k0 store, 1 for a gp set-up step, a MIPS16 frame set-up or a store to the stack, else 0.
unsigned ClassifyPrologueInstruction(const MipsInstruction& insn, const COSInfo* osInfo);
// sp loaded with an absolute value (start-up code): no function prologue lies before it.
bool IsScanStopInstruction(const MipsInstruction& insn);
bool IsReturnInstruction(const MipsInstruction& insn);
bool IsEpilogueInstruction(const MipsInstruction& insn);
bool IsStackFrameAccess(const MipsInstruction& insn);
bool IsCallInstruction(const MipsInstruction& insn);

} // namespace mips_unwind
