#pragma once

// The translation of a DWARF expression into a location program of the system's own operation
// kinds, done once when the debug information is read; the stack machine then runs the program
// as often as it is asked to.

#include <cstdint>
#include <memory>

#include "symbols/dwarf/expressions/location_context.h"
#include "symbols/elf_location.h"

namespace symbols {

// Translates the length bytes at cursor, moving cursor past what it read. Answers the program
// with its cursor at the start, or null when the expression cannot be translated (an operation
// refused or cut short, a branch to no operation, a failed entry value) or yields no operation.
// missingFrameBase is handed to the context's FrameBase and set when DW_OP_fbreg finds none.
// Nothing is read outside the length bytes.
std::unique_ptr<CELFLocation> TranslateExpression(const std::uint8_t*& cursor, std::uint32_t length,
                                                  Location::CContext& context,
                                                  bool& missingFrameBase);

} // namespace symbols
