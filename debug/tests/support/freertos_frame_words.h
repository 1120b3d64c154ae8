#pragma once

// What the tests expect of a PIC32 FreeRTOS frame: the general block words it fills, each with
// the frame word it comes from (pc and EPC both from the EPC word, Status from its own), written
// out from the ports' frame layout rather than taken from the plug-in.

#include <cstddef>
#include <map>

namespace xq_test {

inline std::map<std::size_t, std::size_t> pic32_general_words(std::size_t epcWord,
                                                              std::size_t statusWord) {
    std::map<std::size_t, std::size_t> words{{1, 4},        {27, 10},         {28, 11},
                                             {29, 0},       {30, 29},         {31, 30},
                                             {34, epcWord}, {35, statusWord}, {37, epcWord}};
    for (std::size_t reg = 2; reg <= 17; ++reg) {
        words[reg] = reg + 11;
    }
    return words;
}

} // namespace xq_test
