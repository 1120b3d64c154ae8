#pragma once

// One register of a register list, as both probe dialects carry it: the register's index in
// the target's register numbering and its size in bytes (1, 2, 4, 8 or 16).

#include <cstdint>

namespace xq {

struct register_entry {
    std::uint32_t index;
    std::uint32_t size;
};

static_assert(sizeof(register_entry) == 8, "a register entry is two words with no padding");

inline bool operator==(const register_entry& a, const register_entry& b) {
    return a.index == b.index && a.size == b.size;
}
inline bool operator!=(const register_entry& a, const register_entry& b) {
    return !(a == b);
}

} // namespace xq
