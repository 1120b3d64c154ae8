#pragma once

// What the symbol processor's rules write into an entry record beyond plain assignments: the
// signed small fields, which take the low bits of a wider number.

#include <cstdint>

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {
namespace entry_fields {

// The low `bits` bits of a value as a signed number (all ones: -1, none).
inline int SignedEntryField(std::uint64_t value, int bits) {
    const int low = int(value & ((1u << bits) - 1));
    return low >= (1 << (bits - 1)) ? low - (1 << bits) : low;
}

inline void SetValueAndSpace(CDWARFEntry& e, int value_kind, std::uint64_t address_space) {
    e.value_kind = value_kind & 3;
    e.address_space = SignedEntryField(address_space, 6);
}

inline void SetEntryScope(CDWARFEntry& e, int kind) {
    e.scope_kind = kind & 0x0f;
}

} // namespace entry_fields
} // namespace symbols
