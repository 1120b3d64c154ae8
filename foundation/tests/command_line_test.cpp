/*
 * Checks how arguments are quoted, joined into one command line and split again. Quoting and
 * splitting are first tested on their own with tables, then together on arguments that must come
 * back unchanged.
 */
#include "foundation/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using file_ops::join_arguments;
using file_ops::quote_argument;
using file_ops::split_arguments;
using list = std::vector<std::string>;

TEST(CommandLineTest, QuoteArgument) {
    struct quote_case {
        std::string argument;
        std::string quoted;
    };
    // Whitespace alone decides about quoting. Once an argument is quoted, its backslashes and
    // double quotes get a backslash in front, so c:\x y becomes "c:\\x y".
    const quote_case cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"a b", "\"a b\""},
        {"c:\\x y", "\"c:\\\\x y\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"v\vtab", "\"v\vtab\""},
        // Without whitespace nothing is quoted or escaped.
        {"a\"b", "a\"b"},
        {"c:\\dir\\", "c:\\dir\\"},
        {"cr\rhere", "cr\rhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(quote_argument(c.argument), c.quoted);
    }
}

TEST(CommandLineTest, JoinArguments) {
    EXPECT_EQ(join_arguments(list{}), "");
    EXPECT_EQ(join_arguments(list{"prog"}), "prog");
    // An empty argument adds no text of its own, only the separators on both sides, hence two
    // blanks.
    EXPECT_EQ(join_arguments(list{"a", "", "b"}), "a  b");
    EXPECT_EQ(join_arguments(list{"prog", "two words", "-x"}), "prog \"two words\" -x");
    const list arguments{"skip", "from", "here"};
    EXPECT_EQ(join_arguments(arguments.begin() + 1, arguments.end()), "from here");
}

TEST(CommandLineTest, SplitArguments) {
    struct split_case {
        std::string text;
        list arguments;
    };
    // Runs of blanks separate once, yet a leading blank yields an empty first argument and a
    // trailing one yields nothing. A backslash escapes a quote or another backslash; before other
    // characters, as in a\nb, it stays. Quoted and bare pieces that touch form one argument.
    const split_case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a   b", {"a", "b"}},
        {" a", {"", "a"}},
        {"a ", {"a"}},
        {"a\t\v\nb", {"a", "b"}},
        {"\\\"", {"\""}},
        {"\\\\", {"\\"}},
        {"a\\nb", {"a\\nb"}},
        {"\"it's\"", {"it's"}},
        {"'say \"x\"'", {"say \"x\""}},
        {"'a b'c\" d\"", {"a bc d"}},
        {"\"\\\"quoted\\\" \\\\ x\"", {"\"quoted\" \\ x"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unterminated quote", {"unterminated quote"}},
        // A carriage return separates but is not skipped like the other blanks.
        {"a \r b", {"a", "", "b"}},
        // A trailing backslash is an ordinary character, also inside quotes.
        {"c:\\dir\\", {"c:\\dir\\"}},
        {"\"c:\\dir\\", {"c:\\dir\\"}},
        {"x \\", {"x", "\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_arguments(c.text), c.arguments);
    }
}

TEST(CommandLineTest, QuotedArgumentsSplitBackUnchanged) {
    // Covers both escapes and a backslash right before the closing quote, which has to be doubled
    // or it would escape that quote. An empty argument is left out, since joining writes nothing
    // for it and splitting would skip the blanks.
    const list arguments{"prog", "two words", "c:\\x y", "say \"hi\" \\", "tab\tand\nline", "-x"};
    EXPECT_EQ(split_arguments(join_arguments(arguments)), arguments);
}

} // namespace
