// The text forms of bit sequences in scan logs: sized literals ("9'b1_0000_0001"), strings of
// binary digits and integers in a named radix. The first byte picks the radix format; the rest
// is the text. Streams read back from every form they are written in.

#include "fuzz/fuzz_input.h"

#include "foundation/numbers/bitstream.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Longer streams are read, but not written out again: their texts would take gigabytes.
constexpr std::uint32_t max_written_length = 1u << 16;
// A literal's words are allocated for its declared length before its digits are looked at;
// lengths up to 2^32 - 1 would cost half a gigabyte and seconds for every such input.
constexpr std::uint32_t max_literal_length = 1u << 24;

const char* const formats[] = {"", "x", "d", "o", "b", "q"};

void written_forms_read_back(const zel::bitstream& stream) {
    if (stream.length() > max_written_length) {
        return;
    }
    const std::string hex = stream.to_hex_text();
    if (zel::bitstream::parse(hex) != stream) {
        fuzz::fail("'" + hex + "' does not read back as the stream it was written from");
    }
    const std::string binary = stream.to_binary_text();
    fuzz::check(zel::bitstream::from_binary_text(binary) == stream,
                "the binary text of a stream reads back differently");
    fuzz::check(zel::bitstream::from_bytes(stream.to_bytes(), stream.length(), true) == stream,
                "the bytes of a stream read back differently");
    fuzz::check(zel::bitstream::from_bytes_reversed(stream.to_bytes_reversed(), stream.length(),
                                                    false) == stream,
                "the reversed bytes of a stream read back differently");
}

void literal(const std::string& text) {
    const char* length_end = text.data();
    try {
        if (zel::parse_uint32(length_end, text.data() + text.size(), "d") > max_literal_length) {
            return;
        }
    } catch (const std::runtime_error&) {
        // Read below as well, for its error.
    }
    zel::bitstream stream;
    try {
        stream = zel::bitstream::parse(text);
    } catch (const std::runtime_error&) {
        return;
    }
    const char* position = text.data();
    fuzz::check(zel::bitstream::parse(position, text.data() + text.size()) == stream,
                "the two ways to read a literal disagree");
    fuzz::check(position == text.data() + text.size(), "a literal was not read to its end");
    written_forms_read_back(stream);
}

void binary_digits(const std::string& text) {
    try {
        written_forms_read_back(zel::bitstream::from_binary_text(text));
    } catch (const std::runtime_error&) {
    }
}

void integer(const std::string& text, const std::string& format) {
    const char* const end = text.data() + text.size();
    const char* position = text.data();
    try {
        zel::parse_uint32(position, end, format);
    } catch (const std::runtime_error&) {
        // No digit, a value beyond 32 bits, or an unknown format.
    }
    fuzz::check(position >= text.data() && position <= end, "an integer was read out of bounds");
}

void plain_bits(const std::string& text) {
    const std::string bits = zel::strip_bits(text);
    fuzz::check(zel::bit_count(text) == bits.size(), "bit_count and strip_bits disagree");
    zel::group_bits(text);
    zel::pad_bits_right(text);
    fuzz::check(zel::pad_bits_left(text).size() % 8 == 0, "left padding missed a byte");
    std::string normal = bits;
    for (char& c : normal) {
        c = c == '1' ? '1' : '0';
    }
    if (zel::bytes_to_bits(zel::bits_to_bytes(text), bits.size()) != normal) {
        fuzz::fail("bits turned into bytes and back changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::string format = formats[input.byte() % (sizeof formats / sizeof formats[0])];
    const std::string text = input.rest();
    literal(text);
    binary_digits(text);
    integer(text, format);
    plain_bits(text);
    return 0;
}
