#pragma once

// The formatters that the MIPS32/MIPS64 instruction entries name, one per group of instruction
// ids. They print register names through disasm/mips32_register_names.h and answer ERROR,
// printing nothing, for an id they do not serve.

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
