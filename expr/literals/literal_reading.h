#pragma once

// The exact number routines the tokenizer, the value display and the scripting handler share:
// integer literals read into 128-bit numbers, the 128-bit unsigned division they rely on, the
// texts of floating-point bit patterns and of infinities and NaNs, the integer helpers of the
// display, and the conversion of a display text back into a C literal.

#include "foundation/numbers/large_int.h"

#include <cstdint>
#include <string>

class CGenericThread;

// Reads one integer literal: "0b" binary, "0x" hexadecimal, another leading 0 octal, else
// decimal; the first character that is not a digit of the base ends it and is where end points.
// An overflow gives 2^127 and sets errno to ERANGE. A null text gives 0 and a null end.
zel::uint128 ReadIntegerLiteral(const char* text, const char** end);

// Unsigned division; zel::large_int_divide_by_zero_error for a zero divisor.
void LargeIntDivide(const zel::uint128& dividend, const zel::uint128& divisor,
                    zel::uint128& quotient, zel::uint128& remainder);
void LargeIntIncrement(zel::uint128& value);

// "0x%08x_f" of the bits; with parenthesise " (" + that + ")".
std::string FloatBitsText(std::uint32_t bits, bool parenthesise);
// "0x%08x_d" of the 64 bits (every significant digit, at least eight).
std::string DoubleBitsText(std::uint64_t bits, bool parenthesise);
// "inf", "nan" (with showNanKind "snan" or "qnan"), with "-" for a set sign bit, then with
// appendBits the parenthesised bit text; empty for a finite number.
std::string NonFiniteDoubleText(std::uint64_t bits, bool appendBits, bool showNanKind);
std::string NonFiniteFloatText(std::uint32_t bits, bool appendBits, bool showNanKind);
// Whether NaN texts of the processor family tell quiet and signalling NaNs apart.
bool FamilyShowsNanKind(int family);

// For the unsigned kinds and enums of 1, 2 or 4 bytes only the low bits; else unchanged.
std::uint64_t ZeroExtendBySize(std::uint64_t value, int kind, std::uint64_t size);
// Sizes 1, 2 and 4 keep their low bits, a negative value in radix 10 with every bit above them
// set; other sizes unchanged.
std::uint64_t ExtendForRadix(std::uint64_t value, int radix, std::uint64_t size);
// The radix prefix of the prefix style (2) for a value that is not zero, or with force: "0b",
// "0", "" or "0x"; another radix gives none and switches the style to suffix (1).
std::string RadixPrefix(std::uint64_t value, int radix, int& style, bool force);

// The range of an integer kind of a size, with the message of a value outside it (a format with
// "%d" and "%X").
struct IntegerRange {
    std::int64_t lowest = 0;
    std::uint64_t highest = 0;
    std::uint64_t mask = 0;
    std::string message;
    std::uint8_t flag = 0;

    // A pointer counts as the integer kind of the thread's addresses; allowUnsigned lets a
    // signed kind take the unsigned values of its size.
    static IntegerRange Of(CGenericThread* thread, int kind, std::uint64_t size,
                           bool allowUnsigned);
};

// The decimal digits of a fixed-point value's text: true when the format has at most 32 bits.
bool FixedPointDigits(int integerBits, int fractionBits, int& width, int& precision);

// The C literal of a value's display text for the base kind, under the display flags; the text
// itself where no literal can be cut from it.
std::string LiteralFromDisplayText(const std::string& text, int kind, std::uint32_t flags);
