// The warnings' texts: catalogue formats filled as boost::format fills them.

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

} // namespace
