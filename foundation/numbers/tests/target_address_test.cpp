#include "foundation/numbers/target_address.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

namespace {

struct text_case {
    TargetAddress address;
    const char* text;
};

TEST(TargetAddressTest, PrintsEightOrSixteenDigitsBySize) {
    const std::vector<text_case> cases = {
        {TargetAddress(0x1234, TargetAddress::kind_32), "0x00001234"},
        {TargetAddress(0x1234, TargetAddress::kind_64), "0x0000000000001234"},
        {TargetAddress(0, TargetAddress::kind_32), "0x00000000"},
        {TargetAddress(0xABCDEF01, TargetAddress::kind_32), "0xabcdef01"},
        {TargetAddress(0x1234, TargetAddress::kind_unset), "0x0000000000001234"},
        {TargetAddress(0xFFFFFFFFFFFFFFFFu, TargetAddress::kind_64), "0xffffffffffffffff"},
        // A 32-bit address keeps only its lower half.
        {TargetAddress(0x500000010, TargetAddress::kind_32), "0x00000010"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.address.ToString(), c.text);
        EXPECT_EQ(TargetAddress::ToString(c.address), c.text);
    }
    // Digits are never cut, even where a producer broke the 32-bit rule.
    TargetAddress wide(0, TargetAddress::kind_32);
    wide.value = 0x123456789;
    EXPECT_EQ(wide.ToString(), "0x123456789");
}

TEST(TargetAddressTest, EqualityAndOrderIgnoreTheKind) {
    const TargetAddress a32(0x10, TargetAddress::kind_32);
    const TargetAddress a64(0x10, TargetAddress::kind_64);
    EXPECT_EQ(a32, a64);
    EXPECT_FALSE(a32 < a64 || a64 < a32);

    const TargetAddress flagged(0x10, TargetAddress::kind_32, 0, 1);
    EXPECT_NE(a32, flagged);
    EXPECT_FALSE(a32 < flagged || flagged < a32);
    // An ordered set keeps only one of two addresses that differ only in the flag.
    EXPECT_EQ((std::set<TargetAddress>{a32, flagged}.size()), 1u);

    const TargetAddress other_space(0x08, TargetAddress::kind_32, 1);
    EXPECT_NE(a32, other_space);
    EXPECT_TRUE(a32 < other_space); // the space decides before the value
    EXPECT_TRUE(TargetAddress(0x08, 1) < a32);
}

TEST(TargetAddressTest, ArithmeticWrapsAtTheAddressSize) {
    TargetAddress a32(0xFFFFFFFF, TargetAddress::kind_32);
    a32 += 1;
    EXPECT_EQ(a32.value, 0u);
    TargetAddress b32(0xFFFFFFFC, TargetAddress::kind_32);
    b32 += 8;
    EXPECT_EQ(b32.value, 4u);
    TargetAddress a64(0xFFFFFFFF, TargetAddress::kind_64);
    a64 += 1;
    EXPECT_EQ(a64.value, 0x100000000u);

    EXPECT_EQ(TargetAddress(0x1005, TargetAddress::kind_32).AlignUp(4).value, 0x1008u);
    EXPECT_EQ(TargetAddress(0x1008, TargetAddress::kind_32).AlignUp(4).value, 0x1008u);
    EXPECT_EQ(TargetAddress(0xFFFFFFFD, TargetAddress::kind_32).AlignUp(4).value, 0u);
    EXPECT_EQ(TargetAddress(0xFFFFFFFD, TargetAddress::kind_64).AlignUp(4).value, 0x100000000u);
    const TargetAddress aligned = TargetAddress(0x11, TargetAddress::kind_32, 3, 1).AlignUp(16);
    EXPECT_EQ(aligned.space, 0u);
    EXPECT_EQ(aligned.flag, 0u);
    EXPECT_EQ(aligned.kind, TargetAddress::kind_32);
    EXPECT_THROW(aligned.AlignUp(0), std::invalid_argument);
}

} // namespace
