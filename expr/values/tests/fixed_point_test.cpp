// The fixed-point patterns of the _Fract and _Accum types: real numbers converted into patterns,
// compared with the constants that the MIPS cross compiler (with its DSP fixed-point types)
// writes for the same conversions; the real value of a pattern; and the bit counts of damaged
// debug information, each of which has a defined answer.

#include "expr/operands/typed_value_record.h"
#include "expr/values/expression_type.h"
#include "expr/values/fixed_point.h"
#include "expr/values/tests/compiled_globals.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace base_kind;

expr_test::FixtureThread& O32Thread() {
    static expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                       TargetAddress::kind_32);
    return on;
}

// A fixed-point type of the kind in a format of its own, made by the program's tables.
ExpressionType FixedType(int kind, int integerBits, int fractionBits) {
    ExpressionType type(&O32Thread().thread);
    type.SetBasicKind(kind, true);
    type.SetFixedFormat(integerBits, fractionBits);
    return type;
}

// One conversion of a real number to a fixed-point type as the compiler's constant folding
// makes it: the C type, its kind and format (the MIPS DSP formats), and the real number.
struct ConversionRow {
    const char* cType;
    int kind;
    int integerBits;
    int fractionBits;
    int bytes;
    bool saturate;
    const char* real;
};

const ConversionRow kConversions[] = {
    {"short _Fract", kShortFract, 0, 7, 1, false, "0.5"},
    {"short _Fract", kShortFract, 0, 7, 1, false, "-0.75"},
    {"short _Fract", kShortFract, 0, 7, 1, false, "-1"},
    {"_Sat short _Fract", kShortFract, 0, 7, 1, true, "2.0"},
    {"_Sat short _Fract", kShortFract, 0, 7, 1, true, "-3"},
    {"_Fract", kFract, 0, 15, 2, false, "0.25"},
    {"_Fract", kFract, 0, 15, 2, false, "0.3"},
    {"_Sat _Fract", kFract, 0, 15, 2, true, "1.5"},
    {"_Sat _Fract", kFract, 0, 15, 2, true, "1e30"},
    {"_Sat _Fract", kFract, 0, 15, 2, true, "-1000000"},
    {"unsigned _Fract", kUnsignedFract, 0, 16, 2, false, "0.999"},
    {"_Sat unsigned _Fract", kUnsignedFract, 0, 16, 2, true, "7.0"},
    {"long _Fract", kLongFract, 0, 31, 4, false, "-0.5"},
    {"short _Accum", kShortAccum, 8, 7, 2, false, "3.5"},
    {"short _Accum", kShortAccum, 8, 7, 2, false, "-100.25"},
    {"_Sat short _Accum", kShortAccum, 8, 7, 2, true, "1000.0"},
    {"_Accum", kAccum, 16, 15, 4, false, "12345.5"},
    {"unsigned _Accum", kUnsignedAccum, 16, 16, 4, false, "65535.75"},
    {"long _Accum", kLongAccum, 32, 31, 8, false, "-123456.125"},
    {"unsigned long _Accum", kUnsignedLongAccum, 32, 32, 8, false, "3.25"},
    {"_Sat unsigned long _Accum", kUnsignedLongAccum, 32, 32, 8, true, "1e30"},
};

// The patterns the compiler writes for the rows, by row: the bytes of one global each, in the
// big-endian target's order.
std::vector<std::uint64_t> CompilerPatterns() {
    std::ostringstream source;
    int n = 0;
    for (const ConversionRow& row : kConversions) {
        // The compiler folds conversions of negative integers but not of negative reals: a
        // negative real is the negation of its magnitude's conversion.
        const std::string real = row.real;
        const bool negativeReal = real[0] == '-' && real.find_first_of(".e") != std::string::npos;
        source << "__attribute__((section(\".data\"))) " << row.cType << " row" << n++ << " = "
               << (negativeReal ? "-(" : "(") << row.cType << ")("
               << (negativeReal ? real.substr(1) : real) << ");\n";
    }
    const auto globals = expr_test::CompiledGlobals({XQ_MIPS_CC, "-mdsp"}, source.str());
    std::vector<std::uint64_t> patterns;
    for (std::size_t i = 0; i < std::size(kConversions); ++i) {
        const auto found = globals.find("row" + std::to_string(i));
        patterns.push_back(found != globals.end() ? expr_test::BigEndianValue(found->second)
                                                  : ~std::uint64_t(0));
    }
    return patterns;
}

TEST(FixedPoint, ConversionsOfRealNumbersAreTheCompilers) {
    ASSERT_TRUE(O32Thread().loaded);
    const std::vector<std::uint64_t> patterns = CompilerPatterns();
    ASSERT_EQ(patterns.size(), std::size(kConversions));
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const ConversionRow& row = kConversions[i];
        SCOPED_TRACE(std::string(row.cType) + " " + row.real);
        std::uint64_t bits = 1;
        const bool ok = ConvertToFixed(&O32Thread().thread, row.kind, std::stold(row.real), bits,
                                       row.saturate, false, row.integerBits, row.fractionBits);
        EXPECT_TRUE(ok);
        const std::uint64_t mask =
            row.bytes == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * row.bytes)) - 1;
        EXPECT_EQ(bits & mask, patterns[i]);
        // And back: the pattern's real number is the compiler's value, to its precision.
        const ExpressionType type = FixedType(row.kind, row.integerBits, row.fractionBits);
        int integerBits = 0, fractionBits = 0;
        ASSERT_TRUE(type.FixedFormat(integerBits, fractionBits));
        EXPECT_EQ(integerBits, row.integerBits);
        EXPECT_EQ(fractionBits, row.fractionBits);
        const long double real = type.FixedToReal(patterns[i], integerBits, fractionBits);
        if (!row.saturate) {
            EXPECT_LE(std::fabs(real - std::stold(row.real)), std::ldexp(1.0L, -row.fractionBits));
        }
    }
}

TEST(FixedPoint, ValuesBeyondTheFormatAreOutOfRange) {
    ASSERT_TRUE(O32Thread().loaded);
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double infinity = std::numeric_limits<long double>::infinity();
    struct Row {
        long double real;
        bool saturate;
        bool negative;
        bool ok;
        std::uint64_t bits;
    };
    // _Fract in Q0.15.
    const Row rows[] = {
        {nan, false, false, false, 0},
        {nan, true, false, false, 0},
        {infinity, false, false, false, 0},
        {infinity, true, false, true, 0x7fff},
        {-infinity, true, false, true, ~std::uint64_t(0) << 15},
        {1e30L, false, false, false, 0},
        {-1e30L, false, false, false, 0},
        {std::ldexp(1.0L, 70), true, false, true, 0x7fff},
        // 1.0 is one beyond the largest value: accepted only where a negation follows.
        {1.0L, false, true, true, 0x8000},
        {1.0L, false, false, false, ~std::uint64_t(0) << 15},
        {-1.0L, false, false, true, ~std::uint64_t(0) << 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<double>(row.real));
        std::uint64_t bits = 1;
        EXPECT_EQ(ConvertToFixed(&O32Thread().thread, kFract, row.real, bits, row.saturate,
                                 row.negative, 0, 15),
                  row.ok);
        EXPECT_EQ(bits, row.bits);
    }
}

TEST(FixedPoint, RealValuesOfPatterns) {
    ASSERT_TRUE(O32Thread().loaded);
    // Without a format: all the type's bits are fraction bits.
    ExpressionType signedByte(&O32Thread().thread), unsignedByte(&O32Thread().thread);
    signedByte.SetBasicKind(kShortFract, false);
    unsignedByte.SetBasicKind(kUnsignedShortFract, false);
    int integerBits = 0, fractionBits = 0;
    EXPECT_EQ(signedByte.FixedToReal(0x80, integerBits, fractionBits), -1.0L);
    EXPECT_EQ(fractionBits, 7);
    integerBits = -1;
    fractionBits = 3;
    EXPECT_EQ(unsignedByte.FixedToReal(0x80, integerBits, fractionBits), 0.5L);
    EXPECT_EQ(integerBits, 0);
    EXPECT_EQ(fractionBits, 8);
    // Counts of damaged debug information: a format wider than 64 bits keeps every bit, a
    // fraction count above 63 scales by its power all the same.
    const ExpressionType accum = FixedType(kLongAccum, 32, 31);
    integerBits = 40;
    fractionBits = 40;
    EXPECT_EQ(accum.FixedToReal(std::uint64_t(1) << 40, integerBits, fractionBits), 1.0L);
    integerBits = 0;
    fractionBits = 100;
    EXPECT_EQ(accum.FixedToReal(1, integerBits, fractionBits), std::ldexp(1.0L, -100));
    integerBits = 63;
    fractionBits = 0;
    EXPECT_EQ(accum.FixedToReal(~std::uint64_t(0), integerBits, fractionBits), -1.0L);
}

TEST(FixedPoint, FormatsMadeByTheTables) {
    ASSERT_TRUE(O32Thread().loaded);
    struct Row {
        int kind;
        int integerBits;
        int fractionBits;
        int size;
        int bitSize;
    };
    // The sign bit counts in a signed type's bit size; above 12 bytes the size is 1.
    const Row rows[] = {
        {kUnsignedAccum, 4, 11, 2, 15}, {kAccum, 4, 11, 2, 16},
        {kAccum, 40, 40, 12, 81},       {kUnsignedAccum, 60, 60, 1, 120},
        {kUnsignedFract, 0, 16, 2, 16}, {kLongAccum, 32, 31, 8, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const ExpressionType type = FixedType(row.kind, row.integerBits, row.fractionBits);
        EXPECT_EQ(type.kind, row.kind);
        EXPECT_EQ(type.type.Table()->byte_size_from_ext_handle(type.type.high), row.size);
        EXPECT_EQ(type.FixedBitSize(), row.bitSize);
        EXPECT_EQ(type.FixedScale(), row.fractionBits);
        int integerBits = 0, fractionBits = 0;
        EXPECT_TRUE(type.FixedFormat(integerBits, fractionBits));
        EXPECT_EQ(integerBits, row.integerBits);
    }
}

TEST(FixedPoint, RangeChecksOfEveryWidth) {
    ASSERT_TRUE(O32Thread().loaded);
    // A 64-bit unsigned format holds every pattern; a signed one every pattern but the
    // saturation of its own limits.
    const ExpressionType wide = FixedType(kUnsignedLongAccum, 32, 32);
    std::uint64_t bits = ~std::uint64_t(0);
    EXPECT_TRUE(FixedRangeCheck(wide, bits, false, false));
    EXPECT_EQ(bits, ~std::uint64_t(0));
    const ExpressionType signedWide = FixedType(kLongAccum, 32, 31);
    bits = std::uint64_t(1) << 63;
    EXPECT_TRUE(FixedRangeCheck(signedWide, bits, false, false));
    // A format of no bits at all: only 0 and -1 fit.
    ExpressionType none(&O32Thread().thread);
    none.SetBasicKind(kUnsignedFract, true);
    none.SetFixedFormat(0, 0);
    bits = 0;
    EXPECT_TRUE(FixedRangeCheck(none, bits, false, false));
    bits = 1;
    EXPECT_FALSE(FixedRangeCheck(none, bits, false, false));
    EXPECT_TRUE(FixedRangeCheck(none, bits, true, false));
    EXPECT_EQ(bits, 0u);
}

TEST(FixedPoint, RescalingOfOperandsOfEveryWidth) {
    ASSERT_TRUE(O32Thread().loaded);
    struct Row {
        int kind;
        int integerBits;
        int fractionBits;
        std::int64_t value;
        int targetFraction;
        std::uint64_t expected;
    };
    const Row rows[] = {
        // A 16-bit signed pattern of all ones is -1 before scaling, then moves up 16 places.
        {kAccum, 0, 15, 0xFFFF, 31, ~std::uint64_t(0) << 16},
        {kUnsignedAccum, 0, 16, -1, 16, 0xFFFF},
        // Fraction bits down: an arithmetic shift, 64 places or more leaving only the sign.
        {kAccum, 8, 15, -0x8000, 0, ~std::uint64_t(0)},
        {kLongAccum, 0, 100, -5, 0, ~std::uint64_t(0)},
        {kLongAccum, 0, 100, 5, 0, 0},
        // Up 64 places or more: nothing is left.
        {kLongAccum, 32, 31, 5, 200, 0},
        // No bits at all.
        {kUnsignedAccum, 0, 0, 0x1234, 0, 0},
        // Every bit of a format wider than 64 bits kept.
        {kUnsignedLongAccum, 60, 60, -1, 60, ~std::uint64_t(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        TypedValueRecord record(&O32Thread().thread);
        record.SetType(FixedType(row.kind, row.integerBits, row.fractionBits));
        record.value = variant(row.value);
        const ExpressionType target = FixedType(kLongAccum, 0, row.targetFraction);
        EXPECT_EQ(target.FixedScale(), row.targetFraction);
        EXPECT_EQ(record.RescaledFixedBits(target), row.expected);
    }
    // An integer operand moves up by the target's fraction bits.
    TypedValueRecord integer(&O32Thread().thread);
    integer.SetBasicKind(kInt);
    integer.value = variant(std::int64_t(3));
    EXPECT_EQ(integer.RescaledFixedBits(FixedType(kAccum, 16, 15)), 3u << 15);
    EXPECT_EQ(integer.FixedValueAsReal(), 0.0L);
}

// Counts at the ends of their range, as damaged debug information may give them: sums and
// differences of counts wrap instead of overflowing, and every answer is defined.
TEST(FixedPoint, CountsAtTheEndsOfTheirRange) {
    ASSERT_TRUE(O32Thread().loaded);
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    for (const auto& [integer, fraction] : std::vector<std::pair<int, int>>{
             {most, most}, {least, 5}, {5, least}, {most, 0}, {0, most}}) {
        SCOPED_TRACE(std::to_string(integer) + " " + std::to_string(fraction));
        ExpressionType type = FixedType(kAccum, 16, 15);
        int integerBits = integer, fractionBits = fraction;
        const long double real = type.FixedToReal(0x12345, integerBits, fractionBits);
        EXPECT_FALSE(std::isnan(real));
        std::uint64_t bits = 0;
        ConvertToFixed(&O32Thread().thread, kAccum, 1.5L, bits, true, false, integer, fraction);
        type.SetFixedFormat(integer, fraction);
        type.FixedFormat(integerBits, fractionBits);
        bits = 0x12345;
        FixedRangeCheck(type, bits, true, true);
    }
}

} // namespace
