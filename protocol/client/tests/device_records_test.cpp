#include "protocol/client/device_records.h"

#include "protocol/client/register_value_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ReadModWriteOptionsTest, TheFirstWordHoldsRestoreNewOldAndTheOperationInBytes0To3) {
    Nail::ReadModWriteOptions options;
    options.restore = 1;
    options.new_values = 2;
    options.old_values = 3;
    options.operation = 4;
    options.atomic = 9;
    options.further_bits = 0xFFFFFFFF;
    EXPECT_EQ(options.FirstWord(), 0x04030201u);
    const Nail::ReadModWriteOptions back = Nail::ReadModWriteOptions::FromFirstWord(0x04030201u);
    EXPECT_EQ(back.restore, 1);
    EXPECT_EQ(back.new_values, 2);
    EXPECT_EQ(back.old_values, 3);
    EXPECT_EQ(back.operation, 4);
    EXPECT_EQ(back.atomic, 0);
}

TEST(ReadModWriteOptionsTest, TheFirstWordSelectsTheSameGroupsAsTheResultSplit) {
    const std::vector<uint32_t> words = {1, 2, 3, 4};
    const struct {
        uint8_t new_values;
        uint8_t old_values;
        std::size_t first;
        std::size_t second;
    } cases[] = {{1, 1, 2, 2}, {1, 0, 0, 2}, {0, 1, 2, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        Nail::ReadModWriteOptions options;
        options.new_values = c.new_values;
        options.old_values = c.old_values;
        const Nail::ReadModWriteResult result =
            Nail::SplitReadModWriteResult(words, options.FirstWord(), 2);
        EXPECT_EQ(result.first.size(), c.first);
        EXPECT_EQ(result.second.size(), c.second);
    }
}

} // namespace
