#pragma once

// The single target address that the EJTAG engines and the EJTAG comms pass around: a 64-bit
// address with its memory type, a flag byte and the address-size kind (1: 32-bit addressing,
// 2: 64-bit addressing). With 64-bit addressing a 32-bit address is sign-extended.

#include <cstdint>

namespace ejtag_addressing {
constexpr std::uint32_t size_32 = 1;
constexpr std::uint32_t size_64 = 2;
} // namespace ejtag_addressing

struct address_record {
    std::uint64_t address = 0;
    std::uint8_t type = 0;
    std::uint8_t flag = 0;
    std::uint32_t size_kind = ejtag_addressing::size_32;

    address_record() = default;
    address_record(std::uint64_t value, std::uint32_t kind, std::uint8_t memory_type = 0,
                   std::uint8_t flags = 0) noexcept
        : address(value), type(memory_type), flag(flags), size_kind(kind) {
        if (kind == ejtag_addressing::size_64 && (value >> 32) == 0) {
            address = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
        }
    }

    // The low 32 bits, which is all a 32-bit engine uses.
    std::uint32_t low() const noexcept { return static_cast<std::uint32_t>(address); }

    // The record n bytes further on: with 32-bit addressing only the low 32 bits advance.
    address_record advanced(std::uint64_t bytes) const noexcept {
        address_record next = *this;
        if (size_kind == ejtag_addressing::size_64) {
            next.address = address + bytes;
        } else {
            next.address = static_cast<std::uint32_t>(address + bytes);
        }
        return next;
    }
};
