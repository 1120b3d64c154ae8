#include "cores/framework/dcl/word_stream.h"

#include "cores/framework/dcl/exception.h"

#include <gtest/gtest.h>

namespace {

TEST(word_stream, HandsOutWordsInOrderAndRefusesToReadPastTheEnd) {
    const std::uint32_t words[] = {0x80420000, 5, 0xFFFFFFFF};
    dcl::word_stream stream(words, words + 3);
    EXPECT_EQ(stream.remaining(), 3u);
    EXPECT_EQ(stream.next(), 0x80420000u);
    EXPECT_EQ(stream.next(), 5u);
    EXPECT_EQ(stream.next(), 0xFFFFFFFFu);
    EXPECT_TRUE(stream.at_end());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            stream.next();
            ADD_FAILURE() << "read past the end";
        } catch (const dcl::exception& e) {
            EXPECT_EQ(e.code(), dcl::exception_codes::end_of_stream);
            EXPECT_STREQ(e.what(), "Unexpected end of word stream");
        }
    }
    dcl::word_stream empty(words, words);
    EXPECT_TRUE(empty.at_end());
    EXPECT_THROW(empty.next(), dcl::exception);
}

TEST(word_stream, DescriptorFields) {
    const struct {
        std::uint8_t byte;
        std::uint32_t kind, width;
        bool count, stride, value, second;
    } cases[] = {
        {0x00, 0, 1, false, false, false, false}, {0x1D, 1, 2, true, true, true, true},
        {0x22, 2, 4, false, false, true, true},   {0x33, 3, 8, false, false, true, false},
        {0x4A, 4, 4, true, false, true, false},   {0x86, 8, 4, false, true, true, true},
        {0x93, 9, 8, false, false, true, false},  {0xA3, 10, 8, false, false, true, true},
        {0xB0, 11, 1, false, false, true, false}, {0xC0, 12, 1, false, false, true, false},
    };
    for (const auto& c : cases) {
        const dcl::operand_descriptor d{c.byte};
        EXPECT_EQ(d.kind(), c.kind) << int(c.byte);
        EXPECT_EQ(d.width(), c.width) << int(c.byte);
        EXPECT_EQ(d.has_count_word(), c.count) << int(c.byte);
        EXPECT_EQ(d.has_stride_word(), c.stride) << int(c.byte);
        EXPECT_EQ(d.has_value_word(), c.value) << int(c.byte);
        EXPECT_EQ(d.has_second_word(), c.second) << int(c.byte);
    }
}

TEST(word_stream, CommandWordFields) {
    const dcl::command_word w{0xC1A2B3C4};
    EXPECT_EQ(w.opcode(), 0xC1);
    EXPECT_EQ(w.byte_2(), 0xA2);
    EXPECT_EQ(w.byte_1(), 0xB3);
    EXPECT_EQ(w.byte_0(), 0xC4);
    EXPECT_EQ(w.low_16(), 0xB3C4);
}

} // namespace
