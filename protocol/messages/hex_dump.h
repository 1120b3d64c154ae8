// A classic hex dump: 16 bytes a line with an address column, the bytes in groups of a chosen
// size and order and a character column; runs of identical lines fold into one "as above" line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/numbers/target_address.h"

namespace Nail {

// Appends the dump to `out`. A group that would run past a line's 16th byte is cut there; a
// group size of 0 dumps single bytes.
// A byte-order flag of 1 shows each group in memory order, any other value from its last byte
// down. An address without a size kind counts from 0 with 32-bit addresses.
void hex_dump(std::string& out, const uint8_t* data, std::size_t count, unsigned indent,
              unsigned group_size, int byte_order, const TargetAddress& start);
void hex_dump(std::ostream& out, const uint8_t* data, std::size_t count, unsigned indent,
              unsigned group_size, int byte_order);

} // namespace Nail
