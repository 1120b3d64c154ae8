/*
 * Turns a string index into text in two steps: the unit's header, found through DW5HeaderIndex,
 * leads to an offset, and the base class reads the string at that offset. SetUnitBase must have
 * run for the unit first.
 */
#include "symbols/dwarf/expressions/dwarf_string_tables.h"

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

CDWARF5Strings::CDWARF5Strings(CRawReporter& reporter, bool bigEndian, const std::uint8_t* strings,
                               std::uint32_t stringsSize, const std::uint8_t* offsets,
                               std::uint32_t offsetsSize)
    : CDWARF2Strings(strings, stringsSize), big_endian_(bigEndian),
      index_(reporter, DW5HeaderIndex::string_offsets, offsets, offsetsSize, 4, bigEndian) {}

void CDWARF5Strings::SetUnitBase(std::uint32_t unitKey, std::uint32_t base) {
    index_.Register(unitKey, base);
}

const char* CDWARF5Strings::StringAtIndex(std::uint32_t index, std::uint32_t offsetInUnit) {
    const DW5HeaderIndex::Entry* entry = index_.Find(offsetInUnit);
    if (entry == nullptr)
        return nullptr;
    const bool swap = big_endian_ != DWARF2Defs::HostIsBigEndian();
    // The length counts 4 bytes of version and padding before the offsets, so 16 gives 3 strings,
    // indexes 0 to 2. Registered headers have a length of at least 8, so the subtraction cannot
    // wrap.
    const std::uint32_t count = (DWARF2Defs::FieldAt<std::uint32_t>(entry->header, swap) - 4) / 4;
    if (index >= count)
        return nullptr;
    return StringAtOffset(
        DWARF2Defs::FieldAt<std::uint32_t>(entry->header + 8 + 4 * std::uint64_t(index), swap));
}

} // namespace symbols
