#pragma once

// The line information that the reader attaches to a scope entry and that travels, copied and
// never read on the way, into the address maps built from the scopes.

#include <cstdint>

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {

// The scope's outer function entry, its unit entry, a value (none = 0x80000000) and a flag.
struct LinePayload {
    static constexpr std::int32_t kNone = static_cast<std::int32_t>(0x80000000u);
    std::uint32_t function = kNoEntry;
    std::uint32_t unit = kNoEntry;
    std::int32_t value = kNone;
    std::uint8_t flag = 0;
};

} // namespace symbols
