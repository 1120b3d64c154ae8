/*
 * Checks how a number of seconds is turned into text and how reply time-outs are read from two
 * environment variables. Both tests walk a table of inputs and expected results. The second
 * changes the variables between calls, so the reader has to look at the environment on every call
 * and cannot keep an earlier answer.
 */
#include "simulators/sap/sap_text.h"

#include "foundation/tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Copies the bits unchanged, so a NaN keeps the exact sign and payload that the expected texts
// spell out in hexadecimal.
double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(sap_text, seconds_read_as_decimals_or_as_the_bits_of_a_value_that_is_not_finite) {
    struct row {
        double seconds;
        int decimals;
        const char* text;
    };
    // A NaN is quiet when the top fraction bit is set: 0x7FF8000000000000 reads as qnan,
    // 0x7FF0000000000001 as snan. With a zero fraction the same exponent means infinity.
    const row rows[] = {
        {1.5, 2, "1.50"},
        {0.1234567, 6, "0.123457"},
        {0.0, 2, "0.00"},
        {std::numeric_limits<double>::infinity(), 2, "inf (0x7FF0000000000000_D)"},
        {-std::numeric_limits<double>::infinity(), 2, "-inf (0xFFF0000000000000_D)"},
        {from_bits(0x7FF8000000000000), 2, "qnan (0x7FF8000000000000_D)"},
        {from_bits(0xFFF8000000000001), 6, "-qnan (0xFFF8000000000001_D)"},
        {from_bits(0x7FF0000000000001), 2, "snan (0x7FF0000000000001_D)"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(simulator::sap::format_seconds(r.seconds, r.decimals), r.text) << r.text;
    }
}

// The reply time-outs: the variable's seconds, a minute without a number there, no limit for 0.
TEST(sap_text, the_reply_time_out_comes_from_the_environment) {
    struct time_out_case {
        const char* value;
        std::optional<std::uint64_t> expected_us;
    };
    // The whole text has to be a number: "2s" and "-3" fall back to 60 s instead of giving 2 or 3.
    const time_out_case cases[] = {
        {nullptr, 60000000u}, {"", 60000000u},   {"5", 5000000u},     {"0", std::nullopt},
        {"2s", 60000000u},    {"-3", 60000000u}, {"120", 120000000u},
    };
    for (const time_out_case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        const test_support::scoped_environment set(simulator::sap::reply_timeout_variable, c.value);
        EXPECT_EQ(simulator::sap::reply_timeout_us(), c.expected_us);
        // The library links' variable is read the same way, and apart from the SAP one.
        const test_support::scoped_environment library(simulator::sap::library_timeout_variable,
                                                       c.value);
        EXPECT_EQ(simulator::sap::reply_timeout_us(simulator::sap::library_timeout_variable),
                  c.expected_us);
        // Gives the two variables different values, so a reader that mixed them up would return
        // 7000000 for the SAP one.
        const test_support::scoped_environment other(simulator::sap::library_timeout_variable, "7");
        EXPECT_EQ(simulator::sap::reply_timeout_us(), c.expected_us);
        EXPECT_EQ(simulator::sap::reply_timeout_us(simulator::sap::library_timeout_variable),
                  7000000u);
    }
    EXPECT_EQ(simulator::sap::no_reply_text(2500000), "Simulator did not reply after 2.50s");
}

} // namespace
