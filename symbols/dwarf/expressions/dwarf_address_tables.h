#pragma once

// The address tables of DWARF units: none for DWARF 2 to 4, and for DWARF 5 each unit's slice
// of .debug_addr, which DW_FORM_addrx* values, DW_OP_addrx and the indexed entries of location
// and range lists name by index.

#include <cstdint>

#include "symbols/dwarf/expressions/dw5_header_index.h"

class CRawReporter;

namespace symbols {

class CDWARFAddressTableBase {
public:
    CDWARFAddressTableBase() = default;
    CDWARFAddressTableBase(const CDWARFAddressTableBase&) = delete;
    CDWARFAddressTableBase& operator=(const CDWARFAddressTableBase&) = delete;
    virtual ~CDWARFAddressTableBase() = default;

    // Registers a unit's DW_AT_addr_base; nothing here.
    virtual void SetUnitBase(std::uint32_t unitKey, std::uint32_t base);
    // The address at the index of the unit's table; all ones when there is none (always here).
    virtual std::uint64_t AddressAtIndex(std::uint32_t index, std::uint32_t offsetInUnit);
    // The same with every bit kept, as a data address needs it.
    virtual std::uint64_t DataAddressAtIndex(std::uint32_t index, std::uint32_t offsetInUnit);
};

class CDWARF5AddressTable : public CDWARFAddressTableBase {
public:
    // processorFamily 5 (MIPS) clears the ISA-mode bit of the addresses it answers.
    CDWARF5AddressTable(CRawReporter& reporter, bool bigEndian, int processorFamily, bool address8,
                        const std::uint8_t* data, std::uint32_t size);

    // Checks the unit's header in .debug_addr (47102 when it is refused).
    void SetUnitBase(std::uint32_t unitKey, std::uint32_t base) override;
    std::uint64_t AddressAtIndex(std::uint32_t index, std::uint32_t offsetInUnit) override;
    std::uint64_t DataAddressAtIndex(std::uint32_t index, std::uint32_t offsetInUnit) override;

private:
    bool big_endian_;
    int processor_family_;
    DW5HeaderIndex index_;
};

} // namespace symbols
