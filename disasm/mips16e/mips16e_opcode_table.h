#pragma once

// The MIPS16e/MIPS16e2 opcode tree: 26 constant tables behind a 32-entry major-opcode root, the
// instruction classes that gate entries by ISA code, the size rule and the one walk from a
// halfword or an extended instruction to its entry. Read-only; any thread may walk it.

#include "disasm/mips32_opcode_table.h"

#include <cstdint>

namespace disasm {

// Entry kinds of the MIPS16e tree (kind 0 is a Subtable node, as in every MIPS tree).
enum Mips16eEntryKind : std::uint32_t {
    KindMips16eBase = 1,
    KindMips16e64Bit = 2,
    KindMips16e2Only = 3,
    KindMips16eReserved = 5,
    KindMips16eReservedToo = 6,
};

// ISA codes (bits 31..24 of the configuration word) of MIPS16e code.
constexpr std::uint32_t Mips16eIsa = 5;
constexpr std::uint32_t Mips16e2Isa = 10;

// The root: 32 entries by the major opcode (bits 15..11 of a halfword, 31..27 of an extended or
// JAL/JALX instruction).
extern const OpcodeEntry* const Mips16eOpcodeRoot;

// Whether an instruction entry of the kind is enabled under the configuration word.
bool IsMips16eClassEnabled(std::uint32_t kind, std::uint32_t config);

// Whether the instruction that starts with this halfword is 32 bits long (JAL/JALX or EXTEND).
bool Mips16eIs32BitInstruction(std::uint16_t firstHalfword);

// Walks a halfword (is32 false) or a 32-bit instruction (first halfword in bits 31..16) under
// config. Answers 0 with entry set and formatter the one to call; 1 for no entry, a null child or
// a disabled class; 2 for a reserved encoding; 4 for an entry without mnemonic or (outside the
// EXTEND path) without formatter. An extended instruction is always printed by
// FormatMips16Extended.
int WalkMips16eOpcode(std::uint32_t bits, bool is32, std::uint32_t config,
                      const OpcodeEntry*& entry, OpcodeFormatter& formatter);

// The formatters the entries name (tags S, B, JX, I, R, X). They answer ERROR (not handled)
// until the MIPS16e decoder prints the instructions.
OpcodeFormatterFunction FormatMips16Shift;
OpcodeFormatterFunction FormatMips16Branch;
OpcodeFormatterFunction FormatMips16Jal;
OpcodeFormatterFunction FormatMips16Immediate;
OpcodeFormatterFunction FormatMips16Register;
OpcodeFormatterFunction FormatMips16Extended;

} // namespace disasm
