// The MIPS register blocks: sizes of every category and form, and the order of their slots at
// the places where the order is not simply ascending.

#include "targets/mips_register_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using targets::mips::block_size;
using targets::mips::block_slot;
using targets::mips::block_slots;

// Each row asks for one category at one register width in bytes. The total follows from the slots:
// 39 x 8 = 312 for the general block, 32 x 8 + 5 x 4 = 276 for the wide FPU block and 32 x 16 + 8
// x 4 = 544 for category 1024. Category 0 gives the same block as category 2, category 512 keeps
// 4-byte slots even at width 8, and categories 8 and 2048 yield an empty block, not a failure.
TEST(MipsRegisterBlocks, EachCategoryHasItsSizeAndSlotOrder) {
    struct Case {
        std::uint32_t category;
        std::uint32_t width;
        bool wideFpu;
        std::uint32_t size;
        std::uint32_t slots;
        // (slot index, register number, slot size) checks.
        std::vector<std::vector<std::uint32_t>> at;
    };
    // Two places break the ascending order: register 80 comes after 84, 85 and 86, and register 70
    // comes before 69.
    const std::vector<Case> cases = {
        {2,
         4,
         false,
         156,
         39,
         {{0, 0, 4},
          {31, 31, 4},
          {32, 64, 4},
          {33, 65, 4},
          {34, 66, 4},
          {35, 84, 4},
          {36, 85, 4},
          {37, 86, 4},
          {38, 80, 4}}},
        {2, 8, false, 312, 39, {{0, 0, 8}, {34, 66, 8}, {38, 80, 8}}},
        {0, 8, true, 312, 39, {{32, 64, 8}}},
        {4,
         4,
         false,
         148,
         37,
         {{0, 32, 4},
          {31, 63, 4},
          {32, 67, 4},
          {33, 68, 4},
          {34, 70, 4},
          {35, 69, 4},
          {36, 71, 4}}},
        {4, 8, true, 276, 37, {{0, 335, 8}, {31, 366, 8}, {32, 67, 4}, {34, 70, 4}, {36, 71, 4}}},
        {512, 8, false, 28, 7, {{0, 328, 4}, {6, 334, 4}}},
        {1024, 4, false, 544, 40, {{0, 367, 16}, {31, 398, 16}, {32, 399, 4}, {39, 406, 4}}},
        {8, 4, false, 0, 0, {}},
        {2048, 8, true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<block_slot> slots = block_slots(c.category, c.width, c.wideFpu);
        EXPECT_EQ(block_size(slots), c.size) << c.category;
        // This check must be fatal, because the slot checks below index the vector without testing
        // its length.
        ASSERT_EQ(slots.size(), c.slots) << c.category;
        for (const std::vector<std::uint32_t>& check : c.at) {
            EXPECT_EQ(slots[check[0]].number, check[1]) << c.category << " slot " << check[0];
            EXPECT_EQ(slots[check[0]].size, check[2]) << c.category << " slot " << check[0];
        }
    }
}

} // namespace
