#pragma once

// Operand rules and unit tests the group decoders share.

#include "korvasim/disasm/korva_dis_context.h"

namespace korvadisasm {

// The second source of a register form: unit y register rs2, or with bit 0 the other-unit
// register (the read pipeline on the first cores, where anyRs2 accepts any rs2 beside it).
char* KorvaDisSecondSource(KORVADISCONTEXT* dis, char* p, std::uint32_t word, unsigned y,
                           bool anyRs2, int dual);
// A register of unit D0 or D1 that the DSP layer's dual forms turn into a DSP RAM address from
// register 16 on; any other register as KorvaDisReg prints it.
char* KorvaDisDataReg(KORVADISCONTEXT* dis, char* p, unsigned unit, unsigned reg, int access,
                      bool last, int dual);

// The shift names by bits 7..6.
const char* KorvaDisShiftName(unsigned kind);
// The line's end: a decoder's text ends at column 86 at the earliest, with its terminator.
char* KorvaDisEndLine(char* line, char* end);

// The size letter of "BWDL" by index.
char* KorvaDisSize(char* p, unsigned size);

inline bool KorvaIsDataOrAddress(unsigned unit) {
    return unit >= kUnitD0 && unit <= kUnitA1;
}
inline bool KorvaIsData(unsigned unit) {
    return unit == kUnitD0 || unit == kUnitD1;
}
inline bool KorvaIsAddress(unsigned unit) {
    return unit == kUnitA0 || unit == kUnitA1;
}
// The partner of a data or address unit (the unit itself for any other), for the validity tests
// that look at it before anything is printed.
inline unsigned KorvaPartnerOf(unsigned unit) {
    return KorvaIsDataOrAddress(unit) ? (unit == kUnitD0   ? kUnitD1
                                         : unit == kUnitD1 ? kUnitD0
                                         : unit == kUnitA0 ? kUnitA1
                                                           : kUnitA0)
                                      : unit;
}

} // namespace korvadisasm
