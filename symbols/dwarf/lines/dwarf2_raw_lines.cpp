/*
 * Indexes the units of a .debug_line section once, at construction, so that UnitAt is a map
 * lookup. The walk goes from length to length and ends at the first header it does not accept, so
 * units behind that one are not found. Until UnitAt first succeeds, LastOffset answers the section
 * size.
 */
#include "symbols/dwarf/lines/dwarf2_raw_lines.h"

#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/lines/dwarf2_line_defs.h"

namespace symbols {

namespace {
constexpr int raw_lines_bad_offset = 47052;
}

// size_ is declared before the pointers and last_offset_, so it is already set when their
// initialisers read it.
CDWARF2RawLines::CDWARF2RawLines(CRawReporter* reporter, const std::uint8_t* data,
                                 std::uint64_t size, bool big_endian, bool wide)
    : CDWARFRaw(reporter, big_endian != DWARF2Defs::HostIsBigEndian(), wide),
      // Offsets are 32-bit: a larger section is read up to 4 GiB - 1.
      size_(data == nullptr || size < 16
                ? 0
                : static_cast<std::uint32_t>(size > 0xffffffffu ? 0xffffffffu : size)),
      start_(size_ == 0 ? nullptr : data), end_(size_ == 0 ? nullptr : data + size_),
      last_offset_(size_) {
    IndexUnits();
}

CDWARF2RawLines::~CDWARF2RawLines() = default;

void CDWARF2RawLines::IndexUnits() {
    if (start_ == nullptr)
        return;
    const bool swap = NeedsByteSwap();
    std::uint64_t position = 0;
    // Six bytes cover the 4-byte length and the 2-byte version read below.
    while (position + 6 <= size_) {
        const std::uint8_t* unit = start_ + position;
        const DWARF2Defs::DW_line_hdr_common record(unit);
        const std::uint32_t length = record.UnitLength(swap);
        // The 64-bit format and the reserved lengths are not read.
        if (length > 0xffffffefu)
            break;
        // The length does not count its own field: 0x3c gives a unit of 0x40 bytes. In 64 bits the
        // sum cannot wrap.
        const std::uint64_t unit_size = std::uint64_t(length) + 4;
        if (unit_size < 6 || position + unit_size > size_)
            break;
        const std::uint16_t version = record.Version(swap);
        if (version < 2 || version > 5)
            break;
        units_.emplace(static_cast<std::uint32_t>(position), unit);
        position += unit_size;
    }
}

// An offset inside a unit throws as well, and a throw leaves the last unit and offset as they
// were.
const std::uint8_t* CDWARF2RawLines::UnitAt(std::uint32_t offset) {
    const auto found = units_.find(offset);
    if (found == units_.end())
        throw DWARF2Defs::bad_line_info(raw_lines_bad_offset,
                                        FormatString("%s[0x%08x]", ".debug_line", offset));
    last_unit_ = found->second;
    last_offset_ = offset;
    return last_unit_;
}

} // namespace symbols
