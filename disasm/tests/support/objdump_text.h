#pragma once

// The MIPS disassemblers' texts and objdump's brought to one form for comparing: lower case,
// blanks and <symbol+offset> dropped, split at commas, numbers as decimal values.

#include "targets/abi.h"

#include <string>
#include <vector>

namespace disasm_test {

// The mnemonic first, then the operands; objdump's bare hexadecimal address before a <symbol>
// becomes a number too, and (bad), .word and .short all read ".word".
std::vector<std::string> Normalise(const std::string& text);

// Coprocessor 0 operands by number, as objdump lists them with cp0-names=numeric: "$<register>"
// and, for a select other than 0, the select as one more operand.
std::vector<std::string> Cp0ByNumber(const std::vector<std::string>& pieces,
                                     targets::abi::type abi);

// The pieces joined by "|".
std::string Joined(const std::vector<std::string>& pieces);

} // namespace disasm_test
