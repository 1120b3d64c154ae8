#include "korvasim/vantle_codec.h"

// The instruction set's form sets. Their form rows are not in this build: each set holds its end
// entry alone, so every word encodes to nothing and every Vantle form decodes as unresolved,
// while the tables keep the sizes and layouts the full sets have (up to 114 korva1 rows, 348
// korva2 slots).

namespace {

const std::uint32_t kKorva1Rows[][kPyrnRowWords] = {
    {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

const std::uint32_t kKorva2Slots[][kPyrnSlotWords] = {
    {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

const PyrnFormSets kStandardFormSets = {kKorva1Rows, sizeof kKorva1Rows / sizeof kKorva1Rows[0],
                                        kKorva2Slots, sizeof kKorva2Slots / sizeof kKorva2Slots[0]};

} // namespace

const PyrnFormSets& PyrnStandardFormSets() {
    return kStandardFormSets;
}
