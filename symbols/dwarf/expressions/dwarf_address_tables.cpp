/*
 * Answers addresses by index for the unit that holds a given offset. The base class knows no table
 * and answers all ones. The DWARF 5 class passes each unit's base to its DW5HeaderIndex, so
 * SetUnitBase must come before the lookups, and reads the entry through the header found there.
 */
#include "symbols/dwarf/expressions/dwarf_address_tables.h"

#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"

namespace symbols {
void CDWARFAddressTableBase::SetUnitBase(std::uint32_t, std::uint32_t) {}

std::uint64_t CDWARFAddressTableBase::AddressAtIndex(std::uint32_t, std::uint32_t) {
    return ~std::uint64_t(0);
}

std::uint64_t CDWARFAddressTableBase::DataAddressAtIndex(std::uint32_t, std::uint32_t) {
    return ~std::uint64_t(0);
}

// The address width is fixed here for all units: a header that states another size than 8, or 4
// when address8 is false, is refused.
CDWARF5AddressTable::CDWARF5AddressTable(CRawReporter& reporter, bool bigEndian,
                                         int processorFamily, bool address8,
                                         const std::uint8_t* data, std::uint32_t size)
    : big_endian_(bigEndian), processor_family_(processorFamily),
      index_(reporter, DW5HeaderIndex::addresses, data, size, address8 ? 8 : 4, bigEndian) {}

void CDWARF5AddressTable::SetUnitBase(std::uint32_t unitKey, std::uint32_t base) {
    index_.Register(unitKey, base);
}

// Bit 0 stays as stored, since in a data address it is part of the address and no mode flag.
std::uint64_t CDWARF5AddressTable::DataAddressAtIndex(std::uint32_t index,
                                                      std::uint32_t offsetInUnit) {
    const DW5HeaderIndex::Entry* entry = index_.Find(offsetInUnit);
    if (entry == nullptr)
        return ~std::uint64_t(0);
    const bool swap = big_endian_ != DWARF2Defs::HostIsBigEndian();
    return DWARF2Defs::DW5_address_hdr(entry->header).Address(index, swap);
}

std::uint64_t CDWARF5AddressTable::AddressAtIndex(std::uint32_t index, std::uint32_t offsetInUnit) {
    const DW5HeaderIndex::Entry* entry = index_.Find(offsetInUnit);
    if (entry == nullptr)
        return ~std::uint64_t(0);
    const bool swap = big_endian_ != DWARF2Defs::HostIsBigEndian();
    const DWARF2Defs::DW5_address_hdr header(entry->header);
    const std::uint64_t address = header.Address(index, swap);
    // An entry of all ones in its own width names no address and keeps every bit.
    const std::uint64_t ones = header.AddressSize(swap) == 8 ? ~std::uint64_t(0) : 0xffffffffu;
    // On MIPS 0x80001001 becomes 0x80001000. Without the test for ones, a 4-byte 0xffffffff would
    // turn into 0xfffffffe and no longer read as absent.
    if (address == ~std::uint64_t(0) || address == ones || processor_family_ != PROCFAMILY_MIPS)
        return address;
    return address & ~std::uint64_t(1);
}

} // namespace symbols
