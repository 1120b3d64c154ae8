#pragma once

// The A32 instruction forms the ARM unwinder recognises, as tests of a 32-bit instruction word:
// the APCS prologue (mov ip, sp; stmdb sp!, {...}; sub fp, ip, #4; sub sp, sp, #n), the stores
// of argument registers below the frame pointer, the pops of an epilogue, calls and returns.

#include <cstdint>

namespace arm_unwind {

// stmdb sp!, {list}
bool IsPush(std::uint32_t word);
// ldmia sp!, {list}
bool IsPop(std::uint32_t word);
// The register list of a push or pop (bit n: rn).
inline std::uint32_t RegisterList(std::uint32_t word) {
    return word & 0xFFFFu;
}
bool IsMoveIpSp(std::uint32_t word);
bool IsSubSpSp(std::uint32_t word);
// The n of sub sp, sp, #n. The low 12 bits of the word are n itself only below 256; above, they
// hold n as an 8-bit value and a rotation.
std::uint32_t SubSpAmount(std::uint32_t word);
bool IsSubFpIp4(std::uint32_t word);
// mov rX, rX
bool IsNoOpMove(std::uint32_t word);
// str r0-r3, [fp, #-n]
bool IsArgumentStore(std::uint32_t word);
bool IsBranchAndLink(std::uint32_t word);
bool IsBranch(std::uint32_t word);
// A mov whose destination is pc.
bool IsPcMove(std::uint32_t word);
// The 8-bit immediate of a data-processing word rotated right by twice its 4-bit rotation.
std::uint32_t Operand2Immediate(std::uint32_t word);
// Whether a data-processing word's second operand is an immediate.
inline bool HasImmediateOperand(std::uint32_t word) {
    return (word & (1u << 25)) != 0;
}
// Where a bl at the call site goes: call site + 8 + the sign-extended 24-bit offset times 4.
std::uint64_t BranchTarget(std::uint64_t callSite, std::uint32_t word);
// bx lr, mov pc, lr and ldr pc, [sp], #4: the returns that are not pops.
bool IsReturnForm(std::uint32_t word);

} // namespace arm_unwind
