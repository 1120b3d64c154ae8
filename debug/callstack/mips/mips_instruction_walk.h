#pragma once

// How long the MIPS instruction at an address is, for the unwinder's walks over code, and a walk
// that cuts code bytes into instructions. A walk that took a size of 0 would never move: every
// size here is at least the ISA's smallest, and a walk ends where no size can be had.

#include "debug/callstack/mips/mips_instruction_recognisers.h"
#include "debug/threads/mips/isa/mips_isa_geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mips_unwind {

// The size of an instruction from the sizes the ISA allows at its address and the length a
// decoder gave (0: the decode failed): the one size when there is only one; otherwise the
// decoded length when it is one the ISA allows; otherwise the smallest. Never 0.
std::uint32_t UnwindInstructionSize(mips_isa::InstructionSizes sizes, std::uint8_t decodedLength);

// The length of a compressed instruction from its first halfword (microMIPS: 2 for the 16-bit
// major opcodes; MIPS16: 4 after EXTEND and for JAL/JALX; nanoMIPS: 2, 4 or 6 for P48I); 4 for
// the standard ISAs; 0 for a word that is no MIPS ISA.
std::uint32_t InstructionLengthOf(std::uint32_t isaMode, std::uint32_t firstHalfword);

// The size of the instruction at an offset of the code, 0 when it is not known.
using SizeAtOffset = std::function<std::uint32_t(std::size_t offset)>;

// The instructions of code, one after another from its start, each of the size sizeAt gives.
// The walk ends at the end of the code, after maxInstructions, or at the first offset whose
// size is 0, is no size of the ISA, or runs past the end.
std::vector<MipsInstruction> SplitInstructions(const std::vector<std::uint8_t>& code,
                                               std::uint32_t isaMode, bool bigEndian,
                                               bool threadHasSixtyFourBitRegisters,
                                               const SizeAtOffset& sizeAt,
                                               std::size_t maxInstructions);

// sizeAt from the instruction's own first halfword (InstructionLengthOf).
SizeAtOffset SizesFromCode(const std::vector<std::uint8_t>& code, std::uint32_t isaMode,
                           bool bigEndian);

} // namespace mips_unwind
