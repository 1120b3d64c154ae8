#include "foundation/text/target_printf.h"

#include "foundation/tests/support/target_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t format_address = 0x1000;
constexpr std::uint32_t text_ab = 0x2000;
constexpr std::uint32_t text_abcdef = 0x2100;

// The two words of a double, high half first.
std::vector<std::uint32_t> halves(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits)};
}

std::vector<std::uint32_t> halves_of_bits(std::uint64_t bits) {
    return {static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits)};
}

std::vector<std::uint32_t> join(std::initializer_list<std::vector<std::uint32_t>> parts) {
    std::vector<std::uint32_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

struct print_case {
    const char* format;
    std::vector<std::uint32_t> arguments; // the words after the format's address
    std::string expected;
};

class TargetPrintfTest : public ::testing::Test {
protected:
    test_support::target_memory memory;

    void SetUp() override {
        memory.place(text_ab, std::string("ab") + '\0');
        memory.place(text_abcdef, std::string("abcdef") + '\0');
    }

    std::string print(const std::string& format, const std::vector<std::uint32_t>& arguments) {
        memory.place(format_address, format + '\0');
        std::vector<std::uint32_t> words = {format_address};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return zel::format_target_printf(4, words, memory);
    }

    void check(const std::vector<print_case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.format);
            EXPECT_EQ(print(c.format, c.arguments), c.expected);
        }
    }
};

TEST_F(TargetPrintfTest, IntegerAndTextConversions) {
    check({
        {"plain text", {}, "plain text"},
        {"x=%d.", {0xFFFFFFFF}, "x=-1."},
        {"%i %u", {0xFFFFFFFE, 0xFFFFFFFE}, "-2 4294967294"},
        {"%x %X %o %c", {255, 255, 8, 'A'}, "ff FF 10 A"},
        {"%#x %+d % d %05d %-4d| %.3d", {255, 5, 5, 42, 7, 7}, "0xff +5  5 00042 7   | 007"},
        {"%*d", {6, 42}, "    42"},
        {"%*d|", {0xFFFFFFFC, 7}, "7   |"}, // a negative width aligns left
        {"%*.*d", {4, 3, 7}, " 007"},
        {"%-8s|", {text_ab}, "ab      |"},
        {"%S|", {text_ab}, "ab|"},
        {"%.*s|%.2s", {3, text_abcdef, text_abcdef}, "abc|ab"},
        {"%.*s", {0xFFFFFFFF, text_abcdef}, "abcdef"}, // a negative precision counts as none
        {"100%% and %5%", {}, "100% and %"},
        {"%p", {0x1234}, "00001234"},
        {"%10p|", {0x1234}, "00001234|"},
        {"%ld", {5}, "%ld"},
        {"%ld|%d", {5, 6}, "%ld|6"},
        {"%hhx", {5}, "%hhx"},
    });
}

TEST_F(TargetPrintfTest, FloatingPointConversions) {
    const std::uint64_t quiet_nan = 0x7FF8000000000000u;
    check({
        // A double right after the format's address skips word 1.
        {"%5.2f", join({{0}, halves(3.14159)}), " 3.14"},
        {"%d %f", join({{1}, halves(1.5)}), "1 1.500000"},
        {"%d %d %f", join({{1, 2, 0}, halves(2.0)}), "1 2 2.000000"},
        {"%E", join({{0}, halves(1.5)}), "1.500000E+00"},
        {"%g|%G", join({{0}, halves(1e20), halves(1e-20)}), "1e+20|1E-20"},
        {"%F", join({{0}, halves(-HUGE_VAL)}), "-INF"},
        {"%10f|", join({{0}, halves(HUGE_VAL)}), "inf|"},
        {"%f", join({{0}, halves_of_bits(quiet_nan)}), "nan(7ff8000000000000)"},
        {"%G", join({{0}, halves_of_bits(quiet_nan)}), "NAN(7FF8000000000000)"},
        {"%e", join({{0}, halves_of_bits(0xFFF8000000000001u)}), "-nan(fff8000000000001)"},
        // Width and precision take words 1 and 2; the double then starts at word 4.
        {"%*.*f", join({{7, 1, 0}, halves(2.25)}), "    2.2"},
        // One value gives at most 63 characters.
        {"%.70f", join({{0}, halves(1.0)}), "1." + std::string(61, '0')},
    });
}

TEST_F(TargetPrintfTest, BadFormatsCutTheOutputAtTheFaultyConversion) {
    check({
        {"abc%", {}, "abc"},
        {"abc%-5", {}, "abc"},
        {"abc%.*", {3}, "abc"},
        {"%d", {}, ""},
        {"a%db%dc", {1}, "a1b"},
        {"a%fb", {0, 0}, "a"}, // a double needs both of its words
        {"a%d%f", {1, 2}, "a1"},
        {"a%*d", {5}, "a"},
        {"a%s", {}, "a"},
        {"a%ld", {}, "a"},
    });
}

TEST_F(TargetPrintfTest, MalformedConversionsNeverReachTheHostWithoutTheirValues) {
    check({
        // A width or precision mixing digits and '*' is dropped; only a leading '*' takes a word.
        {"%1*d|", {5, 6}, "5|"},
        {"%**d|", {3, 7}, "7|"},
        {"%.1*d|", {42}, "42|"},
        {"%*5d|", {3, 9}, "9|"},
        // Conversions the host would write through or read more from are shown as written.
        {"%n|%d", {1, 2}, "%n|2"},
        {"%hn", {1}, "%hn"},
        {"%Lf", {1}, "%Lf"},
        {"%c", {0}, std::string(1, '\0')},
    });
}

TEST_F(TargetPrintfTest, HugeWidthsAndPrecisionsAreBounded) {
    const std::string spaces(16383, ' ');
    check({
        {"%99999999999d", {1}, spaces},
        {"%2147483647d", {1}, spaces},
        {"%*d", {0x7FFFFFFF, 1}, spaces},
        {"%*d", {0x80000000, 1}, "1" + std::string(16382, ' ')},
        {"%.99999999d", {1}, std::string(16383, '0')},
        {"%.2147483647s|", {text_abcdef}, "abcdef|"},
        {"%99999999f", join({{0}, halves(1.0)}), std::string(63, ' ')},
        {"%.99999999e", join({{0}, halves(1.0)}), "1." + std::string(61, '0')},
    });
}

TEST_F(TargetPrintfTest, TextsAreReadForTheCallersContextAndBounded) {
    memory.place(0x3000, std::string(9000, 'q') + '\0');
    EXPECT_EQ(print("%s", {0x3000}), std::string(8192, 'q'));
    for (const auto& r : memory.reads) {
        EXPECT_EQ(r.thread, 4u);
        EXPECT_EQ(r.range.kind, TargetAddress::kind_32);
    }
    // The whole result holds at most 16383 characters.
    EXPECT_EQ(print("%s%s%s", {0x3000, 0x3000, 0x3000}), std::string(16383, 'q'));
    // So does the format.
    memory.place(0x5000, std::string(9000, 'f') + '\0');
    EXPECT_EQ(zel::format_target_printf(4, {0x5000}, memory), std::string(8192, 'f'));
}

TEST_F(TargetPrintfTest, MemoryFailuresReachTheCaller) {
    memory.fail_from(0x9000);
    EXPECT_THROW(print("%s", {0x9000}), std::runtime_error);
    EXPECT_THROW(zel::format_target_printf(4, {0x9000}, memory), std::runtime_error);
    EXPECT_THROW(zel::format_target_printf(4, {}, memory), std::invalid_argument);
}

} // namespace
