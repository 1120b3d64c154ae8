#include "symbols/split_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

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

} // namespace
