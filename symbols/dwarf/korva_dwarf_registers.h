#pragma once

// The names of the Korva family's DWARF register numbers, for the printers of locations and
// call-frame instructions.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace symbols {

// The name of a Korva DWARF register number; null when the number has none.
const char* KorvaDwarfRegisterName(std::uint32_t number);
// The table of (number, name) pairs, ascending by number.
const std::vector<std::pair<std::uint32_t, const char*>>& KorvaDwarfRegisterTable();
// "KORVA_" and the name, or "0x" and at least two hexadecimal digits.
std::string KorvaDwarfRegisterText(std::uint32_t number);

} // namespace symbols
