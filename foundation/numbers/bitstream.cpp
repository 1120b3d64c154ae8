#include "foundation/numbers/bitstream.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace zel {

namespace {

const char* const expected_radix_message =
    "Expected one of 'x or 'b (decimal and octal not supported)";
const char* const invalid_character_format = "Invalid character for bitstream in radix %d";
const char* const invalid_format_prefix = "Invalid formatspec '";
const char* const invalid_format_suffix = "', expected one of x,d,o,b or none";
const char* const out_of_range_message = "Integer out of range";
const char* const no_digits_message = "No valid characters found for integer in base ";
const char* const too_few_bits_message = "Expected string length exceeds the number of bits given.";
const char* const too_long_message = "bitstream longer than 4294967295 bits";
const char* const bit_whitespace = " \r\n\t\v";

using word_list = bitstream::word_list;

// The bits of source moved up by k places, as count words; zeros come in at the bottom.
word_list shifted_up(const word_list& source, std::uint64_t k, std::size_t count) {
    word_list r(count, 0);
    const std::uint64_t word_shift = k / 32;
    const unsigned bit_shift = static_cast<unsigned>(k % 32);
    for (std::size_t j = 0; j < count; ++j) {
        if (j < word_shift) {
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(j - word_shift);
        if (i < source.size()) {
            r[j] = source[i] << bit_shift;
        }
        if (bit_shift != 0 && i >= 1 && i - 1 < source.size()) {
            r[j] |= source[i - 1] >> (32 - bit_shift);
        }
    }
    return r;
}

// The bits of source moved down by k places, as count words.
word_list shifted_down(const word_list& source, std::uint64_t k, std::size_t count) {
    word_list r(count, 0);
    const std::uint64_t word_shift = k / 32;
    const unsigned bit_shift = static_cast<unsigned>(k % 32);
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t i = j + word_shift;
        if (i < source.size()) {
            r[j] = source[i] >> bit_shift;
        }
        if (bit_shift != 0 && i + 1 < source.size()) {
            r[j] |= source[i + 1] << (32 - bit_shift);
        }
    }
    return r;
}

std::uint32_t fill_word(bool fill) {
    return fill ? 0xFFFFFFFFu : 0u;
}

} // namespace

bitstream::bitstream(const std::uint32_t* words, std::uint32_t length, bool) : length_(0) {
    word_list w(words_for(length), 0);
    if (words != nullptr && length != 0) {
        std::copy(words, words + w.size(), w.begin());
    }
    assign(std::move(w), length);
}

bitstream::bitstream(word_list words, std::uint32_t length, bool fill) : length_(0) {
    words.resize(words_for(length), fill_word(fill));
    assign(std::move(words), length);
}

bitstream bitstream::from_bytes(const small_buffer& bytes, std::uint32_t length, bool fill) {
    word_list w(words_for(length), fill_word(fill));
    const std::size_t used = std::min<std::size_t>(bytes.size(), w.size() * 4);
    for (std::size_t i = 0; i < used; ++i) {
        const unsigned shift = 8 * (i % 4);
        w[i / 4] = (w[i / 4] & ~(0xFFu << shift)) | (std::uint32_t{bytes[i]} << shift);
    }
    bitstream r;
    r.assign(std::move(w), length);
    return r;
}

bitstream bitstream::from_bytes_reversed(const small_buffer& bytes, std::uint32_t length,
                                         bool fill) {
    small_buffer reversed(bytes);
    std::reverse(reversed.begin(), reversed.end());
    return from_bytes(reversed, length, fill);
}

bitstream bitstream::parse(const std::string& text) {
    const char* position = text.data();
    return parse(position, text.data() + text.size());
}

bitstream bitstream::parse(const char*& position, const char* end) {
    const char* p = position;
    const std::uint32_t length = parse_uint32(p, end, "d");
    if (end - p < 2 || p[0] != '\'' || (p[1] != 'b' && p[1] != 'x')) {
        throw std::runtime_error(expected_radix_message);
    }
    const unsigned radix = p[1] == 'b' ? 2 : 16;
    const unsigned bits_per_digit = radix == 2 ? 1 : 4;
    std::string digits;
    for (p += 2; p != end; ++p) {
        if (*p != '_' && *p != ' ') {
            digits.push_back(*p);
        }
    }
    // Leading zeros go; then only the digits that fill the words count, the least significant
    // ones. Missing digits on the left are zeros.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::uint64_t capacity = std::uint64_t{words_for(length)} * 32 / bits_per_digit;
    const std::size_t significant = digits.size() - first;
    const std::size_t start =
        significant > capacity ? digits.size() - static_cast<std::size_t>(capacity) : first;
    word_list w(words_for(length), 0);
    std::uint64_t bit = 0;
    for (std::size_t i = digits.size(); i-- > start;) {
        const int d = digit_value(digits[i], radix);
        if (d < 0) {
            throw std::runtime_error((boost::format(invalid_character_format) % radix).str());
        }
        w[static_cast<std::size_t>(bit / 32)] |= static_cast<std::uint32_t>(d) << (bit % 32);
        bit += bits_per_digit;
    }
    bitstream r;
    r.assign(std::move(w), length);
    position = end;
    return r;
}

bitstream bitstream::from_binary_text(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != '_' && c != ' ') {
            digits.push_back(c);
        }
    }
    if (digits.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error(too_long_message);
    }
    return parse(std::to_string(digits.size()) + "'b" + digits);
}

void bitstream::resize(std::uint32_t length, bool fill) {
    word_list w = list();
    if (fill && length > length_ && length_ % 32 != 0) {
        // The bits above the old length in its top word are zero; they become fill bits.
        w[length_ / 32] |= 0xFFFFFFFFu << (length_ % 32);
    }
    w.resize(words_for(length), fill_word(fill));
    assign(std::move(w), length);
}

void bitstream::resize_low(std::uint32_t length, bool fill) {
    if (length >= length_) {
        const std::uint32_t k = length - length_;
        word_list w = shifted_up(list(), k, words_for(length));
        if (fill) {
            for (std::uint32_t i = 0; i < k / 32; ++i) {
                w[i] = 0xFFFFFFFFu;
            }
            if (k % 32 != 0) {
                w[k / 32] |= (1u << (k % 32)) - 1;
            }
        }
        assign(std::move(w), length);
    } else {
        assign(shifted_down(list(), length_ - length, words_for(length)), length);
    }
}

bitstream& bitstream::append(const bitstream& other) {
    const std::uint64_t total = std::uint64_t{length_} + other.length_;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error(too_long_message);
    }
    const auto length = static_cast<std::uint32_t>(total);
    word_list w = shifted_up(list(), other.length_, words_for(length));
    const word_list& low = other.list();
    for (std::size_t i = 0; i < low.size(); ++i) {
        w[i] |= low[i];
    }
    assign(std::move(w), length);
    return *this;
}

bitstream bitstream::slice(std::uint32_t start, std::uint32_t count) const {
    start = std::min(start, length_);
    count = std::min(count, length_ - start);
    bitstream r;
    r.assign(shifted_down(list(), start, words_for(count)), count);
    return r;
}

void bitstream::copy_words(std::uint32_t* destination) const {
    const word_list& w = list();
    std::copy(w.begin(), w.end(), destination);
}

small_buffer bitstream::to_bytes() const {
    small_buffer bytes((std::size_t{length_} + 7) / 8);
    const word_list& w = list();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(w[i / 4] >> (8 * (i % 4)));
    }
    return bytes;
}

small_buffer bitstream::to_bytes_reversed() const {
    small_buffer bytes = to_bytes();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::string bitstream::to_binary_text() const {
    std::string text(length_, '0');
    const word_list& w = list();
    for (std::uint32_t i = 0; i < length_; ++i) {
        if ((w[i / 32] >> (i % 32)) & 1u) {
            text[length_ - 1 - i] = '1';
        }
    }
    return text;
}

std::string bitstream::to_hex_text() const {
    std::string text = std::to_string(length_) + "'x";
    const small_buffer bytes = to_bytes_reversed();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char digits[4];
        if (i == 0) {
            std::snprintf(digits, sizeof digits, "%x", bytes[i]);
        } else {
            if (i % 4 == 0) {
                text.push_back('_');
            }
            std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        }
        text += digits;
    }
    return text;
}

bool operator==(const bitstream& a, const bitstream& b) noexcept {
    return a.length_ == b.length_ && a.list() == b.list();
}

std::ostream& operator<<(std::ostream& os, const bitstream& stream) {
    return os << stream.to_hex_text();
}

void bitstream::assign(word_list words, std::uint32_t length) {
    if (length % 32 != 0) {
        words.back() &= (1u << (length % 32)) - 1;
    }
    length_ = length;
    words_ = std::make_shared<const word_list>(std::move(words));
}

const bitstream::word_list& bitstream::list() const noexcept {
    static const word_list empty;
    return words_ ? *words_ : empty;
}

unsigned radix_of(const char*& position, const char* end, const std::string& format) {
    if (format == "x") {
        return 16;
    }
    if (format == "d") {
        return 10;
    }
    if (format == "o") {
        return 8;
    }
    if (format == "b") {
        return 2;
    }
    if (!format.empty()) {
        throw std::runtime_error(invalid_format_prefix + format + invalid_format_suffix);
    }
    if (end - position >= 2 && position[0] == '0') {
        switch (position[1]) {
        case 'x':
            position += 2;
            return 16;
        case 'b':
            position += 2;
            return 2;
        case 'o':
            position += 2;
            return 8;
        default:
            position += 1;
            return 8;
        }
    }
    return 10;
}

std::uint32_t parse_uint32(const char*& position, const char* end, const std::string& format) {
    const unsigned radix = radix_of(position, end, format);
    std::uint32_t value = 0;
    bool any = false;
    for (; position != end; ++position) {
        const int d = digit_value(*position, radix);
        if (d < 0) {
            break;
        }
        bool overflow = false;
        switch (radix) {
        case 16:
            overflow = value > 0x0FFFFFFFu;
            break;
        case 8:
            overflow = value > 0x1FFFFFFFu;
            break;
        case 2:
            overflow = (value & 0x80000000u) != 0;
            break;
        default:
            overflow = std::uint64_t{value} * 10 + static_cast<unsigned>(d) > 0xFFFFFFFFull;
            break;
        }
        if (overflow) {
            throw std::overflow_error(out_of_range_message);
        }
        value = value * radix + static_cast<std::uint32_t>(d);
        any = true;
    }
    if (!any) {
        throw std::runtime_error(no_digits_message + std::to_string(radix));
    }
    return value;
}

int digit_value(char c, unsigned radix) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int value = -1;
    if (lower >= '0' && lower <= '9') {
        value = lower - '0';
    } else if (lower >= 'a' && lower <= 'f') {
        value = lower - 'a' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

std::string strip_bits(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (std::string(bit_whitespace).find(c) == std::string::npos) {
            r.push_back(c);
        }
    }
    return r;
}

std::size_t bit_count(const std::string& text) {
    return strip_bits(text).size();
}

std::string group_bits(const std::string& text) {
    const std::string bits = strip_bits(text);
    std::string r;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (i != 0 && (bits.size() - i) % 4 == 0) {
            r.push_back(' ');
        }
        r.push_back(bits[i]);
    }
    return r;
}

std::string pad_bits_left(const std::string& text) {
    const std::string bits = strip_bits(text);
    return std::string((8 - bits.size() % 8) % 8, '0') + bits;
}

std::string pad_bits_right(const std::string& text) {
    const std::string bits = strip_bits(text);
    return bits + std::string((8 - bits.size() % 8) % 8, '0');
}

small_buffer bits_to_bytes(const std::string& text) {
    const std::string bits = pad_bits_left(text);
    small_buffer bytes(bits.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t b = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            b = static_cast<std::uint8_t>((b << 1) | (bits[8 * i + k] == '1' ? 1 : 0));
        }
        bytes[i] = b;
    }
    return bytes;
}

std::string bytes_to_bits(const small_buffer& bytes, std::size_t count) {
    if (bytes.size() * 8 < count) {
        throw std::runtime_error(too_few_bits_message);
    }
    std::string text(count, '0');
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t byte = bytes[bytes.size() - 1 - k / 8];
        if ((byte >> (k % 8)) & 1u) {
            text[count - 1 - k] = '1';
        }
    }
    return text;
}

std::string fill_text(const std::string& text, std::size_t width, char c) {
    return text.size() < width ? std::string(width - text.size(), c) : std::string();
}

} // namespace zel
