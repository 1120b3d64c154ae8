#include "foundation/base/small_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

TEST(SmallBufferTest, StaysInlineUpToSixteenBytes) {
    zel::small_buffer b;
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(b.is_inline());
    b.resize(16);
    EXPECT_TRUE(b.is_inline());
    EXPECT_EQ(b.size(), 16u);
}

TEST(SmallBufferTest, GrowingPastSixteenMovesToTheHeapKeepingTheContent) {
    zel::small_buffer b;
    b.resize(16);
    std::iota(b.begin(), b.end(), std::uint8_t{1});
    b.resize(17);
    EXPECT_FALSE(b.is_inline());
    EXPECT_EQ(b.capacity(), 17u);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(b[i], i + 1);
    }
    EXPECT_EQ(b[16], 0);
}

TEST(SmallBufferTest, ReallocateRefusesABlockThatCannotHoldTheContent) {
    zel::small_buffer b(40);
    EXPECT_THROW(b.reallocate(39), std::invalid_argument);
    EXPECT_THROW(b.reallocate(16), std::invalid_argument);
    b.reallocate(64);
    EXPECT_EQ(b.size(), 40u);
    EXPECT_EQ(b.capacity(), 64u);
}

TEST(SmallBufferTest, CopiesAndMovesAreIndependent) {
    const std::vector<std::uint8_t> bytes(100, 0xAB);
    for (std::size_t n : {3u, 16u, 17u, 100u}) {
        zel::small_buffer a(bytes.data(), n);
        zel::small_buffer copy(a);
        EXPECT_EQ(copy, a);
        copy[0] = 1;
        EXPECT_EQ(a[0], 0xAB);
        zel::small_buffer moved(std::move(copy));
        EXPECT_EQ(moved.size(), n);
        EXPECT_EQ(moved[0], 1);
        a = moved;
        EXPECT_EQ(a, moved);
    }
}

TEST(SmallBufferTest, FreeReleasesAHeapBlockOnce) {
    zel::small_buffer inline_buffer(4);
    zel::small_buffer_free(inline_buffer);
    EXPECT_EQ(inline_buffer.size(), 4u);
    zel::small_buffer heap_buffer(64);
    zel::small_buffer_free(heap_buffer);
    EXPECT_TRUE(heap_buffer.is_inline());
    EXPECT_EQ(heap_buffer.size(), 0u);
    // The destructor must not free the block a second time (the sanitizer build checks it).
}

TEST(SmallBufferTest, AppendGrowsAcrossTheInlineLimit) {
    zel::small_buffer b;
    std::string text;
    for (int i = 0; i < 50; ++i) {
        char c = static_cast<char>('a' + i % 26);
        b.append(&c, 1);
        text += c;
    }
    EXPECT_EQ(b.to_string(), text);
}

} // namespace
