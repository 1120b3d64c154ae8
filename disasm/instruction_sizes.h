#pragma once

// The instruction lengths of an instruction-set mode word, which the engines' caller uses to
// read ahead and to show opcode bytes.

#include <cstdint>
#include <vector>

namespace disasm {

// The lengths in bytes, smallest first, by the instruction-set field and the Jov bit (the
// extension bits do not matter). std::runtime_error "unknown ISA format : <name> specified"
// for the automatic word, the Korva and shader sets and any other word.
std::vector<std::uint32_t> InstructionSizes(std::uint32_t isaMode);

} // namespace disasm
