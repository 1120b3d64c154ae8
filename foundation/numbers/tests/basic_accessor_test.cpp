#include "foundation/numbers/basic_accessor.h"

#include "foundation/tests/support/target_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TargetAddress at(std::uint64_t address) {
    return TargetAddress(address, TargetAddress::kind_32);
}

struct string_case {
    const char* name;
    std::string text; // placed at 0x1000 and followed by a zero byte
    std::uint32_t max_length;
    std::string expected;
    std::vector<std::uint64_t> chunk_sizes;
};

TEST(BasicAccessorTest, ReadsTextsInChunksOf32Bytes) {
    const std::string seventy(70, 'x');
    const std::vector<string_case> cases = {
        {"short", "hello", 100, "hello", {32}},
        {"empty", "", 100, "", {32}},
        {"across chunks", seventy, 8192, seventy, {32, 32, 32}},
        {"cut at the maximum", seventy, 40, std::string(40, 'x'), {32, 8}},
        {"zero maximum reads nothing", "hello", 0, "", {}},
        {"zero ends the first chunk exactly",
         std::string(31, 'y'),
         100,
         std::string(31, 'y'),
         {32}},
        {"text of exactly one chunk", std::string(32, 'z'), 100, std::string(32, 'z'), {32, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::target_memory memory;
        memory.place(0x1000, c.text + std::string(1, '\0'));
        EXPECT_EQ(memory.read_string(5, at(0x1000), c.max_length, 9), c.expected);
        std::vector<std::uint64_t> sizes;
        std::uint64_t next = 0x1000;
        for (const auto& r : memory.reads) {
            sizes.push_back(test_support::range_size(r.range));
            EXPECT_EQ(r.range.start, next);
            EXPECT_EQ(r.thread, 5u);
            EXPECT_EQ(r.type, 9u);
            EXPECT_EQ(r.width, 4u);
            next += sizes.back();
        }
        EXPECT_EQ(sizes, c.chunk_sizes);
    }
}

TEST(BasicAccessorTest, TextsDoNotWrapPastTheTopOfTheAddressSpace) {
    test_support::target_memory memory;
    memory.place(0xFFFFFFE0, std::string(32, 'a'));
    memory.place(0, std::string("bbbb") + '\0');
    try {
        memory.read_string(0, at(0xFFFFFFE0), 100, 0);
        FAIL() << "no error";
    } catch (const zel::invalid_range_error& e) {
        EXPECT_EQ(std::string(e.what()), "Address range invalid : [0xffffffe0, 0x00000020)");
    }
    // Up to the last byte is fine.
    memory.place(0xFFFFFFFF, std::string(1, '\0'));
    EXPECT_EQ(memory.read_string(0, at(0xFFFFFFE0), 100, 0), std::string(31, 'a'));
}

TEST(BasicAccessorTest, ReadFailuresReachTheCaller) {
    test_support::target_memory memory;
    memory.place(0x1000, std::string(40, 'q'));
    memory.fail_from(0x1020);
    EXPECT_THROW(memory.read_string(0, at(0x1000), 100, 0), std::runtime_error);
}

TEST(BasicAccessorTest, ListsAreServedOneRequestAtATime) {
    test_support::target_memory memory;
    memory.place(0x100, "abcdefgh");
    std::uint8_t first[4];
    std::uint8_t second[4];
    std::vector<memory::request> list = {
        memory::request(1, zel::make_range32(0x104, 4), first, 0),
        memory::request(2, zel::make_range32(0x100, 4), second, 0),
    };
    memory.read_list(list);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 4), "efgh");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second), 4), "abcd");
    ASSERT_EQ(memory.reads.size(), 2u);
    EXPECT_EQ(memory.reads[0].thread, 1u);

    memory.write_list(list);
    EXPECT_EQ(memory.written, (std::vector<std::string>{"efgh", "abcd"}));
}

} // namespace
