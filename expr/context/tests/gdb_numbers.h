#pragma once

// gdb-multiarch's numbers for C expressions over a program's debug information, the oracle of
// the kernel awareness's tests over the kernel-shaped programs.

#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace expr_test {

// gdb's number for each expression, in order ("$1 = 52" gives 52); a missing one fails the test.
inline std::vector<std::uint64_t> GdbNumbers(const std::string& gdb, const std::string& elf,
                                             const std::vector<std::string>& expressions) {
    std::vector<std::string> commands;
    for (const std::string& text : expressions) {
        commands.push_back("print/u (unsigned int)(" + text + ")");
    }
    const std::vector<std::string> answers = test_support::gdb_batch_answers(gdb, elf, commands);
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::size_t equals = answers[i].find(" = ");
        EXPECT_NE(equals, std::string::npos) << expressions[i] << ": " << answers[i];
        numbers.push_back(equals == std::string::npos ? 0
                                                      : std::stoull(answers[i].substr(equals + 3)));
    }
    return numbers;
}

} // namespace expr_test
