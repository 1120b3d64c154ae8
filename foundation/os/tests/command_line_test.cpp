#include "foundation/os/command_line.h"

#include "foundation/os/process.h"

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
    const list arguments{"prog", "two words", "c:\\x y", "say \"hi\" \\", "tab\tand\nline", "-x"};
    EXPECT_EQ(split_arguments(join_arguments(arguments)), arguments);
}

// Python's shlex in POSIX mode, asked once for a list of texts: one line a text, the arguments
// separated by the unit separator.
std::vector<list> shlex_split(const list& texts) {
    list command{"/usr/bin/python3", "-c",
                 "import shlex, sys\n"
                 "for text in sys.argv[1:]:\n"
                 "    print('\\x1f'.join(['<'] + shlex.split(text)))\n"};
    command.insert(command.end(), texts.begin(), texts.end());
    std::vector<list> results;
    std::string line;
    for (const char c : ipc::check_output(command)) {
        if (c != '\n') {
            line += c;
            continue;
        }
        list arguments;
        std::size_t start = line.find('\x1f');
        while (start != std::string::npos) {
            const std::size_t end = line.find('\x1f', start + 1);
            arguments.push_back(
                line.substr(start + 1, end == std::string::npos ? end : end - start - 1));
            start = end;
        }
        results.push_back(arguments);
        line.clear();
    }
    return results;
}

// Where the two dialects agree (double and single quotes, and the escapes of a double quote and
// a backslash), a shell splits the texts the same way.
TEST(CommandLineTest, SplitsLikeAPosixShell) {
    const list texts{
        "a \"b c\" d",   "a   b\t\tc", "\"it's\"",  "'say \"x\"'",
        "'a b'c\" d\"",  "a \"\" b",   "\\\" \\\\", "\"\\\"quoted\\\" \\\\ x\"",
        "x=\"$HOME\" y",
    };
    const std::vector<list> expected = shlex_split(texts);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(split_arguments(texts[i]), expected[i]);
    }
}

TEST(CommandLineTest, AShellReadsJoinedArgumentsBack) {
    const std::vector<list> lists{
        {"prog", "two words", "-x"},
        {"c:\\x y", "say \"hi\" now", "it's here", "$HOME and more"},
        {"tab\there", "v\vtab"},
    };
    list texts;
    for (const list& arguments : lists) {
        texts.push_back(join_arguments(arguments));
    }
    EXPECT_EQ(shlex_split(texts), lists);
}

} // namespace
