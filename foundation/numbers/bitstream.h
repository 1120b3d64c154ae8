#pragma once

// Bit sequences of any length, as JTAG scans shift them through a chain, and the text forms that
// scan logs use: sized literals ("9'b1_0000_0001", "40'x12345678_9a") and plain strings of binary
// digits.

#include "foundation/base/small_buffer.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zel {

// Bit i of a stream is bit (i mod 32) of word (i div 32); the bits of the top word at and above
// the length are always 0. Copies share their words until one of them changes.
class bitstream {
public:
    using word_list = std::vector<std::uint32_t>;

    bitstream() noexcept : length_(0) {}
    // Copies the words that length needs from words; a null pointer or a zero length gives
    // zeros. The fill bit is not used here: there are no missing words to fill.
    bitstream(const std::uint32_t* words, std::uint32_t length, bool fill = false);
    // Takes the list and resizes it to length, so that missing words become fill words.
    bitstream(word_list words, std::uint32_t length, bool fill);

    // Byte 0 holds bits 0 to 7. Bits that the bytes do not cover are fill bits; bytes beyond
    // the length are dropped.
    static bitstream from_bytes(const small_buffer& bytes, std::uint32_t length, bool fill);
    // The same with the most significant byte first.
    static bitstream from_bytes_reversed(const small_buffer& bytes, std::uint32_t length,
                                         bool fill);
    // A sized literal that takes the whole text.
    static bitstream parse(const std::string& text);
    // A sized literal from position to end; position moves to end.
    static bitstream parse(const char*& position, const char* end);
    // Binary digits, most significant first; "_" and " " are ignored and the length is the
    // number of digits.
    static bitstream from_binary_text(const std::string& text);

    std::uint32_t length() const noexcept { return length_; }
    std::uint32_t word_count() const noexcept { return words_for(length_); }

    // Changes the length at the top: new bits are fill bits, bits above the new length go.
    void resize(std::uint32_t length, bool fill);
    // Changes the length at the bottom: growing moves every bit up and fills the new low bits,
    // shrinking drops the low bits and moves the rest down.
    void resize_low(std::uint32_t length, bool fill);
    // This stream above, other below it. Throws std::length_error when the sum of the lengths
    // does not fit 32 bits.
    bitstream& append(const bitstream& other);
    // Up to count bits from start upward, both clamped to the stream.
    bitstream slice(std::uint32_t start, std::uint32_t count) const;

    // Copies the word_count() words, least significant first.
    void copy_words(std::uint32_t* destination) const;
    // (length + 7) / 8 bytes, byte 0 holding bits 0 to 7.
    small_buffer to_bytes() const;
    small_buffer to_bytes_reversed() const;
    // Exactly length characters, the most significant bit first.
    std::string to_binary_text() const;
    // The sized hexadecimal literal: length, "'x", the digits with "_" between groups of eight.
    std::string to_hex_text() const;

    friend bool operator==(const bitstream& a, const bitstream& b) noexcept;
    friend bool operator!=(const bitstream& a, const bitstream& b) noexcept { return !(a == b); }

private:
    std::uint32_t length_;
    std::shared_ptr<const word_list> words_;

    static std::uint32_t words_for(std::uint32_t length) noexcept {
        return static_cast<std::uint32_t>((std::uint64_t{length} + 31) / 32);
    }
    // Takes a word list of exactly words_for(length) words and clears the bits above length.
    void assign(word_list words, std::uint32_t length);
    const word_list& list() const noexcept;
};

std::ostream& operator<<(std::ostream& os, const bitstream& stream);

// The radix of an integer text. The format "x", "d", "o" or "b" names it; an empty one
// takes it from a prefix "0x", "0b" or "0o" (passed over), or a leading "0" followed by more
// text (passed over, octal), and is decimal otherwise. Any other format throws
// std::runtime_error.
unsigned radix_of(const char*& position, const char* end, const std::string& format);
// Reads an unsigned 32-bit integer in the radix of format, stopping at the first character that
// is not a digit of it. Throws std::overflow_error when the value does not fit and
// std::runtime_error when there is no digit.
std::uint32_t parse_uint32(const char*& position, const char* end, const std::string& format);
// 0 to 15 for "0" to "9" and "a" to "f" in either case when below radix, else -1.
int digit_value(char c, unsigned radix);

// Plain bit strings: texts of "0" and "1" that may hold whitespace (" \r\n\t\v").
std::string strip_bits(const std::string& text);
std::size_t bit_count(const std::string& text);
// A blank before every group of four bits counted from the right: "101 1011 1011".
std::string group_bits(const std::string& text);
// "0" characters in front of (behind) the bits up to the next multiple of eight.
std::string pad_bits_left(const std::string& text);
std::string pad_bits_right(const std::string& text);
// Eight bits per byte, most significant byte first; "1" is 1, anything else 0.
small_buffer bits_to_bytes(const std::string& text);
// The low count bits of the number that the bytes (most significant first) form. Throws
// std::runtime_error when the bytes hold fewer than count bits.
std::string bytes_to_bits(const small_buffer& bytes, std::size_t count);
// c repeated as often as text falls short of width.
std::string fill_text(const std::string& text, std::size_t width, char c);

} // namespace zel
