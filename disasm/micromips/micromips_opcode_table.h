#pragma once

// The microMIPS opcode tree (microMIPS32 and microMIPS64, before release 6 and release 6, with
// DSP, EVA, virtualisation and the MCU instructions): 131 constant tables behind a 64-entry
// major-opcode root that 16- and 32-bit instructions share, the release selectors that keep both
// editions in one tree, the instruction classes, the size rule and the walk. Read-only; any
// thread may walk it.

#include "disasm/mips32_opcode_table.h"

#include <cstdint>

namespace disasm {

// Entry kinds of the microMIPS tree (0 and 1 are the Subtable node and the release selector).
enum MicroMipsEntryKind : std::uint32_t {
    KindMicroMipsBase = 2,
    KindMicroMips64Only = 3,
    KindMicroMipsDsp = 4,
    KindMicroMipsRelease6 = 5,
    KindMicroMips64Release6 = 6,
    KindMicroMipsReserved = 7,
    KindMicroMipsReservedToo = 8,
};

// ISA codes (bits 31..24 of the configuration word) of microMIPS code.
constexpr std::uint32_t MicroMips32Isa = 3;
constexpr std::uint32_t MicroMips64Isa = 4;
constexpr std::uint32_t MicroMips32R6Isa = 8;
constexpr std::uint32_t MicroMips64R6Isa = 9;

// The root: 64 entries by the major opcode (bits 31..26 of a 32-bit instruction, whose first
// halfword is bits 31..16; bits 15..10 of a 16-bit one).
extern const OpcodeEntry* const MicroMipsOpcodeRoot;

// Whether an instruction entry of the kind is enabled under the configuration word.
bool IsMicroMipsClassEnabled(std::uint32_t kind, std::uint32_t config);

// Whether the instruction that starts with this halfword is 32 bits long.
bool MicroMipsIs32BitInstruction(std::uint16_t firstHalfword);

// Walks a 32-bit instruction (is16 false) or a halfword under config. Answers 0 with entry set
// to the enabled instruction entry; 1 for no entry, a null child or a disabled class; 2 for a
// reserved encoding; 4 for an entry without mnemonic or formatter (entry set to it).
int WalkMicroMipsOpcode(std::uint32_t bits, bool is16, std::uint32_t config,
                        const OpcodeEntry*& entry);

// The formatters the entries name (micromips_formatters_*.cpp): the 16-bit forms, then jumps,
// immediates, register forms and the floating-point groups of the 32-bit forms. Each appends
// the text of the ids of its group and answers ERROR for any other id.
OpcodeFormatterFunction FormatMicroMips16Logic;
OpcodeFormatterFunction FormatMicroMips16Reg5;
OpcodeFormatterFunction FormatMicroMips16Reg3;
OpcodeFormatterFunction FormatMicroMips16Immediate;
OpcodeFormatterFunction FormatMicroMipsJump;
OpcodeFormatterFunction FormatMicroMipsImmediate;
OpcodeFormatterFunction FormatMicroMipsRegister;
OpcodeFormatterFunction FormatMicroMipsFpuMultiplyAdd;
OpcodeFormatterFunction FormatMicroMipsFpuArith;
OpcodeFormatterFunction FormatMicroMipsFpuConvert;
OpcodeFormatterFunction FormatMicroMipsFpuCompare;

} // namespace disasm
