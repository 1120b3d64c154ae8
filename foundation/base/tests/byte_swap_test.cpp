#include "foundation/base/byte_swap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteSwap16IfTest, ExchangesTheTwoLowBytesOnlyWhenAsked) {
    struct Case {
        std::uint32_t value;
        int swap;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0x12345678, 1, 0x12347856},
        {0x12345678, 0, 0x12345678},
        // Any non-zero request swaps.
        {0x12345678, -1, 0x12347856},
        {0x000000FF, 2, 0x0000FF00},
        {0xFFFF00FF, 1, 0xFFFFFF00},
        {0xABCD0000, 1, 0xABCD0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zel::ByteSwap16If(c.value, c.swap), c.expected)
            << std::hex << c.value << " swap " << c.swap;
        // Swapping twice gives the value back.
        EXPECT_EQ(zel::ByteSwap16If(zel::ByteSwap16If(c.value, c.swap), c.swap), c.value);
    }
}

} // namespace
