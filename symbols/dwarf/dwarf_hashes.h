#pragma once

// The hash functions of the reader's hashed tables: one for entry numbers and offsets, one for
// names (the ELF symbol hash, over the characters taken as signed bytes).

#include <cstdint>
#include <cstring>

#include "symbols/elf_lo_symbol_table.h"

namespace symbols {

struct OffsetKeyHash {
    std::size_t operator()(std::uint32_t key) const { return key ^ ((key & 0xFFu) << 12); }
};

struct NameHash {
    std::size_t operator()(const char* name) const {
        return name == nullptr ? 0 : CELFLoSymbolTableImpl::ELFNameHash(name);
    }
};

// Names are equal by their texts.
struct NameEqual {
    bool operator()(const char* a, const char* b) const {
        return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
    }
};

} // namespace symbols
