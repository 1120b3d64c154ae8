#pragma once

// A stretch of target memory: a start, an excluded end, an address-size kind and a flag byte.
// An end of 0 in a range that is not empty runs to the top of the address space, so that a
// range can end at 2^32 or 2^64.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace memory {
class basic_accessor;
} // namespace memory

namespace zel {

// A range whose end lies below its start, or that runs past the top of its address space.
class invalid_range_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct address_range {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // As in TargetAddress: 1 for 32-bit addresses, whose upper halves count as 0 wherever the
    // range is compared or printed; any other value for 64-bit addresses.
    std::uint32_t kind = TargetAddress::kind_32;
    // Taken from the start address. Set in a range whose start equals its end, it makes the
    // range the whole address space instead of nothing.
    std::uint8_t flag = 0;

    address_range() = default;
    // [start, end) with the start's kind and flag; throws invalid_range_error when the end lies
    // below the start and is not 0.
    address_range(const TargetAddress& start, const TargetAddress& end);
    // The `length` bytes from `start`, with its kind and flag; a range that ends exactly at the
    // top of the address space gets the end 0, one that would run past it throws
    // invalid_range_error.
    address_range(const TargetAddress& start, std::uint64_t length);

    // "[start, end)" with both addresses in TargetAddress text; a range that runs to the top of
    // its space shows its last address and closes with "]".
    std::string text() const;
};

std::ostream& operator<<(std::ostream& stream, const address_range& range);

// Start, end and flag are equal, the upper halves of 32-bit addresses counting as 0; the kinds
// themselves are not compared.
bool operator==(const address_range& a, const address_range& b);
bool operator!=(const address_range& a, const address_range& b);

// The `length` bytes from a 32-bit address, flag 0.
address_range make_range32(std::uint32_t address, std::uint32_t length);

// Writes one 32-bit word, in host byte order, to target memory as a single request over the
// four bytes at the address, with element size 4 and the given memory type. Failures of the
// accessor reach the caller unchanged.
void write_word32(memory::basic_accessor& accessor, std::uint32_t context,
                  const TargetAddress& address, std::uint8_t memory_type, std::uint32_t value);

} // namespace zel
