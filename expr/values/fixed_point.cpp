#include "expr/values/fixed_point.h"

#include <cmath>
#include <cstdint>

namespace {

// The magnitude bits of the type, never negative.
std::int64_t FixedMagnitudeBits(const ExpressionType& type) {
    const std::int64_t width = std::int64_t(type.FixedBitSize()) - (type.IsUnsigned() ? 0 : 1);
    return width < 0 ? 0 : width;
}

} // namespace

bool FixedRangeCheck(const ExpressionType& type, std::uint64_t& bits, bool saturate,
                     bool negative) {
    const std::int64_t m = FixedMagnitudeBits(type);
    if (m >= 64)
        return true;
    const std::int64_t above = static_cast<std::int64_t>(bits) >> m;
    if (above == 0 || above == -1)
        return true;
    if (saturate) {
        // m is at most 63 here: both limits are 64-bit values.
        const bool positive = static_cast<std::int64_t>(bits) > 0;
        bits = positive || type.IsUnsigned() ? (std::uint64_t(1) << m) - 1 : ~std::uint64_t(0) << m;
        return true;
    }
    return negative && bits == std::uint64_t(1) << m;
}

bool ConvertToFixed(CGenericThread* thread, int kind, long double real, std::uint64_t& bits,
                    bool saturate, bool negative, int integerBits, int fractionBits) {
    ExpressionType type(thread);
    type.SetBasicKind(kind, true);
    if (integerBits >= 0 && fractionBits >= 0)
        type.SetFixedFormat(integerBits, fractionBits);
    const long double scaled = std::floor(std::ldexp(real, type.FixedScale()));
    bits = 0;
    if (std::isnan(scaled))
        return false;
    const long double two63 = std::ldexp(1.0L, 63);
    const bool isUnsigned = type.IsUnsigned();
    const long double top = isUnsigned ? 2 * two63 : two63;
    if (scaled >= top || scaled < -two63) {
        if (!saturate)
            return false;
        // Beyond every 64-bit pattern: the clamp of the largest pattern of its sign.
        if (isUnsigned && scaled > 0 && FixedMagnitudeBits(type) >= 64) {
            bits = ~std::uint64_t(0);
            return true;
        }
        bits = scaled > 0 ? ~std::uint64_t(0) >> 1 : std::uint64_t(1) << 63;
        return FixedRangeCheck(type, bits, true, negative);
    }
    if (isUnsigned && scaled >= two63)
        bits = static_cast<std::uint64_t>(scaled - two63) | (std::uint64_t(1) << 63);
    else
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
    const bool ok = FixedRangeCheck(type, bits, saturate, negative);
    if (!ok)
        bits = SignExtendFixed(type, bits);
    return ok;
}

std::uint64_t SignExtendFixed(const ExpressionType& type, std::uint64_t bits) {
    if (!type.IsFixedPoint() || type.IsUnsigned())
        return bits;
    const int width = type.FixedBitSize();
    if (width < 1 || width > 63)
        return bits;
    const std::uint64_t above = ~std::uint64_t(0) << (width - 1);
    return ((bits >> (width - 1)) & 1) != 0 ? bits | above : bits & ~above;
}
