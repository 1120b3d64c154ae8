#include "debug/callstack/arm/arm_instruction_tests.h"

namespace arm_unwind {

namespace {

std::uint32_t Bits(std::uint32_t word, unsigned low, unsigned high) {
    return (word >> low) & ((1u << (high - low + 1)) - 1);
}

} // namespace

bool IsPush(std::uint32_t word) {
    return (word & 0x0FBF0000u) == 0x092D0000u;
}

bool IsPop(std::uint32_t word) {
    return (word & 0x0FBF0000u) == 0x08BD0000u;
}

bool IsMoveIpSp(std::uint32_t word) {
    return Bits(word, 20, 27) == 0x1A && (word & 0xFFFFu) == 0xC00Du;
}

bool IsSubSpSp(std::uint32_t word) {
    return Bits(word, 21, 27) == 0x12 && Bits(word, 12, 19) == 0xDD;
}

std::uint32_t Operand2Immediate(std::uint32_t word) {
    const std::uint32_t value = word & 0xFFu;
    const std::uint32_t rotation = 2 * Bits(word, 8, 11);
    return rotation == 0 ? value : (value >> rotation) | (value << (32 - rotation));
}

std::uint32_t SubSpAmount(std::uint32_t word) {
    return Operand2Immediate(word);
}

bool IsSubFpIp4(std::uint32_t word) {
    return Bits(word, 21, 27) == 0x12 && Bits(word, 12, 15) == 11 && Bits(word, 16, 19) == 12 &&
           Operand2Immediate(word) == 4;
}

bool IsNoOpMove(std::uint32_t word) {
    return Bits(word, 20, 27) == 0x1A && Bits(word, 12, 15) == Bits(word, 0, 11);
}

bool IsArgumentStore(std::uint32_t word) {
    const std::uint32_t registers = Bits(word, 12, 19);
    return Bits(word, 20, 27) == 0x50 && registers >= 0xB0 && registers <= 0xB3;
}

bool IsBranchAndLink(std::uint32_t word) {
    return Bits(word, 24, 27) == 0xB;
}

bool IsBranch(std::uint32_t word) {
    return Bits(word, 24, 27) == 0xA;
}

bool IsPcMove(std::uint32_t word) {
    return (word & 0x0DA0F000u) == 0x01A0F000u;
}

std::uint64_t BranchTarget(std::uint64_t callSite, std::uint32_t word) {
    std::uint64_t offset = word & 0xFFFFFFu;
    if ((offset & 0x800000u) != 0) {
        offset |= ~std::uint64_t{0xFFFFFF};
    }
    return callSite + 8 + offset * 4;
}

bool IsReturnForm(std::uint32_t word) {
    const std::uint32_t body = word & 0x0FFFFFFFu;
    // bx lr; mov pc, lr; ldr pc, [sp], #4
    return body == 0x012FFF1Eu || body == 0x01A0F00Eu || body == 0x049DF004u;
}

} // namespace arm_unwind
