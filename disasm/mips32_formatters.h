#pragma once

// The formatters that the MIPS32/MIPS64 instruction entries name, one per group of instruction
// ids (the opcode tables give each id its formatter). They print register names through
// disasm/mips32_register_names.h, ask the model for the mode in effect at the instruction, for
// target texts and for coprocessor 0 names, and answer ERROR for an id of another group. The
// bodies live in mips32_formatters_base.cpp (jumps, immediates, loads and stores, save/restore),
// _register.cpp, _fpu.cpp, _msa.cpp and _r6.cpp.

#include "disasm/carbon_disassembler_model.h"
#include "disasm/mips32_opcode_table.h"
#include "disasm/mips32_register_names.h"

namespace disasm {

OpcodeFormatterFunction FormatMips32JumpTarget;
OpcodeFormatterFunction FormatMips32Immediate;
OpcodeFormatterFunction FormatMips32FpuArith;
OpcodeFormatterFunction FormatMips32FpuCompare;
OpcodeFormatterFunction FormatMips32FpuMoveCond;
OpcodeFormatterFunction FormatMips32FpuMultiplyAdd;
OpcodeFormatterFunction FormatMips32Register;
OpcodeFormatterFunction FormatMsaI8;
OpcodeFormatterFunction FormatMsaI5;
OpcodeFormatterFunction FormatMsaMi10;
OpcodeFormatterFunction FormatMsaBit;
OpcodeFormatterFunction FormatMsa3R;
OpcodeFormatterFunction FormatMsaElm;
OpcodeFormatterFunction FormatMsa3RF;
OpcodeFormatterFunction FormatMsaVec;
OpcodeFormatterFunction FormatMsa2R;
OpcodeFormatterFunction FormatMsa2RF;
OpcodeFormatterFunction FormatMsaBranch;
OpcodeFormatterFunction FormatMips32R6Align;
OpcodeFormatterFunction FormatMips32R6LoadStore;
OpcodeFormatterFunction FormatMips32R6PcRelative;
OpcodeFormatterFunction FormatMips32R6Register;
OpcodeFormatterFunction FormatMips32R6CompactBranch;
OpcodeFormatterFunction FormatMips32SaveRestore;

} // namespace disasm
