#include "probe_server/accessor_requests.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Keeps the requests it is given; reads fill the buffer with the low byte of the address.
class recording_accessor : public memory::basic_accessor {
public:
    std::vector<memory::request> reads;
    std::vector<memory::request> writes;

    void read(memory::request& r) override {
        reads.push_back(r);
        r.buffer[0] = static_cast<std::uint8_t>(r.range.start);
    }
    void write(const memory::request& r) override {
        if (r.range.start == 0xbad) {
            throw std::runtime_error("bus error");
        }
        writes.push_back(r);
    }
};

zel::address_range range(std::uint32_t start, std::uint32_t end) {
    return zel::make_range32(start, end - start);
}

TEST(AccessorRequestsTest, OneRequestWithThreadRangeTypeAndDefaults) {
    recording_accessor accessor;
    std::uint8_t buffer[4] = {};
    memory::read_request(accessor, 3, range(0x1044, 0x1048), buffer, 7);
    ASSERT_EQ(accessor.reads.size(), 1u);
    const memory::request& r = accessor.reads[0];
    EXPECT_EQ(r.thread, 3u);
    EXPECT_EQ(r.range, range(0x1044, 0x1048));
    EXPECT_EQ(r.type, 7u);
    EXPECT_EQ(r.descriptor, nullptr);
    EXPECT_EQ(r.spare, 0u);
    EXPECT_EQ(r.width, 4u);
    EXPECT_EQ(buffer[0], 0x44);

    const std::uint8_t data[4] = {1, 2, 3, 4};
    memory::write_request(accessor, 1, range(0x2000, 0x2004), data, 2);
    ASSERT_EQ(accessor.writes.size(), 1u);
    EXPECT_EQ(accessor.writes[0].buffer, data);
    EXPECT_EQ(accessor.writes[0].type, 2u);
    EXPECT_EQ(accessor.writes[0].width, 4u);
}

TEST(AccessorRequestsTest, FailuresOfTheAccessorPropagate) {
    recording_accessor accessor;
    const std::uint8_t data[4] = {};
    EXPECT_THROW(memory::write_request(accessor, 0, range(0xbad, 0xbb1), data, 0),
                 std::runtime_error);
}

} // namespace
