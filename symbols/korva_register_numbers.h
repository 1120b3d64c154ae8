#pragma once

// Korva register numbers: the raw numbers of the debug information (DWARF register numbers) and
// the generic numbers of the debugger's register model. The raw scheme interleaves registers
// that the generic one keeps in separate banks (even raw numbers in one, odd in the other) and
// moves a few small groups; both conversions are pure and answer -1 for a number the other
// scheme has no register for.

#include <cstdint>

namespace symbols {

// The generic number of a raw register number, or -1.
std::int32_t KorvaGenericRegisterFromRaw(std::uint32_t raw);

// The raw number of a generic register number, or -1. Generic 38 and 39 give raw 214 and 215,
// which have no generic number themselves.
std::int32_t KorvaRawRegisterFromGeneric(std::uint32_t generic);

} // namespace symbols
