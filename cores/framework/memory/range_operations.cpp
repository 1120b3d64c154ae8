#include "cores/framework/memory/range_operations.h"

#include <limits>
#include <stdexcept>

namespace zel {

namespace {

const char* const range_too_large = "Address range too large for a 64-bit size : ";
const char* const zero_alignment = "An address range cannot be aligned to 0.";

constexpr std::uint64_t low_half = 0xFFFFFFFFu;

bool is_32bit(std::uint32_t kind) {
    return kind == TargetAddress::kind_32;
}

// The value as a range of this kind sees it.
std::uint64_t effective(std::uint64_t value, std::uint32_t kind) {
    return is_32bit(kind) ? value & low_half : value;
}

void check_range_alignment(std::uint32_t alignment) {
    if (alignment == 0) {
        throw std::invalid_argument(zero_alignment);
    }
}

} // namespace

address_range with_fields(std::uint64_t start, std::uint64_t end, std::uint32_t kind,
                          std::uint8_t flag) {
    address_range range;
    range.start = start;
    range.end = end;
    range.kind = kind;
    range.flag = flag;
    return range;
}

std::uint64_t top_address(std::uint32_t kind) {
    return is_32bit(kind) ? low_half : std::numeric_limits<std::uint64_t>::max();
}

bool is_empty(const address_range& range) {
    return effective(range.start, range.kind) == effective(range.end, range.kind) &&
           range.flag == 0;
}

bool is_open_ended(const address_range& range) {
    return effective(range.end, range.kind) == 0 && !is_empty(range);
}

std::uint64_t last_address(const address_range& range) {
    return effective(range.end - 1, range.kind);
}

std::uint64_t size(const address_range& range) {
    const std::uint64_t start = effective(range.start, range.kind);
    const std::uint64_t end = effective(range.end, range.kind);
    if (is_empty(range)) {
        return 0;
    }
    if (end == 0) {
        if (start == 0 && !is_32bit(range.kind)) {
            throw invalid_range_error(range_too_large + range.text());
        }
        return top_address(range.kind) - start + 1;
    }
    if (end < start) {
        // A range put together field by field; the constructor reports it in its own words.
        address_range checked(start_address(range), end_address(range));
        (void)checked;
    }
    return end - start;
}

TargetAddress start_address(const address_range& range) {
    return TargetAddress(effective(range.start, range.kind), range.kind);
}

TargetAddress end_address(const address_range& range) {
    return TargetAddress(effective(range.end, range.kind), range.kind);
}

bool contains(const address_range& range, std::uint64_t address) {
    return address >= effective(range.start, range.kind) &&
           (is_open_ended(range) || address < effective(range.end, range.kind));
}

bool contains(const address_range& range, const TargetAddress& address) {
    return contains(range, address.value);
}

bool contains(const address_range& range, const address_range& other) {
    return contains(range, effective(other.start, other.kind)) &&
           contains(range, last_address(other));
}

bool contains_start_of(const address_range& range, const address_range& other) {
    return contains(range, effective(other.start, other.kind));
}

bool aligned(const address_range& range, std::uint32_t alignment) {
    check_range_alignment(alignment);
    return effective(range.start, range.kind) % alignment == 0 &&
           effective(range.end, range.kind) % alignment == 0;
}

address_range aligned_outward(const address_range& range, std::uint32_t alignment) {
    check_range_alignment(alignment);
    const std::uint64_t start = effective(range.start, range.kind);
    const std::uint64_t down = start - start % alignment;
    const std::uint64_t up = end_address(range).AlignUp(alignment).value;
    // Rounding a non-empty range outward can only meet itself at 0 when it has grown to the
    // whole space, which the flag keeps from reading as empty.
    const bool whole = down == up && !is_empty(range);
    return with_fields(down, up, range.kind, whole ? 1 : 0);
}

std::pair<address_range, address_range> split(const address_range& range, const TargetAddress& at) {
    const TargetAddress point(at.value, range.kind);
    return {address_range(start_address(range), point), address_range(point, end_address(range))};
}

address_range clipped_range(const TargetAddress& start, std::uint64_t length) {
    const std::uint64_t from = effective(start.value, start.kind);
    const std::uint64_t top = top_address(start.kind);
    if (top - from >= length) {
        return with_fields(from, from + length, start.kind, 0);
    }
    return with_fields(from, 0, start.kind, from == 0 ? 1 : 0);
}

address_range make_range(std::uint64_t start, std::uint64_t end, std::uint32_t kind) {
    return address_range(TargetAddress(start, kind), TargetAddress(end, kind));
}

integer_variant difference(const TargetAddress& address, const address_range& range) {
    TargetAddress start;
    start.value = range.start;
    return TargetAddress::Difference(address, start);
}

} // namespace zel

namespace memory {

zel::address_range full_range(std::uint32_t start, std::uint32_t end) {
    return zel::make_range(start, end, TargetAddress::kind_32);
}

} // namespace memory
