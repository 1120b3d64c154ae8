#pragma once

// The disassembly engine of Jov DSP code: reads the 12-byte group an instruction starts in
// through the model, has the Jov decoder decode it and gives one line per busy slot, the
// instruction's length in address units (12-byte units on cores before variant 16, 3-byte
// units after) and its flags. Address operands of the register-list loads become text through
// the model's symbol_text.

#include "disasm/disassembler.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace disasm {

// (The engine's name, disasm::jov_disasm, hides the class name; refer to it as
// "class jov_disasm".)
class jov_disasm : public disassembler {
public:
    // address counts Jov address units. A group the model cannot deliver, wholly or as far as
    // the decoded instruction reaches, and (for a 32-bit address) one past 4 GiB, give the
    // model's read_error_text with DISASM_NOT_INSTRUCTION and size 1.
    instruction disassemble(model& memory, const TargetAddress& address,
                            std::uint32_t options) override;
};

// A new engine; one per request.
boost::shared_ptr<disassembler> CreateJovDisassembler();

// Whether a line's mnemonic is the register-list load LOADMULTIPLEI, in either case: its
// address operand may lie in the region-L window at 0x7F0000.
bool IsJovLoadMultipleI(const std::string& mnemonic);

// Bytes in one Jov address unit of a core of the CORE_ID value: 12 for variants below 16,
// else 3.
std::uint32_t JovUnitBytes(std::uint32_t coreId);

} // namespace disasm
