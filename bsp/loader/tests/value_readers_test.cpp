/*
 * Pins down how number text is parsed, reduced to a byte width and reported, and how positions and
 * hex values are written. The parsing tests pass text to ParseUnsigned and compare the value, its
 * width and the recorded warnings. The remaining checks cover the small text helpers.
 */
#include "bsp/loader/value_readers.h"

#include "bsp/tests/support/recording_progress.h"

#include <gtest/gtest.h>

namespace bsp {
namespace {

TEST(ValueReaders, ParseUnsignedReducesToItsWidth) {
    struct Case {
        const char* text;
        std::uint32_t bytes;
        xml::Location position;
        const char* value;
        std::vector<std::string> warnings;
    };
    // The expected values are padded to two hex digits per byte. 65536 is 0x10000, so its low two
    // bytes are zero; 017 is octal 15. Bad text gives 0 at the requested width.
    const std::vector<Case> cases = {
        {"0x1ff",
         1,
         {},
         "0xff",
         {"'0x1ff' out of range for a 8-bit unsigned integer, value truncated to '0xff'"}},
        {"0x1ff", 2, {}, "0x01ff", {}},
        {"65536",
         2,
         {3, 9},
         "0x0000",
         {"(3, 9)\n  '65536' out of range for a 16-bit unsigned integer, value truncated to "
          "'0x0000'"}},
        {"0xffffffffffffffff", 8, {}, "0xffffffffffffffff", {}},
        {"0x10000000000000001",
         8,
         {},
         "0x0000000000000001",
         {"'0x10000000000000001' out of range for a 64-bit unsigned integer, value truncated to "
          "'0x0000000000000001'"}},
        {"017", 4, {}, "0x0000000f", {}},
        {"", 4, {1, 2}, "0x00000000", {"(1, 2)\n  '' invalid literal, defaulting to 0"}},
        {"12abc", 1, {}, "0x00", {"'12abc' invalid literal, defaulting to 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bsp_testing::recording_progress report;
        const integer_variant value = ParseUnsigned(c.text, c.bytes, c.position, report);
        EXPECT_EQ(value.to_string(), c.value);
        EXPECT_EQ(value.width(), c.bytes);
        EXPECT_EQ(report.texts(), c.warnings);
    }
}

// A logger that drops warnings does not change the result: bad text still reads as 0.
TEST(ValueReaders, WarningsRespectTheLoggersThreshold) {
    bsp_testing::recording_progress quiet(zel::log_level::error);
    EXPECT_EQ(ParseUnsigned("zz", 4, {}, quiet).to_uint32(), 0u);
    EXPECT_TRUE(quiet.messages().empty());
}

TEST(ValueReaders, TextForms) {
    EXPECT_EQ(HexText32(0xABCu), "0xabc");
    EXPECT_EQ(HexText32(0), "0x0");
    EXPECT_EQ(HexText32(0xffffffffu), "0xffffffff");
    EXPECT_EQ(PositionPrefix({}), "");
    // The prefix is left out when both numbers are zero; a zero line alone is not enough.
    EXPECT_EQ(PositionPrefix({0, 4}), "(0, 4)\n  ");
    for (const char* numeric : {"0", "0x1", "0X1", "0b1", "0B1", "0o7", "0O7", "017"}) {
        EXPECT_TRUE(HasNumericPrefix(numeric)) << numeric;
    }
    // Leading blanks are not skipped, so callers must trim first.
    for (const char* other : {"", "1", "$cp0.1.0", " 0x1", "x0"}) {
        EXPECT_FALSE(HasNumericPrefix(other)) << other;
    }
}

} // namespace
} // namespace bsp
