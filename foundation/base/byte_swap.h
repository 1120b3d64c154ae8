#pragma once

// Byte-order reversal in place. On the little-endian hosts this system runs on, it converts
// between host order and network (big-endian) order.

#include <cstdint>

namespace zel {

inline std::uint16_t* byte_swap16(std::uint16_t* value) noexcept {
    *value = static_cast<std::uint16_t>((*value << 8) | (*value >> 8));
    return value;
}

// Swaps each half, then exchanges the halves.
inline std::uint32_t* byte_swap32(std::uint32_t* value) noexcept {
    std::uint16_t low = static_cast<std::uint16_t>(*value);
    std::uint16_t high = static_cast<std::uint16_t>(*value >> 16);
    byte_swap16(&low);
    byte_swap16(&high);
    *value = (static_cast<std::uint32_t>(low) << 16) | high;
    return value;
}

// With swap non-zero, the value with its two low bytes exchanged and its upper half as it was
// (a 16-bit field held in a wider word); otherwise the value unchanged.
inline std::uint32_t ByteSwap16If(std::uint32_t value, int swap) noexcept {
    if (swap == 0)
        return value;
    std::uint16_t low = static_cast<std::uint16_t>(value);
    byte_swap16(&low);
    return (value & 0xFFFF0000u) | low;
}

} // namespace zel
