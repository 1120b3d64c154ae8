/*
 * Checks parse_time, parse_size and format_time against tables of texts and expected counts, then
 * the unit tables they rest on. Accepted texts are compared by value, refused ones by exception
 * type and, for units::conversion_error, by the exact message, so rewording a message breaks these
 * tests. Width limits are covered too: a number too wide for its type throws, while a product that
 * is too wide wraps.
 */
#include "foundation/settings/time_spec.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

struct time_case {
    const char* text;
    std::uint64_t microseconds;
};

TEST(TimeSpecTest, ParsesTimesWithEveryUnit) {
    // No unit means seconds, so 250 gives 250000000. M and m are both minutes, and leading zeros
    // do not change the base: 007s is 7 seconds.
    const time_case cases[] = {
        {"250", 250000000ull},  {"250s", 250000000ull},
        {"20ms", 20000ull},     {"7us", 7ull},
        {"2M", 120000000ull},   {"5m", 300000000ull},
        {"3h", 10800000000ull}, {"2d", 172800000000ull},
        {"10MS", 10000ull},     {"0", 0ull},
        {"007s", 7000000ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::parse_time(c.text).count(), c.microseconds) << c.text;
    }
}

TEST(TimeSpecTest, InfiniteIsAllBitsSetAndCaseCounts) {
    EXPECT_TRUE(zel::parse_time("infinite").is_infinite());
    EXPECT_EQ(zel::parse_time("infinite").count(), ~std::uint64_t{0});
    try {
        zel::parse_time("Infinite");
        FAIL() << "accepted a capital I";
    } catch (const units::conversion_error& e) {
        EXPECT_STREQ(e.what(), "Cannot convert 'Infinite' scalar not recognised");
    }
}

struct size_case {
    const char* text;
    std::uint32_t bytes;
};

TEST(TimeSpecTest, ParsesSizesWithEveryUnit) {
    // Results are 32 bits wide: 3GB still fits, while 4g is 4 * 1073741824 = 2^32 and wraps to 0.
    const size_case cases[] = {
        {"250", 250u},       {"250b", 250u},
        {"2M", 2097152u},    {"2mb", 2097152u},
        {"64kb", 65536u},    {"64K", 65536u},
        {"1g", 1073741824u}, {"3GB", 3221225472u},
        {"4g", 0u},          {"4294967295", 4294967295u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::parse_size(c.text), c.bytes) << c.text;
    }
}

TEST(TimeSpecTest, ProductsBeyondTheWidthWrap) {
    // 2^64 / 86400000000 is about 213503982; one more day than fits wraps around.
    const std::uint64_t days = 213503983ull;
    // Both sides wrap in the same unsigned arithmetic: 213503983 days come out as 57490448384
    // microseconds, about 16 hours.
    EXPECT_EQ(zel::parse_time(std::to_string(days) + "d").count(), days * 86400000000ull);
    EXPECT_EQ(zel::parse_size("5g"), 1073741824u);
}

struct bad_case {
    const char* text;
    const char* message;
};

TEST(TimeSpecTest, RejectsMissingNumbersAndUnknownUnitsWithTheirTexts) {
    // The unit is whatever follows the digits, blanks and points included, so 1.5s fails on '.5s'.
    // A sign or blank in front leaves no leading digit and fails on the scalar instead.
    const bad_case time_cases[] = {
        {"10 ms", "Cannot convert '10 ms' units ' ms' not recognised"},
        {"ms", "Cannot convert 'ms' scalar not recognised"},
        {"5x", "Cannot convert '5x' units 'x' not recognised"},
        {"", "Cannot convert '' scalar not recognised"},
        {"-5s", "Cannot convert '-5s' scalar not recognised"},
        {" 5s", "Cannot convert ' 5s' scalar not recognised"},
        {"1.5s", "Cannot convert '1.5s' units '.5s' not recognised"},
        {"5kb", "Cannot convert '5kb' units 'kb' not recognised"},
    };
    for (const auto& c : time_cases) {
        try {
            zel::parse_time(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const units::conversion_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    const bad_case size_cases[] = {
        {"10 kb", "Cannot convert '10 kb' units ' kb' not recognised"},
        {"kb", "Cannot convert 'kb' scalar not recognised"},
        {"5s", "Cannot convert '5s' units 's' not recognised"},
        {"infinite", "Cannot convert 'infinite' scalar not recognised"},
    };
    for (const auto& c : size_cases) {
        try {
            zel::parse_size(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const units::conversion_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TimeSpecTest, NumbersTooWideForTheirTypeFailAsLexicalCasts) {
    EXPECT_THROW(zel::parse_time("18446744073709551616us"), boost::bad_lexical_cast);
    // The widest 64-bit number is accepted and equals the count that stands for infinite.
    EXPECT_EQ(zel::parse_time("18446744073709551615us").count(), ~std::uint64_t{0});
    // The number itself needs 33 bits, so it is refused; with 4g the number fits and only the
    // product wraps.
    EXPECT_THROW(zel::parse_size("4294967296"), boost::bad_lexical_cast);
}

TEST(TimeSpecTest, FormatsWithTheLargestFittingUnitTruncating) {
    // Values on both sides of each change of unit: 999999 is still 999ms, 1000000 becomes 1s.
    // Minutes are the largest unit, so an hour prints as 60m.
    const struct {
        std::uint64_t microseconds;
        const char* text;
    } cases[] = {
        {0, "0us"},
        {999, "999us"},
        {1000, "1ms"},
        {1999, "1ms"},
        {999999, "999ms"},
        {1000000, "1s"},
        {59999999, "59s"},
        {60000000, "1m"},
        {3600000000, "60m"},
        {5000000000000, "83333m"},
        {~std::uint64_t{0}, "infinite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::format_time(zel::time(c.microseconds)), c.text) << c.microseconds;
        std::ostringstream out;
        out << zel::time(c.microseconds);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(TimeSpecTest, UnitTablesAreOrderedWithoutRegardToCase) {
    const auto& sizes = units::size_units();
    // Keys that differ only in case would merge into one entry, so the count also shows that none
    // collide.
    EXPECT_EQ(sizes.size(), 8u);
    EXPECT_EQ(sizes.at("KB"), 1024u);
    EXPECT_EQ(units::time_units().at("D"), 86400000000ull);
    EXPECT_EQ(units::time_units().count("Ms"), 1u);
}

} // namespace
