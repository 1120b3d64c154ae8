#include "foundation/text/regex.h"

#include "foundation/tests/support/thrown_message.h"

// The wrapper must answer as the expression library does, so every case is checked against
// the library's own answer as well as against the expected one.
#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test_support::message_of;

constexpr auto perl = zel::regex::perl;
constexpr auto icase = zel::regex::icase;
constexpr auto extended = zel::regex::extended;
constexpr auto no_mod_s = zel::regex::no_mod_s;

boost::regex::flag_type library_syntax(zel::regex::flag_type flags) {
    boost::regex::flag_type syntax =
        (flags & extended) != 0 ? boost::regex::extended : boost::regex::perl;
    if ((flags & icase) != 0) {
        syntax |= boost::regex::icase;
    }
    if ((flags & no_mod_s) != 0) {
        syntax |= boost::regex::no_mod_s;
    }
    return syntax;
}

boost::regex_constants::match_flag_type library_flags(zel::match_flag_type flags) {
    boost::regex_constants::match_flag_type chosen = boost::match_default;
    if ((flags & zel::match_prev_avail) != 0) {
        chosen |= boost::match_prev_avail;
    }
    if ((flags & zel::match_not_dot_newline) != 0) {
        chosen |= boost::match_not_dot_newline;
    }
    if ((flags & zel::match_continuous) != 0) {
        chosen |= boost::match_continuous;
    }
    if ((flags & zel::format_all) != 0) {
        chosen |= boost::format_all;
    }
    return chosen;
}

// Every group of the wrapper's match as the library gives it, offsets counted from text.
void expect_same_groups(const zel::smatch& groups, const boost::smatch& found,
                        const std::string& text, const std::string& label) {
    ASSERT_EQ(groups.size(), found.size()) << label;
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(groups[i].matched, found[i].matched) << label << " group " << i;
        EXPECT_EQ(groups[i].str(), found[i].str()) << label << " group " << i;
        EXPECT_EQ(groups[i].length(), found[i].str().size()) << label << " group " << i;
        if (found[i].matched) {
            EXPECT_EQ(groups.position(i), static_cast<std::size_t>(found[i].first - text.cbegin()))
                << label << " group " << i;
        } else {
            EXPECT_EQ(groups.position(i), std::string::npos) << label << " group " << i;
        }
    }
}

struct match_case {
    const char* expression;
    zel::regex::flag_type flags;
    std::string text;
    bool matches;
    std::vector<const char*> groups; // expected groups (nullptr: not taking part), when matches
};

const match_case match_cases[] = {
    {"abc", perl, "abc", true, {"abc"}},
    {"abc", perl, "xabc", false, {}},
    {"abc", perl, "ABC", false, {}},
    {"abc", icase, "ABC", true, {"ABC"}},
    {"a.c", perl, "a\nc", true, {"a\nc"}},
    {"a.c", no_mod_s, "a\nc", false, {}},
    {"(?s)a.c", no_mod_s, "a\nc", true, {"a\nc"}},
    {"([a-z0-9]+)\\.(\\d+)", perl, "sp.3", true, {"sp.3", "sp", "3"}},
    {"([a-z0-9]+)\\.(\\d+)", perl, "Sp.3", false, {}},
    {"(a)|(b)", perl, "b", true, {"b", nullptr, "b"}},
    {"(.*) s(\\d+)c(\\d+)t(\\d+)(tc(\\d+))?$",
     perl,
     "p s1c2t3",
     true,
     {"p s1c2t3", "p", "1", "2", "3", nullptr, nullptr}},
    {"(.*) s(\\d+)c(\\d+)t(\\d+)(tc(\\d+))?$",
     perl,
     "p s1c2t3tc4",
     true,
     {"p s1c2t3tc4", "p", "1", "2", "3", "tc4", "4"}},
    {".*_v(pe|p|c)([0-9]+)", extended | icase, "core_VPE12", true, {"core_VPE12", "PE", "12"}},
    {".*_v(pe|p|c)([0-9]+)", extended | icase, "core_vx1", false, {}},
    {"^[a-zA-Z_][a-zA-Z_0-9]*$", perl, "name_1", true, {"name_1"}},
    {"^[a-zA-Z_][a-zA-Z_0-9]*$", perl, "1name", false, {}},
    {"", perl, "", true, {""}},
    {"", perl, "a", false, {}},
    {"(?:v|w)\\d", perl, "w3", true, {"w3"}},
    {"a(?=b)", perl, "ab", false, {}},
};

TEST(RegexMatchTest, WholeTextMatchesAsTheLibraryDoes) {
    for (const auto& c : match_cases) {
        const std::string label = std::string(c.expression) + " on \"" + c.text + "\"";
        const zel::regex expression(c.expression, c.flags);
        const boost::regex library(c.expression, library_syntax(c.flags));
        EXPECT_EQ(zel::regex_match(c.text, expression), c.matches) << label;
        EXPECT_EQ(boost::regex_match(c.text, library), c.matches) << label;

        zel::smatch groups;
        boost::smatch found;
        ASSERT_EQ(zel::regex_match(c.text, groups, expression), c.matches) << label;
        ASSERT_EQ(boost::regex_match(c.text, found, library), c.matches) << label;
        if (!c.matches) {
            EXPECT_TRUE(groups.empty()) << label;
            continue;
        }
        expect_same_groups(groups, found, c.text, label);
        ASSERT_EQ(groups.size(), c.groups.size()) << label;
        EXPECT_EQ(groups.size(), expression.mark_count() + 1) << label;
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            EXPECT_EQ(groups[i].matched, c.groups[i] != nullptr) << label << " group " << i;
            EXPECT_EQ(groups[i].str(), c.groups[i] ? c.groups[i] : "") << label << " group " << i;
        }
    }
}

TEST(RegexMatchTest, GroupsReadAsTexts) {
    const zel::regex expression(R"((\w+)=(\w*)(;)?)");
    zel::smatch groups;
    ASSERT_TRUE(zel::regex_match(std::string("key=value"), groups, expression));
    const std::string key = groups[1];
    EXPECT_EQ(key, "key");
    EXPECT_TRUE(groups[2] == "value");
    EXPECT_TRUE(groups[2] != std::string("other"));
    EXPECT_EQ(groups.str(2), "value");
    EXPECT_EQ(groups.position(2), 4u);
    EXPECT_EQ(groups.length(2), 5u);
    EXPECT_FALSE(groups[3].matched);
    EXPECT_TRUE(groups[3] == "");
    // Beyond the expression's groups: one that did not take part, as the library answers.
    EXPECT_FALSE(groups[9].matched);
    EXPECT_EQ(groups[9].str(), "");
    EXPECT_EQ(expression.str(), R"((\w+)=(\w*)(;)?)");
    EXPECT_EQ(expression.mark_count(), 3u);
    // The groups are copies: they stay valid when the text is gone.
    ASSERT_TRUE(zel::regex_match(std::string("a=b"), groups, expression));
    EXPECT_EQ(groups[0].str(), "a=b");
}

struct search_case {
    const char* expression;
    zel::regex::flag_type syntax;
    std::string text;
    std::size_t position;
    zel::match_flag_type flags;
    bool found;
    const char* whole; // the whole match, when found
    std::size_t at;    // where it begins in text
};

const search_case search_cases[] = {
    {"type\\:([a-zA-Z0-9_-]*)", perl, "x type:sram y", 0, zel::match_default, true, "type:sram", 2},
    {"pagesize\\:([0-9]*)", perl, "pagesize:", 0, zel::match_default, true, "pagesize:", 0},
    {"pagesize\\:([0-9]*)", perl, "page", 0, zel::match_default, false, nullptr, 0},
    {"core", perl | icase, "Core1", 0, zel::match_continuous, true, "Core", 0},
    {"core", perl | icase, "xcore1", 0, zel::match_continuous, false, nullptr, 0},
    {"core", perl | icase, "xcore1", 0, zel::match_default, true, "core", 1},
    {R"(\$(\$|\w+|\{([^}]+)\}))", perl, "a $x b ${y}", 0, zel::match_default, true, "$x", 2},
    {R"(\$(\$|\w+|\{([^}]+)\}))", perl, "a $x b ${y}", 4, zel::match_prev_avail, true, "${y}", 7},
    {R"(\$(\$|\w+|\{([^}]+)\}))", perl, "a $x b", 4, zel::match_prev_avail, false, nullptr, 0},
    // Where the character before the start counts: \b and ^ see it only with match_prev_avail.
    {R"(\bb)", perl, "ab", 1, zel::match_default, true, "b", 1},
    {R"(\bb)", perl, "ab", 1, zel::match_prev_avail, false, nullptr, 0},
    {"^b", perl, "ab", 1, zel::match_default, true, "b", 1},
    {"^b", perl, "ab", 1, zel::match_prev_avail, false, nullptr, 0},
    {"^b", perl, "a\nb", 2, zel::match_prev_avail, true, "b", 2},
    {"a.c", perl, "xa\ncx", 0, zel::match_default, true, "a\nc", 1},
    {"a.c", perl, "xa\ncx", 0, zel::match_not_dot_newline, false, nullptr, 0},
    {R"(/\*.*?\*/)", perl, "a /* b */ c /* d */", 0, zel::match_default, true, "/* b */", 2},
    {R"(/\*.*?\*/)", perl, "a /* b */ c /* d */", 9, zel::match_prev_avail, true, "/* d */", 12},
    {"x", perl, "abc", 3, zel::match_prev_avail, false, nullptr, 0},
    {"", perl, "abc", 3, zel::match_prev_avail, true, "", 3},
};

TEST(RegexSearchTest, SearchesAsTheLibraryDoes) {
    for (const auto& c : search_cases) {
        const std::string label = std::string(c.expression) + " on \"" + c.text + "\" from " +
                                  std::to_string(c.position) + " flags " +
                                  std::to_string(static_cast<unsigned>(c.flags));
        const zel::regex expression(c.expression, c.syntax);
        const boost::regex library(c.expression, library_syntax(c.syntax));
        boost::smatch found;
        const bool library_found =
            boost::regex_search(c.text.cbegin() + static_cast<std::ptrdiff_t>(c.position),
                                c.text.cend(), found, library, library_flags(c.flags));
        EXPECT_EQ(library_found, c.found) << label;

        zel::smatch groups;
        ASSERT_EQ(zel::regex_search(c.text, c.position, groups, expression, c.flags), c.found)
            << label;
        if (c.position == 0) {
            EXPECT_EQ(zel::regex_search(c.text, expression, c.flags), c.found) << label;
            zel::smatch from_start;
            EXPECT_EQ(zel::regex_search(c.text, from_start, expression, c.flags), c.found) << label;
            if (c.found) {
                expect_same_groups(from_start, found, c.text, label);
            }
        }
        if (!c.found) {
            EXPECT_TRUE(groups.empty()) << label;
            continue;
        }
        expect_same_groups(groups, found, c.text, label);
        EXPECT_EQ(groups.str(), c.whole) << label;
        EXPECT_EQ(groups.position(), c.at) << label;
    }
}

struct replace_case {
    const char* expression;
    std::string text;
    std::string format;
    zel::match_flag_type flags;
    std::string expected;
};

const replace_case replace_cases[] = {
    {R"(//.*$)", "a // one\nb\nc // two", "",
     zel::match_default | zel::match_not_dot_newline | zel::format_all, "a \nb\nc "},
    {R"(//.*$)", "a // one\nb", "", zel::match_default | zel::format_all, "a "},
    {R"((\w+)@(\w+))", "me@box, you@pc", "$2:$1", zel::match_default, "box:me, pc:you"},
    {R"((\w+)@(\w+))", "me@box", "(?1[$1]):${2}", zel::format_all, "[me]:box"},
    {R"((\w+)@(\w+))", "me@box", "(?1[$1]):${2}", zel::match_default, "(?1[me]):box"},
    {"x", "abc", "y", zel::match_default, "abc"},
    {"", "ab", "-", zel::match_default, "-a-b-"},
};

TEST(RegexReplaceTest, ReplacesAsTheLibraryDoes) {
    for (const auto& c : replace_cases) {
        const std::string label = std::string(c.expression) + " in \"" + c.text + "\"";
        const zel::regex expression(c.expression);
        const boost::regex library(c.expression);
        EXPECT_EQ(zel::regex_replace(c.text, expression, c.format, c.flags), c.expected) << label;
        EXPECT_EQ(boost::regex_replace(c.text, library, c.format, library_flags(c.flags)),
                  c.expected)
            << label;
    }
}

TEST(RegexErrorTest, BadExpressionsRaiseTheLibrarysMessage) {
    const struct {
        const char* expression;
        zel::regex::flag_type flags;
    } cases[] = {{"a(b", perl},          {"a(b", perl | icase}, {"[z", perl},
                 {"a)", perl},           {"*a", perl},          {"a{2,1}", perl},
                 {"(?<x", perl},         {"\\", perl},          {"a(b", extended | icase},
                 {"x[", perl | no_mod_s}};
    for (const auto& c : cases) {
        const std::string library_message = message_of<boost::regex_error>(
            [&] { boost::regex(c.expression, library_syntax(c.flags)); });
        ASSERT_NE(library_message, "no error") << c.expression;
        EXPECT_EQ(message_of<zel::regex_error>([&] { zel::regex(c.expression, c.flags); }),
                  library_message)
            << c.expression;
        // Callers that catch the standard base still catch it.
        EXPECT_THROW(zel::regex(c.expression, c.flags), std::runtime_error) << c.expression;
    }
}

TEST(RegexErrorTest, AMatchTheLibraryGivesUpOnRaisesItsError) {
    // Nested repeats that backtrack without end on a text that almost matches: the library
    // gives up, and says why (which limit it meets first depends on whether groups are kept).
    const struct {
        const char* expression;
        std::string text;
    } cases[] = {{"(a*)*(b*)*(c*)*(d*)*e", std::string(40, 'a')},
                 {"(x+x+)+y", std::string(64, 'x')}};
    for (const auto& c : cases) {
        const boost::regex library(c.expression);
        const zel::regex expression(c.expression);
        boost::smatch found;
        zel::smatch groups;
        const std::pair<std::function<void()>, std::function<void()>> forms[] = {
            {[&] { boost::regex_match(c.text, library); },
             [&] { zel::regex_match(c.text, expression); }},
            {[&] { boost::regex_match(c.text, found, library); },
             [&] { zel::regex_match(c.text, groups, expression); }},
            {[&] { boost::regex_search(c.text, found, library, boost::match_continuous); },
             [&] { zel::regex_search(c.text, 0, groups, expression, zel::match_continuous); }},
        };
        for (std::size_t form = 0; form < std::size(forms); ++form) {
            const std::string label = std::string(c.expression) + " form " + std::to_string(form);
            const std::string library_message = message_of<std::runtime_error>(forms[form].first);
            ASSERT_NE(library_message, "no error") << label;
            EXPECT_EQ(message_of<zel::regex_error>(forms[form].second), library_message) << label;
        }
    }
}

TEST(RegexCopyTest, CopiesShareOneCompiledExpression) {
    const zel::regex original("(a+)b", icase);
    zel::regex copy = original;
    zel::regex moved = std::move(copy);
    std::vector<zel::regex> list(3, original);
    list.push_back(zel::regex("c"));
    const std::vector<const zel::regex*> all = {&original, &copy, &moved, &list[0], &list[2]};
    for (const zel::regex* each : all) {
        zel::smatch groups;
        ASSERT_TRUE(zel::regex_match("AAb", groups, *each));
        EXPECT_EQ(groups[1].str(), "AA");
        EXPECT_EQ(each->str(), "(a+)b");
    }
    list[0] = list[3];
    EXPECT_TRUE(zel::regex_match("c", list[0]));
    EXPECT_FALSE(zel::regex_match("ab", list[0]));

    // One expression read by several threads at once.
    std::vector<std::thread> threads;
    std::vector<int> matched(4, 0);
    for (std::size_t t = 0; t < matched.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                zel::smatch groups;
                const std::string text = std::string(t + 1, 'a') + "b";
                if (zel::regex_search(text, groups, original) && groups.length(1) == t + 1) {
                    ++matched[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matched, (std::vector<int>(4, 200)));
}

} // namespace
