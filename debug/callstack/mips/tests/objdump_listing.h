#pragma once

// The instruction lines of objdump's disassembly of MIPS code, as the unwinder's tests compare
// code read back with what the tools assembled.

#include "foundation/tests/support/program_output.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mips_unwind_test {

// One instruction line of objdump's disassembly ("  22:\t4064 fffe \tbgezal\t$4,22"): its
// address, the instruction's value (the halfword at the lower address first), its length and
// the text after the value.
struct ObjdumpLine {
    std::size_t address = 0;
    std::uint32_t word = 0;
    std::uint32_t length = 0;
    std::string text;
};

inline std::vector<ObjdumpLine> ObjdumpInstructions(const std::string& listing) {
    std::vector<ObjdumpLine> out;
    for (const auto& line : test_support::output_lines(listing)) {
        const auto colon = line.find(":\t");
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) {
            continue;
        }
        const auto tab = line.find('\t', colon + 2);
        if (tab == std::string::npos) {
            // A data line (a MIPS16 literal pool: its halfwords, then them as characters)
            // holds no instruction.
            continue;
        }
        std::string digits;
        for (char c : line.substr(colon + 2, tab - colon - 2)) {
            if (c != ' ') {
                digits += c;
            }
        }
        ObjdumpLine found;
        found.address = std::stoul(line.substr(0, colon), nullptr, 16);
        found.word = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        found.length = static_cast<std::uint32_t>(digits.size() / 2);
        found.text = line.substr(tab + 1);
        out.push_back(found);
    }
    return out;
}

} // namespace mips_unwind_test
