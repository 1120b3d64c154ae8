#pragma once

// The MCM port of the stand-in's Korva cores: the port's control, data, final-data and status
// registers (at the Korva and at the Pyrn 2 addresses) in a core's memory, and the MCM units
// behind them. A control word selects the unit, the start address and the direction; each data
// word read or written moves the address on by 4; the status register always reads idle.
//
// Which units have memory comes from FAKE_XQTINY_MCM_UNITS, read once: "unit=size,..." (both
// numbers in C notation), each unit wrapping at its size; other units read 0 and take no
// writes. Callers hold the stand-in's lock.

#include <cstdint>

namespace fake_xqtiny {

// Whether the address is a port register of the core (any key that names it); a read answers
// the register's word.
bool mcm_read(const void* core, std::uint64_t address, std::uint32_t& word);
bool mcm_write(const void* core, std::uint64_t address, std::uint32_t word);

} // namespace fake_xqtiny
