// The DWARF readers' message texts: catalogue formats filled as boost::format fills them, and
// the format library's errors passed on.

#include "symbols/dwarf/dwarf_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(DWARFFormat, FillsTheFormatsOfTheWarnings) {
    const std::uint32_t offset = 0x2d;
    EXPECT_EQ(symbols::FormatString("%s[0x%08x]: start address=%s end address=%s in %s",
                                    ".debug_info", offset, std::string("0x80001000"),
                                    std::string("0x80000ff0"), "main"),
              ".debug_info[0x0000002d]: start address=0x80001000 end address=0x80000ff0 in main");
    EXPECT_EQ(symbols::FormatString("%s %s[%d] source entry ignored", std::string("file"), "a.c",
                                    std::int32_t(-3)),
              "file a.c[-3] source entry ignored");
    EXPECT_EQ(symbols::FormatString("no arguments"), "no arguments");
}

// The three argument lists of the readers, each argument in the place of its directive.
TEST(DWARFFormat, FillsTheReadersArgumentLists) {
    EXPECT_EQ(symbols::FormatString("DWARF version %d information is in section %s, not in %s",
                                    std::uint32_t(2), ".debug_info", ".debug"),
              "DWARF version 2 information is in section .debug_info, not in .debug");
    EXPECT_EQ(symbols::FormatString(std::string("%s at offset %d: %s"), ".debug_info",
                                    std::uint32_t(0xFFFFFFF0u), std::string("bad form")),
              ".debug_info at offset 4294967280: bad form");
    EXPECT_EQ(symbols::FormatString(std::string("%s[0x%x] %s (%d)"), ".debug_info",
                                    std::uint32_t(0x1c), std::string("abbreviation"),
                                    std::int32_t(-1)),
              ".debug_info[0x1c] abbreviation (-1)");
    // Positional directives take the arguments out of order.
    EXPECT_EQ(symbols::FormatString("%3% %1% %2%", "a", std::uint32_t(5), "c"), "c a 5");
}

// The catalogue's formats by message number, with the argument lists the readers give them.
TEST(DWARFFormat, NumberedMessagesWithTheReadersArguments) {
    const std::string s = "s";
    const std::uint32_t n = 0x2d;
    EXPECT_EQ(symbols::FormatString(47634, s, std::string("0x10"), std::string("0x20"),
                                    std::string("b"), std::string("0x18"), std::string("0x30")),
              "s with addresses [0x10, 0x20) overlaps b with addresses [0x18, 0x30)");
    EXPECT_EQ(symbols::FormatString(47643, ".debug_info", n, "main"),
              ".debug_info[0x0000002d, main]");
    EXPECT_EQ(symbols::FormatString(47636, ".debug_info", n, "unit"),
              ".debug_info[0x0000002d] unit");
    EXPECT_EQ(symbols::FormatString(47607, ".debug_info", n, std::string("0x80001000"),
                                    std::string("0x80000ff0"), "<no name>"),
              ".debug_info[0x0000002d]: start address=0x80001000 end address=0x80000ff0 in "
              "<no name>");
    EXPECT_EQ(symbols::FormatString(47633, std::uint32_t(0x100), std::string("0x1"),
                                    std::string("0x2"), std::uint32_t(0x200), std::string("0x3"),
                                    std::string("0x4")),
              "symbol at 0x00000100 with addresses [0x1, 0x2) overlaps symbol at 0x00000200 with "
              "addresses [0x3, 0x4)");
    EXPECT_EQ(symbols::FormatString(47608, std::string("file"), "a.c", std::int32_t(-1)),
              "file a.c[-1] source entry ignored");
    // An unknown number has the empty text, which takes no arguments.
    EXPECT_EQ(symbols::FormatString(1), "");
}

TEST(DWARFFormat, TheFormatLibrarysErrorsPassThrough) {
    EXPECT_THROW(symbols::FormatString("%s and %s", "one", "two", "three"),
                 boost::io::too_many_args);
    EXPECT_THROW(
        symbols::FormatString("%s %d %s %d", ".debug_info", std::uint32_t(1), std::string("x")),
        boost::io::too_few_args);
    EXPECT_THROW(symbols::FormatString("%", std::uint32_t(1)), boost::io::bad_format_string);
}

} // namespace
