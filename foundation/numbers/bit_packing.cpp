#include "foundation/numbers/bit_packing.h"

#include <stdexcept>

namespace zel {

namespace {

const char* const field_reversed_message = "bit field ends before it starts";
const char* const field_too_wide_message = "bit field wider than 32 bits";
const char* const field_past_end_message = "bit field reaches past the end of the bit vector";
const char* const fdc_count_message = "fast debug channel words carry 1 to 4 bytes";
const char* const no_such_device_message = "no such device on the JTAG chain";

constexpr std::uint32_t one_byte_marker = 0x808080;
constexpr std::uint32_t two_byte_marker = 0x8181;
constexpr std::uint32_t three_byte_marker = 0x82;

bool field_is_set(std::uint32_t value) {
    return value != 0 && value != 0xFFFFFFFFu;
}

const jtag_device_record& device_at(std::uint32_t device, const jtag_chain_description& chain) {
    if (device >= chain.devices.size()) {
        throw std::out_of_range(no_such_device_message);
    }
    return chain.devices[device];
}

bool reads_as_short_word(std::uint32_t word) {
    return (word >> 8) == one_byte_marker || (word >> 16) == two_byte_marker ||
           (word >> 24) == three_byte_marker;
}

} // namespace

std::uint32_t extract_bit_field(std::uint32_t first, std::uint32_t end, const std::uint32_t* words,
                                std::uint32_t total_bits) {
    if (end < first) {
        throw std::out_of_range(field_reversed_message);
    }
    if (end - first > 32) {
        throw std::out_of_range(field_too_wide_message);
    }
    if (end > total_bits) {
        throw std::out_of_range(field_past_end_message);
    }
    std::uint32_t value = 0;
    for (std::uint32_t k = end; k-- > first;) {
        value = (value << 1) | ((words[k / 32] >> (k % 32)) & 1u);
    }
    return value;
}

std::uint32_t words_to_bytes(const std::uint32_t* words, std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t k = 0; k < n; ++k) {
        bytes[n - 1 - k] = static_cast<std::uint8_t>(words[k / 4] >> (8 * (k % 4)));
    }
    return n / 4;
}

word_fill bytes_to_words(const std::uint8_t* bytes, std::uint32_t* words, std::uint32_t n) {
    for (std::uint32_t i = 0; i < (n + 3) / 4; ++i) {
        words[i] = 0;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        words[k / 4] |= std::uint32_t{bytes[n - 1 - k]} << (8 * (k % 4));
    }
    if (n == 0) {
        return {0, 0};
    }
    return {(n - 1) / 4, (n - 1) % 4 + 1};
}

std::uint32_t fdc_word_to_bytes(std::uint32_t word, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(word);
    if ((word >> 8) == one_byte_marker) {
        return 1;
    }
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
    if ((word >> 16) == two_byte_marker) {
        return 2;
    }
    bytes[2] = static_cast<std::uint8_t>(word >> 16);
    if ((word >> 24) == three_byte_marker) {
        return 3;
    }
    bytes[3] = static_cast<std::uint8_t>(word >> 24);
    return 4;
}

std::uint32_t fdc_bytes_to_word(const std::uint8_t* bytes, std::uint32_t& word,
                                std::uint32_t count) {
    const std::uint32_t b0 = bytes[0];
    switch (count) {
    case 1:
        word = (one_byte_marker << 8) | b0;
        return 1;
    case 2:
        word = (two_byte_marker << 16) | (std::uint32_t{bytes[1]} << 8) | b0;
        return 2;
    case 3:
        word = (three_byte_marker << 24) | (std::uint32_t{bytes[2]} << 16) |
               (std::uint32_t{bytes[1]} << 8) | b0;
        return 3;
    case 4: {
        const std::uint32_t full = (std::uint32_t{bytes[3]} << 24) |
                                   (std::uint32_t{bytes[2]} << 16) |
                                   (std::uint32_t{bytes[1]} << 8) | b0;
        if (reads_as_short_word(full)) {
            // The receiver would take this for a shorter word; the fourth byte goes later.
            return fdc_bytes_to_word(bytes, word, 3);
        }
        word = full;
        return 4;
    }
    default:
        throw std::invalid_argument(fdc_count_message);
    }
}

std::uint32_t chain_ir_length_before(std::uint32_t n, const jtag_chain_description& chain) {
    if (n > chain.devices.size()) {
        throw std::out_of_range(no_such_device_message);
    }
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        sum += chain.devices[i].ir_length;
    }
    return sum;
}

bool device_field_a_is_set(std::uint32_t device, const jtag_chain_description& chain) {
    return field_is_set(device_at(device, chain).field_a);
}

bool device_field_b_is_set(std::uint32_t device, const jtag_chain_description& chain) {
    return field_is_set(device_at(device, chain).field_b);
}

bool chain_position_in_device(std::uint32_t position, std::uint32_t device,
                              const jtag_chain_description& chain) {
    std::uint64_t next = 0; // first position after the devices walked so far
    for (std::size_t i = 0; i < chain.devices.size(); ++i) {
        const jtag_device_record& d = chain.devices[i];
        if (d.kind == jtag_device_kind_with_sub_items) {
            for (std::uint32_t descriptor : d.sub_item_descriptors) {
                next += ((descriptor >> 10) & 0x7u) + 1;
            }
        } else {
            next += 1;
        }
        if (position < next) {
            return i == device;
        }
    }
    return false;
}

} // namespace zel
