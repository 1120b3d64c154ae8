// The integer literal reader and the 128-bit division against the compiler's own 128-bit
// arithmetic, and the number texts of the display against their documented forms.

#include "expr/literals/literal_reading.h"
#include "expr/literals/tests/native_uint128.h"

#include "expr/values/expression_type.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using literal_testing::Large;
using literal_testing::Native;
using literal_testing::u128;

// The count of characters read is checked as well as the value, so a prefix without digits still
// has a defined end: "0x" and "0xg" both give 0 with two characters consumed. In "019" the leading
// 0 selects octal, the 1 is read and the 9 ends the literal, giving 1 and length 2.
TEST(LiteralReading, IntegerLiteralsStopAtTheFirstCharacterOutsideTheirBase) {
    struct Row {
        const char* text;
        u128 value;
        std::size_t length;
    };
    // 2^128 - 1, the largest value that fits. The hexadecimal and decimal rows that spell it must
    // be read without a range error.
    const u128 all = ~u128{0};
    const Row rows[] = {
        {"0x1F", 31, 4},
        {"019", 1, 2},
        {"0b102", 2, 4},
        {"0B11", 3, 4},
        {"12abc", 12, 2},
        {"0", 0, 1},
        {"0x", 0, 2},
        {"0xg", 0, 2},
        {"0XaBc", 0xabc, 5},
        {"4294967296", u128{1} << 32, 10},
        {"0xffffffffffffffffffffffffffffffff", all, 34},
        {"340282366920938463463374607431768211455", all, 39},
        {"0x80000000000000000000000000000000", u128{1} << 127, 34},
        {"", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Library code never resets errno to zero, so it is cleared for each row; a leftover
        // ERANGE would otherwise fail the check below.
        errno = 0;
        const char* end = nullptr;
        const zel::uint128 value = ReadIntegerLiteral(row.text, &end);
        EXPECT_EQ(errno, 0);
        EXPECT_TRUE(Native(value) == row.value);
        EXPECT_EQ(static_cast<std::size_t>(end - row.text), row.length);
    }
    // A non-null start value, so that the null check below proves the reader wrote to end.
    const char* end = "unchanged";
    EXPECT_TRUE(ReadIntegerLiteral(nullptr, &end).is_zero());
    EXPECT_EQ(end, nullptr);
}

// The decimal text ending in 456 is 2^128, exactly one more than the largest literal accepted in
// the test above, so the two tests pin the limit from both sides.
TEST(LiteralReading, OverflowingLiteralsGiveTheTopBitAndRange) {
    for (const char* text :
         {"1000000000000000000000000000000000000000", "340282366920938463463374607431768211456",
          "0x100000000000000000000000000000000",
          "0400000000000000000000000000000000000000000000"}) {
        SCOPED_TRACE(text);
        errno = 0;
        const char* end = nullptr;
        const zel::uint128 value = ReadIntegerLiteral(text, &end);
        EXPECT_EQ(errno, ERANGE);
        // 2^127 is also the proper value of 0x80000000000000000000000000000000, which reads with
        // errno 0. The value alone therefore can't tell an overflow; a caller has to clear errno
        // before the call and look at it afterwards.
        EXPECT_TRUE(Native(value) == u128{1} << 127);
        // The digits after the point of overflow are still consumed, so end lies behind the whole
        // literal and not in the middle of it.
        EXPECT_EQ(*end, '\0');
    }
}

// Divisors above 2^127 need the remainder's 129th bit.
TEST(LiteralReading, DivisionMatchesTheCompilers) {
    const u128 top = u128{1} << 127;
    const u128 all = ~u128{0};
    // The pairs lie around the limits: all / (top + 1) is 1 with remainder 2^127 - 2, while (all -
    // 1) / all is 0 and leaves the dividend as remainder. The divisor 2^64 + 3 has bits in both
    // 64-bit halves.
    const std::pair<u128, u128> rows[] = {
        {100, 7},
        {all, 1},
        {all, 10},
        {all, all},
        {all, top},
        {all, top + 1},
        {all - 1, all},
        {top, top + 1},
        {all, 3},
        {0, 5},
        {12345, all - 17},
        {all, (u128{1} << 64) + 3},
        {top + 12345, top - 1},
    };
    for (const auto& [dividend, divisor] : rows) {
        zel::uint128 quotient, remainder;
        LargeIntDivide(Large(dividend), Large(divisor), quotient, remainder);
        EXPECT_TRUE(Native(quotient) == dividend / divisor);
        EXPECT_TRUE(Native(remainder) == dividend % divisor);
    }
    zel::uint128 quotient, remainder;
    // The exception is caught by hand so that its message can be compared too. ADD_FAILURE reports
    // a call that returns normally.
    try {
        LargeIntDivide(Large(5), zel::uint128(), quotient, remainder);
        ADD_FAILURE() << "no divide-by-zero error";
    } catch (const zel::large_int_divide_by_zero_error& failure) {
        EXPECT_STREQ(failure.what(), "large_int error - divide by zero");
    }
    // With every bit set, the carry has to pass through all the words, and the value wraps to
    // zero.
    zel::uint128 counter = Large(all);
    LargeIntIncrement(counter);
    EXPECT_TRUE(counter.is_zero());
}

// Copies the representation of the number; a conversion would give 1 for 1.5 instead of
// 0x3ff8000000000000.
std::uint64_t DoubleBits(double number) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
}

// Small bit patterns are padded to eight digits for both types, so the pattern 1 differs only in
// its suffix: 0x00000001_d against 0x00000001_f.
TEST(LiteralReading, FloatingPointBitTexts) {
    EXPECT_EQ(DoubleBitsText(DoubleBits(1.5), true), " (0x3ff8000000000000_d)");
    EXPECT_EQ(DoubleBitsText(1, false), "0x00000001_d");
    EXPECT_EQ(FloatBitsText(0x3fc00000u, false), "0x3fc00000_f");
    EXPECT_EQ(FloatBitsText(1, true), " (0x00000001_f)");
    struct Row {
        std::uint64_t bits;
        bool appendBits, showKind;
        const char* text;
    };
    // A set top mantissa bit makes a NaN quiet, another nonzero mantissa makes it signalling, and
    // a zero mantissa means infinity. Finite numbers give an empty text even when the bits are
    // asked for.
    const Row doubles[] = {
        {0xfff8000000000000ull, false, true, "-qnan"},
        {0xfff8000000000000ull, false, false, "-nan"},
        {0x7ff0000000000001ull, false, true, "snan"},
        {0x7ff0000000000000ull, false, true, "inf"},
        {0xfff0000000000000ull, true, false, "-inf (0xfff0000000000000_d)"},
        {DoubleBits(1.0), true, true, ""},
        {DoubleBits(-2.0), true, true, ""},
    };
    for (const Row& row : doubles)
        EXPECT_EQ(NonFiniteDoubleText(row.bits, row.appendBits, row.showKind), row.text);
    const Row floats[] = {
        {0xffc00000u, false, true, "-qnan"},
        {0x7f800001u, true, true, "snan (0x7f800001_f)"},
        {0x7f800000u, false, false, "inf"},
        {0x3f800000u, true, true, ""},
    };
    // The row type is shared with the doubles, so the 32-bit patterns are narrowed again here.
    for (const Row& row : floats)
        EXPECT_EQ(
            NonFiniteFloatText(static_cast<std::uint32_t>(row.bits), row.appendBits, row.showKind),
            row.text);
    for (int family = 0; family < 10; ++family)
        EXPECT_EQ(FamilyShowsNanKind(family), family == 3 || family == 5 || family == 8);
}

TEST(LiteralReading, IntegerHelpersOfTheDisplay) {
    using namespace base_kind;
    EXPECT_EQ(ExtendForRadix(~std::uint64_t{0}, 10, 1), ~std::uint64_t{0});
    // The same all-ones value stays -1 in radix 10 above, but in radix 16 it is cut to the one
    // byte it occupies.
    EXPECT_EQ(ExtendForRadix(~std::uint64_t{0}, 16, 1), 0xffu);
    EXPECT_EQ(ExtendForRadix(0xfffffffffffffffeull, 10, 4), 0xfffffffffffffffeull);
    EXPECT_EQ(ExtendForRadix(0x1234567890ull, 10, 2), 0x7890u);
    EXPECT_EQ(ExtendForRadix(0x1234567890ull, 10, 8), 0x1234567890ull);
    EXPECT_EQ(ZeroExtendBySize(~std::uint64_t{0}, kUnsignedShort, 2), 0xffffu);
    EXPECT_EQ(ZeroExtendBySize(~std::uint64_t{0}, kEnum, 4), 0xffffffffu);
    // A signed kind keeps its upper bits, unlike the unsigned short of the same size above.
    EXPECT_EQ(ZeroExtendBySize(~std::uint64_t{0}, kShort, 2), ~std::uint64_t{0});
    EXPECT_EQ(ZeroExtendBySize(~std::uint64_t{0}, kUnsignedLongLong, 8), ~std::uint64_t{0});
    // One style variable runs through all the calls below, so their order matters: radix 3
    // switches it to 1, after which even a forced radix 16 gives no prefix.
    int style = 2;
    EXPECT_EQ(RadixPrefix(0, 16, style, false), "");
    EXPECT_EQ(RadixPrefix(0, 16, style, true), "0x");
    EXPECT_EQ(RadixPrefix(5, 2, style, false), "0b");
    EXPECT_EQ(RadixPrefix(5, 8, style, false), "0");
    EXPECT_EQ(RadixPrefix(5, 10, style, false), "");
    EXPECT_EQ(style, 2);
    EXPECT_EQ(RadixPrefix(5, 3, style, false), "");
    EXPECT_EQ(style, 1);
    EXPECT_EQ(RadixPrefix(5, 16, style, true), "");
}

TEST(LiteralReading, IntegerRangesOfKindsAndSizes) {
    using namespace base_kind;
    struct Row {
        int kind;
        std::uint64_t size;
        bool allowUnsigned;
        std::int64_t lowest;
        std::uint64_t highest;
        std::uint64_t mask;
        const char* message;
        std::uint8_t flag;
    };
    // With allowUnsigned the lower limit stays and only the upper one grows: a short then takes
    // -32768 to 65535. For eight bytes that range fits no single 64-bit type, and this is the one
    // row with the flag set. A kind that is no integer, or a size such as 3, gives limits and mask
    // of zero with the signed char message.
    const Row rows[] = {
        {kChar, 1, false, -128, 127, 0xff, "%d (0x%X): Value out of range for a signed char", 0},
        {kShort, 2, true, -32768, 0xffff, 0xffff, "%d (0x%X): Value out of range for a short int",
         0},
        {kInt, 4, false, INT32_MIN, 0x7fffffff, 0xffffffff,
         "%d (0x%X): Value out of range for an int", 0},
        {kLong, 4, false, INT32_MIN, 0x7fffffff, 0xffffffff,
         "%d (0x%X): Value out of range for a long", 0},
        {kLong, 8, true, INT64_MIN, ~std::uint64_t{0}, ~std::uint64_t{0},
         "%d (0x%X): Value out of range for a long", 1},
        {kLongLong, 8, false, INT64_MIN, 0x7fffffffffffffff, ~std::uint64_t{0},
         "%d (0x%X): Value out of range for a long long", 0},
        {kUnsignedChar, 1, false, 0, 255, 0xff,
         "0x%X (%d): Value out of range for an unsigned char", 0},
        {kUnsignedLong, 8, false, 0, ~std::uint64_t{0}, ~std::uint64_t{0},
         "0x%X (%d): Value out of range for an unsigned long/pointer", 0},
        {kUnsignedInt, 4, false, 0, 0xffffffff, 0xffffffff,
         "0x%X (%d): Value out of range for an unsigned int", 0},
        {kFloat, 4, false, 0, 0, 0, "%d (0x%X): Value out of range for a signed char", 0},
        {kInt, 3, false, 0, 0, 0, "%d (0x%X): Value out of range for a signed char", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const IntegerRange range = IntegerRange::Of(nullptr, row.kind, row.size, row.allowUnsigned);
        EXPECT_EQ(range.lowest, row.lowest);
        EXPECT_EQ(range.highest, row.highest);
        EXPECT_EQ(range.mask, row.mask);
        EXPECT_EQ(range.message, row.message);
        EXPECT_EQ(range.flag, row.flag);
    }
    // A pointer is the unsigned integer of the addresses: 64-bit without a thread.
    EXPECT_EQ(IntegerRange::Of(nullptr, kPointer, 8, false).message,
              "0x%X (%d): Value out of range for an unsigned long long");
}

TEST(LiteralReading, FixedPointDigitCounts) {
    struct Row {
        int integerBits, fractionBits, width, precision;
        bool fits;
    };
    // The precision is the number of decimal digits that the fraction bits need, rounded up and at
    // least 1: 15 bits * 0.301 is about 4.5, giving 5. 8 + 24 bits just fit into 32, while 31 + 32
    // do not, yet width and precision are still filled in.
    const Row rows[] = {
        {16, 15, 14, 5, true}, {0, 15, 9, 5, true},     {8, 24, 14, 8, true},
        {0, 0, 5, 1, true},    {31, 32, 14, 10, false}, {4, 3, 7, 1, true},
    };
    for (const Row& row : rows) {
        int width = 0, precision = 0;
        EXPECT_EQ(FixedPointDigits(row.integerBits, row.fractionBits, width, precision), row.fits);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(precision, row.precision);
    }
}

TEST(LiteralReading, LiteralsFromDisplayTexts) {
    using namespace base_kind;
    struct Row {
        const char* text;
        int kind;
        std::uint32_t flags;
        const char* literal;
    };
    // What is kept depends on the kind: a bool takes the word in parentheses, a char the quoted
    // part before them, and an enum the quoted name. The escaped quote in '\'' must not end the
    // literal early. A pointer loses a following string or character but keeps a symbol such as
    // <main>. Under flag 0x10 an int takes its suffix from the format, so Q0.31 gives "12lr".
    const Row rows[] = {
        {"0.5 (Q0.16)", kUnsignedFract, 0, "0.5r"},
        {"-0.25 (Q15.16)", kLongAccum, 0, "-0.25lk"},
        {"12 (Q0.31)", kInt, 0x10, "12lr"},
        {"12 (Q0.32)", kUnsignedInt, 0x10, "12lur"},
        {"0.5 x", kFract, 0, "0.5 x"},
        {"0x80001000 \"text\"", kPointer, 0, "0x80001000"},
        {"0x80001000 'c'", kPointer, 0, "0x80001000"},
        {"0x80001000 <main>", kPointer, 0, "0x80001000 <main>"},
        {"1.5 (0x3fc00000_f)", kFloat, 0, "0x3fc00000_f"},
        {"1.5 (other)", kDouble, 0, "1.5 (other)"},
        {"1 (true)", kBool, 0, "true"},
        {"'A' (65)", kChar, 0, "'A'"},
        {"'\\'' (39)", kChar, 0, "'\\''"},
        {"'A (65)", kChar, 0, "'A (65)"},
        {"'A' (65)", kInt, 0x10, "A"},
        {"2 'GREEN'", kEnum, 0, "GREEN"},
        {"7", kEnum, 0, "7"},
        {"{1, 2}", kStruct, 0, "{1, 2}"},
        {"anything", kInt, 0x20, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LiteralFromDisplayText(row.text, row.kind, row.flags), row.literal);
    }
}

} // namespace
