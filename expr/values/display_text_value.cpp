// The display text of an expression value: the dispatch by kind, numbers in every radix and
// style, characters, booleans, enumerations, Q-format fixed point, floating values, code
// addresses with their symbols, character strings, and one value in several radices at once.

#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "expr/listing/aggregate_listing.h"
#include "expr/literals/literal_reading.h"
#include "expr/values/display_text.h"
#include "expr/values/expression_value.h"
#include "foundation/text/strings.h"
#include "library/message_catalogue.h"

#include <boost/format.hpp>

#include <cstring>
#include <vector>

using namespace base_kind;

namespace {

// The base sets in the order their texts are produced.
struct DisplayBaseSet {
    // The top bit plus one selector bit, so the test (word & code) == code needs both. The word
    // 0x8000000c passes it for 0x80000004 and for 0x80000008, and so asks for radix 10 and radix
    // 16.
    std::uint32_t code;
    int base;
};
// This order is the order of the joined text. While no entry matches the type's default radix, it
// also decides which text is preferred: the earliest one asked for.
constexpr DisplayBaseSet kDisplayBaseSets[] = {
    {0x80000004u, 10}, {0x80000008u, 16}, {0x80000002u, 8}, {0x80000001u, 2}};

// The options of the symbol text of a code address.
constexpr std::uint32_t kCodeSymbolOptions = 0x26;

// A zero or negative size becomes 0, since converting -1 to an unsigned count would give a huge
// number.
std::uint64_t TypeByteSize(const ExpressionType& type) {
    const std::int32_t size = type.Size(false);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool HasThirtyTwoBitAddresses(const CGenericThread* thread) {
    return thread != nullptr && thread->addressKind() == TargetAddress::kind_32;
}

// A function, a label, a pointer to a function or a reference to a function: a code address.
bool IsCodeValue(const ExpressionType& type) {
    return type.IsFunction() || type.kind == kLabel || type.IsFunctionPointer() ||
           type.ReferencedKindIs(kFunction);
}

// The IEEE bits of a floating value: its single bits when it is held (or typed) as a float.
std::uint64_t FloatingRawBits(const ExpressionValue& value) {
    // What the variant holds decides first. The type's kind is asked only when the variant holds
    // none of the four floating forms, and whatever is not found to be a float yields double bits.
    const variant& number = value.value;
    if (number.is_float() || number.is_raw_single() ||
        (!number.is_raw_double() && !number.is_double() && value.type.ResolvedKind() == kFloat))
        return number.raw_single_bits();
    return number.raw_double_bits();
}

// The raw pattern of a Q format as FixedToReal reads it: cut to its bits (the sign bit of a
// signed type counted), sign-extended for a signed one. Counts beyond 63 bits keep all 64.
std::int64_t CutFixedRaw(std::uint64_t raw, int integerBits, int fractionBits, bool isUnsigned) {
    // The index of the highest bit kept, computed in 64 bits so that adding two large counts
    // cannot overflow. Signed Q0.7 gives 7: raw 0x80 has that bit set and becomes -128, while 0x7f
    // stays 127.
    const std::int64_t top = std::int64_t(integerBits) + fractionBits - (isUnsigned ? 1 : 0);
    // From 63 up there is nothing to cut, and the shift by top + 1 below would reach 64, which is
    // undefined for a 64-bit operand.
    if (top >= 63)
        return static_cast<std::int64_t>(raw);
    const std::uint64_t mask = top < 0 ? 0 : (std::uint64_t(1) << (top + 1)) - 1;
    const bool negative = !isUnsigned && top >= 0 && ((raw >> top) & 1) != 0;
    return static_cast<std::int64_t>(negative ? (raw | ~mask) : (raw & mask));
}

std::string QuotedName(const std::string& name) {
    return " '" + name + "'";
}

} // namespace

// Tries the base set first, then integral types, addresses, floating values and structures; what
// is left gives "<...>". The string behind preferred is written only when the radix is a base set
// and is left untouched otherwise.
std::string ExpressionValue::ToDisplayString(const ValueFormat& format, int depth,
                                             const std::string& expressionText,
                                             const std::string& indent,
                                             std::string* preferred) const {
    std::uint32_t flags = format.flags;
    // Bit 0x40 replaces the whole word, so 0x60 becomes 0x02 and loses the alternate radix.
    // ValueFormat::Set turns the same pair into 0x22, so 0x60 arrives here only when the flags
    // were assigned another way.
    if ((flags & display_style::kPrefixOnly) != 0)
        flags = display_style::kPrefixBase;
    std::int32_t radix = format.radix;
    if (IsBaseSetRadix(radix)) {
        const std::string text = MultiRadixText(format, preferred);
        // An empty text means MultiRadixText had nothing for this type or these bases, as for a
        // bool, a pointer or a 128-bit value. The set then falls back to one radix: 0x80000008
        // gives 16, while 0x8000000c names two bases and gives 0, the default.
        if (!text.empty())
            return text;
        radix = SingleBaseOfSet(radix);
    }
    if (type.IsIntegral())
        return FormatScalar(radix, flags, format.showStrings, format.showEnumValue, depth,
                            std::string(), std::string(), false);
    if (type.IsArray() && !valueIsAddress)
        return "[...]";
    if (type.IsArrayOrPointer() || type.IsFunction() || type.kind == kLabel) {
        if (implicitPointer)
            return "< implicit pointer >";
        // Drops the 0x10 bit before FormatScalar sees it; otherwise the address would be taken for
        // a Q-format number and the radix for its bit counts.
        AdjustPointerFormat(flags, radix);
        return FormatScalar(radix, flags, format.showStrings, format.showEnumValue, depth,
                            expressionText, indent, false);
    }
    const std::uint32_t style = flags & ~display_style::kShowAlternate;
    if (type.IsFloating()) {
        // In a radix other than 10 a floating value is shown as its bit pattern, with the prefix
        // forced and the alternate radix left out.
        if (radix != 10 && radix != 0)
            return FormatScalar(radix, style, format.showStrings, format.showEnumValue, depth,
                                std::string(), std::string(), true);
        return FloatText(flags, format.FloatFormatText(type.ResolvedKind() == kDouble), true);
    }
    if (type.IsStruct())
        return aggregate_listing::StructureText(*this, flags, radix, format.showLocation, depth,
                                                expressionText, indent);
    return "<...>";
}

std::string ExpressionValue::FormatScalar(std::int32_t radix, std::uint32_t flags, bool showStrings,
                                          bool showEnumValue, int depth,
                                          const std::string& expressionText,
                                          const std::string& indent, bool forcePrefix) const {
    // Under this bit the radix argument is a packed format word, with integer bits in the upper
    // half and fraction bits in the lower: 0x00010006 means Q1.6.
    if ((flags & display_style::kFixedPointQ) != 0)
        return FixedPointText(static_cast<std::uint32_t>(radix), flags);
    const bool showAlternate = (flags & display_style::kShowAlternate) != 0;
    if (type.IsFixedPoint() && radix == 0) {
        int integerBits = 0;
        int fractionBits = 0;
        type.FixedFormat(integerBits, fractionBits);
        // Packs the type's own format the same way. A signed 16-bit type with 15 fraction bits has
        // no integer bits and gives 0x0000000f, written as Q0.15. The style below is 0x11, with
        // 0x20 added when the raw bits are wanted too.
        const std::uint32_t word = (static_cast<std::uint32_t>(integerBits) << 16) |
                                   (static_cast<std::uint32_t>(fractionBits) & 0xffffu);
        return FixedPointText(word, showAlternate ? 0x31 : 0x11);
    }
    int style = static_cast<int>(flags & ~display_style::kShowAlternate);
    const int chosen = DisplayRadix(radix);
    const int alternate = AlternateRadix(chosen);
    std::uint64_t bits = AsUInt64();
    const std::string prefix = RadixPrefix(bits, chosen, style, forcePrefix);
    const std::string alternatePrefix = RadixPrefix(bits, alternate, style, forcePrefix);
    std::string string;
    bool truncated = false;
    if (showStrings)
        string = PointedStringText(truncated);
    const std::uint64_t size = TypeByteSize(type);

    // AsUInt64 can deliver only 64 bits, so a 16-byte value is read again as a large integer. The
    // 128-bit formatters take no style, and this branch returns before any suffix could be added.
    if (type.HasBasicKind(false) && size == 16) {
        const variant whole = ToLargeInt();
        const auto text128 = [&](int base, const std::string& front) {
            return type.IsUnsigned() ? FormatUnsigned128(front, whole.to_large_unsigned(), base)
                                     : FormatSigned128(front, whole.to_large_signed(), base);
        };
        std::string text = text128(chosen, prefix);
        if (showAlternate && chosen != alternate)
            text += " (" + text128(alternate, alternatePrefix) + ")";
        return text;
    }
    if (type.IsBool()) {
        const std::int64_t truth = AsInt64();
        if (truth == 0)
            return "false";
        if (truth == 1)
            return "true";
        // A bool whose storage holds neither 0 nor 1 still reads as true, but its number is shown
        // in brackets.
        return "true (" +
               FormatUnsignedWithAlternate(bits, style, chosen, prefix, showAlternate, alternate,
                                           alternatePrefix) +
               ")";
    }
    const int resolved = type.ResolvedKind();
    if (type.IsArrayOrPointer() || (type.IsUnsigned() && !type.IsEnum()) || type.IsFunction() ||
        type.kind == kLabel) {
        const bool code = IsCodeValue(type);
        // For arrays and pointers the alternate flag does not ask for a second radix; further down
        // it asks for the elements or the target instead. Code addresses get neither.
        const bool show = showAlternate && !code && !type.IsArrayOrPointer();
        const std::uint64_t number = ZeroExtendBySize(bits, resolved, size);
        std::string text = FormatUnsignedWithAlternate(number, style, chosen, prefix, show,
                                                       alternate, alternatePrefix);
        if ((type.IsFunctionPointer() || type.ReferencedKindIs(kFunction)) && thread != nullptr) {
            // Only the lookup clears bit 0: 0x8001 is looked up as 0x8000, while the digits
            // already in the text keep 0x8001.
            std::uint64_t at = number & ~std::uint64_t{1};
            if (HasThirtyTwoBitAddresses(thread))
                at &= 0xffffffffu;
            ProgramFileContext* context = thread->GetProgramFileContext();
            if (context != nullptr) {
                TargetAddress lookedUp;
                const std::string symbol = context->AddressToSymbol(
                    TargetAddress(at, thread->addressKind()), lookedUp, kCodeSymbolOptions, 0);
                if (!symbol.empty())
                    text += QuotedName(symbol);
            }
        }
        if (!string.empty()) {
            text += " \"" + zel::escape(string) + "\"";
            if (truncated)
                text += "...";
        }
        // Elements or the target follow only when no string was shown, the value is not a code
        // address, the alternate flag is set and the depth limit allows it.
        if (!string.empty() || code || !showAlternate ||
            !aggregate_listing::WithinDepth(indent, depth))
            return text;
        // An array is listed only when its value is its address, and a pointer holding 0 gets no
        // target text.
        if (type.IsArray() && valueIsAddress)
            text += aggregate_listing::ArrayElementLines(*this, depth, expressionText, indent);
        else if (type.IsPointer() && number != 0)
            text += aggregate_listing::PointerTargetText(*this, depth, expressionText, indent);
        return text;
    }
    if (type.IsEnum()) {
        const std::string name = EnumText();
        // The name alone is enough unless the number was asked for; a value without a name goes on
        // to its digits either way.
        if (!showEnumValue && !name.empty())
            return name;
        const std::uint64_t cut = ZeroExtendBySize(bits, resolved, size);
        // Radix 10 reads the enumeration as signed, so a negative enumerator gets its minus sign,
        // while the alternate digits come from the zero-extended pattern. In any other radix both
        // texts use that pattern.
        std::string text =
            chosen == 10
                ? FormatSignedWithAlternate(static_cast<std::uint64_t>(AsInt64()), cut, style, 10,
                                            prefix, showAlternate, alternate, alternatePrefix)
                : FormatUnsignedWithAlternate(cut, style, chosen, prefix, showAlternate, alternate,
                                              alternatePrefix);
        if (!name.empty())
            text += QuotedName(name);
        return text;
    }
    // An unsigned char does not get here: it counts as unsigned and has returned above.
    if (resolved == kChar || resolved == kSignedChar) {
        const auto code = static_cast<std::uint8_t>(AsInt64() & 0xff);
        const std::string literal = CharLiteralText();
        const bool withAlternate = showAlternate && chosen != alternate;
        if (literal.empty()) {
            std::string text = FormatCharCode(code, style, chosen, prefix);
            if (withAlternate)
                text += " (" + FormatCharCode(code, style, alternate, alternatePrefix) + ")";
            return text;
        }
        const std::string digits = CharCodeDigits(code, chosen);
        // The style is compared as a whole word here, not bit by bit. When there is a literal,
        // only the prefix style adds the alternate radix.
        if (style == display_style::kSuffixBase)
            return (boost::format(Messages[msg::kValueWithTypeAndBase].str()) % literal % digits %
                    chosen)
                .str();
        if (style == display_style::kPrefixBase) {
            std::string text = literal + " " + prefix + digits;
            if (withAlternate)
                text += " (" + alternatePrefix + CharCodeDigits(code, alternate) + ")";
            return text;
        }
        return literal + " " + digits;
    }
    std::uint64_t number = bits;
    // A floating value contributes its IEEE pattern, not its converted number: 1.0 held as a float
    // gives 0x3f800000, not 1.
    if (type.IsFloating())
        number = FloatingRawBits(*this);
    else
        number = static_cast<std::uint64_t>(AsInt64());
    // The number is extended separately for each radix, so the main and the alternate digits may
    // come from different 64-bit values.
    return FormatSignedWithAlternate(ExtendForRadix(number, chosen, size),
                                     ExtendForRadix(number, alternate, size), style, chosen, prefix,
                                     showAlternate, alternate, alternatePrefix);
}

std::string ExpressionValue::FixedPointText(std::uint32_t qFormat, std::uint32_t flags) const {
    const bool showRaw = (flags & display_style::kShowAlternate) != 0;
    const std::uint32_t style = flags & ~display_style::kShowAlternate;
    int integerBits = static_cast<int>(qFormat >> 16);
    int fractionBits = static_cast<int>(qFormat & 0xffffu);
    const std::uint64_t bits = AsUInt64();
    // The counts may be rewritten to the type's whole width; both stay within 16 bits or the
    // type's bits, and every shift below is bounded.
    const long double real = type.FixedToReal(bits, integerBits, fractionBits);
    // Must come after FixedToReal, which takes both counts by reference and may rewrite them. A
    // zero word on a signed 2-byte type becomes 0 and 15, and the raw bits have to be cut by those
    // same counts.
    const std::int64_t raw = CutFixedRaw(bits, integerBits, fractionBits, type.IsUnsigned());
    int width = 0;
    int precision = 0;
    FixedPointDigits(integerBits, fractionBits, width, precision);
    // The blank flag reserves a column for the sign, so positive and negative numbers line up, and
    // the minus flag puts the padding on the right. Width 10 and precision 4 give "% -10.4f".
    const std::string number =
        (boost::format("% -" + std::to_string(width) + "." + std::to_string(precision) + "f") %
         static_cast<double>(real))
            .str();
    std::string text;
    // Only these three words are known once 0x20 is removed. Any other, such as 0x13 with both
    // base bits, gives an empty text.
    switch (style) {
    case 0x11:
        text = (boost::format("%s (Q%d.%d)") % number % integerBits % fractionBits).str();
        break;
    case 0x12:
        text = (boost::format("Q%d.%d(%s)") % integerBits % fractionBits % number).str();
        break;
    case 0x10:
        text = number;
        break;
    default:
        return std::string();
    }
    // The raw value is already sign-extended, so a negative one prints all 16 digits: 0x80 in
    // signed Q0.7 appears as 0xffffffffffffff80.
    if (showRaw)
        text += (boost::format(" (0x%x)") % static_cast<std::uint64_t>(raw)).str();
    return text;
}

std::string ExpressionValue::FloatText(std::uint32_t flags, const std::string& numberFormat,
                                       bool rawBits) const {
    const double number = static_cast<double>(AsLongDouble());
    if ((flags & display_style::kSuffixBase) != 0)
        return (boost::format(numberFormat) % number).str() + " (base 10)";
    const bool showNanKind =
        thread != nullptr && FamilyShowsNanKind(static_cast<int>(thread->GetProcessorFamily()));
    // Works on the stored bits, not on the converted number, because conversion between floating
    // types may change the pattern of a NaN. An empty result means the value is finite and is
    // written as digits below.
    const std::string special =
        type.ResolvedKind() == kFloat
            ? NonFiniteFloatText(value.raw_single_bits(), rawBits, showNanKind)
            : NonFiniteDoubleText(value.raw_double_bits(), rawBits, showNanKind);
    if (!special.empty())
        return special;
    std::string text = (boost::format(numberFormat) % number).str();
    if ((flags & display_style::kShowAlternate) != 0)
        text += FloatBitsText(true);
    return text;
}

// Joins one text for each base asked for, and hands back through preferred the single text that
// stands for the value. An empty result tells ToDisplayString to fall back to one radix.
std::string ExpressionValue::MultiRadixText(const ValueFormat& format,
                                            std::string* preferred) const {
    std::vector<std::string> texts;
    std::string chosen;
    const auto word = static_cast<std::uint32_t>(format.radix);
    if (type.kind == kLabel || type.IsBool() || type.IsFixedPoint()) {
        // No texts.
    } else if (type.IsIntegral()) {
        const std::uint64_t size = TypeByteSize(type);
        // The digit formatters used here take 64 bits, so a 16-byte integer contributes nothing.
        if (size != 16) {
            std::string name = EnumText();
            if (name.empty())
                name = CharLiteralText();
            // A name or literal goes first and stays the preferred text whatever bases follow. It
            // is returned alone when no base matches.
            if (!name.empty()) {
                texts.push_back(name);
                chosen = name;
            }
            const int defaultRadix = DisplayRadix(0);
            const std::uint64_t bits = AsUInt64();
            for (const DisplayBaseSet& set : kDisplayBaseSets) {
                if ((word & set.code) != set.code)
                    continue;
                int style = display_style::kPrefixBase;
                const std::string prefix = RadixPrefix(bits, set.base, style, true);
                const std::string text =
                    type.IsUnsigned()
                        ? FormatUnsignedDigits(ZeroExtendBySize(bits, type.ResolvedKind(), size),
                                               style, set.base, prefix, 0)
                        : FormatSignedDigits(
                              ExtendForRadix(static_cast<std::uint64_t>(AsInt64()), set.base, size),
                              style, set.base, prefix);
                texts.push_back(text);
                // The first text is taken provisionally and gives way to the one in the default
                // radix. With 0x8000000c and a default of 16, the decimal text is chosen first and
                // the hexadecimal one then replaces it; with a default of 10 the decimal text
                // stays.
                if (name.empty() && (chosen.empty() || set.base == defaultRadix))
                    chosen = text;
            }
        }
    } else if (type.IsFloating()) {
        for (const DisplayBaseSet& set : kDisplayBaseSets) {
            if ((word & set.code) != set.code)
                continue;
            // Floating values have only a decimal and a hexadecimal text here; octal and binary
            // add nothing. A set of just those two, 0x80000003, therefore leaves the list empty.
            if (set.base == 10)
                texts.push_back(FloatText(display_style::kPrefixBase,
                                          format.FloatFormatText(type.ResolvedKind() == kDouble),
                                          false));
            else if (set.base == 16)
                texts.push_back(FloatBitsText(false));
        }
        if (!texts.empty())
            chosen = texts.front();
    }
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : " = ") + text;
    // Written even when nothing was chosen, so the caller's string does not keep an earlier text.
    if (preferred != nullptr)
        *preferred = chosen;
    return joined;
}
