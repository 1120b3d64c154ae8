#include "simulators/sap/sap_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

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

} // namespace
