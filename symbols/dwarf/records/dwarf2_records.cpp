/*
 * Decodes fixed and variable parts of line, unit, macro, address and list headers straight from
 * the section's bytes, copying nothing. Where a layout varies, one helper turns the version or
 * flags into an offset and the other accessors add to it, so a change to that helper moves them
 * together. The counted tables go further: a stored count or offset is compared with the end of
 * the data before it is followed, and failure comes back as null, zero or all ones. The Print
 * methods each write one line without a newline at its end.
 */
#include "symbols/dwarf/records/dwarf2_records.h"

#include <iomanip>

namespace symbols {
namespace DWARF2Defs {

std::uint32_t DW_line_hdr_common::FixedFieldsAt(bool swap) const {
    return Version(swap) >= 5 ? 12 : 10;
}

// The extra byte from version 4 on pushes the later fields along: default_is_stmt is at 11 in
// versions 2 and 3, at 12 in version 4 and at 14 in version 5.
std::uint32_t DW_line_hdr_common::AfterInstructionLengthAt(bool swap) const {
    const std::uint16_t version = Version(swap);
    return FixedFieldsAt(swap) + (version >= 4 ? 2 : 1);
}

std::uint32_t DW_line_hdr_common::HeaderLength(bool swap) const {
    // header_length is the 4 bytes just before the fixed fields, so at 6 up to version 4 and at 8
    // in version 5.
    return Field<std::uint32_t>(FixedFieldsAt(swap) - 4, swap);
}

const std::uint8_t* DW_line_hdr_common::ProgramStart(bool swap) const {
    return first_ + FixedFieldsAt(swap) + HeaderLength(swap);
}

std::uint8_t DW_line_hdr_common::MinInstructionLength(bool swap) const {
    return first_[FixedFieldsAt(swap)];
}

bool DW_line_hdr_common::DefaultIsStmt(bool swap) const {
    return first_[AfterInstructionLengthAt(swap)] != 0;
}

int DW_line_hdr_common::LineBase(bool swap) const {
    // The byte is signed: 0xFB gives -5, not 251.
    return static_cast<std::int8_t>(first_[AfterInstructionLengthAt(swap) + 1]);
}

std::uint8_t DW_line_hdr_common::LineRange(bool swap) const {
    return first_[AfterInstructionLengthAt(swap) + 2];
}

std::uint8_t DW_line_hdr_common::OpcodeBase(bool swap) const {
    return first_[AfterInstructionLengthAt(swap) + 3];
}

const std::uint8_t* DW_line_hdr_common::StandardOpcodeLengths(bool swap) const {
    return first_ + AfterInstructionLengthAt(swap) + 4;
}

namespace {

// Hexadecimal, right-aligned in width digits, filled with "0".
std::ostream& RecordHexField(std::ostream& out, std::uint64_t value, int width) {
    // Base, alignment and fill stay set on the stream while the width lasts for one value, so both
    // helpers set what they depend on at every call.
    return out << std::hex << std::right << std::setfill('0') << std::setw(width) << value;
}

// Decimal, left-aligned, as many digits as it needs.
std::ostream& RecordDecimalField(std::ostream& out, unsigned value) {
    // Taking unsigned makes one-byte fields print as numbers; a std::uint8_t sent to the stream
    // would print as a character.
    return out << std::dec << std::left << value;
}

} // namespace

std::ostream& DW_sf_hdr::Print(std::ostream& out, bool swap) const {
    out << "DW_sf_hdr: len=";
    RecordHexField(out, UnitLength(swap), 8) << " ver=";
    RecordDecimalField(out, Version(swap)) << " abrofs=";
    RecordHexField(out, AbbrevOffset(swap), 8) << " addrsz=";
    return RecordDecimalField(out, AddressSize(swap));
}

std::ostream& DW5_unit_hdr_common::Print(std::ostream& out, bool swap) const {
    out << "DW5_unit_hdr_common: len=";
    RecordHexField(out, UnitLength(swap), 8) << " ver=";
    RecordDecimalField(out, Version(swap)) << " type=";
    RecordDecimalField(out, UnitType(swap)) << " addrsz=";
    RecordDecimalField(out, AddressSize(swap)) << " abrofs=";
    return RecordHexField(out, AbbrevOffset(swap), 8);
}

namespace {

constexpr std::uint8_t macro_offset_size_flag = 1;
constexpr std::uint8_t macro_line_offset_flag = 2;
constexpr std::uint8_t macro_operands_table_flag = 4;

} // namespace

std::uint32_t DW5_macro_hdr::AfterLineOffset() const {
    if ((Flags() & macro_line_offset_flag) == 0)
        return 3;
    // The line offset starts at 3 and takes 8 bytes when the size flag is set, else 4.
    return (Flags() & macro_offset_size_flag) != 0 ? 11 : 7;
}

const std::uint8_t* DW5_macro_hdr::LineOffset() const {
    return (Flags() & macro_line_offset_flag) != 0 ? first_ + 3 : nullptr;
}

const std::uint8_t* DW5_macro_hdr::OperandsTable() const {
    return (Flags() & macro_operands_table_flag) != 0 ? first_ + AfterLineOffset() : nullptr;
}

const std::uint8_t* DW5_macro_hdr::FirstEntry(const std::uint8_t* end) const {
    const std::uint8_t* at = first_ + AfterLineOffset();
    if (OperandsTable() == nullptr)
        return at;
    std::uint8_t count = 0;
    if (!ReadField(at, end, false, count))
        return nullptr;
    for (unsigned entry = 0; entry < count; ++entry) {
        std::uint8_t opcode = 0;
        std::uint64_t operands = 0;
        // Comparing with the bytes left, rather than advancing first, keeps a huge operand count
        // from moving the pointer out of range. A count equal to what is left passes, so the
        // result can be end itself.
        if (!ReadField(at, end, false, opcode) || !ReadULEB128(at, end, operands) ||
            operands > static_cast<std::uint64_t>(end - at))
            return nullptr;
        at += operands;
    }
    return at;
}

std::ostream& DW5_macro_hdr::Print(std::ostream& out, bool swap) const {
    out << "DW5_macro_hdr: ver=";
    RecordDecimalField(out, Version(swap)) << " flags=";
    RecordHexField(out, Flags(), 2);
    if (const std::uint8_t* line = LineOffset()) {
        out << " lineofs=";
        RecordHexField(out, FieldAt<std::uint32_t>(line, swap), 8);
    }
    return out;
}

std::uint32_t DW5_address_hdr::Count(bool swap) const {
    const std::uint32_t length = UnitLength(swap);
    const std::uint8_t size = AddressSize(swap);
    // Checking the size first also rules out a division by zero; checking the length keeps the
    // subtraction below from wrapping.
    if ((size != 4 && size != 8) || length < 4)
        return 0;
    // The length leaves out its own 4 bytes but counts the 4 that follow it: length 20 with 8-byte
    // addresses gives (20 - 4) / 8 = 2.
    return (length - 4) / size;
}

std::uint64_t DW5_address_hdr::Address(std::uint32_t index, bool swap) const {
    if (index >= Count(swap))
        return ~std::uint64_t(0);
    if (AddressSize(swap) == 8)
        return Field<std::uint64_t>(8 + 8 * std::uint64_t(index), swap);
    return Field<std::uint32_t>(8 + 4 * std::uint64_t(index), swap);
}

std::pair<const std::uint8_t*, const std::uint8_t*> DW5_list_hdr::Entry(std::uint32_t index,
                                                                        bool swap) const {
    const std::pair<const std::uint8_t*, const std::uint8_t*> none(nullptr, nullptr);
    const std::uint32_t count = OffsetEntryCount(swap);
    if (index >= count)
        return none;
    // Worked out in 64 bits, so a huge count cannot wrap to a small table end. With 2 offsets and
    // a unit length of 40, the table ends at 20 and the contribution at 44.
    const std::uint64_t table_end = 12 + 4 * std::uint64_t(count);
    const std::uint64_t contribution_end = 4 + std::uint64_t(UnitLength(swap));
    if (table_end >= contribution_end)
        return none;
    // Stored offsets count from the table's start at 12, so in that example a stored 8 means the
    // list at 20, the first place allowed.
    const std::uint64_t list =
        12 + std::uint64_t(Field<std::uint32_t>(12 + 4 * std::uint64_t(index), swap));
    if (list < contribution_end && list >= table_end)
        return {first_ + list, first_ + contribution_end};
    return none;
}

} // namespace DWARF2Defs
} // namespace symbols
