#pragma once

// The integer literal texts that the tests read through the tokenizer and give to the oracles
// (gdb-multiarch and the MIPS cross compiler): each base, the limits of each type's row, and
// every suffix.

#include <string>
#include <vector>

namespace expr_test {

inline const std::vector<std::string>& IntegerLiteralTexts() {
    static const std::vector<std::string> texts = {
        "0",
        "12",
        "017",
        "0b101",
        "2147483647",
        "2147483648",
        "0x7fffffff",
        "0x80000000",
        "0xffffffff",
        "0x100000000",
        "4294967295",
        "4294967296",
        "037777777777",
        "1u",
        "1U",
        "1l",
        "1UL",
        "1lu",
        "0x80000000l",
        "1LL",
        "1ull",
        "0x7fffffffffffffff",
        "0x8000000000000000",
        "0xffffffffffffffff",
        "9223372036854775807",
    };
    return texts;
}

} // namespace expr_test
