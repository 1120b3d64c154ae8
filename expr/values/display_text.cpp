#include "expr/values/display_text.h"

#include "expr/literals/literal_reading.h"
#include "expr/values/expression_value.h"
#include "foundation/text/number_text.h"
#include "library/message_catalogue.h"

#include <boost/format.hpp>

#include <algorithm>

namespace {

constexpr char kDisplayDigitCharacters[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string DigitsWithBase(const std::string& digits, int radix) {
    return (boost::format(Messages[msg::kValueWithBase].str()) % digits % radix).str();
}

// The style applied to digits: the base after them, or the prefix before them.
std::string StyledDigits(const std::string& digits, int style, int radix,
                         const std::string& prefix) {
    if ((style & display_style::kSuffixBase) != 0)
        return DigitsWithBase(digits, radix);
    if ((style & display_style::kPrefixBase) != 0)
        return prefix + digits;
    return digits;
}

std::string PaddedDigits(std::uint64_t value, int radix, int digitCount) {
    char buffer[number_text_buffer_size];
    format_unsigned_to_buffer(value, buffer, radix, std::clamp(digitCount, 0, 64), '0');
    return buffer;
}

// Digits of a 128-bit value, least significant produced first; at least minimumDigits of them.
std::string LargeDigits(zel::uint128 value, unsigned radix, std::size_t minimumDigits) {
    auto words = value.words();
    std::string digits;
    const auto isZero = [&words] {
        return std::all_of(words.begin(), words.end(), [](std::uint32_t w) { return w == 0; });
    };
    do {
        std::uint64_t rest = 0;
        for (std::uint32_t& word : words) {
            const std::uint64_t current = (rest << 32) | word;
            word = static_cast<std::uint32_t>(current / radix);
            rest = current % radix;
        }
        digits.push_back(kDisplayDigitCharacters[rest]);
    } while (!isZero() || digits.size() < minimumDigits);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string Unsigned128Digits(const zel::uint128& value, int radix) {
    switch (radix) {
    case 10:
        return LargeDigits(value, 10, 1);
    case 2:
        return LargeDigits(value, 2, 128);
    case 8:
        return LargeDigits(value, 8, 43);
    default:
        return LargeDigits(value, 16, 32);
    }
}

} // namespace

bool IsBaseSetRadix(std::int32_t radix) {
    return (static_cast<std::uint32_t>(radix) & 0xC0000000u) == 0x80000000u;
}

std::int32_t SingleBaseOfSet(std::int32_t radix) {
    switch (static_cast<std::uint32_t>(radix) & 0x3FFFFFFFu) {
    case 1:
        return 2;
    case 2:
        return 8;
    case 4:
        return 10;
    case 8:
        return 16;
    default:
        return 0;
    }
}

int AlternateRadix(int radix) {
    if (radix == 16)
        return 10;
    if (radix == 10)
        return 16;
    return radix;
}

std::string FormatUnsignedDigits(std::uint64_t value, int style, int radix,
                                 const std::string& prefix, int digitCount) {
    return StyledDigits(PaddedDigits(value, radix, digitCount), style, radix, prefix);
}

std::string FormatSignedDigits(std::uint64_t value, int style, int radix,
                               const std::string& prefix) {
    if (radix == 10 && static_cast<std::int64_t>(value) < 0) {
        const std::string digits = "-" + PaddedDigits(std::uint64_t{0} - value, radix, 0);
        return StyledDigits(digits, style, radix, prefix);
    }
    return FormatUnsignedDigits(value, style, radix, prefix, 0);
}

std::string FormatUnsignedWithAlternate(std::uint64_t value, int style, int radix,
                                        const std::string& prefix, bool showAlternate,
                                        int alternate, const std::string& alternatePrefix) {
    std::string text = FormatUnsignedDigits(value, style, radix, prefix, 0);
    if (showAlternate && radix != alternate)
        text += " (" + FormatUnsignedDigits(value, style, alternate, alternatePrefix, 0) + ")";
    return text;
}

std::string FormatSignedWithAlternate(std::uint64_t value, std::uint64_t alternateValue, int style,
                                      int radix, const std::string& prefix, bool showAlternate,
                                      int alternate, const std::string& alternatePrefix) {
    std::string text = FormatSignedDigits(value, style, radix, prefix);
    if (showAlternate && radix != alternate)
        text += " (" + FormatSignedDigits(alternateValue, style, alternate, alternatePrefix) + ")";
    return text;
}

std::string CharCodeDigits(std::uint8_t byte, int radix) {
    const auto code = static_cast<std::int8_t>(byte);
    if (radix == 10 && code < 0)
        return "-" + PaddedDigits(static_cast<std::uint64_t>(-static_cast<int>(code)), 10, 0);
    return PaddedDigits(byte, radix, 0);
}

std::string FormatCharCode(std::uint8_t byte, int style, int radix, const std::string& prefix) {
    return StyledDigits(CharCodeDigits(byte, radix), style, radix, prefix);
}

std::string FormatUnsigned128(const std::string& prefix, const zel::uint128& value, int radix) {
    return prefix + Unsigned128Digits(value, radix);
}

std::string FormatSigned128(const std::string& prefix, const zel::int128& value, int radix) {
    if (radix == 10 && value.is_negative()) {
        zel::int128 magnitude = value;
        magnitude.negate();
        return prefix + "-" + Unsigned128Digits(zel::uint128(magnitude), 10);
    }
    return prefix + Unsigned128Digits(zel::uint128(value), radix);
}

std::string FormatSizedValue(const ExpressionValue& value, std::uint64_t bits, int radix,
                             int style) {
    const int chosen = value.DisplayRadix(radix);
    const std::int32_t size = value.type.Size(false);
    const int digitCount = chosen == 16 && size > 0 ? 2 * std::min<std::int32_t>(size, 32) : 0;
    const std::string prefix = RadixPrefix(bits, chosen, style, true);
    return FormatUnsignedDigits(bits, style, chosen, prefix, digitCount);
}
