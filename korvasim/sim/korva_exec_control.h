#pragma once

// The pieces the two halves of the control-group executor share: the base-unit codes of its
// address and data fields, the port read source, and the acknowledgement of a trigger read.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// The register unit of a 2-bit base-unit code (0 A1, 1 D0, 2 D1, 3 A0) and of its partner (0 A0,
// 1 D1, 2 D0, 3 A1).
std::uint32_t PelnoxMiscBaseUnit(std::uint32_t code);
std::uint32_t PelnoxMiscPartnerUnit(std::uint32_t code);

// Register reg of a data or address unit (the number confined to the file), 0 for other units.
std::uint32_t PelnoxMiscRegValue(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                 std::uint32_t reg);

// Reads port register reg into two words. False when the instruction ends unexecuted: a
// co-processor port (no reply is ever held) or the empty read pipeline. Any other register is
// reported and reads as zeros.
bool PelnoxMiscPortRead(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg, std::uint32_t ulInst,
                        std::uint32_t* pulLow, std::uint32_t* pulHigh);

// The acknowledgement of a trigger read of TR.reg with value v: a pending bit 1 of TR.0 (or of
// TR.2, where the core acknowledges it) is cleared and counted off the value's upper half.
// Returns the value.
std::uint32_t PelnoxMiscTriggerAck(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t reg,
                                   std::uint32_t v);

// Sub-operations 4 to 14 of the control group; mrSize is TXMRSIZE as read at the start of the
// instruction.
std::uint32_t PelnoxMiscMemory(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                               std::uint32_t mrSize);
