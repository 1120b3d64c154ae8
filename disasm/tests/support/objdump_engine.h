#pragma once

// A disassembler engine for tests that decodes through the MIPS binutils: the bytes that the
// model delivers are written to a scratch file and mips-linux-gnu-objdump -D -b binary decodes
// them as a child process. It covers the MIPS32, MIPS64 (release 2 and 6) and microMIPS sets.

#include "disasm/disassembler.h"

#include <cstdint>
#include <string>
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

// The 32-bit words that mips-linux-gnu-as assembles from source (big-endian, with the options
// given, such as "-mips32r6" or "-mdspr2"), in the order of the .text section; a failing
// assembly throws std::runtime_error with the assembler's messages.
std::vector<std::uint32_t> AssembleMipsWords(const std::vector<std::string>& options,
                                             const std::string& source);

// What mips-linux-gnu-objdump prints for each word ("mnemonic\toperands", or "mnemonic" alone)
// when the words lie big-endian from base on and are decoded as machine (such as
// "mips:isa32r2") with the -M options given (none when empty).
std::vector<std::string> ObjdumpWordTexts(const std::vector<std::uint32_t>& words,
                                          const std::string& machine, std::uint64_t base,
                                          const std::string& options);

} // namespace disasm_test
