#pragma once

// Decoding of the values that DWARF 2 to 5 sections hold: fixed-size fields in the section's
// byte order, LEB128 numbers, texts, and stepping over one attribute value by its form. Every
// reader is given the end of the bytes it may read and refuses, leaving its cursor where it was,
// rather than read past it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace symbols {
namespace DWARF2Defs {

// The attribute forms, by their DWARF 5 codes.
enum DW_FORM : unsigned {
    DW_FORM_addr = 0x01,
    DW_FORM_block2 = 0x03,
    DW_FORM_block4 = 0x04,
    DW_FORM_data2 = 0x05,
    DW_FORM_data4 = 0x06,
    DW_FORM_data8 = 0x07,
    DW_FORM_string = 0x08,
    DW_FORM_block = 0x09,
    DW_FORM_block1 = 0x0a,
    DW_FORM_data1 = 0x0b,
    DW_FORM_flag = 0x0c,
    DW_FORM_sdata = 0x0d,
    DW_FORM_strp = 0x0e,
    DW_FORM_udata = 0x0f,
    DW_FORM_ref_addr = 0x10,
    DW_FORM_ref1 = 0x11,
    DW_FORM_ref2 = 0x12,
    DW_FORM_ref4 = 0x13,
    DW_FORM_ref8 = 0x14,
    DW_FORM_ref_udata = 0x15,
    DW_FORM_indirect = 0x16,
    DW_FORM_sec_offset = 0x17,
    DW_FORM_exprloc = 0x18,
    DW_FORM_flag_present = 0x19,
    DW_FORM_strx = 0x1a,
    DW_FORM_addrx = 0x1b,
    DW_FORM_ref_sup4 = 0x1c,
    DW_FORM_strp_sup = 0x1d,
    DW_FORM_data16 = 0x1e,
    DW_FORM_line_strp = 0x1f,
    DW_FORM_ref_sig8 = 0x20,
    DW_FORM_implicit_const = 0x21,
    DW_FORM_loclistx = 0x22,
    DW_FORM_rnglistx = 0x23,
    DW_FORM_ref_sup8 = 0x24,
    DW_FORM_strx1 = 0x25,
    DW_FORM_strx2 = 0x26,
    DW_FORM_strx3 = 0x27,
    DW_FORM_strx4 = 0x28,
    DW_FORM_addrx1 = 0x29,
    DW_FORM_addrx2 = 0x2a,
    DW_FORM_addrx3 = 0x2b,
    DW_FORM_addrx4 = 0x2c,
};

// Whether this host stores numbers with their most significant byte first.
inline bool HostIsBigEndian() {
    const std::uint16_t probe = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// The unsigned field of sizeof(T) bytes at p, its bytes reversed when swap is set. The caller
// knows that the bytes are there.
template <class T>
T FieldAt(const std::uint8_t* p, bool swap) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    T value;
    std::memcpy(&value, p, sizeof(T));
    if (swap) {
        if constexpr (sizeof(T) == 2)
            value = static_cast<T>(__builtin_bswap16(value));
        else if constexpr (sizeof(T) == 4)
            value = static_cast<T>(__builtin_bswap32(value));
        else if constexpr (sizeof(T) == 8)
            value = static_cast<T>(__builtin_bswap64(value));
    }
    return value;
}

// A field of 1, 2, 3, 4 or 8 bytes at p, as FieldAt reads it (0 for any other size): a
// three-byte field (strx3, addrx3) is its two-byte and its one-byte part in the file's order.
inline std::uint64_t FieldOfSize(const std::uint8_t* p, unsigned size, bool swap) {
    switch (size) {
    case 1:
        return FieldAt<std::uint8_t>(p, swap);
    case 2:
        return FieldAt<std::uint16_t>(p, swap);
    case 3:
        if (swap != HostIsBigEndian())
            return std::uint64_t(FieldAt<std::uint16_t>(p, swap)) << 8 | p[2];
        return p[0] | std::uint64_t(FieldAt<std::uint16_t>(p + 1, swap)) << 8;
    case 4:
        return FieldAt<std::uint32_t>(p, swap);
    case 8:
        return FieldAt<std::uint64_t>(p, swap);
    default:
        return 0;
    }
}

// Reads the field at cursor and moves past it; false (cursor unchanged) when it passes end.
template <class T>
bool ReadField(const std::uint8_t*& cursor, const std::uint8_t* end, bool swap, T& value) {
    if (cursor == nullptr || end < cursor || static_cast<std::size_t>(end - cursor) < sizeof(T))
        return false;
    value = FieldAt<T>(cursor, swap);
    cursor += sizeof(T);
    return true;
}

// An unsigned LEB128 number; bits from the 64th on are dropped. False (cursor unchanged) when the
// encoding does not end before end.
bool ReadULEB128(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint64_t& value);

// A signed LEB128 number, sign-extended from bit 6 of its last byte.
bool ReadSLEB128(const std::uint8_t*& cursor, const std::uint8_t* end, std::int64_t& value);

// A NUL-terminated text at cursor, the cursor moved past its NUL; null (cursor unchanged) when
// the NUL is not before end.
const char* ReadText(const std::uint8_t*& cursor, const std::uint8_t* end);

// Moves cursor over one attribute value of the form. An implicit constant is held by the
// abbreviation, not the entry: abbreviationCursor (which may hold null) is moved over it instead.
// address8 says that target addresses are 8 bytes. False, with both cursors unchanged, for a form
// that cannot be stepped over (0, 2, DW_FORM_indirect, codes above 0x2c) or a value that passes
// its end.
bool SkipFormValue(unsigned form, const std::uint8_t*& cursor, const std::uint8_t* end,
                   const std::uint8_t*& abbreviationCursor, const std::uint8_t* abbreviationEnd,
                   bool swap, bool address8);

} // namespace DWARF2Defs
} // namespace symbols
