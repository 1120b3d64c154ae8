#pragma once

// Headers of DWARF 2 to 5 sections read where they lie in the mapped section: a record is the
// address of the header's first byte and decodes a field when asked for it. Every accessor is
// told whether the section's byte order differs from the host's (swap). Only the 32-bit DWARF
// format is decoded: unit lengths are 4 bytes.
//
// A record trusts its caller to have checked that the fixed part of the header lies in the
// section; what a header's counts and offsets say is checked against its own length before any
// byte it points to is handed out.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace DWARF2Defs {

struct disp_info_s;

// The common part of a record: the header's first byte.
class DW_record {
public:
    explicit DW_record(const std::uint8_t* first) : first_(first) {}

    const std::uint8_t* At(std::uint64_t offset) const { return first_ + offset; }

protected:
    template <class T>
    T Field(std::uint64_t offset, bool swap) const {
        return FieldAt<T>(first_ + offset, swap);
    }

    const std::uint8_t* first_;
};

// A record that starts with unit_length and version, as all but the macro header do.
class DW_unit_record : public DW_record {
public:
    using DW_record::DW_record;

    std::uint32_t UnitLength(bool swap) const { return Field<std::uint32_t>(0, swap); }
    std::uint16_t Version(bool swap) const { return Field<std::uint16_t>(4, swap); }
};

// The fields that the DWARF 5 address table and the list headers share.
class DW5_table_hdr : public DW_unit_record {
public:
    using DW_unit_record::DW_unit_record;

    std::uint8_t AddressSize(bool) const { return first_[6]; }
    std::uint8_t SegmentSelectorSize(bool) const { return first_[7]; }
};

// A unit header of .debug_line; the positions of its fields depend on the version.
class DW_line_hdr_common : public DW_unit_record {
public:
    using DW_unit_record::DW_unit_record;

    std::uint32_t HeaderLength(bool swap) const;
    // The first byte of the line-number program: just past header_length.
    const std::uint8_t* ProgramStart(bool swap) const;
    std::uint8_t MinInstructionLength(bool swap) const;
    bool DefaultIsStmt(bool swap) const;
    int LineBase(bool swap) const;
    std::uint8_t LineRange(bool swap) const;
    std::uint8_t OpcodeBase(bool swap) const;
    // opcode_base - 1 operand counts, of the standard opcodes 1 on.
    const std::uint8_t* StandardOpcodeLengths(bool swap) const;

    // The line-program dump of the unit (the line reader's files): its summary line and, when
    // full, its tables and one line per program statement. Reads stop at the unit's end
    // (info->unit_size bytes, which the caller knows to lie in the section).
    std::ostream& Print(std::ostream& out, const bool& full, boost::shared_ptr<disp_info_s> info,
                        std::string prefix) const;

private:
    // The offset of min. instruction length; the fields that follow it move by one from
    // version 4 (maximum_operations_per_instruction) and all by two from version 5 (address and
    // segment selector sizes).
    std::uint32_t FixedFieldsAt(bool swap) const;
    std::uint32_t AfterInstructionLengthAt(bool swap) const;
};

// The unit header of .debug_info for DWARF 2 to 4.
class DW_sf_hdr : public DW_unit_record {
public:
    using DW_unit_record::DW_unit_record;

    std::uint32_t AbbrevOffset(bool swap) const { return Field<std::uint32_t>(6, swap); }
    std::uint8_t AddressSize(bool) const { return first_[10]; }

    std::ostream& Print(std::ostream& out, bool swap) const;
};

// What every DWARF 5 unit header of .debug_info begins with.
class DW5_unit_hdr_common : public DW_unit_record {
public:
    using DW_unit_record::DW_unit_record;

    std::uint8_t UnitType(bool) const { return first_[6]; }
    std::uint8_t AddressSize(bool) const { return first_[7]; }
    std::uint32_t AbbrevOffset(bool swap) const { return Field<std::uint32_t>(8, swap); }

    std::ostream& Print(std::ostream& out, bool swap) const;
};

// The header of a .debug_macro unit.
class DW5_macro_hdr : public DW_record {
public:
    using DW_record::DW_record;

    std::uint16_t Version(bool swap) const { return Field<std::uint16_t>(0, swap); }
    std::uint8_t Flags() const { return first_[2]; }
    // debug_line_offset, or null when the header has none.
    const std::uint8_t* LineOffset() const;
    // The count byte of the opcode operands table, or null when the header has none.
    const std::uint8_t* OperandsTable() const;
    // The first macro entry, past the operands table; null when that table does not end before
    // end.
    const std::uint8_t* FirstEntry(const std::uint8_t* end) const;

    std::ostream& Print(std::ostream& out, bool swap) const;

private:
    // The offset just past debug_line_offset (or past the flags when there is none).
    std::uint32_t AfterLineOffset() const;
};

// One contribution to .debug_addr.
class DW5_address_hdr : public DW5_table_hdr {
public:
    using DW5_table_hdr::DW5_table_hdr;

    // The number of addresses the contribution holds: 0 unless addresses are 4 or 8 bytes and
    // the length covers the rest of the header.
    std::uint32_t Count(bool swap) const;
    // The address at the index; all ones when the index is not below Count.
    std::uint64_t Address(std::uint32_t index, bool swap) const;
};

// The header and offset table of one .debug_rnglists or .debug_loclists contribution.
class DW5_list_hdr : public DW5_table_hdr {
public:
    using DW5_table_hdr::DW5_table_hdr;

    std::uint32_t OffsetEntryCount(bool swap) const { return Field<std::uint32_t>(8, swap); }
    bool HasEntry(std::uint32_t index, bool swap) const { return index < OffsetEntryCount(swap); }
    // The first byte of the list at the index of the offset table and the end of the
    // contribution; (null, null) when there is no such list inside the contribution, past the
    // table.
    std::pair<const std::uint8_t*, const std::uint8_t*> Entry(std::uint32_t index, bool swap) const;
};

class DW5_range_list_hdr : public DW5_list_hdr {
public:
    using DW5_list_hdr::DW5_list_hdr;
};

class DW5_location_list_hdr : public DW5_list_hdr {
public:
    using DW5_list_hdr::DW5_list_hdr;
};

} // namespace DWARF2Defs
} // namespace symbols
