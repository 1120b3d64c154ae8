#include "expr/values/expression_options.h"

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
    flags = 0x22;
    const auto word = static_cast<std::uint32_t>(radix);
    if ((word & 0xC0000000u) != 0x80000000u)
        return;
    switch (word & 0x3FFFFFFFu) {
    case 1:
        radix = 2;
        break;
    case 2:
        radix = 8;
        break;
    case 4:
        radix = 10;
        break;
    case 8:
        radix = 16;
        break;
    default:
        radix = 0;
        break;
    }
}

void AdjustPointerFormat(std::uint32_t& flags, std::int32_t& radix) {
    if ((flags & 0x10) == 0)
        return;
    flags = (flags & ~std::uint32_t(0x13)) | 0x2;
    radix = 0;
}
