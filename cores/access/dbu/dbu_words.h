#pragma once

// The word helpers the DBU sources share: the halves of a 64-bit value, their join, and index
// ranges.

#include <cstdint>

namespace dbu_words {

constexpr std::uint32_t low_word(std::uint64_t value) noexcept {
    return static_cast<std::uint32_t>(value);
}

constexpr std::uint32_t high_word(std::uint64_t value) noexcept {
    return static_cast<std::uint32_t>(value >> 32);
}

constexpr std::uint64_t join(std::uint32_t low, std::uint32_t high) noexcept {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The address is of the upper word of its doubleword.
constexpr bool upper_half(std::uint64_t address) noexcept {
    return (address & 4u) != 0;
}

constexpr bool within(std::uint32_t index, std::uint32_t first, std::uint32_t last) noexcept {
    return index >= first && index <= last;
}

} // namespace dbu_words
