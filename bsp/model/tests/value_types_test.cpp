#include "bsp/model/value_types.h"

#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

template <typename T>
std::string Text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(BspValueTypes, EnumerationsPrintTheirNamesAndUnknownNumbers) {
    struct Case {
        std::string printed;
        std::string expected;
    };
    const Case cases[] = {
        {Text(bsp::Endian(0)), "Little"},
        {Text(bsp::Endian(1)), "Big"},
        {Text(bsp::Endian(2)), "Default"},
        {Text(bsp::Endian(5)), "<Unknown:5>"},
        {Text(bsp::Endian(-1)), "<Unknown:-1>"},
        {Text(bsp::Radix(0)), "Binary"},
        {Text(bsp::Radix(3)), "Hex"},
        {Text(bsp::Radix(4)), "<Unknown:4>"},
        {Text(bsp::Access(0)), "Read-Only"},
        {Text(bsp::Access(3)), "Read-Once"},
        {Text(bsp::Access(4)), "Write-Once"},
        {Text(bsp::Access(7)), "<Unknown:7>"},
        {Text(bsp::AccessWidth(0)), "8-bit"},
        {Text(bsp::AccessWidth(3)), "64-bit"},
        {Text(bsp::AccessWidth(4)), "<Unknown:4>"},
        {Text(bsp::MemoryKind(0)), "Static"},
        {Text(bsp::MemoryKind(1)), "Dynamic"},
        {Text(bsp::YesNo{0}), "No"},
        {Text(bsp::YesNo{1}), "Yes"},
        {Text(bsp::YesNo{2}), "<Unknown:2>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.printed, c.expected);
    }
}

TEST(BspValueTypes, AccessWidthsInBytes) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 4},
                                                            {3, 8}, {4, 8}, {-1, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(bsp::AccessWidthBytes(bsp::AccessWidth(c.first)), c.second) << c.first;
    }
}

TEST(BspValueTypes, ShiftsPrintAndReadBack) {
    struct Case {
        std::int32_t shift;
        std::string text;
    };
    const Case cases[] = {
        {0, "None"},
        {3, "Left 3"},
        {-4, "Right 4"},
        {2147483647, "Left 2147483647"},
        // The most negative shift has no 32-bit magnitude; it must print without overflow.
        {-2147483647 - 1, "Right 2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(bsp::BitShift{c.shift}), c.text);
        std::istringstream in(c.text);
        bsp::BitShift read{12345};
        in >> read;
        if (c.shift == -2147483647 - 1) {
            // 2147483648 does not fit the number the word is followed by: the read fails and
            // the shift stays as it was.
            EXPECT_TRUE(in.fail());
            EXPECT_EQ(read.value, 12345);
        } else {
            EXPECT_FALSE(in.fail()) << c.text;
            EXPECT_EQ(read.value, c.shift) << c.text;
        }
    }
}

TEST(BspValueTypes, ShiftReadingRefusesOtherWords) {
    const char* const refused[] = {"Up 3", "left 3", "Right x", ""};
    for (const char* text : refused) {
        std::istringstream in(text);
        bsp::BitShift read{7};
        in >> read;
        EXPECT_TRUE(in.fail()) << text;
        EXPECT_EQ(read.value, 7) << text;
    }
    std::istringstream in("Right 3 Left 2");
    bsp::BitShift a, b;
    in >> a >> b;
    EXPECT_EQ(a.value, -3);
    EXPECT_EQ(b.value, 2);
}

TEST(BspValueTypes, ShiftMagnitudeIsTakenIn64Bits) {
    EXPECT_EQ(bsp::ShiftMagnitude(-2147483647 - 1), 2147483648LL);
    EXPECT_EQ(bsp::ShiftMagnitude(-5), 5);
    EXPECT_EQ(bsp::ShiftMagnitude(6), 6);
}

TEST(BspValueTypes, MemoryTypeValuesPrintTheirLowByte) {
    struct Case {
        unsigned value;
        std::string text;
    };
    const Case cases[] = {{0, "0x00"}, {5, "0x05"}, {200, "0xc8"}, {0x1ff, "0xff"}};
    for (const Case& c : cases) {
        EXPECT_EQ(bsp::MemoryTypeValueText(bsp::MemoryTypeValue(c.value)), c.text);
    }
    EXPECT_EQ(Text(bsp::MemoryTypeValue(200)), "200");
    EXPECT_EQ(bsp::RadixText(35, 36, 1), "z");
    EXPECT_EQ(bsp::RadixText(5, 2, 8), "00000101");
}

TEST(BspValueTypes, TimingsParseFromEightOrTenFields) {
    using R = bsp::Memory::Timings::Record;
    struct Case {
        std::string text;
        R first;
        R second;
    };
    const Case cases[] = {
        {"1,2,3,4,5,6,7,8", {{1, 2, 3, 3, 4}}, {{5, 6, 7, 7, 8}}},
        {"1,2,3,4,5,6,7,8,9,10", {{1, 2, 3, 4, 5}}, {{6, 7, 8, 9, 10}}},
        {"1,,3,4,5,6,7,8", {{1, -1, 3, 3, 4}}, {{5, 6, 7, 7, 8}}},
        {"-5,0x10,010,4,5,6,7, 8", {{-1, 16, 8, 8, 4}}, {{5, 6, 7, 7, 8}}},
        {",,,,,,,", {{-1, -1, -1, -1, -1}}, {{-1, -1, -1, -1, -1}}},
    };
    for (const Case& c : cases) {
        const bsp::Memory::Timings t = bsp::ParseTimings(c.text);
        EXPECT_EQ(t.first, c.first) << c.text;
        EXPECT_EQ(t.second, c.second) << c.text;
    }
}

TEST(BspValueTypes, TimingsRefuseBadFieldsAndCounts) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"1,2,3", "Invalid number of fields \"3\", must be 8 or 10"},
        {"", "Invalid number of fields \"0\", must be 8 or 10"},
        {"1,2,3,4,5,6,7,8,9", "Invalid number of fields \"9\", must be 8 or 10"},
        {"1,x,3,4,5,6,7,8", "Could not convert \"x\" to a valid time"},
        {"1,2,3,4,5,6,7,12x", "Could not convert \"12x\" to a valid time"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::message_of<std::runtime_error>([&] { bsp::ParseTimings(c.text); }),
                  c.message);
    }
    EXPECT_EQ(bsp::ParseTimingValue(""), -1);
    EXPECT_EQ(bsp::ParseTimingValue("017"), 15);
}

TEST(BspValueTypes, TimingsPrintAndCompare) {
    const bsp::Memory::Timings defaults;
    EXPECT_TRUE(defaults.IsDefault());
    EXPECT_EQ(Text(defaults), "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1");
    const bsp::Memory::Timings t = bsp::ParseTimings("1,2,3,4,5,6,7,8,9,10");
    EXPECT_FALSE(t.IsDefault());
    EXPECT_EQ(bsp::Memory::ToText(t), "1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(bsp::ParseTimings(bsp::Memory::ToText(t)), t);
    bsp::Memory::Timings changed = t;
    changed.second[4] = 11;
    EXPECT_NE(changed, t);
}

} // namespace
