#pragma once

// The validity check asked before an instruction word executes: words that use a group's
// reserved bits, forms that name the FX unit where the core has none, and every floating-point
// (group 15) word are refused for the simulated core. The check changes nothing.

#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

// 1 when the word is not a valid encoding for the context's core, else 0.
std::uint32_t PelnoxInstInvalid(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
