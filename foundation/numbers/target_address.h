#pragma once

// An address on the debug target, passed by value by memory, symbol, breakpoint and disassembly
// code: a 64-bit value in one of the target's address spaces, a flag byte, and the size of the
// addresses it belongs to.

#include <cstdint>
#include <string>

struct TargetAddress {
    // Address-size kinds. A 32-bit address keeps the upper half of its value 0.
    static constexpr std::uint32_t kind_unset = 0;
    static constexpr std::uint32_t kind_32 = 1;
    static constexpr std::uint32_t kind_64 = 2;

    std::uint64_t value = 0;
    std::uint32_t space = 0;
    std::uint8_t flag = 0;
    std::uint32_t kind = kind_unset;

    TargetAddress() = default;
    // Under kind 1 the upper half of the value is dropped.
    TargetAddress(std::uint64_t value, std::uint32_t kind, std::uint32_t space = 0,
                  std::uint8_t flag = 0);

    // "0x" and the lower-case hexadecimal digits of the value, zero-filled to 8 digits for a
    // 32-bit address and to 16 for any other kind (never cut).
    std::string ToString() const;
    static std::string ToString(const TargetAddress& address) { return address.ToString(); }

    // Adds a byte count; a 32-bit address wraps at 32 bits, any other at 64.
    TargetAddress& operator+=(std::uint64_t offset);
    // The smallest multiple of the alignment that is not below the value, in address space 0
    // with a clear flag; a 32-bit address wraps at 32 bits. An alignment of 0 is refused.
    TargetAddress AlignUp(std::uint32_t alignment) const;
};

// Equal value, address space and flag byte; the kind takes no part.
bool operator==(const TargetAddress& a, const TargetAddress& b);
bool operator!=(const TargetAddress& a, const TargetAddress& b);
// By address space, then by value; the flag byte and the kind take no part.
bool operator<(const TargetAddress& a, const TargetAddress& b);
