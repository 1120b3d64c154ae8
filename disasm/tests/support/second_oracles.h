#pragma once

// The two disassemblers beside objdump that settle what objdump and the tables (or the texts this
// decoder prints) read differently: llvm-objdump-14 and capstone (Debian's python3-capstone, run
// by Debian's own python3), each run once as a child process over a run of words.

#include <cstdint>
#include <string>
#include <vector>

namespace disasm_test {

enum class second_oracle { llvm, capstone };

const char* SecondOracleName(second_oracle oracle);

// The machine each oracle decodes a set of words as.
struct oracle_machine {
    std::string triple;   // llvm's: "mips" or "mips64"
    std::string cpu;      // llvm's, such as "mips32r2"
    std::string features; // llvm's extensions, such as "+eva,+virt,+msa"
    std::string capstone; // capstone's modes, comma-separated, such as "MIPS32"
};

// The oracles' machine for an instruction-set mode word (MIPS32, MIPS64, both releases, and
// microMIPS32 and microMIPS64 before release 6): its set, and for
// llvm the extensions the word enables besides EVA and virtualisation, which every MIPS32 and
// MIPS64 mode decodes. capstone 4 has no mode for 64-bit release 6 (its release 6 mode alone
// decodes the 32-bit set; joined with its MIPS32 or MIPS64 mode it decodes the encodings release
// 6 removed instead), and decodes every extension it has whatever the mode.
oracle_machine OracleMachine(std::uint32_t mode);

// What the oracle prints for each word, the words lying big-endian from base on: "mnemonic" or
// the mnemonic, a blank or tab and the operands, or "<unknown>" where it decodes nothing. The
// operands are the oracle's with its register names as numbers ("$zero", "$v0" and "$sp" as "$0",
// "$2" and "$29") and each branch or jump target as the address it names (llvm prints a branch's
// distance from the branch and a jump's place in its 256 MiB region); llvm's notes of the symbol an
// operand falls on are dropped. Throws std::runtime_error when the oracle's listing does not hold
// every word.
std::vector<std::string> SecondOracleTexts(second_oracle oracle,
                                           const std::vector<std::uint32_t>& words,
                                           const oracle_machine& machine, std::uint64_t base);

// Both oracles' texts of the words under the machine of a mode word (see OracleMachine).
struct second_readings {
    std::vector<std::string> llvm;
    std::vector<std::string> capstone;
};
second_readings SecondReadings(const std::vector<std::uint32_t>& words, std::uint32_t mode,
                               std::uint64_t base);

inline bool SecondOracleDecodes(const std::string& text) {
    return text != "<unknown>";
}

// The mnemonic of an oracle's text (llvm puts a blank after some mnemonics, a tab after most).
inline std::string SecondOracleMnemonic(const std::string& text) {
    return text.substr(0, text.find_first_of(" \t"));
}

} // namespace disasm_test
