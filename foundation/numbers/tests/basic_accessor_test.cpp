#include "foundation/numbers/basic_accessor.h"

#include "foundation/tests/support/target_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Target memory made of 32-bit words, as the memories behind simulator links are: every request
// is served word by word, the bytes of a word in little-endian order, and a word may refuse to
// be read or written.
class word_memory : public memory::basic_accessor {
public:
    void place(std::uint64_t address, const std::string& text) {
        for (std::size_t k = 0; k < text.size(); ++k) {
            set_byte(address + k, static_cast<std::uint8_t>(text[k]));
        }
    }
    void refuse(std::uint64_t word_address) { refused_.push_back(word_address & ~3ull); }

    void read(memory::request& r) override {
        calls.push_back({"read", r.range.start, test_support::range_size(r.range)});
        for (std::uint64_t k = 0; k < calls.back().size; ++k) {
            r.buffer[k] = byte(r.range.start + k);
        }
    }
    void write(const memory::request& r) override {
        calls.push_back({"write", r.range.start, test_support::range_size(r.range)});
        for (std::uint64_t k = 0; k < calls.back().size; ++k) {
            check(r.range.start + k);
        }
        for (std::uint64_t k = 0; k < calls.back().size; ++k) {
            set_byte(r.range.start + k, r.buffer[k]);
        }
    }

    struct call {
        std::string kind;
        std::uint64_t start;
        std::uint64_t size;
        bool operator==(const call& o) const {
            return kind == o.kind && start == o.start && size == o.size;
        }
    };
    std::vector<call> calls;

private:
    void check(std::uint64_t address) const {
        for (const auto w : refused_) {
            if ((address & ~3ull) == w) {
                throw std::runtime_error("word refused");
            }
        }
    }
    std::uint8_t byte(std::uint64_t address) const {
        check(address);
        const auto found = words_.find(address & ~3ull);
        const std::uint32_t word = found != words_.end() ? found->second : 0xDEADDEAD;
        return static_cast<std::uint8_t>(word >> (8 * (address & 3)));
    }
    void set_byte(std::uint64_t address, std::uint8_t value) {
        auto& word = words_.emplace(address & ~3ull, 0xDEADDEAD).first->second;
        const unsigned shift = 8 * (address & 3);
        word = (word & ~(0xFFu << shift)) | std::uint32_t{value} << shift;
    }

    std::map<std::uint64_t, std::uint32_t> words_;
    std::vector<std::uint64_t> refused_;
};

struct piece_case {
    const char* name;
    std::uint64_t text_at;
    std::string text; // followed by a zero byte when terminated
    std::uint64_t read_at;
    std::uint32_t kind;
    std::uint32_t max_length;
    std::string expected;
    std::vector<std::uint64_t> pieces; // sizes of the reads, from read_at on
    const char* error;                 // the failure's text instead of a result
};

TEST(BasicAccessorTest, TextsOverAWordMemory) {
    const std::string forty(40, 'f');
    const std::string sixteen(16, 's');
    const std::uint64_t top64 = 0xFFFFFFFFFFFFFFF0ull;
    const piece_case cases[] = {
        {"two pieces up to the terminator",
         0x1000,
         forty + '\0',
         0x1000,
         TargetAddress::kind_32,
         100,
         forty,
         {32, 32},
         nullptr},
        {"cut at the maximum",
         0x1000,
         forty + '\0',
         0x1000,
         TargetAddress::kind_32,
         35,
         forty.substr(0, 35),
         {32, 3},
         nullptr},
        {"unaligned start",
         0x1003,
         std::string("abc\0xyz", 7),
         0x1003,
         TargetAddress::kind_32,
         5,
         "abc",
         {5},
         nullptr},
        {"bytes after the terminator are read and dropped",
         0x1000,
         std::string("ab\0cd", 5),
         0x1000,
         TargetAddress::kind_32,
         100,
         "ab",
         {32},
         nullptr},
        {"maximum 0 reads nothing",
         0x1000,
         "abc",
         0x1000,
         TargetAddress::kind_32,
         0,
         "",
         {},
         nullptr},
        {"a piece may end at the top of the 32-bit space",
         0xFFFFFFF0,
         sixteen,
         0xFFFFFFF0,
         TargetAddress::kind_32,
         16,
         sixteen,
         {16},
         nullptr},
        {"the upper half of a 32-bit address does not count",
         0x2000,
         "hi",
         0x700002000ull,
         TargetAddress::kind_32,
         2,
         "hi",
         {2},
         nullptr},
        {"a piece that would wrap fails",
         0xFFFFFFF0,
         sixteen,
         0xFFFFFFF0,
         TargetAddress::kind_32,
         100,
         "",
         {},
         "Address range invalid : [0xfffffff0, 0x00000010)"},
        {"64-bit: up to the top",
         top64,
         sixteen,
         top64,
         TargetAddress::kind_64,
         16,
         sixteen,
         {16},
         nullptr},
        {"64-bit: past the top fails",
         top64,
         sixteen,
         top64,
         TargetAddress::kind_64,
         17,
         "",
         {},
         "Address range invalid : [0xfffffffffffffff0, 0x0000000000000001)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        word_memory memory;
        memory.place(c.text_at, c.text);
        try {
            const std::string text =
                memory.read_string(0, TargetAddress(c.read_at, c.kind), c.max_length, 0);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(text, c.expected);
        } catch (const zel::invalid_range_error& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
        std::vector<word_memory::call> expected;
        std::uint64_t at = c.read_at & (c.kind == TargetAddress::kind_32 ? 0xFFFFFFFFu : ~0ull);
        for (const auto size : c.pieces) {
            expected.push_back({"read", at, size});
            at += size;
        }
        EXPECT_EQ(memory.calls, expected);
    }
}

TEST(BasicAccessorTest, ListsStopAtTheFirstFailingRequest) {
    word_memory memory;
    memory.place(0x100, "abcdefghijkl");
    memory.refuse(0x108);
    std::uint8_t buffers[3][4] = {};
    std::vector<memory::request> list = {
        memory::request(0, zel::make_range32(0x104, 4), buffers[0], 0),
        memory::request(0, zel::make_range32(0x108, 4), buffers[1], 0),
        memory::request(0, zel::make_range32(0x100, 4), buffers[2], 0),
    };
    EXPECT_THROW(memory.read_list(list), std::runtime_error);
    EXPECT_EQ(std::memcmp(buffers[0], "efgh", 4), 0);
    EXPECT_EQ(memory.calls.size(), 2u);

    memory.calls.clear();
    EXPECT_THROW(memory.write_list(list), std::runtime_error);
    const std::vector<word_memory::call> writes = {{"write", 0x104, 4}, {"write", 0x108, 4}};
    EXPECT_EQ(memory.calls, writes);

    // Empty lists make no call.
    memory.calls.clear();
    std::vector<memory::request> none;
    memory.read_list(none);
    memory.write_list(none);
    EXPECT_TRUE(memory.calls.empty());
}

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
