/*
 * Stores the display settings of a value, builds the printf-style format for its floating digits
 * and adapts a format for addresses.
 */
#include "expr/values/expression_options.h"

#include "expr/values/display_text.h"

void ValueFormat::Set(std::int32_t newRadix, std::uint32_t newFlags, bool strings, bool enumValue,
                      bool location) {
    radix = newRadix;
    flags = newFlags;
    showStrings = strings;
    showEnumValue = enumValue;
    showLocation = location;
    floatDigits = 8;
    doubleDigits = 17;
    if ((flags & 0x20) == 0 || (flags & 0x40) == 0)
        return;
    // The whole word is replaced, so 0x71 loses 0x10 and 0x01 as well.
    flags = 0x22;
    if (IsBaseSetRadix(radix))
        radix = SingleBaseOfSet(radix);
}

std::string ValueFormat::FloatFormatText(bool isDouble) const {
    return "%." + std::to_string(isDouble ? doubleDigits : floatDigits) + "g";
}

void AdjustPointerFormat(std::uint32_t& flags, std::int32_t& radix) {
    if ((flags & 0x10) == 0)
        return;
    // The alternate bit survives: 0x31 becomes 0x22.
    flags = (flags & ~std::uint32_t(0x13)) | 0x2;
    radix = 0;
}
