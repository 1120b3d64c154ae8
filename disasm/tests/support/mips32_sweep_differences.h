#pragma once

// Where this decoder and objdump read a swept word differently, on purpose: each class of
// difference with the fact behind it and the second oracle (llvm-objdump-14, capstone) that
// settles it. The sweeps accept a difference only when a row states it and its oracle bears it
// out, live, for the word.

#include <cstdint>
#include <string>
#include <vector>

namespace disasm_test {

enum class arbiter {
    llvm,     // llvm-objdump-14 prints the decoder's text
    capstone, // capstone prints it
    either,   // one of the two prints it
    neither,  // neither of the two decodes the word
    none,     // the two print another text or nothing: the row's fact stands alone
};

const char* ArbiterName(arbiter by);

struct sweep_difference {
    const char* fact;
    arbiter by;
};

// The row that states the difference between the decoder's pieces and objdump's for word under
// the mode word (both normalised alike: the mnemonic first, ".word" for no instruction), or null
// when none does.
const sweep_difference* SweepDifference(std::uint32_t word, std::uint32_t mode,
                                        const std::vector<std::string>& ours,
                                        const std::vector<std::string>& objdump);

// Whether the second oracles' readings of the word, normalised as the decoder's text (".word"
// where one decodes nothing), bear the row out.
bool Arbitrated(const sweep_difference& row, const std::string& ours, const std::string& llvm,
                const std::string& capstone);

} // namespace disasm_test
