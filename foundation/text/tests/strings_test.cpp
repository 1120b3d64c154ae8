#include "foundation/text/strings.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

TEST(TrimTest, WhitespaceStopsAtFormFeed) {
    std::string s = " \t\vx \f";
    zel::trim_left_whitespace(s);
    EXPECT_EQ(s, "x \f");
    zel::trim_right_whitespace(s);
    EXPECT_EQ(s, "x \f");
}

TEST(TrimTest, TrimsBothEndsOfTheWhitespaceSet) {
    std::string s = "\r\n\t\v a b \r\n\t\v ";
    zel::trim_left_whitespace(s);
    EXPECT_EQ(s, "a b \r\n\t\v ");
    zel::trim_right_whitespace(s);
    EXPECT_EQ(s, "a b");
}

TEST(TrimTest, OnlySetCharactersOrNothingGivesEmpty) {
    struct Case {
        std::string text;
        std::string set;
    };
    const Case cases[] = {{"xxyx", "xy"}, {"", "xy"}, {" \r\n\t\v", zel::whitespace_characters}};
    for (const auto& c : cases) {
        std::string left = c.text;
        zel::trim_left(left, c.set);
        EXPECT_EQ(left, "") << c.text;
        std::string right = c.text;
        zel::trim_right(right, c.set);
        EXPECT_EQ(right, "") << c.text;
    }
}

TEST(TrimTest, CustomSetKeepsInnerCharacters) {
    std::string s = "--a-b--";
    zel::trim_left(s, "-");
    EXPECT_EQ(s, "a-b--");
    zel::trim_right(s, "-");
    EXPECT_EQ(s, "a-b");
}

TEST(ReplaceAllTest, Cases) {
    struct Case {
        std::string text, find, replacement, expected;
    };
    const Case cases[] = {
        {"aba", "a", "aa", "aabaa"}, // the replacement is not searched again
        {"aabb", "ab", "", "ab"},    // no look back over the removed text
        {"abc", "", "x", "abc"},     // empty find changes nothing
        {"one two one", "one", "1", "1 two 1"},
        {"aaaa", "aa", "b", "bb"}, // left to right, no overlap
        {"xyz", "q", "r", "xyz"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        zel::replace_all(s, c.find, c.replacement);
        EXPECT_EQ(s, c.expected) << c.text << " / " << c.find << " / " << c.replacement;
    }
}

TEST(EscapeTest, MixedBytes) {
    const std::string in{'A', '\t', '"', '\xff'};
    const std::string out = zel::escape(in);
    EXPECT_EQ(out, "A\\t\\\"\\xff");
    EXPECT_EQ(out.size(), 9u);
}

TEST(EscapeTest, EveryByteValue) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        std::string expected;
        switch (b) {
        case 0x09:
            expected = "\\t";
            break;
        case 0x0A:
            expected = "\\n";
            break;
        case 0x0B:
            expected = "\\v";
            break;
        case 0x0D:
            expected = "\\r";
            break;
        case 0x22:
            expected = "\\\"";
            break;
        case 0x27:
            expected = "\\'";
            break;
        case 0x5C:
            expected = "\\\\";
            break;
        default:
            if (b < 0x20 || b >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", b);
                expected = buf;
            } else {
                expected = in;
            }
        }
        EXPECT_EQ(zel::escape(in), expected) << "byte " << b;
    }
    EXPECT_EQ(zel::escape(std::string("\f\xe9", 2)), "\\x0c\\xe9");
    EXPECT_EQ(zel::escape(std::string(1, '\0')), "\\x00");
}

TEST(TokenizeTest, Cases) {
    struct Case {
        std::string text, delimiters;
        strings expected;
    };
    const Case cases[] = {
        {"a;b,,c", ";,", {"a", "b", "c"}},
        {"a\n\nb", "\n", {"a", "b"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {",a,", ",", {"a"}},
        {"abc", ",", {"abc"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::tokenize(c.text, c.delimiters), c.expected) << zel::escape(c.text);
    }
}

strings collect(const std::string& text, const std::string& delimiters, bool skip_empty) {
    strings out;
    for (zel::TokenIterator it(text, delimiters, skip_empty), end; it != end; ++it) {
        out.push_back(*it);
    }
    return out;
}

TEST(TokenIteratorTest, KeepingEmptyTokens) {
    struct Case {
        std::string text;
        strings expected;
    };
    const Case cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {",a", {"", "a"}},
        {",", {"", ""}},          {"", {}},          {"abc", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collect(c.text, ",", false), c.expected) << c.text;
    }
}

TEST(TokenIteratorTest, SkippingEmptyTokens) {
    EXPECT_EQ(collect("a,,b", ",", true), (strings{"a", "b"}));
    EXPECT_EQ(collect("a,", ",", true), (strings{"a"}));
    EXPECT_EQ(collect(",,a", ",", true), (strings{"a"}));
    EXPECT_EQ(collect(",,", ",", true), strings{});
}

TEST(TokenIteratorTest, EqualityAndEnd) {
    const zel::TokenIterator end;
    EXPECT_EQ(zel::TokenIterator(",,", ",", true), end);
    EXPECT_EQ(zel::TokenIterator("", ",", false), end);
    EXPECT_NE(zel::TokenIterator(",,", ",", false), end);

    zel::TokenIterator a("x,y", ",", false);
    zel::TokenIterator b("x,y", ",", false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, zel::TokenIterator("x;y", ",", false));  // other text
    EXPECT_NE(a, zel::TokenIterator("x,y", ",;", false)); // other delimiters
    ++b;
    EXPECT_NE(a, b);
    EXPECT_EQ(*b, "y");
    EXPECT_EQ(b.position(), 2u);
    EXPECT_EQ(*b++, "y");
    EXPECT_EQ(b, end);
    EXPECT_EQ(*b, "");
    ++b; // advancing past the end stays at the end
    EXPECT_EQ(b, end);
}

TEST(FormatTextTest, FormatWithStringFillsTheOnePlaceholder) {
    struct Case {
        const char* format;
        std::string argument;
        std::string text;
    };
    const Case cases[] = {
        {"encountered unknown op type: %s", "const_type",
         "encountered unknown op type: const_type"},
        {"((%s *) TCD_Created_Tasks_List)", "TC_TCB", "((TC_TCB *) TCD_Created_Tasks_List)"},
        {"[%6s]", "ab", "[    ab]"},
        {"[%-4s]", "ab", "[ab  ]"},
        // Any conversion takes the string; a long one is never cut.
        {"%d!", "text", "text!"},
        {"<%s>", std::string(5000, 'y'), "<" + std::string(5000, 'y') + ">"},
        // No placeholder, two placeholders, a damaged one: nothing is read that was not given.
        {"plain", "x", "plain"},
        {"%s and %s", "one", "one and "},
        {"100%", "x", "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(zel::FormatWithString(c.format, c.argument), c.text);
    }
}

TEST(FormatTextTest, FormatsFourStringsAndACollectorsCounts) {
    EXPECT_EQ(zel::FormatString4("%s/%s:%s=%s", "a", "bb", "ccc", "dddd"), "a/bb:ccc=dddd");
    EXPECT_EQ(zel::FormatString4("[%4s|%-3s|%s|%s]", "x", "y", "", "z"), "[   x|y  ||z]");
    // Numbered placeholders pick their argument.
    EXPECT_EQ(zel::FormatString4("%4%%3%%2%%1%", "1", "2", "3", "4"), "4321");
    // The counts keep their full width whatever the conversion says.
    EXPECT_EQ(zel::FormatCollectorStatistics(
                  "CollectorThread is stopping : %d bytes read (total reads = %d, full reads = "
                  "%d, half reads = %d)\n",
                  5000000000u, 0xFFFFFFFFu, 7, 0),
              "CollectorThread is stopping : 5000000000 bytes read (total reads = 4294967295, "
              "full reads = 7, half reads = 0)\n");
    EXPECT_EQ(zel::FormatCollectorStatistics("%x %x %5d %-3d|", 255, 16, 42, 1),
              "ff 10    42 1  |");
}

TEST(FormatTextTest, FourArgumentTemplatesThatDoNotTakeThemAreRefused) {
    for (const char* bad : {"%s %s %s", "%s %s %s %s %s", "%1% %5%", "%"}) {
        EXPECT_THROW(zel::FormatString4(bad, "a", "b", "c", "d"), boost::io::format_error) << bad;
        EXPECT_THROW(zel::FormatCollectorStatistics(bad, 1, 2, 3, 4), boost::io::format_error)
            << bad;
    }
}

TEST(FormatTextTest, WritesWhatPrintfWould) {
    EXPECT_EQ(zel::format_text("%s-%d", "name", 2), "name-2");
    EXPECT_EQ(zel::format_text("%6s|%08x", "8", 0xbeefu), "     8|0000beef");
    EXPECT_EQ(zel::format_text("%s", ""), "");
    // Longer than any buffer a caller might have guessed.
    const std::string long_text(5000, 'y');
    EXPECT_EQ(zel::format_text("<%s>", long_text.c_str()), "<" + long_text + ">");
}

// The plain conversions are written without printf; libc's snprintf is the oracle, for them and
// for the formats that fall back to it (flags, widths, lengths, a null text).
TEST(FormatTextTest, PlainConversionsMatchSnprintf) {
    // snprintf is called with the literal itself, so that the compilers check its format.
#define XQ_FORMAT_CASE(...)                                                                        \
    {                                                                                              \
        char text[512];                                                                            \
        const int length = std::snprintf(text, sizeof text, __VA_ARGS__);                          \
        EXPECT_EQ(zel::format_text(__VA_ARGS__),                                                   \
                  std::string(text, static_cast<std::size_t>(length)));                            \
    }
    XQ_FORMAT_CASE("%s %s,%d(%s)", "lw", "v0", -32744, "gp");
    XQ_FORMAT_CASE("%d|%d|%d|%i", 0, INT32_MIN, INT32_MAX, -1);
    XQ_FORMAT_CASE("%u|%u|%x|%X|%x", 0u, UINT32_MAX, 0u, 0xABCDEF01u, UINT32_MAX);
    XQ_FORMAT_CASE("100%% of %c%c", 'a', '%');
    XQ_FORMAT_CASE("no conversion at all");
    XQ_FORMAT_CASE("%s", "");
    XQ_FORMAT_CASE("%s then %5d and %-3u|", "mixed", 42, 7u);
    XQ_FORMAT_CASE("%#x %08llx %.4x %lu", 0x1fu, 0x123456789ULL, 0xbu, 12UL);
    const char* volatile none = nullptr;
    XQ_FORMAT_CASE("[%s]", static_cast<const char*>(none));
#undef XQ_FORMAT_CASE
    // %c of 0 writes the byte, as printf does.
    EXPECT_EQ(zel::format_text("a%cb", 0), std::string("a\0b", 3));
}

TEST(SizeTextTest, NamesTheLargestUnitReachedRoundedDown) {
    struct Case {
        std::uint32_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0B"},           {1023, "1023B"},      {1024, "1KB"},        {1536, "1KB"},
        {1048575, "1023KB"}, {1048576, "1MB"},     {16777216, "16MB"},   {1073741823, "1023MB"},
        {1u << 30, "1GB"},   {2147483648u, "2GB"}, {0xFFFFFFFFu, "3GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zel::size_text(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
