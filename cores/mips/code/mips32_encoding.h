#pragma once

// What the MIPS32 and microMIPS buffers share.

#include "cores/mips/code/instruction_buffer.h"

#include <cstdint>

namespace mips_code {

// The shortest LUI/ORI/ADDIU/XORI/DSLL sequence that loads value into reg, written through the
// buffer's own operations (so it is valid in any encoding whose immediates are 16 bits).
void load_immediate_16(Mips32InstructionBuffer& buffer, unsigned reg, std::uint64_t value,
                       bool holds_previous, std::uint64_t previous, bool wide);

// The low `bits` bits of value placed at bit `shift`.
constexpr std::uint32_t field(std::uint32_t value, unsigned bits, unsigned shift) {
    return (value & ((bits >= 32 ? 0u : (1u << bits)) - 1u)) << shift;
}

// The DSP mask bits RDDSP/WRDSP define (ccond, outflag, efi, c, scount, pos).
constexpr std::uint32_t all_dsp_fields = 0x3Fu;

} // namespace mips_code
