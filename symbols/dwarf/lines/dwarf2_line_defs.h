#pragma once

// What the .debug_line readers share: the fault that discards one unit's line information and the
// display settings of the line-program dump. Fields are read with the bounded decoders of the
// section records.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace DWARF2Defs {

// The line information of one unit is discarded: the message number and detail say why.
class bad_line_info : public std::runtime_error {
public:
    bad_line_info(int number, std::string detail)
        : std::runtime_error("bad_line_info"), number_(number), detail_(std::move(detail)) {}
    int Number() const { return number_; }
    const std::string& Detail() const { return detail_; }

private:
    int number_;
    std::string detail_;
};

// How one .debug_line unit is shown.
struct disp_info_s {
    // unit_length + 4: the program ends this many bytes after the unit's first byte.
    std::uint32_t unit_size = 0;
    // The section's byte order differs from the host's.
    bool swap = false;
    std::uint32_t unit_offset = 0;
    // The processor family (5 is MIPS, whose row addresses lose bit 0).
    int family = 0;
    // When false, lines begin with the debug indentation.
    bool no_indent = false;
    // Target addresses are 8 bytes.
    bool address8 = false;
};

} // namespace DWARF2Defs

} // namespace symbols
