#pragma once

// The binary form of a command list: a sequence of 32-bit words, one command word per command
// followed by the words of its operands. This header holds the reader that hands the words out
// one at a time, refusing to go past the end, and the field layouts of command words and
// operand descriptor bytes.

#include <cstddef>
#include <cstdint>

namespace dcl {

class word_stream {
public:
    word_stream(const std::uint32_t* begin, const std::uint32_t* end) : next_(begin), end_(end) {}

    bool at_end() const { return next_ == end_; }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - next_); }
    // The next word; fails with "Unexpected end of word stream" when none is left.
    std::uint32_t next();

private:
    const std::uint32_t* next_;
    const std::uint32_t* end_;
};

// Opcodes (bits 31-24 of a command word).
namespace opcode {
constexpr std::uint8_t clear = 0x00;
constexpr std::uint8_t set = 0x01;
constexpr std::uint8_t branch = 0x03;
constexpr std::uint8_t resume = 0x06;
constexpr std::uint8_t suspend = 0x07;
constexpr std::uint8_t inc = 0x40;
constexpr std::uint8_t dec = 0x41;
constexpr std::uint8_t ret = 0x42;
constexpr std::uint8_t thread = 0x43;
constexpr std::uint8_t copy = 0x80;
constexpr std::uint8_t copys = 0x81;
constexpr std::uint8_t not_ = 0x82;
constexpr std::uint8_t attach = 0x83;
constexpr std::uint8_t detach = 0x84;
constexpr std::uint8_t add = 0xC0;
constexpr std::uint8_t adds = 0xC1;
constexpr std::uint8_t sub = 0xC2;
constexpr std::uint8_t subs = 0xC3;
constexpr std::uint8_t mul = 0xC4;
constexpr std::uint8_t muls = 0xC5;
constexpr std::uint8_t div = 0xC6;
constexpr std::uint8_t divs = 0xC7;
constexpr std::uint8_t mod = 0xC8;
constexpr std::uint8_t mods = 0xC9;
constexpr std::uint8_t and_ = 0xCA;
constexpr std::uint8_t or_ = 0xCB;
constexpr std::uint8_t xor_ = 0xCC;
constexpr std::uint8_t shl = 0xCD;
constexpr std::uint8_t shr = 0xCE;
constexpr std::uint8_t sar = 0xCF;
} // namespace opcode

// The fields of a command word.
struct command_word {
    std::uint32_t word;

    std::uint8_t opcode() const { return static_cast<std::uint8_t>(word >> 24); }
    // Descriptor of the first operand; the condition of a branch.
    std::uint8_t byte_2() const { return static_cast<std::uint8_t>(word >> 16); }
    std::uint8_t byte_1() const { return static_cast<std::uint8_t>(word >> 8); }
    std::uint8_t byte_0() const { return static_cast<std::uint8_t>(word); }
    // Amount of inc and dec, target of a branch, value of resume and suspend.
    std::uint16_t low_16() const { return static_cast<std::uint16_t>(word); }
};

// Operand kinds (bits 7-4 of a descriptor byte).
namespace operand_kind {
constexpr std::uint32_t null = 0;
constexpr std::uint32_t target_address = 1;
constexpr std::uint32_t target_address64 = 2;
constexpr std::uint32_t register_number = 3;
constexpr std::uint32_t local = 4;
constexpr std::uint32_t local_indirect = 5;
constexpr std::uint32_t host_channel = 6;
constexpr std::uint32_t target_channel = 7;
constexpr std::uint32_t command_list_op = 8;
constexpr std::uint32_t immediate_data = 9;
constexpr std::uint32_t immediate_data64 = 10;
constexpr std::uint32_t trigger = 11;
// Kinds from here on are refused.
constexpr std::uint32_t first_unknown = 12;
} // namespace operand_kind

// The fields of an operand descriptor byte.
struct operand_descriptor {
    std::uint8_t byte;

    std::uint32_t kind() const { return byte >> 4; }
    bool has_count_word() const { return (byte & 0x08) != 0; }
    bool has_stride_word() const { return (byte & 0x04) != 0; }
    // 1, 2, 4 or 8 bytes.
    std::uint32_t width() const { return 1u << (byte & 0x03); }
    bool has_value_word() const { return kind() != operand_kind::null; }
    bool has_second_word() const {
        const std::uint32_t k = kind();
        return k == operand_kind::target_address || k == operand_kind::target_address64 ||
               k == operand_kind::command_list_op || k == operand_kind::immediate_data64;
    }
};

} // namespace dcl
