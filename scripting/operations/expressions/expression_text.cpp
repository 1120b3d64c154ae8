#include "scripting/operations/expressions/expression_text.h"

#include "foundation/numbers/large_int.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Scripting {

namespace {

const char digit_characters[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The value's bits of its width as 32-bit limbs, most significant first.
std::vector<std::uint32_t> Limbs(const variant& value) {
    if (value.width() > 8) {
        const zel::large_int<128u, false> bits = value.to_large_unsigned();
        return std::vector<std::uint32_t>(bits.words().begin(), bits.words().end());
    }
    std::uint64_t bits = value.to_uint64();
    if (value.width() < 8) {
        bits &= (std::uint64_t{1} << (value.width() * 8)) - 1;
    }
    return {static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits)};
}

// Two's complement in place.
void Negate(std::vector<std::uint32_t>& limbs) {
    std::uint64_t carry = 1;
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        const std::uint64_t sum = std::uint64_t{static_cast<std::uint32_t>(~*limb)} + carry;
        *limb = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
}

std::string Digits(std::vector<std::uint32_t> limbs, unsigned base) {
    std::string digits;
    const auto isZero = [&limbs] {
        return std::all_of(limbs.begin(), limbs.end(), [](std::uint32_t l) { return l == 0; });
    };
    do {
        std::uint64_t remainder = 0;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t current = (remainder << 32) | limb;
            limb = static_cast<std::uint32_t>(current / base);
            remainder = current % base;
        }
        digits.push_back(digit_characters[remainder]);
    } while (!isZero());
    std::reverse(digits.begin(), digits.end());
    return digits;
}

bool IsSignedKind(const variant& value) {
    return value.kind() == variant::kind_signed || value.kind() == variant::kind_signed_128;
}

bool IsFloatingKind(const variant& value) {
    return value.kind() == variant::kind_floating || value.kind() == variant::kind_raw_single ||
           value.kind() == variant::kind_raw_double;
}

bool IsNegative(const variant& value) {
    return value.width() > 8 ? value.to_large_signed().is_negative() : value.to_int64() < 0;
}

} // namespace

std::string ExpressionValueText(const variant& value, int base) {
    if (IsFloatingKind(value)) {
        return value.width() == 4 ? zel::format_text("%f", static_cast<double>(value.to_float()))
                                  : zel::format_text("%f", value.to_double());
    }
    const bool isSigned = IsSignedKind(value);
    const bool inRange = base >= 2 && base <= 35;
    const unsigned chosen = inRange ? static_cast<unsigned>(base) : (isSigned ? 10u : 16u);
    std::vector<std::uint32_t> limbs = Limbs(value);
    std::string sign;
    if (isSigned && chosen == 10 && IsNegative(value)) {
        if (value.width() > 8) {
            Negate(limbs);
        } else {
            const std::uint64_t magnitude =
                std::uint64_t{0} - static_cast<std::uint64_t>(value.to_int64());
            limbs = {static_cast<std::uint32_t>(magnitude >> 32),
                     static_cast<std::uint32_t>(magnitude)};
        }
        sign = "-";
    }
    const std::string digits = Digits(limbs, chosen);
    switch (chosen) {
    case 2:
        return sign + digits + "b";
    case 8:
        return sign + "0" + digits;
    case 10:
        return sign + digits;
    case 16:
        return sign + "0x" + digits;
    default:
        return sign + digits + zel::format_text(" (base %d)", static_cast<int>(chosen));
    }
}

} // namespace Scripting
