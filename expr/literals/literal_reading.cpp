#include "expr/literals/literal_reading.h"

#include "debug/threads/generic_thread.h"
#include "expr/values/expression_type.h"
#include "expr/values/expression_value.h"
#include "library/message_catalogue.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

zel::uint128 LiteralTopBit() {
    zel::uint128 top;
    top.set_word(0, 0x80000000u);
    return top;
}

bool LiteralTopBitSet(const zel::uint128& value) {
    return (value.word(0) & 0x80000000u) != 0;
}

} // namespace

zel::uint128 ReadIntegerLiteral(const char* text, const char** end) {
    if (text == nullptr) {
        if (end != nullptr)
            *end = nullptr;
        return zel::uint128();
    }
    const char* p = text;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    static const char digits[] = "0123456789abcdef";
    const zel::uint128 radix(base);
    const zel::uint128 top = LiteralTopBit();
    // A value above the largest 128-bit number divided by the radix overflows when multiplied
    // by it; the quotients of the four radixes are worked out once.
    static const std::array<zel::uint128, 4> quotients = [] {
        std::array<zel::uint128, 4> made;
        const unsigned radixes[] = {2, 8, 10, 16};
        for (std::size_t i = 0; i < made.size(); ++i) {
            zel::uint128 spare;
            LargeIntDivide(zel::uint128() - zel::uint128(1u), zel::uint128(radixes[i]), made[i],
                           spare);
        }
        return made;
    }();
    const zel::uint128& largest = quotients[base == 2 ? 0 : base == 8 ? 1 : base == 10 ? 2 : 3];
    zel::uint128 value;
    bool overflow = false;
    for (; *p != '\0'; ++p) {
        const char* found = std::strchr(digits, std::tolower(static_cast<unsigned char>(*p)));
        if (found == nullptr || static_cast<unsigned>(found - digits) >= base)
            break;
        const zel::uint128 digit(static_cast<std::uint32_t>(found - digits));
        if (largest < value)
            overflow = true;
        const zel::uint128 product = value * radix;
        // Only a product of the top half can carry out when the digit is added.
        if (LiteralTopBitSet(product) && product != top && !(digit < zel::uint128() - product))
            overflow = true;
        value = product + digit;
    }
    if (end != nullptr)
        *end = p;
    if (overflow) {
        errno = ERANGE;
        return top;
    }
    return value;
}

// Restoring division, a bit of the dividend at a time from the most significant. The remainder
// shifted left may need a 129th bit (for divisors above 2^127): that bit is kept as a carry,
// and a remainder with it is above every divisor.
void LargeIntDivide(const zel::uint128& dividend, const zel::uint128& divisor,
                    zel::uint128& quotient, zel::uint128& remainder) {
    if (divisor.is_zero())
        throw zel::large_int_divide_by_zero_error();
    quotient = zel::uint128();
    remainder = zel::uint128();
    if (dividend.is_zero())
        return;
    for (int bit = 127; bit >= 0; --bit) {
        const bool carry = LiteralTopBitSet(remainder);
        remainder <<= 1;
        const std::size_t word = static_cast<std::size_t>(3 - bit / 32);
        if ((dividend.word(word) >> (bit % 32)) & 1u)
            LargeIntIncrement(remainder);
        if (carry || !(remainder < divisor)) {
            remainder -= divisor;
            quotient.set_word(word, quotient.word(word) | (1u << (bit % 32)));
        }
    }
}

void LargeIntIncrement(zel::uint128& value) {
    value += zel::uint128(1u);
}

std::string FloatBitsText(std::uint32_t bits, bool parenthesise) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x_f", static_cast<unsigned>(bits));
    return parenthesise ? " (" + std::string(text) + ")" : std::string(text);
}

std::string DoubleBitsText(std::uint64_t bits, bool parenthesise) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%08llx_d", static_cast<unsigned long long>(bits));
    return parenthesise ? " (" + std::string(text) + ")" : std::string(text);
}

std::string NonFiniteDoubleText(std::uint64_t bits, bool appendBits, bool showNanKind) {
    const std::uint64_t exponent = (bits >> 52) & 0x7ffu;
    const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent != 0x7ffu)
        return std::string();
    std::string text = (bits >> 63) != 0 ? "-" : "";
    if (mantissa == 0) {
        text += "inf";
    } else {
        if (showNanKind)
            text += (mantissa >> 51) != 0 ? "q" : "s";
        text += "nan";
    }
    if (appendBits)
        text += DoubleBitsText(bits, true);
    return text;
}

std::string NonFiniteFloatText(std::uint32_t bits, bool appendBits, bool showNanKind) {
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    const std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent != 0xffu)
        return std::string();
    std::string text = (bits >> 31) != 0 ? "-" : "";
    if (mantissa == 0) {
        text += "inf";
    } else {
        if (showNanKind)
            text += (mantissa >> 22) != 0 ? "q" : "s";
        text += "nan";
    }
    if (appendBits)
        text += FloatBitsText(bits, true);
    return text;
}

bool FamilyShowsNanKind(int family) {
    return family == 3 || family == 5 || family == 8;
}

namespace {

std::uint64_t LowBitsOfSize(std::uint64_t value, std::uint64_t size) {
    switch (size) {
    case 1:
        return value & 0xffu;
    case 2:
        return value & 0xffffu;
    case 4:
        return value & 0xffffffffu;
    default:
        return value;
    }
}

bool IsSmallSize(std::uint64_t size) {
    return size == 1 || size == 2 || size == 4;
}

} // namespace

std::uint64_t ZeroExtendBySize(std::uint64_t value, int kind, std::uint64_t size) {
    switch (kind) {
    case base_kind::kUnsignedChar:
    case base_kind::kUnsignedShort:
    case base_kind::kUnsignedInt:
    case base_kind::kUnsignedLong:
    case base_kind::kUnsignedLongLong:
    case base_kind::kEnum:
        return LowBitsOfSize(value, size);
    default:
        return value;
    }
}

std::uint64_t ExtendForRadix(std::uint64_t value, int radix, std::uint64_t size) {
    if (!IsSmallSize(size))
        return value;
    const std::uint64_t low = LowBitsOfSize(value, size);
    if (radix == 10 && static_cast<std::int64_t>(value) < 0)
        return low | ~LowBitsOfSize(~std::uint64_t{0}, size);
    return low;
}

std::string RadixPrefix(std::uint64_t value, int radix, int& style, bool force) {
    if (style != 2)
        return std::string();
    if (radix != 2 && radix != 8 && radix != 10 && radix != 16) {
        style = 1;
        return std::string();
    }
    if (value == 0 && !force)
        return std::string();
    switch (radix) {
    case 2:
        return "0b";
    case 8:
        return "0";
    case 16:
        return "0x";
    default:
        return std::string();
    }
}

IntegerRange IntegerRange::Of(CGenericThread* thread, int kind, std::uint64_t size,
                              bool allowUnsigned) {
    if (kind == base_kind::kPointer)
        kind = AddressKindIntegerKind(thread != nullptr ? thread->addressKind() : 2);
    IntegerRange range;
    const auto text = [](std::size_t number) { return Messages[number].str(); };
    const bool isSigned = kind == base_kind::kChar || kind == base_kind::kSignedChar ||
                          kind == base_kind::kShort || kind == base_kind::kInt ||
                          kind == base_kind::kLong || kind == base_kind::kLongLong ||
                          kind == base_kind::kEnum;
    const bool isUnsigned = kind == base_kind::kUnsignedChar || kind == base_kind::kUnsignedShort ||
                            kind == base_kind::kUnsignedInt || kind == base_kind::kUnsignedLong ||
                            kind == base_kind::kUnsignedLongLong;
    const bool known =
        (isSigned || isUnsigned) && (size == 1 || size == 2 || size == 4 || size == 8);
    range.message = text(msg::kOutOfRangeSignedChar);
    if (!known)
        return range;
    const unsigned bits = static_cast<unsigned>(size * 8);
    range.mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if (isSigned) {
        range.lowest = bits == 64 ? INT64_MIN : -(std::int64_t{1} << (bits - 1));
        range.highest = allowUnsigned ? range.mask : range.mask >> 1;
        switch (size) {
        case 1:
            range.message = text(msg::kOutOfRangeSignedChar);
            break;
        case 2:
            range.message = text(msg::kOutOfRangeShort);
            break;
        case 4:
            range.message =
                text(kind == base_kind::kLong ? msg::kOutOfRangeLong : msg::kOutOfRangeInt);
            break;
        default:
            range.message =
                text(kind == base_kind::kLong ? msg::kOutOfRangeLong : msg::kOutOfRangeLongLong);
            range.flag = allowUnsigned ? 1 : 0;
            break;
        }
        return range;
    }
    range.lowest = 0;
    range.highest = range.mask;
    switch (size) {
    case 1:
        range.message = text(msg::kOutOfRangeUnsignedChar);
        break;
    case 2:
        range.message = text(msg::kOutOfRangeUnsignedShort);
        break;
    case 4:
        range.message = text(kind == base_kind::kUnsignedLong ? msg::kOutOfRangeUnsignedLong
                                                              : msg::kOutOfRangeUnsignedInt);
        break;
    default:
        range.message = text(kind == base_kind::kUnsignedLong ? msg::kOutOfRangeUnsignedLong
                                                              : msg::kOutOfRangeUnsignedLongLong);
        break;
    }
    return range;
}

namespace {

// The decimal digits of 2^n.
int PowerOfTwoDigits(int n) {
    static const int limits[] = {3, 6, 9, 13, 16, 19, 23, 26, 29};
    int digits = 1;
    for (int limit : limits) {
        if (n <= limit)
            return digits;
        ++digits;
    }
    return 10;
}

} // namespace

bool FixedPointDigits(int integerBits, int fractionBits, int& width, int& precision) {
    const int total = integerBits + fractionBits;
    width = total > 31 ? 14 : PowerOfTwoDigits(total) + 4;
    precision = fractionBits > 31 ? 10 : PowerOfTwoDigits(fractionBits);
    return total <= 32;
}

namespace {

// The characters after the first apostrophe up to the next one (or the end); the text itself
// without an apostrophe.
std::string EnumLiteralOfText(const std::string& text) {
    const std::size_t open = text.find('\'');
    if (open == std::string::npos)
        return text;
    const std::size_t close = text.find('\'', open + 1);
    return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

} // namespace

std::string LiteralFromDisplayText(const std::string& text, int kind, std::uint32_t flags) {
    if ((flags & 0x20u) != 0)
        return std::string();
    enum { kCharacter = 1, kEnumMode = 2, kPointerMode = 3, kFloating = 4, kBool = 5, kFixed = 6 };
    int mode = 0;
    std::string suffix;
    const bool integral = kind >= base_kind::kChar && kind <= base_kind::kUnsignedLongLong &&
                          kind != base_kind::kBool && kind != base_kind::kFloat &&
                          kind != base_kind::kDouble && kind != base_kind::kLongDouble &&
                          (kind < base_kind::kComplexFloat || kind > base_kind::kComplexLongDouble);
    if ((flags & 0x10u) != 0 && integral) {
        mode = kFixed;
        const bool isUnsigned =
            kind == base_kind::kUnsignedChar || kind == base_kind::kUnsignedShort ||
            kind == base_kind::kUnsignedInt || kind == base_kind::kUnsignedLong ||
            kind == base_kind::kUnsignedLongLong;
        suffix = isUnsigned ? "lur" : "lr";
    } else if (kind >= base_kind::kChar && kind <= base_kind::kUnsignedChar) {
        mode = kCharacter;
    } else if (kind == base_kind::kBool) {
        mode = kBool;
    } else if (kind >= base_kind::kFloat && kind <= base_kind::kLongDouble) {
        mode = kFloating;
    } else if (kind == base_kind::kEnum) {
        mode = kEnumMode;
    } else if (kind == base_kind::kPointer) {
        mode = kPointerMode;
    } else if (kind >= base_kind::kShortFract && kind <= base_kind::kUnsignedFract) {
        mode = kFixed, suffix = "r";
    } else if (kind == base_kind::kLongFract || kind == base_kind::kUnsignedLongFract) {
        mode = kFixed, suffix = "lr";
    } else if (kind >= base_kind::kShortAccum && kind <= base_kind::kUnsignedAccum) {
        mode = kFixed, suffix = "k";
    } else if (kind == base_kind::kLongAccum || kind == base_kind::kUnsignedLongAccum) {
        mode = kFixed, suffix = "lk";
    } else {
        return text;
    }
    if (mode == kEnumMode)
        return EnumLiteralOfText(text);
    if (!text.empty() && text[0] == '\'') {
        if (text.compare(0, 4, "'\\''") == 0)
            return "'\\''";
        const std::size_t close = text.find('\'', 1);
        if (close == std::string::npos)
            return text;
        const std::string inner = text.substr(1, close - 1);
        return mode == kCharacter ? "'" + inner + "'" : inner;
    }
    if (text.empty() || mode == kCharacter)
        return text;
    switch (mode) {
    case kPointerMode: {
        const std::size_t blank = text.find(' ');
        if (blank != std::string::npos && blank + 1 < text.size() &&
            (text[blank + 1] == '\'' || text[blank + 1] == '"'))
            return text.substr(0, blank);
        return text;
    }
    case kFloating:
    case kBool: {
        const std::size_t open = text.find('(');
        if (open != std::string::npos && (mode == kBool || text.compare(open + 1, 2, "0x") == 0)) {
            const std::size_t close = text.find(')', open + 1);
            return text.substr(open + 1,
                               close == std::string::npos ? std::string::npos : close - open - 1);
        }
        return text;
    }
    default: {
        std::size_t start = text.find_first_not_of(' ');
        if (start == std::string::npos)
            return text;
        const std::size_t blank = text.find(' ', start);
        if (blank == std::string::npos)
            return text;
        const std::size_t next = text.find_first_not_of(' ', blank);
        if (next != std::string::npos && text.compare(next, 2, "(Q") == 0)
            return text.substr(start, blank - start) + suffix;
        return text;
    }
    }
}

std::string ExpressionValue::FloatBitsText(bool parenthesise) const {
    if (!type.IsFloating())
        return std::string();
    const double number = value.to_double();
    if (type.ResolvedKind() == base_kind::kFloat) {
        const float single = static_cast<float>(number);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &single, sizeof bits);
        return ::FloatBitsText(bits, parenthesise);
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return DoubleBitsText(bits, parenthesise);
}
