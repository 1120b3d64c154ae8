#include "scripting/values/float_text.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using Scripting::FloatText;

float single_of(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double double_of(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

TEST(FloatText, NonFiniteSinglesNameTheirKindAndBits) {
    const struct {
        std::uint32_t bits;
        const char* text;
    } cases[] = {
        {0x7FC00000, "qnan (0x7FC00000_F)"},
        {0xFFC00001, "-qnan (0xFFC00001_F)"},
        {0x7F800001, "snan (0x7F800001_F)"},
        {0x7FBFFFFF, "snan (0x7FBFFFFF_F)"},
        {0x7F800000, "inf (0x7F800000_F)"},
        {0xFF800000, "-inf (0xFF800000_F)"},
        {0x7FFFFFFF, "qnan (0x7FFFFFFF_F)"},
        {0xFFFFFFFF, "-qnan (0xFFFFFFFF_F)"},
        {0x7F7FFFFF, "3.40282e+38"},
        {0x80000000, "-0"},
        {0x3FC00000, "1.5"},
        {0x00000001, "1.4013e-45"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((boost::format("%s") % FloatText(single_of(c.bits))).str(), c.text)
            << std::hex << c.bits;
    }
}

TEST(FloatText, NonFiniteDoublesNameTheirKindAndBits) {
    const struct {
        std::uint64_t bits;
        const char* text;
    } cases[] = {
        {0xFFF0000000000000, "-inf (0xFFF0000000000000_D)"},
        {0x7FF0000000000000, "inf (0x7FF0000000000000_D)"},
        // The low word decides between an infinity and a signalling NaN.
        {0x7FF0000000000001, "snan (0x7FF0000000000001_D)"},
        {0x7FF0000100000000, "snan (0x7FF0000100000000_D)"},
        {0x7FF7FFFFFFFFFFFF, "snan (0x7FF7FFFFFFFFFFFF_D)"},
        {0x7FF8000000000000, "qnan (0x7FF8000000000000_D)"},
        {0xFFF8000000000001, "-qnan (0xFFF8000000000001_D)"},
        {0x7FEFFFFFFFFFFFFF, "1.79769e+308"},
        {0x3FF8000000000000, "1.5"},
        {0x8000000000000000, "-0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((boost::format("%s") % FloatText(double_of(c.bits))).str(), c.text)
            << std::hex << c.bits;
    }
}

TEST(FloatText, FiniteValuesTakeTheStreamsFlagsAndNonFiniteOnesLeaveThem) {
    EXPECT_EQ((boost::format("%.3e") % FloatText(1.5)).str(), "1.500e+00");
    EXPECT_EQ((boost::format("%.2f|%x") % FloatText(0.25f) % 255).str(), "0.25|ff");
    EXPECT_EQ(
        (boost::format("%s %d") % FloatText(std::numeric_limits<double>::infinity()) % 10).str(),
        "inf (0x7FF0000000000000_D) 10");
    EXPECT_EQ((boost::format("%s %s") % FloatText(single_of(0x7FC00000)) % FloatText(2.0)).str(),
              "qnan (0x7FC00000_F) 2");
}

} // namespace
