#pragma once

// The text form of DWARF location expressions for the raw dumps of .debug_info, .debug_loc,
// .debug_loclists and the call-frame sections: each operation by name after a blank, followed by
// the operands whose layout is known (" OP_fbreg -4", " OP_addr 80001000"). Every operand is
// read before the expression's end and no byte at or past it is touched: an operand that does
// not fit ends the text with " <cut>".

#include <cstdint>
#include <ostream>

#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {
namespace DWARF2Defs {

// An expression's bytes and how to read them.
struct ExpressionView {
    // Target addresses (DW_OP_addr operands) are 8 bytes.
    bool address8 = false;
    // The unit's producer, for the register names.
    DWARFGenericDefs::e_PRODUCER_values producer = DWARFGenericDefs::e_PRODUCER_UNKNOWN;
    // The processor family, for the register names; on MIPS address bit 0 (the ISA mode) is
    // cleared.
    int family = PROCFAMILY_NONE;
    // The section's byte order differs from the host's.
    bool swap = false;
    const std::uint8_t* begin = nullptr;
    const std::uint8_t* end = nullptr;
};

// How deep DW_OP_entry_value expressions are printed inside one another; deeper ones show
// " <nested>" and are stepped over.
constexpr int kExpressionDumpDepth = 8;

// The operations of the expression, each after a blank; " <empty>" for an expression without
// bytes. Hexadecimal operands are lower case and zero-filled to their operand's size; the stream
// is left in the base, alignment and fill last set. No line end is written.
std::ostream& PrintExpression(std::ostream& out, const ExpressionView& view);

} // namespace DWARF2Defs
} // namespace symbols
