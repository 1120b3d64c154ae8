#pragma once

// The raw .debug_line section of DWARF 2 to 5: where its units start, found by one walk over
// their lengths, and the unit that a compilation unit's DW_AT_stmt_list names.

#include <cstdint>
#include <map>

#include "symbols/dwarf_raw_dumper.h"

namespace symbols {

class CDWARF2RawLines : public CDWARFRaw {
public:
    // The bytes are the object file's and must outlive the reader. The byte order is the file's
    // (big_endian), not guessed from the data; a section below 16 bytes is treated as absent.
    CDWARF2RawLines(CRawReporter* reporter, const std::uint8_t* data, std::uint64_t size,
                    bool big_endian, bool wide);
    ~CDWARF2RawLines() override;

    // The first byte (the unit_length field) of the unit at the offset; throws
    // DWARF2Defs::bad_line_info 47052 when no indexed unit starts there.
    const std::uint8_t* UnitAt(std::uint32_t offset);

    std::uint32_t Size() const { return size_; }
    const std::uint8_t* Start() const { return start_; }
    const std::uint8_t* End() const { return end_; }
    bool HasData() const { return start_ != nullptr; }
    const std::map<std::uint32_t, const std::uint8_t*>& Units() const { return units_; }
    std::uint32_t LastOffset() const { return last_offset_; }

private:
    void IndexUnits();

    std::uint32_t size_;
    const std::uint8_t* start_;
    const std::uint8_t* end_;
    const std::uint8_t* last_unit_ = nullptr;
    std::uint32_t last_offset_;
    std::map<std::uint32_t, const std::uint8_t*> units_;
};

} // namespace symbols
