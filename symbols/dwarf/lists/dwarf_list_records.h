#pragma once

// Entries of the DWARF 2 to 4 list sections and of the frame sections read where they lie, with
// the printers the dumps write them with: .debug_ranges pairs and .debug_loc entries with their
// expressions (dumps/expression_dump.cpp); the FDE records that the frame readers keep print
// through the call-frame entry dumps (dumps/call_frame_dump.h). As
// the section headers do, a record is the address of the entry's first byte and is told whether
// the section's byte order differs from the host's (swap); its caller has checked that the fixed
// fields lie in the section, and anything of variable length is read up to an end it is given.

#include <cstdint>
#include <ostream>

#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {
namespace DWARF2Defs {

// A pair of addresses of sizeof(Address) bytes: a .debug_ranges entry, and the start of a
// .debug_loc entry. (0, 0) ends a list.
template <class Address>
class DW_address_pair : public DW_record {
public:
    static constexpr std::uint32_t address_size = sizeof(Address);
    static constexpr std::uint32_t pair_size = 2 * sizeof(Address);

    using DW_record::DW_record;

    Address Begin(bool swap) const { return Field<Address>(0, swap); }
    Address End(bool swap) const { return Field<Address>(sizeof(Address), swap); }
    bool IsEndEntry(bool swap) const { return Begin(swap) == 0 && End(swap) == 0; }

    // "[begin, end)", each address in hexadecimal without a prefix, zero-filled to 8 (16)
    // digits. The stream is left in hexadecimal with '0' as its fill character.
    std::ostream& Print(std::ostream& out, bool swap) const;
};

using DW3_range = DW_address_pair<std::uint32_t>;
using DW3_range64 = DW_address_pair<std::uint64_t>;

// A .debug_loc entry: begin and end, a 2-byte expression length, the expression.
template <class Address>
class DW_loc_entry : public DW_address_pair<Address> {
public:
    static constexpr std::uint32_t fixed_size = 2 * sizeof(Address) + 2;

    using DW_address_pair<Address>::DW_address_pair;

    std::uint16_t ExpressionLength(bool swap) const {
        return this->template Field<std::uint16_t>(2 * sizeof(Address), swap);
    }
    const std::uint8_t* Expression() const { return this->At(fixed_size); }

    // indent blanks and the address pair; then, unless this is the end entry (or with
    // showEmpty), a blank and the expression decoded for the producer on MIPS (PrintExpression,
    // which puts a blank before each operation). Nothing at or past end is read: an entry whose
    // length field or expression does not fit before end shows " <cut>".
    std::ostream& Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer, bool swap,
                        int indent, bool showEmpty, const std::uint8_t* end) const;
};

using DW_loc_range = DW_loc_entry<std::uint32_t>;
using DW_loc_range64 = DW_loc_entry<std::uint64_t>;

// Where a frame description entry lies and how its section reads: the FDE (its length word) and
// its CIE in the section contents.
struct cfi_info_s {
    cfi_info_s() = default;
    cfi_info_s(const std::uint8_t* fde_, const std::uint8_t* cie_, bool swap, bool ehFrame,
               bool wide)
        : fde(fde_), cie(cie_), big_endian(swap ? 1 : 0), from_eh_frame(ehFrame ? 1 : 0),
          address8(wide ? 1 : 0) {}
    virtual ~cfi_info_s() = default;

    const std::uint8_t* fde = nullptr;
    const std::uint8_t* cie = nullptr;
    // Set when the section's fields must be byte-swapped.
    std::uint8_t big_endian = 0;
    std::uint8_t from_eh_frame = 0;
    std::uint8_t address8 = 0;

    // The one-line form of the FDE (DW_CFI::Print, DW_CFI64::Print with 8-byte addresses);
    // "<no FDE>" for the record of no FDE.
    std::ostream& Print(std::ostream& out) const;
};

} // namespace DWARF2Defs
} // namespace symbols
