#pragma once

// The semihosting hooks of MIPS threads: the UHI library entry points the file server traps,
// and the break instruction (SDBBP with code 1) that asks the host for service.

#include "foundation/numbers/target_address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mips_stop {

struct MipsSemihostingSymbol {
    std::string function;
    std::string sourceFile;
    bool resolved = false;
    TargetAddress address;
    std::uint32_t callNumber = 0;
};

// The seven mdi-io entry points, unresolved, in the order the file server looks them up.
std::vector<MipsSemihostingSymbol> GetSemihostingBreakpointSymbols();

// Whether the bytes (in address order) are the semihosting break of the instruction set isaMode
// (the ISA-mode word at their address): the software break with code 1 as it is planted. Lengths
// the instruction set has no such break of do not match.
bool IsSemihostingBreakInstruction(std::uint32_t isaMode, const std::uint8_t* bytes,
                                   std::size_t length, bool release6, bool bigEndian);

// The semihosting break of the instruction set isaMode in address order: the 32-bit SDBBP 1 of
// the classic sets, the 16-bit forms of microMIPS, MIPS16e and nanoMIPS.
std::vector<std::uint8_t> SemihostingBreakBytes(std::uint32_t isaMode, bool release6,
                                                bool bigEndian);

} // namespace mips_stop
