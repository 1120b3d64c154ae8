#include "objfile/elf/dynamic_tags.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Tags the map holds answer their value, 0 included; others, and any tag of an empty map, the
// default. Tags order as signed numbers (processor-specific and negative ones included).
TEST(DynamicTagValue, HeldTagsAnswerTheirValueAndOthersTheDefault) {
    const DynamicTagMap empty;
    const DynamicTagMap tables = {{5, 0x400100}, {6, 0}};
    const DynamicTagMap signedTags = {{-2, 11}, {0, 12}, {0x70000011, 13}, {0x7FFFFFFF, 14}};
    const struct {
        const char* name;
        const DynamicTagMap& map;
        std::int32_t tag;
        std::uint32_t fallback;
        std::uint32_t value;
    } cases[] = {
        {"empty map", empty, 5, 0, 0},
        {"empty map, other default", empty, 11, 0xDEAD, 0xDEAD},
        {"held tag", tables, 5, 7, 0x400100},
        {"held tag of value 0", tables, 6, 7, 0},
        {"tag above every held one", tables, 10, 7, 7},
        {"tag below every held one", tables, 1, 7, 7},
        {"negative tag", signedTags, -2, 0, 11},
        {"between negative and 0", signedTags, -1, 99, 99},
        {"processor-specific tag", signedTags, 0x70000011, 0, 13},
        {"largest tag", signedTags, 0x7FFFFFFF, 0, 14},
        {"smallest tag", signedTags, INT32_MIN, 98, 98},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynamicTagValue(c.map, c.tag, c.fallback), c.value) << c.name;

    const DynamicTagMap64 wide = {{-1, 1}, {11, 24}};
    EXPECT_EQ(DynamicTagValue(wide, std::int64_t{11}, std::uint64_t{0}), 24u);
    EXPECT_EQ(DynamicTagValue(wide, std::int64_t{0x100000000}, std::uint64_t{5}), 5u);
    EXPECT_EQ(DynamicTagValue(wide, std::int64_t{-1}, std::uint64_t{5}), 1u);
}

} // namespace
