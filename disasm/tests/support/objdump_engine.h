#pragma once

// A disassembler engine for tests that decodes through the MIPS binutils: the bytes that the
// model delivers are written to a scratch file and mips-linux-gnu-objdump -D -b binary decodes
// them as a child process. It covers the MIPS32, MIPS64 (release 2 and 6) and microMIPS sets.

#include "disasm/disassembler.h"

#include <cstdint>
#include <vector>

namespace disasm_test {

class objdump_engine : public disasm::disassembler {
public:
    // Reads the largest instruction size the model's ISA allows, or what the model delivers;
    // fails with the model's read error text when that is less than the instruction needs.
    disasm::instruction disassemble(disasm::model& memory, const TargetAddress& address,
                                    std::uint32_t options) override;

    // The addresses asked for, in order.
    std::vector<TargetAddress> requests;
};

// The objdump machine name of an instruction-set mode word; std::runtime_error for a set the
// engine does not decode.
const char* ObjdumpMachine(std::uint32_t isaMode);

} // namespace disasm_test
