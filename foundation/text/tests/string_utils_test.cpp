#include "foundation/text/string_utils.h"

#include "foundation/text/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(PrefixSuffixTest, Cases) {
    struct Case {
        std::string text, affix;
        bool starts, ends, istarts, iends;
    };
    const Case cases[] = {
        {"Verbose", "Verb", true, false, true, false},
        {"Verbose", "VERB", false, false, true, false},
        {"Verbose", "OSE", false, false, false, true},
        {"Verbose", "bose", false, true, false, true},
        {"Ve", "Verbose", false, false, false, false}, // text shorter than the affix
        {"abc", "", true, true, true, true},
        {"", "", true, true, true, true},
        {"abc", "abc", true, true, true, true},
        {"ABC", "abc", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.affix);
        EXPECT_EQ(zel::starts_with(c.text, c.affix), c.starts);
        EXPECT_EQ(zel::ends_with(c.text, c.affix), c.ends);
        EXPECT_EQ(zel::istarts_with(c.text, c.affix), c.istarts);
        EXPECT_EQ(zel::iends_with(c.text, c.affix), c.iends);
    }
}

TEST(RemovalTest, RemovePrefixOnlyWhenPresent) {
    std::string s = "--name";
    zel::remove_prefix(s, "--");
    EXPECT_EQ(s, "name");
    zel::remove_prefix(s, "--");
    EXPECT_EQ(s, "name");
}

TEST(RemovalTest, StripQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"", "\""},   {"\"\"", ""}, {"\"abc\"", "abc"}, {"\"abc", "\"abc"},   {"abc\"", "abc\""},
        {"abc", "abc"}, {"", ""},     {"\"\"\"", "\""},   {"\"a\"b\"", "a\"b"},
    };
    for (const auto& [in, expected] : cases) {
        std::string s = in;
        zel::strip_quotes(s);
        EXPECT_EQ(s, expected) << in;
    }
}

TEST(RemovalTest, CharacterSetsKeepOrder) {
    std::string s = " a\tb\r\nc\vd\fe ";
    zel::remove_whitespace(s);
    EXPECT_EQ(s, "abcd\fe"); // form feed is not whitespace here

    std::string t = "h\xe9llo, w\xe9rld";
    zel::remove_chars(t, "\xe9o");
    EXPECT_EQ(t, "hll, wrld");

    std::string u = "a1b2c3\xff";
    zel::keep_chars(u, "0123456789\xff");
    EXPECT_EQ(u, "123\xff");

    std::string v = std::string("a\0b", 3);
    zel::remove_chars(v, "a");
    EXPECT_EQ(v, std::string("\0b", 2)); // the set's terminator is not a member
    zel::keep_chars(v, "b");
    EXPECT_EQ(v, "b");

    std::string w = "abc";
    zel::remove_chars(w, nullptr);
    EXPECT_EQ(w, "abc");
    zel::keep_chars(w, nullptr);
    EXPECT_EQ(w, "");
}

TEST(RegexTest, EscapeRegexMatchesTheTextLiterally) {
    std::string s = R"(\.[]{}()*+?|^$x)";
    const std::string original = s;
    zel::escape_regex(s);
    EXPECT_EQ(s, R"(\\\.\[\]\{\}\(\)\*\+\?\|\^\$x)");
    EXPECT_TRUE(zel::regex_match(original, zel::regex(s)));
}

TEST(RegexTest, WildcardToRegex) {
    struct Case {
        std::string pattern, expected;
        std::vector<std::string> matching, not_matching;
    };
    const Case cases[] = {
        {"a*.txt", R"(^a.*\.txt$)", {"a.txt", "abc.txt"}, {"abctxt", "xa.txt", "a.txt.bak"}},
        {"?", R"(^\?$)", {"?"}, {"a", ""}},
        {"*", "^.*$", {"", "anything"}, {}},
        {"core[0]", R"(^core\[0\]$)", {"core[0]"}, {"core0"}},
    };
    for (const auto& c : cases) {
        std::string p = c.pattern;
        zel::wildcard_to_regex(p);
        EXPECT_EQ(p, c.expected);
        const zel::regex re(p);
        for (const auto& m : c.matching) {
            EXPECT_TRUE(zel::regex_match(m, re)) << c.pattern << " on " << m;
        }
        for (const auto& m : c.not_matching) {
            EXPECT_FALSE(zel::regex_match(m, re)) << c.pattern << " on " << m;
        }
    }
}

// A lookup over a table that records every name it was asked for.
struct table_lookup {
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;

    zel::variable_lookup function() {
        return [this](const std::string& name) {
            asked.push_back(name);
            const auto it = values.find(name);
            return it == values.end() ? std::string() : it->second;
        };
    }
};

TEST(ExpandTest, References) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"${A}x", "1x"},
        {"$A", "1"},
        {"$Ax", ""},
        {"$$A", "$A"},
        {"a$", "a$"},
        {"$-x", "$-x"},
        {"${}", "${}"},
        {"${A", "${A"},
        {"[$A_1]", "[one]"},
        {"$A$A", "11"},
        {"cost: $$5", "cost: $5"},
        {"${A B}", "spaced"},
        {"$(pwd)", "$(pwd)"},
        {"", ""},
    };
    table_lookup t;
    t.values = {{"A", "1"}, {"A_1", "one"}, {"A B", "spaced"}, {"pwd", "/here"}};
    for (const auto& c : cases) {
        EXPECT_EQ(zel::expand_variables(c.text, t.function(), false), c.expected) << c.text;
        EXPECT_EQ(zel::expand_variables(c.text, t.function(), true), c.expected) << c.text;
    }
}

TEST(ExpandTest, DoubledDollarCallsNoLookup) {
    table_lookup t;
    t.values = {{"HOME", "/home/u"}};
    EXPECT_EQ(zel::expand_variables("$$HOME", t.function(), true), "$HOME");
    EXPECT_EQ(zel::expand_with_commands("$$HOME", t.function()), "$HOME");
    EXPECT_TRUE(t.asked.empty());
}

TEST(ExpandTest, LookupSeesNamesInOrder) {
    table_lookup t;
    EXPECT_EQ(zel::expand_variables("$Ax ${B} $C_", t.function(), false), "  ");
    EXPECT_THAT(t.asked, testing::ElementsAre("Ax", "B", "C_"));
}

TEST(ExpandTest, Recursion) {
    table_lookup t;
    t.values = {{"A", "$B"},   {"B", "2"},       {"X", "$Y"},    {"Y", "$X"},
                {"S", "<$S>"}, {"P", "[$Q|$Q]"}, {"Q", "${R}q"}, {"R", "r"}};
    EXPECT_EQ(zel::expand_variables("$A", t.function(), true), "2");
    EXPECT_EQ(zel::expand_variables("$A", t.function(), false), "$B");
    EXPECT_EQ(zel::expand_variables("$X", t.function(), true), "");
    EXPECT_EQ(zel::expand_variables("$Y", t.function(), true), "");
    EXPECT_EQ(zel::expand_variables("$S", t.function(), true), "<>");
    // A name may appear several times side by side; only its own expansion is a cycle.
    EXPECT_EQ(zel::expand_variables("$P.$P", t.function(), true), "[rq|rq].[rq|rq]");
}

TEST(ExpandTest, CommandForm) {
    table_lookup t;
    t.values = {{"pwd", "/here/$D"}, {"D", "d"}, {"echo a)b", "never"}};
    EXPECT_EQ(zel::expand_with_commands("at $(pwd)!", t.function()), "at /here/d!");
    EXPECT_EQ(zel::expand_with_commands("$(echo a)b)", t.function()), "b)");
    EXPECT_THAT(t.asked, testing::ElementsAre("pwd", "D", "echo a"));
    EXPECT_EQ(zel::expand_with_commands("$()", t.function()), "$()");
}

TEST(ExpandTest, LookupFailurePropagates) {
    const zel::variable_lookup failing = [](const std::string& name) -> std::string {
        throw std::runtime_error("no " + name);
    };
    EXPECT_THROW(zel::expand_variables("x $V", failing, false), std::runtime_error);
    EXPECT_THROW(zel::expand_with_commands("$(V)", failing), std::runtime_error);
}

TEST(ExpandTest, RunawayExpansionIsCutAtTheLimit) {
    // Every value names two fresh variables: without the limit this would never end.
    unsigned calls = 0;
    const zel::variable_lookup fresh = [&calls](const std::string&) {
        ++calls;
        return "x$a" + std::to_string(calls) + "$b" + std::to_string(calls);
    };
    const std::string out = zel::expand_variables("$v", fresh, true);
    EXPECT_EQ(calls, zel::max_expanded_references);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), zel::max_expanded_references);

    // A flat text with more references than the limit: the ones past it expand to "".
    std::string text;
    for (unsigned i = 0; i < zel::max_expanded_references + 5; ++i) {
        text += "$v";
    }
    calls = 0;
    const zel::variable_lookup one = [&calls](const std::string&) {
        ++calls;
        return std::string("1");
    };
    EXPECT_EQ(zel::expand_variables(text, one, false),
              std::string(zel::max_expanded_references, '1'));
    EXPECT_EQ(calls, zel::max_expanded_references);
}

TEST(ExpandTest, DeepChainsOfNewNamesDoNotExhaustTheStack) {
    // Each value refers to one new, longer name: a chain as deep as the limit allows.
    unsigned calls = 0;
    const zel::variable_lookup deeper = [&calls](const std::string&) {
        ++calls;
        return "$n" + std::to_string(calls);
    };
    EXPECT_EQ(zel::expand_with_commands("$(n)", deeper), "");
    EXPECT_EQ(calls, zel::max_expanded_references);
}

} // namespace
