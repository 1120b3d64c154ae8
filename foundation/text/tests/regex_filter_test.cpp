#include "foundation/text/regex_filter.h"

#include "foundation/text/regex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using filter = std::function<strings(const strings&, const std::string&)>;

const strings sample{"abc", "xabc", "ABC", "abcx", "abc"};

TEST(RegexFilterTest, EachFormSelectsWholeMatchesInListOrder) {
    struct filter_case {
        const char* name;
        filter apply;
        strings expected;
    };
    const filter_case cases[] = {
        {"matching", zel::filter_matching, {"abc", "abc"}},
        {"matching_icase", zel::filter_matching_icase, {"abc", "ABC", "abc"}},
        {"not_matching", zel::filter_not_matching, {"xabc", "ABC", "abcx"}},
        {"not_matching_icase", zel::filter_not_matching_icase, {"xabc", "abcx"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.apply(sample, "abc"), c.expected) << c.name;
    }
}

TEST(RegexFilterTest, GeneralFormTakesCaseAndInversionFlags) {
    EXPECT_EQ(zel::filter_by_regex(sample, "a.c", true, false), (strings{"abc", "ABC", "abc"}));
    EXPECT_EQ(zel::filter_by_regex(sample, "a.c", false, true), (strings{"xabc", "ABC", "abcx"}));
}

TEST(RegexFilterTest, UsesPerlSyntax) {
    const strings names{"v1", "v22", "v", "w3"};
    EXPECT_EQ(zel::filter_matching(names, R"(v\d+)"), (strings{"v1", "v22"}));
    EXPECT_EQ(zel::filter_matching(names, "(?:v|w)\\d"), (strings{"v1", "w3"}));
}

TEST(RegexFilterTest, EmptyListAndMatchAnything) {
    EXPECT_TRUE(zel::filter_matching({}, "abc").empty());
    EXPECT_TRUE(zel::filter_not_matching({}, "abc").empty());
    EXPECT_EQ(zel::filter_matching(sample, ".*"), sample);
    EXPECT_EQ(zel::filter_matching({"", "a"}, ""), (strings{""}));
}

TEST(RegexFilterTest, ABadExpressionRaisesTheRegexError) {
    EXPECT_THROW(zel::filter_matching(sample, "a(b"), zel::regex_error);
    EXPECT_THROW(zel::filter_not_matching_icase({}, "[z"), zel::regex_error);
}

} // namespace
