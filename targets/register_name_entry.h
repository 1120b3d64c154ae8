#pragma once

// One row of a register name table: a lower-case name and the register index it stands for.
// Tables are arrays sorted by name in plain byte order and searched by binary search.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

// A read-only view of one sorted name table: its first entry and its number of entries.
struct register_name_table {
    const register_name_entry* first;
    std::size_t count;

    const register_name_entry* begin() const { return first; }
    const register_name_entry* end() const { return first + count; }
    // The entry named exactly `name`, or nullptr.
    const register_name_entry* find(const char* name) const {
        return find_register_name(first, count, name);
    }
    // The same for a counted text; a text with a NUL inside names no entry, where its first
    // part would otherwise match.
    const register_name_entry* find(const std::string& name) const {
        return name.find('\0') == std::string::npos ? find(name.c_str()) : nullptr;
    }
};

} // namespace targets
