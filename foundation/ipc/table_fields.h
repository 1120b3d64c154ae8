#pragma once

// Fields of the fixed-layout tables that processes share in a segment: text held in a char
// array (NUL-terminated unless it fills the array), and entries kept packed at the front of an
// array with a count beside it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace zel {
namespace ipc {

// The text up to the first NUL, or all N bytes when there is none.
template <std::size_t N>
std::string read_text_field(const char (&field)[N]) {
    const void* zero = std::memchr(field, 0, N);
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : N;
    return std::string(field, length);
}

// The first N bytes of value, NUL-padded.
template <std::size_t N>
void write_text_field(char (&field)[N], const std::string& value) {
    const std::size_t length = std::min(value.size(), N);
    std::memcpy(field, value.data(), length);
    std::memset(field + length, 0, N - length);
}

// Removes entry position of the count entries in use: the ones after it move down and the slot
// freed at the end is zeroed. False (nothing changed) for a position outside them; the caller
// then lowers its count by one.
template <typename Entry>
bool remove_table_entry(Entry* entries, std::size_t count, std::size_t position) {
    if (position >= count) {
        return false;
    }
    std::memmove(&entries[position], &entries[position + 1],
                 (count - position - 1) * sizeof(Entry));
    std::memset(&entries[count - 1], 0, sizeof(Entry));
    return true;
}

} // namespace ipc
} // namespace zel
