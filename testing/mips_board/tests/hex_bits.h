#pragma once

// Bit strings of scans written as hex, for the TAP tests: bit 0 (the first bit shifted) is the
// low bit of the last digit.

#include "testing/jtag_chain/chain_model.h"

#include <cstddef>
#include <string>

namespace xq_testing {

// Hex digits of a bit string, most significant first.
inline std::string hex_of(const bit_vector& bits) {
    const char* const digits = "0123456789abcdef";
    std::string text;
    for (std::size_t nibble = (bits.size() + 3) / 4; nibble-- > 0;) {
        unsigned value = 0;
        for (unsigned b = 0; b < 4; ++b) {
            const std::size_t i = nibble * 4 + b;
            if (i < bits.size() && bits[i]) {
                value |= 1u << b;
            }
        }
        text += digits[value];
    }
    return text;
}

// count bits from lower-case hex digits (missing high digits are zeros).
inline bit_vector bits_of_hex(const std::string& hex, std::size_t count) {
    bit_vector bits(count, false);
    for (std::size_t i = 0; i < count && i / 4 < hex.size(); ++i) {
        const char c = hex[hex.size() - 1 - i / 4];
        const unsigned value =
            c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
        bits[i] = ((value >> (i % 4)) & 1u) != 0;
    }
    return bits;
}

} // namespace xq_testing
