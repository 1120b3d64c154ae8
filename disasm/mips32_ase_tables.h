#pragma once

// The DSP ASE and MSA parts of the MIPS32/MIPS64 opcode tree: the fifteen DSP groups under
// SPECIAL3 (each indexed by bits 10..6 of the word) and the MSA minor-opcode table under primary
// opcode 0x1E (indexed by bits 5..0) with its children. They are constant-initialised, so the
// base tables may point at them from their own constant data.

#include "disasm/mips32_opcode_table.h"

#include <array>

namespace disasm {

// DSP groups by their SPECIAL3 function: 32-bit operations (DspAse) and the operations on 64-bit
// vectors and accumulators (Dsp64Ase).
extern const std::array<OpcodeEntry, 32> Mips32DspLx;       // 0x0A indexed loads
extern const std::array<OpcodeEntry, 32> Mips32DspAdduQb;   // 0x10 add and subtract
extern const std::array<OpcodeEntry, 32> Mips32DspCmpuEqQb; // 0x11 compare, pick, precision
extern const std::array<OpcodeEntry, 32> Mips32DspAbsqSPh;  // 0x12 absolute, replicate, expand
extern const std::array<OpcodeEntry, 32> Mips32DspShllQb;   // 0x13 shifts
extern const std::array<OpcodeEntry, 32> Mips32DspAdduOb;   // 0x14 64-bit add and subtract
extern const std::array<OpcodeEntry, 32> Mips32DspCmpuEqOb; // 0x15 64-bit compare and pick
extern const std::array<OpcodeEntry, 32> Mips32DspAbsqSQh;  // 0x16 64-bit absolute, replicate
extern const std::array<OpcodeEntry, 32> Mips32DspShllOb;   // 0x17 64-bit shifts
extern const std::array<OpcodeEntry, 32> Mips32DspAdduhQb;  // 0x18 halving add, multiply
extern const std::array<OpcodeEntry, 32> Mips32DspDpaWPh;   // 0x30 dot products
extern const std::array<OpcodeEntry, 32> Mips32DspAppend;   // 0x31 append, prepend, align
extern const std::array<OpcodeEntry, 32> Mips32DspDpaqWQh;  // 0x34 64-bit dot products
extern const std::array<OpcodeEntry, 32> Mips32DspExtrW;    // 0x38 accumulator extract
extern const std::array<OpcodeEntry, 32> Mips32DspDextrW;   // 0x3C 64-bit accumulator extract

// The MSA minor-opcode table (every entry MsaAse, reached under every release).
extern const std::array<OpcodeEntry, 64> Mips32Msa;

} // namespace disasm
