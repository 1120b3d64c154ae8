#pragma once

// Words that reach every leaf of the microMIPS opcode tree, for the sweeps of the tables and of the
// decoder.

#include "disasm/micromips/micromips_opcode_table.h"

#include <cstdint>
#include <random>
#include <vector>

namespace disasm_test {

// Words of every leaf of the 32-bit tree under one edition (0 before release 6, 1 release 6):
// the bits each path selects by, with random fillings of the others. A table is indexed by the bits
// of selectMask from its lowest (none for a release selector's pair, which holds the edition at
// index 0).
inline void MicroMipsLeafWords(const disasm::OpcodeEntry* table, std::size_t size,
                               std::uint32_t selectMask, std::uint32_t fixedMask,
                               std::uint32_t fixedValue, std::mt19937& random,
                               std::vector<std::uint32_t>& words, std::size_t edition = 0) {
    const std::uint32_t shift = selectMask == 0 ? 0 : __builtin_ctz(selectMask);
    for (std::size_t i = 0; i < size; ++i) {
        const disasm::OpcodeEntry& e = table[i];
        const std::uint32_t selectValue =
            selectMask == 0 ? 0 : static_cast<std::uint32_t>(i) << shift;
        // Indexes whose overlapped bits disagree with the parents' are unreachable.
        if ((selectValue & fixedMask) != (fixedValue & selectMask)) {
            continue;
        }
        const std::uint32_t m = fixedMask | selectMask;
        const std::uint32_t v = fixedValue | selectValue;
        if (e.kind == disasm::KindSubtable) {
            MicroMipsLeafWords(e.next.table, (e.mask >> e.shift) + 1, e.mask, m, v, random, words,
                               edition);
        } else if (e.kind == disasm::KindConditional) {
            MicroMipsLeafWords(e.next.table + edition, 1, 0, m, v, random, words, edition);
        } else {
            words.push_back(v);
            for (int n = 0; n < 6; ++n) {
                words.push_back(v | (static_cast<std::uint32_t>(random()) & ~m));
            }
        }
    }
}

} // namespace disasm_test
