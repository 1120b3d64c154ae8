#include "foundation/numbers/target_address.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr std::uint64_t low_half = 0xFFFFFFFFu;

} // namespace

std::string TargetAddress::ToString() const {
    char text[24];
    std::snprintf(text, sizeof text, kind == kind_32 ? "0x%08" PRIx64 : "0x%016" PRIx64, value);
    return text;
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
