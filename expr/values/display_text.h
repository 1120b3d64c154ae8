#pragma once

// The number texts of the value display: digits of 64- and 128-bit values in a radix with the
// prefix or suffix styles, a value followed by its text in the alternate radix, character codes,
// and the base sets that ask for one value in several radices at once. ExpressionValue's display
// (ToDisplayString and the texts it is made of) is built from them.

#include "foundation/numbers/large_int.h"

#include <cstdint>
#include <string>

class ExpressionValue;

// The style bits of a display format's flags word.
namespace display_style {
constexpr std::uint32_t kSuffixBase = 0x01;
constexpr std::uint32_t kPrefixBase = 0x02;
constexpr std::uint32_t kFixedPointQ = 0x10;
constexpr std::uint32_t kShowAlternate = 0x20;
constexpr std::uint32_t kPrefixOnly = 0x40;
} // namespace display_style

// Whether a radix word is a base set: its top two bits are binary 10.
bool IsBaseSetRadix(std::int32_t radix);
// The one radix of a base set's code: 1, 2, 4 and 8 give 2, 8, 10 and 16, every other code 0.
std::int32_t SingleBaseOfSet(std::int32_t radix);
// The radix shown beside a number: 10 for 16, 16 for 10, the radix itself otherwise.
int AlternateRadix(int radix);

// The digits of value in radix (2 to 36; another gives only the padding), left-padded with '0' to
// digitCount (at most 64; 0 pads nothing); style bit 0x01 appends " (base n)" through the
// catalogue, else bit 0x02 puts prefix in front.
std::string FormatUnsignedDigits(std::uint64_t value, int style, int radix,
                                 const std::string& prefix, int digitCount);
// The same without padding; in radix 10 a negative value is "-" and its magnitude.
std::string FormatSignedDigits(std::uint64_t value, int style, int radix,
                               const std::string& prefix);
// The digits, followed with showAlternate (and a differing alternate radix) by " (", the digits
// in the alternate radix with the alternate prefix, and ")".
std::string FormatUnsignedWithAlternate(std::uint64_t value, int style, int radix,
                                        const std::string& prefix, bool showAlternate,
                                        int alternate, const std::string& alternatePrefix);
std::string FormatSignedWithAlternate(std::uint64_t value, std::uint64_t alternateValue, int style,
                                      int radix, const std::string& prefix, bool showAlternate,
                                      int alternate, const std::string& alternatePrefix);

// A byte read as signed: in radix 10 "-" and the magnitude for a negative one, otherwise the
// digits of the byte as unsigned.
std::string CharCodeDigits(std::uint8_t byte, int radix);
// Those digits in the style, as FormatUnsignedDigits applies it.
std::string FormatCharCode(std::uint8_t byte, int style, int radix, const std::string& prefix);

// prefix followed by the 128-bit value: decimal digits in radix 10, all 128 binary digits in
// radix 2, all 43 octal digits in radix 8, the 32 hexadecimal digits otherwise.
std::string FormatUnsigned128(const std::string& prefix, const zel::uint128& value, int radix);
// The same, except that radix 10 writes a negative value as "-" and its magnitude.
std::string FormatSigned128(const std::string& prefix, const zel::int128& value, int radix);

// A register's bits in the value's display radix for the radix asked (hexadecimal padded to two
// digits a byte of the value's type), the prefix forced in prefix style.
std::string FormatSizedValue(const ExpressionValue& value, std::uint64_t bits, int radix,
                             int style);
