#pragma once

// An address on the debug target, passed by value by memory, symbol, breakpoint and disassembly
// code: a 64-bit value in one of the target's address spaces, a flag byte, and the size of the
// addresses it belongs to.

#include <cstdint>
#include <string>

#include "foundation/numbers/integer_variant.h"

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
                  std::uint8_t flag = 0)
        : value(kind == kind_32 ? value & 0xFFFFFFFFu : value), space(space), flag(flag),
          kind(kind) {}

    // "0x" and the lower-case hexadecimal digits of the value, zero-filled to 8 digits for a
    // 32-bit address and to 16 for any other kind (never cut).
    std::string ToString() const;
    static std::string ToString(const TargetAddress& address) { return address.ToString(); }

    // Adds an offset: to a 32-bit address its low 32 bits with 32-bit wrap-around (the upper
    // half left 0), to any other all 64 bits with 64-bit wrap-around. An empty offset adds 0.
    TargetAddress& operator+=(const integer_variant& offset);
    // left - right as an unsigned number: of 4 bytes over the low halves, wrapping at 32 bits,
    // when left is a 32-bit address; of 8 bytes wrapping at 64 bits otherwise.
    static integer_variant Difference(const TargetAddress& left, const TargetAddress& right);
    // The smallest multiple of the alignment that is not below the value, in address space 0
    // with a clear flag; a 32-bit address wraps at 32 bits. An alignment of 0 is refused.
    TargetAddress AlignUp(std::uint32_t alignment) const;
};

// Equal value, address space and flag byte; the kind takes no part. Inline: sample counting and
// symbol lookups compare addresses in their innermost loops.
inline bool operator==(const TargetAddress& a, const TargetAddress& b) {
    return a.value == b.value && a.space == b.space && a.flag == b.flag;
}
inline bool operator!=(const TargetAddress& a, const TargetAddress& b) {
    return !(a == b);
}
// By address space, then by value; the flag byte and the kind take no part.
inline bool operator<(const TargetAddress& a, const TargetAddress& b) {
    return a.space != b.space ? a.space < b.space : a.value < b.value;
}
