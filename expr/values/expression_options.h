#pragma once

// The records that travel with an evaluation: the options the entry takes, and the display
// format of a value's text.

#include "objfile/symbol_handles.h"

#include <cstdint>
#include <optional>
#include <string>

struct ExpressionOptions {
    // "##0x" handle literals are accepted.
    bool allowHandleReferences = false;
    // Target functions may be called.
    bool allowFunctionCalls = false;
    std::int32_t radix = 16;
    // Carried by the context for its callers (set by structure access).
    bool carried = false;
    // Only mode 0 evaluates.
    std::int32_t mode = 0;
    // The scope names are looked up in; the program-file context's null scope when absent.
    std::optional<CGenericScopeHandle> scope;
    // Variable reads go on while the target runs.
    bool readOnRunning = false;
};

// The radix of a base code: 0x80000000 | bit.
constexpr std::int32_t kRadixBaseCode = static_cast<std::int32_t>(0x80000000u);

struct ValueFormat {
    // 0: the type's default radix; else 2, 8, 10, 16, or a base code.
    std::int32_t radix = 0;
    std::uint32_t flags = 0;
    bool showStrings = false;
    bool showEnumValue = false;
    bool showLocation = false;
    // Significant digits of a float and of a double.
    std::int32_t floatDigits = 8;
    std::int32_t doubleDigits = 17;

    // Stores the arguments; flags with both 0x20 and 0x40 become 0x22, and then a base code
    // becomes its radix (1 → 2, 2 → 8, 4 → 10, 8 → 16, any other → 0).
    void Set(std::int32_t radix, std::uint32_t flags, bool showStrings, bool showEnumValue,
             bool showLocation);
    // "%.<digits>g" with the double digits for a double, the float digits otherwise.
    std::string FloatFormatText(bool isDouble) const;
};

// For the text of an address: flags with 0x10 lose 0x1, 0x2 and 0x10, gain 0x2, and the radix
// becomes 0; other flags change nothing.
void AdjustPointerFormat(std::uint32_t& flags, std::int32_t& radix);
