#include "disasm/jov/parse_unsigned_text.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseUnsignedText, ThePrefixGivesTheBase) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"102400", 102400},
        {"0", 0},
        {"0x19000", 0x19000},
        {"0X7F9000", 0x7F9000},
        {"0xfFfF", 0xFFFF},
        {"017", 017},
        {"00", 0},
        {" 42", 42},
        {"42 \t\n", 42},
        {"\t0x10 ", 0x10},
        {"4294967295", 0xFFFFFFFFu},
        {"0xffffffff", 0xFFFFFFFFu},
        {"037777777777", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disasm::ParseUnsignedText(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseUnsignedText, AnythingButOneNumberIsRefused) {
    const char* const cases[] = {
        "",   "   ", "0x",   "0X ", "08",         "019",         "12a",          "a12", "-1",
        "+1", "1 2", "0x1g", "1.5", "4294967296", "0x100000000", "040000000000", "#5",
    };
    for (const char* text : cases) {
        EXPECT_THROW(disasm::ParseUnsignedText(text), boost::bad_lexical_cast)
            << '"' << text << '"';
    }
}

} // namespace
