#pragma once

// The string table of DWARF 5 units: .debug_str read by offset as the plain table reads it, and
// the indexes of DW_FORM_strx* values into each unit's slice of .debug_str_offsets.

#include <cstdint>

#include "symbols/dwarf/expressions/dw5_header_index.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"

class CRawReporter;

namespace symbols {

class CDWARF5Strings : public CDWARF2Strings {
public:
    CDWARF5Strings(CRawReporter& reporter, bool bigEndian, const std::uint8_t* strings,
                   std::uint32_t stringsSize, const std::uint8_t* offsets,
                   std::uint32_t offsetsSize);

    // Checks the unit's header in .debug_str_offsets (47102 when it is refused).
    void SetUnitBase(std::uint32_t unitKey, std::uint32_t base) override;
    const char* StringAtIndex(std::uint32_t index, std::uint32_t offsetInUnit) override;

private:
    bool big_endian_;
    DW5HeaderIndex index_;
};

} // namespace symbols
