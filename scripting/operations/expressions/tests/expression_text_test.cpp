// The text of script numbers by kind, width and base: their display texts in the base with the
// radix prefix (a zero without it), bases outside 2 to 16 taking the type's default radix.

#include "scripting/operations/expressions/expression_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Scripting::ScriptNumberText;

TEST(ExpressionTextTest, KindsWidthsAndBases) {
    struct text_case {
        variant value;
        int base;
        std::string expected;
    };
    const std::vector<text_case> cases = {
        {variant(std::int32_t{-1}), 10, "-1"},
        {variant(std::int32_t{-1}), 16, "0xffffffff"},
        {variant(std::int8_t{-1}), 16, "0xff"},
        {variant(std::int64_t{-1}), 16, "0xffffffffffffffff"},
        {variant(std::int32_t{-1}), 2, "0b11111111111111111111111111111111"},
        {variant(std::int32_t{255}), 2, "0b11111111"},
        {variant(std::int32_t{8}), 8, "010"},
        {variant(std::int32_t{-8}), 8, "037777777770"},
        {variant(std::int32_t{0}), 16, "0"},
        {variant(std::int32_t{0}), 2, "0"},
        {variant(std::int32_t{35}), 36, "35"},
        {variant(std::int32_t{35}), 1, "35"},
        {variant(std::int32_t{35}), 35, "35"},
        {variant(std::uint32_t{35}), 35, "0x23"},
        {variant(std::int32_t{35}), 16, "0x23"},
        {variant(std::int32_t{35}), 5, "120 (base 5)"},
        {variant(std::int32_t{35}), 3, "1022 (base 3)"},
        {variant(std::int32_t{-35}), 3, "102002022201221110112 (base 3)"},
        {variant(std::int16_t{-32768}), 10, "-32768"},
        {variant(std::int64_t{INT64_MIN}), 10, "-9223372036854775808"},
        // Unsigned values get no prefix or suffix in base 10, and base 16 out of range.
        {variant(std::uint32_t{255}), 10, "255"},
        {variant(std::uint32_t{255}), 36, "0xff"},
        {variant(std::uint32_t{255}), -2, "0xff"},
        {variant(std::uint64_t{UINT64_MAX}), 10, "18446744073709551615"},
        {variant(std::uint8_t{1}), 10, "1"},
        {variant(std::uint32_t{0xdeadbeef}), 16, "0xdeadbeef"},
        {variant(zel::large_int<128u, true>(-2)), 10, "-2"},
        {variant(zel::large_int<128u, true>(-2)), 16, "0xfffffffffffffffffffffffffffffffe"},
        // Floating values with their significant digits, and in other bases by their bits.
        {variant(1.5), 10, "1.5"},
        {variant(0.1), 10, "0.10000000000000001"},
        {variant(1.5), 16, "0x3ff8000000000000"},
        {variant(0.1f), 10, "0.1"},
        {variant(1.5f), 16, "0x3fc00000"},
        {variant(-2.25), 2, "0b1100000000000010" + std::string(48, '0')},
        {variant(1.5), 36, "1.5"},
        // A signed byte is a C signed char: its character and its code.
        {variant(std::int8_t{65}), 10, "'A' 65"},
        {variant(std::int8_t{65}), 16, "'A' 0x41"},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(ScriptNumberText(nullptr, c.value, c.base), c.expected)
            << "width " << c.value.width() << " base " << c.base;
    }
}

} // namespace
