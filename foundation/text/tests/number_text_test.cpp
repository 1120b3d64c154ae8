#include "foundation/text/number_text.h"

#include "foundation/tests/support/python_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string text_of(std::uint64_t value, int base, int width, char pad) {
    char buffer[number_text_buffer_size];
    // Bytes the function does not write stay visible as '#'.
    std::memset(buffer, '#', sizeof buffer);
    format_unsigned_to_buffer(value, buffer, base, width, pad);
    const void* end = std::memchr(buffer, 0, sizeof buffer);
    EXPECT_NE(end, nullptr) << "no terminator";
    return end != nullptr
               ? std::string(static_cast<const char*>(buffer), static_cast<const char*>(end))
               : std::string();
}

struct text_case {
    std::uint64_t value;
    int base;
    int width;
    char pad;
    std::string expected;
};

TEST(NumberTextTest, DigitsPaddingAndBases) {
    const text_case cases[] = {
        {255, 16, 4, '0', "00ff"},
        {255, 10, 0, '0', "255"},
        {255, 2, 0, '0', "11111111"},
        {123456, 10, 3, '0', "123456"}, // a narrower width cuts nothing
        {0, 10, 0, '0', "0"},
        {0, 2, 8, '0', "00000000"},
        {UINT64_MAX, 36, 0, '0', "3w5e11264sgsf"},
        {UINT64_MAX, 2, 0, '0', "1111111111111111111111111111111111111111111111111111111111111111"},
        {UINT64_MAX, 16, 0, '0', "ffffffffffffffff"},
        {35, 36, 0, '0', "z"},
        {42, 10, 6, ' ', "    42"},
        {7, 8, 3, '*', "**7"},
        // Bases outside 2 to 36 write the padding only.
        {255, 37, 3, '0', "000"},
        {255, 1, 0, '0', ""},
        {255, 0, 2, 'x', "xx"},
        {255, -16, 1, '0', "0"},
        {255, 16, -5, '0', "ff"},
        {1, 2, 65, '0', std::string(64, '0') + "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.value, c.base, c.width, c.pad), c.expected)
            << c.value << " base " << c.base << " width " << c.width;
    }
}

// Python reads every text back with int (text, base) and checks its shape: lower-case digits,
// no leading zero digit beyond the padding, exactly max (digits, width) characters.
TEST(NumberTextTest, RandomValuesReadBackByPython) {
    std::mt19937_64 random(0x5eed);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        // Values of every magnitude, not only huge ones.
        const std::uint64_t value = random() >> (random() % 64);
        const int base = 2 + static_cast<int>(random() % 35);
        const int width = static_cast<int>(random() % number_text_buffer_size);
        const char pad = (random() & 1) != 0 ? '0' : ' ';
        if (width <= 64) {
            EXPECT_EQ(FormatInteger(value, base, width, pad), text_of(value, base, width, pad));
        }
        lines.push_back(std::to_string(value) + "|" + std::to_string(base) + "|" +
                        std::to_string(width) + "|" + pad + "|" + text_of(value, base, width, pad));
    }
    const std::string script = R"(
import sys
bad = []
for line in sys.argv[1:]:
    value, base, width, pad, text = line.split('|')
    value, base, width = int(value), int(base), int(width)
    digits = text.lstrip(pad) or '0'
    ok = (int(text, base) == value and text == text.lower()
          and (digits[0] != '0' or value == 0)
          and len(text) == max(len(digits), width) and set(text[:len(text) - len(digits)]) <= {pad})
    if not ok:
        bad.append(line)
print(len(sys.argv) - 1, len(bad))
for line in bad[:10]:
    print(repr(line))
)";
    EXPECT_EQ(test_support::run_python(script, lines), "3000 0\n");
}

// The string form takes at most 64 positions of the width; its digits are never cut.
TEST(NumberTextTest, FormatIntegerFillsUpToSixtyFourPositions) {
    const text_case cases[] = {
        {255, 16, 4, '0', "00ff"},
        {0, 2, 0, '0', "0"},
        {5, 1, 3, '*', "***"},
        {UINT64_MAX, 2, 100, '0', std::string(64, '1')},
        {1, 2, 100, '0', std::string(63, '0') + "1"},
        {1, 2, 65, ' ', std::string(63, ' ') + "1"},
        {1, 37, 100, '-', std::string(64, '-')},
        {5, 40, 0, '*', ""},
        {5, 0, -3, '*', ""},
        {UINT64_MAX, 36, 2, '0', "3w5e11264sgsf"},
        {0xDEADBEEF, 16, 16, '0', "00000000deadbeef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatInteger(c.value, c.base, c.width, c.pad), c.expected)
            << c.value << " base " << c.base << " width " << c.width;
    }
}

} // namespace
