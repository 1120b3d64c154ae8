#include "foundation/numbers/bit_packing.h"

#include "foundation/numbers/bitstream.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

using zel::jtag_chain_description;
using zel::jtag_device_record;

TEST(BitPackingTest, ExtractBitField) {
    struct field {
        std::vector<std::uint32_t> words;
        std::uint32_t total, first, end, value;
    };
    const field cases[] = {
        {{0x000000F0}, 32, 4, 8, 0xF},
        {{0x000000F0}, 32, 0, 0, 0},
        {{0xDEADBEEF}, 32, 0, 32, 0xDEADBEEF},
        {{0x80000000, 0x00000001}, 40, 31, 33, 0x3},
        {{0x12345678, 0x9ABCDEF0}, 64, 16, 48, 0xDEF01234},
        {{0x0, 0x0, 0x5}, 70, 64, 67, 0x5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zel::extract_bit_field(c.first, c.end, c.words.data(), c.total), c.value)
            << c.first << ".." << c.end;
    }
}

TEST(BitPackingTest, ExtractBitFieldAgreesWithStreamSlices) {
    std::mt19937 random(17);
    for (int i = 0; i < 500; ++i) {
        const std::uint32_t total = 1 + random() % 128;
        std::vector<std::uint32_t> words((total + 31) / 32);
        for (auto& w : words) {
            w = static_cast<std::uint32_t>(random());
        }
        const zel::bitstream stream(words.data(), total);
        words.clear();
        words.resize(stream.word_count());
        stream.copy_words(words.data());
        const std::uint32_t first = random() % (total + 1);
        const std::uint32_t end = first + random() % (std::min(32u, total - first) + 1);
        std::uint32_t expected = 0;
        stream.slice(first, end - first).copy_words(&expected);
        EXPECT_EQ(zel::extract_bit_field(first, end, words.data(), total), expected)
            << first << ".." << end << " of " << stream;
    }
}

TEST(BitPackingTest, ExtractBitFieldRefusesFieldsOutsideTheVector) {
    const std::uint32_t words[2] = {1, 2};
    EXPECT_THROW(zel::extract_bit_field(8, 4, words, 64), std::out_of_range);
    EXPECT_THROW(zel::extract_bit_field(0, 33, words, 64), std::out_of_range);
    EXPECT_THROW(zel::extract_bit_field(30, 41, words, 40), std::out_of_range);
    EXPECT_THROW(zel::extract_bit_field(64, 65, words, 64), std::out_of_range);
}

TEST(BitPackingTest, ScanByteOrder) {
    const std::uint32_t one_word = 0x11223344;
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(zel::words_to_bytes(&one_word, bytes, 4), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));

    const std::uint8_t six[6] = {0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44};
    std::uint32_t words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    const zel::word_fill fill = zel::bytes_to_words(six, words, 6);
    EXPECT_EQ(words[0], 0x11223344u);
    EXPECT_EQ(words[1], 0x0000AABBu);
    EXPECT_EQ(fill.last_word, 1u);
    EXPECT_EQ(fill.bytes_in_last_word, 2u);
    std::uint8_t back[6] = {};
    EXPECT_EQ(zel::words_to_bytes(words, back, 6), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 6), std::vector<std::uint8_t>(six, six + 6));

    std::uint32_t untouched = 0x5A5A5A5A;
    const zel::word_fill none = zel::bytes_to_words(six, &untouched, 0);
    EXPECT_EQ(none.bytes_in_last_word, 0u);
    EXPECT_EQ(untouched, 0x5A5A5A5Au);
}

// A TAP with one device whose data register is as long as each scan: a scan shifts the new
// value in and the old one out.
struct register_tap {
    std::vector<std::uint32_t> data_register;
    int argument = -1;
    std::uint32_t quantity = 0;
    int flag = -1;

    void scan_sequence(void* sequence, int position, std::uint32_t bits, std::uint32_t count,
                       const std::uint32_t* in, std::uint32_t* out, int mode) {
        EXPECT_EQ(sequence, nullptr);
        argument = position;
        quantity = count;
        flag = mode;
        const std::uint32_t words = (bits + 31) / 32;
        const zel::bitstream incoming(in, bits);
        std::vector<std::uint32_t> next(words);
        incoming.copy_words(next.data());
        data_register.resize(words);
        for (std::uint32_t i = 0; i < words; ++i) {
            out[i] = data_register[i];
        }
        data_register = next;
    }
};

TEST(BitPackingTest, ScanBytesShiftsThroughTheTap) {
    register_tap tap;
    tap.data_register = {0x00ABCDEF, 0};
    const std::uint8_t in[5] = {0xFF, 0x12, 0x34, 0x56, 0x78};
    std::uint8_t out[5] = {};
    std::uint32_t buffer[2] = {};
    zel::scan_bytes(tap, 3, 37, in, out, buffer);
    EXPECT_EQ(tap.argument, 3);
    EXPECT_EQ(tap.quantity, 1u);
    EXPECT_EQ(tap.flag, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5),
              (std::vector<std::uint8_t>{0x00, 0x00, 0xAB, 0xCD, 0xEF}));
    // 37 bits of the input reached the register: the top three bits of byte 0 did not.
    EXPECT_EQ(tap.data_register, (std::vector<std::uint32_t>{0x12345678, 0x1F}));

    zel::scan_bytes(tap, 3, 37, in, out, buffer);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5),
              (std::vector<std::uint8_t>{0x1F, 0x12, 0x34, 0x56, 0x78}));
}

TEST(BitPackingTest, ScanBytesPassesTapFailuresOn) {
    struct failing_tap {
        void scan_sequence(void*, int, std::uint32_t, std::uint32_t, const std::uint32_t*,
                           std::uint32_t*, int) {
            throw std::runtime_error("probe gone");
        }
    } tap;
    const std::uint8_t in[1] = {1};
    std::uint8_t out[1] = {};
    std::uint32_t buffer[1] = {};
    EXPECT_THROW(zel::scan_bytes(tap, 0, 8, in, out, buffer), std::runtime_error);
}

TEST(BitPackingTest, FastDebugChannelWordsToBytes) {
    struct word_case {
        std::uint32_t word;
        std::vector<std::uint8_t> bytes;
    };
    const word_case cases[] = {
        {0x80808041, {0x41}},
        {0x81814241, {0x41, 0x42}},
        {0x82434241, {0x41, 0x42, 0x43}},
        {0x44434241, {0x41, 0x42, 0x43, 0x44}},
        {0x80808141, {0x41, 0x81, 0x80, 0x80}},
        {0x81804241, {0x41, 0x42, 0x80, 0x81}},
    };
    for (const auto& c : cases) {
        std::uint8_t bytes[4] = {};
        const std::uint32_t n = zel::fdc_word_to_bytes(c.word, bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + n), c.bytes) << std::hex << c.word;
    }
}

TEST(BitPackingTest, FastDebugChannelBytesToWord) {
    struct bytes_case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t word, carried;
    };
    const bytes_case cases[] = {
        {{0x41}, 0x80808041, 1},
        {{0x41, 0x42}, 0x81814241, 2},
        {{0x41, 0x42, 0x43}, 0x82434241, 3},
        {{0x41, 0x42, 0x43, 0x44}, 0x44434241, 4},
        {{0x41, 0x42, 0x43, 0x82}, 0x82434241, 3},
        {{0x41, 0x80, 0x80, 0x80}, 0x82808041, 3},
        {{0x41, 0x42, 0x81, 0x81}, 0x82814241, 3},
        {{0x41, 0x42, 0x81, 0x80}, 0x80814241, 4},
    };
    for (const auto& c : cases) {
        std::uint32_t word = 0;
        const auto count = static_cast<std::uint32_t>(c.bytes.size());
        EXPECT_EQ(zel::fdc_bytes_to_word(c.bytes.data(), word, count), c.carried);
        EXPECT_EQ(word, c.word);
        // The receiver reads back exactly the bytes that were carried.
        std::uint8_t back[4] = {};
        EXPECT_EQ(zel::fdc_word_to_bytes(word, back), c.carried);
        EXPECT_EQ(std::vector<std::uint8_t>(back, back + c.carried),
                  std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + c.carried));
    }
    std::uint32_t word = 0;
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_THROW(zel::fdc_bytes_to_word(five, word, 0), std::invalid_argument);
    EXPECT_THROW(zel::fdc_bytes_to_word(five, word, 5), std::invalid_argument);
}

jtag_chain_description sample_chain() {
    jtag_chain_description chain;
    jtag_device_record first;
    first.ir_length = 5;
    first.kind = 1;
    first.field_a = 0x1234;
    first.field_b = 0xFFFFFFFF;
    jtag_device_record second;
    second.ir_length = 4;
    second.kind = zel::jtag_device_kind_with_sub_items;
    second.sub_item_descriptors = {1u << 10, 0u}; // widths 2 and 1
    second.field_b = 7;
    jtag_device_record third;
    third.ir_length = 8;
    third.kind = 1;
    chain.devices = {first, second, third};
    return chain;
}

TEST(BitPackingTest, ChainPositionsAndLengths) {
    const jtag_chain_description chain = sample_chain();
    const std::uint32_t owner[] = {0, 1, 1, 1, 2};
    for (std::uint32_t position = 0; position < 5; ++position) {
        for (std::uint32_t device = 0; device < 3; ++device) {
            EXPECT_EQ(zel::chain_position_in_device(position, device, chain),
                      owner[position] == device)
                << position << " in " << device;
        }
    }
    EXPECT_FALSE(zel::chain_position_in_device(5, 2, chain));
    EXPECT_FALSE(zel::chain_position_in_device(0, 7, chain));

    EXPECT_EQ(zel::chain_ir_length_before(0, chain), 0u);
    EXPECT_EQ(zel::chain_ir_length_before(2, chain), 9u);
    EXPECT_EQ(zel::chain_ir_length_before(3, chain), 17u);
    EXPECT_THROW(zel::chain_ir_length_before(4, chain), std::out_of_range);

    EXPECT_TRUE(zel::device_field_a_is_set(0, chain));
    EXPECT_FALSE(zel::device_field_b_is_set(0, chain));
    EXPECT_FALSE(zel::device_field_a_is_set(1, chain));
    EXPECT_TRUE(zel::device_field_b_is_set(1, chain));
    EXPECT_FALSE(zel::device_field_a_is_set(2, chain));
    EXPECT_THROW(zel::device_field_a_is_set(3, chain), std::out_of_range);
    EXPECT_THROW(zel::device_field_b_is_set(3, chain), std::out_of_range);
}

} // namespace
