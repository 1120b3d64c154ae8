#pragma once

// What the .debug_line readers share: the fault that discards one unit's line information, the
// display settings of the line-program dump, and bounded readers of the section's fields. Every
// reader takes the end of the bytes it may read and fails rather than pass it.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace symbols {
namespace DWARF2Defs {

// The line information of one unit is discarded: the message number and detail say why.
class bad_line_info : public std::runtime_error {
public:
    bad_line_info(int number, std::string detail)
        : std::runtime_error("bad_line_info"), number_(number), detail_(std::move(detail)) {}
    int Number() const { return number_; }
    const std::string& Detail() const { return detail_; }

private:
    int number_;
    std::string detail_;
};

// How one .debug_line unit is shown.
struct disp_info_s {
    // unit_length + 4: the program ends this many bytes after the unit's first byte.
    std::uint32_t unit_size = 0;
    // The section's byte order differs from the host's.
    bool swap = false;
    std::uint32_t unit_offset = 0;
    // The processor family (5 is MIPS, whose row addresses lose bit 0).
    int family = 0;
    // When false, lines begin with the debug indentation.
    bool no_indent = false;
    // Target addresses are 8 bytes.
    bool address8 = false;
};

} // namespace DWARF2Defs

namespace line_bytes {

inline bool HostIsBigEndian() {
    const std::uint16_t probe = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// A fixed-size field of n bytes at p, in the section's byte order; false when it passes end.
template <class T>
bool ReadFixed(const std::uint8_t*& p, const std::uint8_t* end, bool swap, T& value) {
    if (p == nullptr || end - p < static_cast<std::ptrdiff_t>(sizeof(T)))
        return false;
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    if (swap)
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(&value, bytes, sizeof(T));
    p += sizeof(T);
    return true;
}

// The field at p without moving; 0 when it passes end.
template <class T>
T PeekFixed(const std::uint8_t* p, const std::uint8_t* end, bool swap) {
    T value = 0;
    ReadFixed(p, end, swap, value);
    return value;
}

// An unsigned LEB128 value; bits from the 64th on are dropped. False when the encoding does not
// end before end.
inline bool ReadULEB(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
    value = 0;
    unsigned shift = 0;
    for (const std::uint8_t* at = p; at != nullptr && at < end; ++at) {
        const std::uint8_t byte = *at;
        if (shift < 64)
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
            p = at + 1;
            return true;
        }
    }
    return false;
}

// A signed LEB128 value, sign-extended from its last byte.
inline bool ReadSLEB(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t& value) {
    std::uint64_t bits = 0;
    unsigned shift = 0;
    for (const std::uint8_t* at = p; at != nullptr && at < end; ++at) {
        const std::uint8_t byte = *at;
        if (shift < 64)
            bits |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
            if (shift < 64 && (byte & 0x40) != 0)
                bits |= ~std::uint64_t(0) << shift;
            value = static_cast<std::int64_t>(bits);
            p = at + 1;
            return true;
        }
    }
    return false;
}

// A NUL-terminated text at p that ends before end; null (p unchanged) otherwise.
inline const char* ReadText(const std::uint8_t*& p, const std::uint8_t* end) {
    if (p == nullptr || p >= end)
        return nullptr;
    const void* nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    if (nul == nullptr)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(p);
    p = static_cast<const std::uint8_t*>(nul) + 1;
    return text;
}

} // namespace line_bytes
} // namespace symbols
