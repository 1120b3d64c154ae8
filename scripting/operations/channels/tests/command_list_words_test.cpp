// Command-list words from script text: decimal numbers of 32 bits only, anything else refused
// with the item named, never wrapped.

#include "scripting/operations/channels/command_list_words.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scripting::ParseCommandListWords;

TEST(CommandListWordsTest, DecimalWordsInOrder) {
    EXPECT_EQ(ParseCommandListWords("0"), std::vector<std::uint32_t>{0});
    EXPECT_EQ(ParseCommandListWords("1,22,4294967295"),
              (std::vector<std::uint32_t>{1, 22, 0xFFFFFFFFu}));
    EXPECT_EQ(ParseCommandListWords("0007"), std::vector<std::uint32_t>{7});
}

TEST(CommandListWordsTest, RefusedItemsAreNamed) {
    struct refusal {
        std::string text;
        std::string item;
    };
    const refusal cases[] = {
        {"4294967296", "4294967296"},
        {"1,18446744073709551617", "18446744073709551617"},
        {"-1", "-1"},
        {"5,+3", "+3"},
        {"0x10", "0x10"},
        {"1, 2", " 2"},
        {"1,,2", ""},
        {"", ""},
        {"12a", "12a"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseCommandListWords(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Scripting::InvalidConversion& e) {
            EXPECT_EQ(e.message(), "Can't convert " + c.item + " to an unsigned 32-bit integer");
            EXPECT_EQ(e.argument_name(), "CommandList");
        }
    }
}

} // namespace
