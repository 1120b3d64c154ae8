#pragma once

// Small packing routines shared by the JTAG scan layer, the SoC handler and the MIPS core
// models: bit fields of a bit vector, byte arrays in scan byte order, one data scan over byte
// arrays, the data words of the MIPS fast debug channel, and queries over a chain description.
//
// A bit vector is an array of 32-bit words in which bit k is bit (k mod 32) of word k / 32. In
// scan byte order, the last of n bytes is the least significant: byte n-1 is the low byte of
// word 0, byte n-5 the low byte of word 1, and so on.

#include <cstdint>
#include <vector>

namespace zel {

// What these routines read of the scan layer's description of a chain.
struct jtag_device_record {
    std::uint32_t ir_length = 0;
    // Two optional fields; each counts as set when it is neither 0 nor 0xFFFFFFFF.
    std::uint32_t field_a = 0;
    std::uint32_t field_b = 0;
    std::uint32_t kind = 0;
    // For a device of the kind with sub-items: one descriptor word per sub-item, whose bits 10
    // to 12 hold the sub-item's width (chain positions) minus one.
    std::vector<std::uint32_t> sub_item_descriptors;
};

struct jtag_chain_description {
    std::vector<jtag_device_record> devices;
};

// The device kind that takes one chain position per unit of its sub-items' widths.
constexpr std::uint32_t jtag_device_kind_with_sub_items = 6;

// Bits first to end - 1 of the bit vector as a number, bit first as bit 0. Throws
// std::out_of_range when the field ends before it starts, is wider than 32 bits or reaches past
// total_bits.
std::uint32_t extract_bit_field(std::uint32_t first, std::uint32_t end, const std::uint32_t* words,
                                std::uint32_t total_bits);

// Fills n bytes in scan byte order from the words; returns the number of whole words used.
std::uint32_t words_to_bytes(const std::uint32_t* words, std::uint8_t* bytes, std::uint32_t n);

struct word_fill {
    std::uint32_t last_word;          // index of the last word written
    std::uint32_t bytes_in_last_word; // 1 to 4; 0 when there were no bytes
};

// Clears the (n + 3) / 4 words and fills them from n bytes in scan byte order.
word_fill bytes_to_words(const std::uint8_t* bytes, std::uint32_t* words, std::uint32_t n);

// One data scan of bits bits over byte arrays in scan byte order: the (bits + 7) / 8 input
// bytes are packed into words (room for (bits + 31) / 32 of them), the TAP shifts them and
// leaves what it shifted out in the same words, and those are unpacked into the output bytes.
// Failures of the TAP pass to the caller unchanged.
template <typename Tap, typename Argument>
void scan_bytes(Tap& tap, Argument argument, std::uint32_t bits, const std::uint8_t* in,
                std::uint8_t* out, std::uint32_t* words) {
    const std::uint32_t n = (bits + 7) / 8;
    bytes_to_words(in, words, n);
    tap.scan_sequence(nullptr, argument, bits, 1, words, words, 0);
    words_to_bytes(words, out, n);
}

// Stores the data bytes of a fast debug channel word (the first in the low byte) and returns
// their count, 1 to 4.
std::uint32_t fdc_word_to_bytes(std::uint32_t word, std::uint8_t* bytes);
// Builds a fast debug channel word from count bytes (1 to 4) and returns how many it carries;
// four bytes that would read as a shorter word go three now and one later. Throws
// std::invalid_argument for another count.
std::uint32_t fdc_bytes_to_word(const std::uint8_t* bytes, std::uint32_t& word,
                                std::uint32_t count);

// The sum of the instruction-register lengths of devices 0 to n - 1. Throws std::out_of_range
// when the chain has fewer than n devices.
std::uint32_t chain_ir_length_before(std::uint32_t n, const jtag_chain_description& chain);
// Whether the first (second) optional field of a device is set. Throws std::out_of_range for a
// device that is not on the chain.
bool device_field_a_is_set(std::uint32_t device, const jtag_chain_description& chain);
bool device_field_b_is_set(std::uint32_t device, const jtag_chain_description& chain);
// Whether the chain position falls within the device; false when the position is past the
// chain.
bool chain_position_in_device(std::uint32_t position, std::uint32_t device,
                              const jtag_chain_description& chain);

} // namespace zel
