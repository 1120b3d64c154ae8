// Name completion: the three groups and their order, and the name lists it is given.

#include "scripting/operations/symbols/name_completion.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(NameCompletionTest, AnEmptyPatternGivesTheWholeListAsTheThirdGroup) {
    const Names names{"zeta", "alpha", "Alpha"};
    const auto groups = symbol_names::Complete(names, "");
    EXPECT_TRUE(groups[0].empty());
    EXPECT_TRUE(groups[1].empty());
    EXPECT_EQ(groups[2], names);
}

TEST(NameCompletionTest, ContainedThenContainedIgnoringCaseThenTheOthers) {
    const Names names{"count_max", "max_count", "MaxCount", "amax", "Xm_A",
                      "m_x_a",     "MAX",       "M_X_A",    "none"};
    const auto groups = symbol_names::Complete(names, "max");
    // By where the pattern starts, then in list order.
    EXPECT_EQ(groups[0], (Names{"max_count", "amax", "count_max"}));
    EXPECT_EQ(groups[1], (Names{"MaxCount", "MAX"}));
    // The others that use the pattern's kinds of characters, by their lower-case names, once
    // each: of two names that differ only in case, the one the matcher ranks higher is kept.
    EXPECT_EQ(groups[2], (Names{"M_X_A", "Xm_A"}));
}

TEST(NameCompletionTest, TheCountsSplitTheMatchersAnswer) {
    SymbolMatchingHelpers::SymbolMatchingInfo counts;
    counts.exactCount = 1;
    counts.caselessCount = 2;
    const auto groups = symbol_names::Grouped({"ab", "AB", "b_a", "B_A", "a_b"}, counts, false);
    EXPECT_EQ(groups[0], (Names{"ab"}));
    EXPECT_EQ(groups[1], (Names{"AB"}));
    EXPECT_EQ(groups[2], (Names{"a_b", "b_a"}));
    // The answer to an empty pattern is the list itself.
    EXPECT_EQ(symbol_names::Grouped({"b", "a", "A"}, counts, true)[2], (Names{"b", "a", "A"}));
}

} // namespace
