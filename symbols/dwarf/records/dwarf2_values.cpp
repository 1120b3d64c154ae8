#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace DWARF2Defs {

namespace {

// The 7-bit groups of one LEB128 encoding, and the shift after its last byte; false when no byte
// before end ends it. Groups that start at bit 64 or later are dropped, never shifted.
bool DWARF2LEB128Groups(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint64_t& bits,
                        unsigned& shift, std::uint8_t& last) {
    bits = 0;
    shift = 0;
    for (const std::uint8_t* at = cursor; at != nullptr && at < end; ++at) {
        last = *at;
        if (shift < 64) {
            bits |= static_cast<std::uint64_t>(last & 0x7f) << shift;
            shift += 7;
        }
        if ((last & 0x80) == 0) {
            cursor = at + 1;
            return true;
        }
    }
    return false;
}

// Steps n bytes when they lie before end.
bool SkipFormBytes(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint64_t n) {
    if (cursor == nullptr || end < cursor || static_cast<std::uint64_t>(end - cursor) < n)
        return false;
    cursor += n;
    return true;
}

// A block: a length field of sizeof(T) bytes, then that many bytes.
template <class T>
bool SkipFormSizedBlock(const std::uint8_t*& cursor, const std::uint8_t* end, bool swap) {
    const std::uint8_t* at = cursor;
    T length = 0;
    if (!ReadField(at, end, swap, length) || !SkipFormBytes(at, end, length))
        return false;
    cursor = at;
    return true;
}

} // namespace

bool ReadULEB128(const std::uint8_t*& cursor, const std::uint8_t* end, std::uint64_t& value) {
    std::uint64_t bits = 0;
    unsigned shift = 0;
    std::uint8_t last = 0;
    if (!DWARF2LEB128Groups(cursor, end, bits, shift, last))
        return false;
    value = bits;
    return true;
}

bool ReadSLEB128(const std::uint8_t*& cursor, const std::uint8_t* end, std::int64_t& value) {
    std::uint64_t bits = 0;
    unsigned shift = 0;
    std::uint8_t last = 0;
    if (!DWARF2LEB128Groups(cursor, end, bits, shift, last))
        return false;
    if (shift < 64 && (last & 0x40) != 0)
        bits |= ~std::uint64_t(0) << shift;
    value = static_cast<std::int64_t>(bits);
    return true;
}

const char* ReadText(const std::uint8_t*& cursor, const std::uint8_t* end) {
    if (cursor == nullptr || end <= cursor)
        return nullptr;
    const void* nul = std::memchr(cursor, 0, static_cast<std::size_t>(end - cursor));
    if (nul == nullptr)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(cursor);
    cursor = static_cast<const std::uint8_t*>(nul) + 1;
    return text;
}

bool SkipFormValue(unsigned form, const std::uint8_t*& cursor, const std::uint8_t* end,
                   const std::uint8_t*& abbreviationCursor, const std::uint8_t* abbreviationEnd,
                   bool swap, bool address8) {
    std::uint64_t ignored = 0;
    switch (form) {
    case DW_FORM_flag_present:
        return true;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
        return SkipFormBytes(cursor, end, 1);
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
        return SkipFormBytes(cursor, end, 2);
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
        return SkipFormBytes(cursor, end, 3);
    case DW_FORM_data4:
    case DW_FORM_strp:
    case DW_FORM_ref_addr:
    case DW_FORM_ref4:
    case DW_FORM_sec_offset:
    case DW_FORM_ref_sup4:
    case DW_FORM_strp_sup:
    case DW_FORM_line_strp:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
        return SkipFormBytes(cursor, end, 4);
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
        return SkipFormBytes(cursor, end, 8);
    case DW_FORM_data16:
        return SkipFormBytes(cursor, end, 16);
    case DW_FORM_addr:
        return SkipFormBytes(cursor, end, address8 ? 8 : 4);
    case DW_FORM_string:
        return ReadText(cursor, end) != nullptr;
    case DW_FORM_block1:
        return SkipFormSizedBlock<std::uint8_t>(cursor, end, swap);
    case DW_FORM_block2:
        return SkipFormSizedBlock<std::uint16_t>(cursor, end, swap);
    case DW_FORM_block4:
        return SkipFormSizedBlock<std::uint32_t>(cursor, end, swap);
    case DW_FORM_block:
    case DW_FORM_exprloc: {
        const std::uint8_t* at = cursor;
        std::uint64_t length = 0;
        if (!ReadULEB128(at, end, length) ||
            !SkipFormBytes(at, end, static_cast<std::uint32_t>(length)))
            return false;
        cursor = at;
        return true;
    }
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
        return ReadULEB128(cursor, end, ignored);
    case DW_FORM_implicit_const:
        return abbreviationCursor != nullptr &&
               ReadULEB128(abbreviationCursor, abbreviationEnd, ignored);
    default:
        return false;
    }
}

} // namespace DWARF2Defs
} // namespace symbols
