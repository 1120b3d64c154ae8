#pragma once

// One row of a register name table: a lower-case name and the register index it stands for.
// Tables are arrays sorted by name in plain byte order and searched by binary search.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace targets {

struct register_name_entry {
    const char* name;
    std::uint32_t index;
};

// The entry named exactly `name` in [first, first + count), or nullptr.
inline const register_name_entry* find_register_name(const register_name_entry* first,
                                                     std::size_t count, const char* name) {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (std::strcmp(first[middle].name, name) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low < count && std::strcmp(first[low].name, name) == 0 ? first + low : nullptr;
}

} // namespace targets
