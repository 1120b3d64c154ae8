#include "protocol/messages/message_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "foundation/tests/support/thrown_message.h"

namespace {

using Nail::MessageBuffer;
using test_support::message_of;

TEST(MessageBuffer, ViewsShareTheirArray) {
    MessageBuffer whole = MessageBuffer::Allocate(8);
    MessageBuffer tail = whole.Offset(3);
    ASSERT_EQ(tail.size(), 5);
    tail.data()[0] = 0xAB;
    EXPECT_EQ(whole.data()[3], 0xAB);
    MessageBuffer head = whole.Shrink(2);
    EXPECT_EQ(head.size(), 2);
    EXPECT_EQ(head.data(), whole.data());
    // A view keeps the bytes alive after the view it came from is gone.
    whole = MessageBuffer();
    EXPECT_EQ(tail.data()[0], 0xAB);
}

TEST(MessageBuffer, OffsetAndShrinkLimits) {
    MessageBuffer buffer = MessageBuffer::Allocate(4);
    EXPECT_TRUE(buffer.Offset(4).empty());
    EXPECT_EQ(buffer.Offset(4).data(), nullptr);
    EXPECT_EQ(buffer.Offset(0).data(), buffer.data());
    EXPECT_EQ(message_of<std::out_of_range>([&] { buffer.Offset(5); }),
              "Can't offset a buffer out of it's initial size.");
    EXPECT_EQ(message_of<std::out_of_range>([&] { buffer.Shrink(5); }),
              "Can't reduce the size of a buffer to be larger than it's initial size.");
    MessageBuffer null;
    EXPECT_TRUE(null.Shrink(0).empty());
    EXPECT_TRUE(null.Offset(0).empty());
    EXPECT_EQ(message_of<std::runtime_error>([&] { null.Offset(1); }),
              "Can't offset a buffer which is null.");
    EXPECT_EQ(message_of<std::runtime_error>([&] { null.Shrink(1); }),
              "Can't reduce the size of a buffer which is null.");
}

TEST(MessageBuffer, AppendFillsAndAdvances) {
    MessageBuffer buffer = MessageBuffer::Allocate(6);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    MessageBuffer rest = buffer.Append(first, 3).Append(nullptr, 9).Append(second, 2);
    EXPECT_EQ(rest.size(), 1);
    EXPECT_EQ(std::memcmp(buffer.data(), "\x01\x02\x03\x04\x05", 5), 0);
    const uint8_t too_long[4] = {};
    EXPECT_THROW(buffer.Offset(4).Append(too_long, 4), std::out_of_range);
}

TEST(MessageBuffer, ExtractSwapsElementsWhenOrdersDiffer) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    struct Case {
        std::size_t element;
        int source_order;
        int destination_order;
        std::size_t count;
        std::string expected;
        int32_t left;
    };
    const Case cases[] = {
        {4, 1, 1, 2, "1122334455667788", 1},
        {4, 1, 0, 2, "4433221188776655", 1},
        {2, 0, 1, 3, "221144336655", 3},
        {8, 1, 0, 1, "8877665544332211", 1},
        // More asked for than the view holds: whole elements of what is there, and the view
        // ends.
        {4, 1, 0, 5, "4433221188776655", 0},
        // Sizes that cannot be swapped copy nothing but still advance.
        {3, 1, 0, 1, "000000", 6},
    };
    for (const Case& c : cases) {
        MessageBuffer buffer = MessageBuffer::CopyOf(bytes, sizeof bytes);
        uint8_t out[16] = {};
        MessageBuffer rest =
            buffer.Extract(out, c.count, c.element, c.source_order, c.destination_order);
        std::string hex;
        char digits[3];
        for (std::size_t i = 0; i < c.expected.size() / 2; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", out[i]);
            hex += digits;
        }
        EXPECT_EQ(hex, c.expected) << c.element << " " << c.count;
        EXPECT_EQ(rest.size(), c.left) << c.element << " " << c.count;
    }
}

} // namespace
