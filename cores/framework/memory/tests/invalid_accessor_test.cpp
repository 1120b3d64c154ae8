#include "cores/framework/memory/invalid_accessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

zel::address_range range32(std::uint32_t start, std::uint32_t length) {
    return zel::make_range32(start, length);
}

TEST(InvalidAccessorTest, ReadsFillWholeWordsWithTheMarker) {
    const struct {
        std::uint32_t length;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {0, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
        {3, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
        {4, {0xfe, 0xc0, 0xad, 0xde, 0x11, 0x11, 0x11, 0x11}},
        {6, {0xfe, 0xc0, 0xad, 0xde, 0x11, 0x11, 0x11, 0x11}},
        {8, {0xfe, 0xc0, 0xad, 0xde, 0xfe, 0xc0, 0xad, 0xde}},
    };
    auto invalid = memory::invalid_accessor_ptr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> buffer(8, 0x11);
        memory::request r(0, range32(0x1000, c.length), buffer.data(), 0);
        invalid->read(r);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(InvalidAccessorTest, ReadsToTheTopOfTheSpaceFillTheirWords) {
    std::vector<std::uint8_t> buffer(8, 0x11);
    memory::request r(0, zel::make_range32(0xfffffff8, 8), buffer.data(), 0);
    memory::invalid_accessor_ptr()->read(r);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0xfe, 0xc0, 0xad, 0xde, 0xfe, 0xc0, 0xad, 0xde}));
}

TEST(InvalidAccessorTest, WritesVanishAndTheOneInstanceIsNeverDeleted) {
    const std::vector<std::uint8_t> data(4, 0x22);
    auto first = memory::invalid_accessor_ptr();
    EXPECT_NO_THROW(first->write(memory::request(0, range32(0, 4), data.data(), 0)));
    EXPECT_EQ(first.get(), memory::invalid_accessor_ptr().get());
    first.reset();
    std::vector<std::uint8_t> buffer(4);
    memory::request r(0, range32(0, 4), buffer.data(), 0);
    memory::invalid_accessor_ptr()->read(r);
    EXPECT_EQ(buffer[0], 0xfe);
}

} // namespace
