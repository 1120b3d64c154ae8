#pragma once

// The constants of DWARF version 1 as its dumps write them (" TAG_global_variable",
// " AT_name", " OP_basereg", "REG_1d"), each kind with a value type of its own, and the records
// of the ".line" section with their printers. A printer sets the number base, alignment and (where
// it needs it) fill, and leaves them set; none writes a line end.

#include <cstdint>
#include <ostream>

#include "foundation/base/strict_type.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {

using CDwf1TagVal = zel::strict_type<int, struct CDwf1TagValKind>;
using CDwf1AtVal = zel::strict_type<int, struct CDwf1AtValKind>;
using CDwf1FrmVal = zel::strict_type<int, struct CDwf1FrmValKind>;
using CDwf1OpVal = zel::strict_type<int, struct CDwf1OpValKind>;
using CDwf1FtVal = zel::strict_type<int, struct CDwf1FtValKind>;
using CDwd1ModVal = zel::strict_type<int, struct CDwd1ModValKind>;
using CDwf1OrdVal = zel::strict_type<int, struct CDwf1OrdValKind>;
using CDwf1FmtVal = zel::strict_type<int, struct CDwf1FmtValKind>;
using CDwf1RegVal = zel::strict_type<int, struct CDwf1RegValKind>;
using CDwf1ASVal = zel::strict_type<int, struct CDwf1ASValKind>;
using CDwf1LangVal = zel::strict_type<int, struct CDwf1LangValKind>;

namespace DWARF1Definitions {

using Producer = DWARFGenericDefs::e_PRODUCER_values;

// Producer-specific codes (above the standard's ranges) are named by the producer's own
// tables: GNU/ACE has names for tags, attributes, operations and fundamental types.
std::ostream& PrintValue(std::ostream& out, const CDwf1TagVal& value, Producer producer);
std::ostream& PrintValue(std::ostream& out, const CDwf1AtVal& value, Producer producer);
std::ostream& PrintValue(std::ostream& out, const CDwf1FrmVal& value);
std::ostream& PrintValue(std::ostream& out, const CDwf1OpVal& value, Producer producer);
std::ostream& PrintValue(std::ostream& out, const CDwf1FtVal& value, Producer producer);
std::ostream& PrintValue(std::ostream& out, const CDwd1ModVal& value);
std::ostream& PrintValue(std::ostream& out, const CDwf1OrdVal& value);
std::ostream& PrintValue(std::ostream& out, const CDwf1FmtVal& value);
// The producer does not change a register's text.
std::ostream& PrintValue(std::ostream& out, const CDwf1RegVal& value, Producer producer);
std::ostream& PrintValue(std::ostream& out, const CDwf1ASVal& value);
// "LANG_C89", "LANG_C_PLUS_PLUS"; without a leading blank, as the register's text.
std::ostream& PrintValue(std::ostream& out, const CDwf1LangVal& value);

// The printer bound to its value: written to a stream, it prints the value's text there.
DWARFNamePrinter ValueText(CDwf1TagVal value, Producer producer);
DWARFNamePrinter ValueText(CDwf1AtVal value, Producer producer);
DWARFNamePrinter ValueText(CDwf1FrmVal value);
DWARFNamePrinter ValueText(CDwf1OpVal value, Producer producer);
DWARFNamePrinter ValueText(CDwf1FtVal value, Producer producer);
DWARFNamePrinter ValueText(CDwd1ModVal value);
DWARFNamePrinter ValueText(CDwf1OrdVal value);
DWARFNamePrinter ValueText(CDwf1FmtVal value);
DWARFNamePrinter ValueText(CDwf1RegVal value, Producer producer);
DWARFNamePrinter ValueText(CDwf1ASVal value);
DWARFNamePrinter ValueText(CDwf1LangVal value);

// The header of one unit's line table in ".line", read where it lies: its length (this 8-byte
// header included) and the unit's base address. The caller knows that its 8 bytes are there.
class DW_line_hdr {
public:
    static constexpr std::uint32_t size = 8;

    explicit DW_line_hdr(const std::uint8_t* first) : first_(first) {}

    std::uint32_t Length(bool swapped) const;
    std::uint32_t Address(bool swapped) const;
    // "l_length=0000003a l_addr=00400000"
    std::ostream& Print(std::ostream& out, bool swapped) const;

protected:
    const std::uint8_t* first_;
};

// One line entry: the line, the position in it (0xffff for none) and the offset of its code from
// the unit's base address. The caller knows that its 10 bytes are there.
class DW_lineno {
public:
    static constexpr std::uint32_t size = 10;
    static constexpr std::uint16_t no_position = 0xffff;

    explicit DW_lineno(const std::uint8_t* first) : first_(first) {}

    std::uint32_t Line(bool swapped) const;
    std::uint16_t Position(bool swapped) const;
    std::uint32_t AddressDelta(bool swapped) const;
    // "line=    7 col=  3 addr=00400010", the address being base + the delta.
    std::ostream& Print(std::ostream& out, bool swapped, std::uint32_t base) const;

private:
    const std::uint8_t* first_;
};

// A unit's whole line table: the header and its entries. `available` is what the section holds
// from the header on; entries that the header's length claims beyond it are neither counted
// among those printed nor read.
class DW_lhdr_lines : public DW_line_hdr {
public:
    DW_lhdr_lines(const std::uint8_t* first, std::uint32_t available)
        : DW_line_hdr(first), available_(available) {}

    // The entries the header's length gives room for: 0 for a length below one entry.
    std::uint32_t Count(bool swapped) const;
    // Those of them that lie inside the section.
    std::uint32_t CountInSection(bool swapped) const;
    // The header, then "lines=" and Count - 1 (-1 for a table without entries), then, when asked
    // for, one line per entry inside the section with the unit's address added to base. Lines
    // after the first start with indent blanks. Nothing when the header itself is cut short.
    std::ostream& Print(std::ostream& out, bool swapped, bool withEntries, int indent,
                        std::uint32_t base) const;

private:
    std::uint32_t available_;
};

} // namespace DWARF1Definitions
} // namespace symbols
