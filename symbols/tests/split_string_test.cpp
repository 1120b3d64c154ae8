/*
 * Checks two ways of splitting a string: by a single character, which keeps empty pieces, and by a
 * set of characters, which drops them.
 */
#include "symbols/split_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// A text with n separators gives n + 1 pieces, so an empty text gives one empty piece and "a,"
// gives two.
TEST(SplitString, EverySeparatorEndsAPiece) {
    struct Case {
        std::string text;
        Pieces pieces;
    };
    const Case cases[] = {
        {"", {""}},
        {"=", {"="}},
        {"+,old_values,new_values", {"+", "old_values", "new_values"}},
        {",restore", {"", "restore"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"no separator here", {"no separator here"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(symbols::SplitString(c.text, ','), c.pieces) << "'" << c.text << "'";
    }
}

TEST(SplitString, OnlyTheGivenSeparatorSplits) {
    EXPECT_EQ(symbols::SplitString("a;b,c", ';'), (Pieces{"a", "b,c"}));
}

// A run of separators makes one break, and those at the ends yield nothing. An empty or null set
// splits nowhere, yet an empty text still gives no piece at all.
TEST(SplitString, AnySeparatorOfASetSplitsAndNoPieceIsEmpty) {
    struct Case {
        std::string text;
        const char* separators;
        Pieces pieces;
    };
    const Case cases[] = {
        {"a|b", "|", {"a", "b"}},
        {"|a||b|", "|", {"a", "b"}},
        {"|||", "|", {}},
        {"", "|", {}},
        {"", "", {}},
        {"a b,c", " ,", {"a", "b", "c"}},
        {" ,a, ,bc ,", " ,", {"a", "bc"}},
        {"abc", "", {"abc"}},
        {"a|b", nullptr, {"a|b"}},
        {"c|h|s", "x", {"c|h|s"}},
    };
    for (const Case& c : cases) {
        const Pieces pieces = symbols::SplitString(c.text, c.separators);
        EXPECT_EQ(pieces, c.pieces) << "'" << c.text << "'";
        // Sized once from a first count: no room left over.
        EXPECT_EQ(pieces.capacity(), pieces.size()) << "'" << c.text << "'";
    }
}

} // namespace
