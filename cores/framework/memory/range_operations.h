#pragma once

// What the memory code asks of an address range beyond building and printing it: emptiness,
// size, containment, alignment, splitting, and the forms that are cut at the top of the address
// space instead of failing. A range of kind 1 counts only the low 32 bits of its start and end.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <utility>

namespace zel {

// The last address of the address space of a kind: 0xffffffff for kind 1, 2^64 - 1 otherwise.
std::uint64_t top_address(std::uint32_t kind);

// Start equals end and the whole-space flag is clear.
bool is_empty(const address_range& range);
// The end is 0 and the range is not empty: it runs to the last address of its space.
bool is_open_ended(const address_range& range);
// The last address the range holds; meaningless for an empty range.
std::uint64_t last_address(const address_range& range);

// The number of bytes covered, a range that runs to the top of its space included. The whole
// 64-bit space has no 64-bit size and throws invalid_range_error.
std::uint64_t size(const address_range& range);

// The start or end as an address of the range's kind, in address space 0 with a clear flag.
TargetAddress start_address(const address_range& range);
TargetAddress end_address(const address_range& range);

bool contains(const address_range& range, std::uint64_t address);
bool contains(const address_range& range, const TargetAddress& address);
// Holds the start and the last address of other.
bool contains(const address_range& range, const address_range& other);
bool contains_start_of(const address_range& range, const address_range& other);

// Start and end are multiples of alignment. An alignment of 0 throws std::invalid_argument.
bool aligned(const address_range& range, std::uint32_t alignment);
// The start rounded down and the end rounded up to multiples of alignment; under kind 1 an end
// in the last partial unit becomes 0, the open-ended form. An alignment of 0 throws
// std::invalid_argument.
address_range aligned_outward(const address_range& range, std::uint32_t alignment);

// [start, at) and [at, end), each checked as a new range, so that a split point outside the
// range throws invalid_range_error.
std::pair<address_range, address_range> split(const address_range& range, const TargetAddress& at);

// The length bytes from start; a run past the top of the address space is cut there and becomes
// open-ended instead of failing. A cut run from address 0 is the whole space.
address_range clipped_range(const TargetAddress& start, std::uint64_t length);

// [start, end) of the given kind and whole-space flag, taken as they are, unchecked.
address_range with_fields(std::uint64_t start, std::uint64_t end, std::uint32_t kind,
                          std::uint8_t flag);

// [start, end) of the given kind, checked as the address constructor checks it.
address_range make_range(std::uint64_t start, std::uint64_t end, std::uint32_t kind);

// The offset of an address from the start of a range: a 32-bit unsigned value, taken modulo
// 2^32, for a 32-bit address; a 64-bit unsigned value otherwise.
integer_variant difference(const TargetAddress& address, const address_range& range);

} // namespace zel

namespace memory {

// [start, end) of 32-bit kind; an end of 0 runs to the top of the space.
zel::address_range full_range(std::uint32_t start, std::uint32_t end);

} // namespace memory
