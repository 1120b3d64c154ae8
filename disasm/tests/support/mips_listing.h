#pragma once

// MIPS code assembled and linked by the MIPS binutils, with objdump's listing of it: the words
// to place in a model and what objdump prints for each, the target addresses of branches and
// jumps included.

#include <cstdint>
#include <string>
#include <vector>

namespace disasm_test {

enum class mips_toolchain {
    mips32r2, // mips-linux-gnu, o32
    mips64r2, // mips-linux-gnu, n64
    mips32r6, // mipsisa32r6-linux-gnu, o32
    mips64r6, // mipsisa64r6-linux-gnuabi64, n64
};

struct listed_instruction {
    std::uint64_t address = 0;
    std::uint32_t word = 0;
    std::string mnemonic;
    std::string operands;
    // The address objdump names a target by ("... 80001010 <start+0x10>"); 0 with hasTarget
    // false when it names none.
    bool hasTarget = false;
    std::uint64_t target = 0;
};

// Assembles the source (in .set noreorder, so the listing holds exactly what it says) with the
// extra assembler options, links it with its text at base, and lists it big-endian, up to the
// end of the source (the labels start and finish are taken). Throws
// std::runtime_error with the tools' messages when a step fails.
std::vector<listed_instruction> AssembleAndList(mips_toolchain toolchain,
                                                const std::vector<std::string>& asOptions,
                                                const std::string& source, std::uint64_t base);

} // namespace disasm_test
