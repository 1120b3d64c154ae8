/*
 * Writes a pair of addresses, read where they lie in the section, as a half-open interval in
 * hexadecimal.
 */
#include "symbols/dwarf/lists/dwarf_list_records.h"

#include <iomanip>

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace DWARF2Defs {

namespace {

std::ostream& ListRecordHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits) << value;
}

} // namespace

template <class Address>
std::ostream& DW_address_pair<Address>::Print(std::ostream& out, bool swap) const {
    // Two digits a byte: with 4-byte addresses 0x1000 prints as 00001000.
    constexpr int digits = 2 * sizeof(Address);
    out << '[';
    ListRecordHex(out, Begin(swap), digits) << ", ";
    return ListRecordHex(out, End(swap), digits) << ')';
}

// The body of Print is in this file alone, so both address widths are instantiated here.
template class DW_address_pair<std::uint32_t>;
template class DW_address_pair<std::uint64_t>;

} // namespace DWARF2Defs
} // namespace symbols
