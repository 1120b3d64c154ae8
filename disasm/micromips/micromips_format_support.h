#pragma once

// What the microMIPS formatters share beyond the MIPS32 formatters' instruction record: the
// three-bit registers of the 16-bit forms, the release-6 test at the instruction's address (the
// model's mode word, not the request's), target texts of microMIPS code, and the finish of a
// 16-bit instruction (two bytes on).

#include "disasm/micromips/micromips_opcode_table.h"
#include "disasm/mips32_formatter_support.h"

#include <cstdint>
#include <string>

namespace disasm {
namespace micromips_format {

using mips32_format::F;
using mips32_format::Failed;
using mips32_format::G;
using mips32_format::Instruction;
using mips32_format::NoInstruction;
using mips32_format::NumericNames;
using mips32_format::Ok;
using Status = CarbonDisassemblerIF::Status;

// The general register a three-bit field names: 16, 17, 2, 3, 4, 5, 6, 7.
constexpr unsigned ThreeBitRegister(unsigned field) {
    return field < 2 ? 16 + field : field;
}

// The name of the three-bit register of the field, in the names in force ("s0".."a3", or
// "$16".."$7" in the numeric scheme).
inline const char* G3(unsigned field) {
    return GprName(ThreeBitRegister(field & 7));
}

// Whether the model reports release 6 (microMIPS32 or microMIPS64) at the instruction.
inline bool Release6At(const Instruction& in) {
    return (in.model.GetIsaMode(in.address) & 0xFE000000u) == 0x8000000u;
}

// The text of an address in microMIPS code, and of one in MIPS32 code or data.
inline std::string CodeText(const Instruction& in, std::uint64_t target) {
    return in.model.GetAddressText(target, true);
}
inline std::string DataText(const Instruction& in, std::uint64_t target) {
    return in.model.GetAddressText(target, false);
}

// Finishes a 16-bit instruction: the text appended, the next address two bytes on.
inline Status Done16(Instruction& in, Status status) {
    if (status == Ok)
        in.nextAddress = in.address + 2;
    return status;
}

} // namespace micromips_format
} // namespace disasm
