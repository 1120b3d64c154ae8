#include "foundation/numbers/target_address.h"

#include <stdexcept>

namespace {

constexpr std::uint64_t low_half = 0xFFFFFFFFu;

} // namespace

std::string TargetAddress::ToString() const {
    // "0x" and the lower-case hexadecimal digits, at least 8 (16 for a 64-bit address).
    char text[18];
    char* const end = text + sizeof text;
    char* first = end;
    std::uint64_t rest = value;
    do {
        *--first = "0123456789abcdef"[rest & 0xFu];
        rest >>= 4;
    } while (rest != 0);
    char* const padded = end - (kind == kind_32 ? 8 : 16);
    while (first > padded) {
        *--first = '0';
    }
    *--first = 'x';
    *--first = '0';
    return std::string(first, end);
}

TargetAddress& TargetAddress::operator+=(const integer_variant& offset) {
    value += offset.to_uint64();
    if (kind == kind_32) {
        value &= low_half;
    }
    return *this;
}

integer_variant TargetAddress::Difference(const TargetAddress& left, const TargetAddress& right) {
    if (left.kind == kind_32) {
        return integer_variant(static_cast<std::uint32_t>(left.value - right.value));
    }
    return integer_variant(static_cast<std::uint64_t>(left.value - right.value));
}

TargetAddress TargetAddress::AlignUp(std::uint32_t alignment) const {
    if (alignment == 0) {
        throw std::invalid_argument("An address cannot be aligned to 0.");
    }
    std::uint64_t sum = value + (alignment - 1);
    if (kind == kind_32) {
        sum &= low_half;
    }
    return TargetAddress(sum - sum % alignment, kind);
}
