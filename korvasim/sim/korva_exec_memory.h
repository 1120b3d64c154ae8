#pragma once

// The memory-side executors: stores and multiple stores with the move from FX to data registers
// (group 11), loads, multiple loads, read-pipeline drains and flushes and the moves into FX
// (group 12), the memory-to-memory copy (group 13) and the co-processor transfer (group 14).
// Each takes the context and the instruction word and returns 0 or kPelnoxExecRefused; a refused
// instruction leaves the program counter on itself and writes nothing. The multiple forms move
// one register per step and keep their place in ulStep, with ulRepeat asking the step loop to run
// them again.

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

std::uint32_t PelnoxStore(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
std::uint32_t PelnoxLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
std::uint32_t PelnoxCopy(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
std::uint32_t PelnoxCpt2(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);

// A base or offset register named by a two-bit unit code (0 A1, 1 D0, 2 D1, 3 A0): its register
// unit, its number (modulo 16 for the address units), its value and its address mode (TXMODE's
// field for A0 and A1, 0 for the data units).
struct PelnoxMemBase {
    std::uint32_t unit;
    std::uint32_t reg;
    std::uint32_t value;
    std::uint32_t mode;
};
PelnoxMemBase PelnoxReadMemBase(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unitCode,
                                std::uint32_t reg);
// The register unit of a two-bit unit code.
std::uint32_t PelnoxMemUnit(std::uint32_t unitCode);

// The mask position the current step of a multiple transfer moves: the ulStep-th set bit of
// (mask << 1) | 1. ulStep and ulRepeat are moved on to the next step (both cleared after the
// last). False when ulStep has already passed the last set bit: nothing moves then.
bool PelnoxMultiPosition(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t mask,
                         std::uint32_t* position);

// The line of a transfer that needs a port read reply through pfnError: the reply record's kind,
// tag and destination (no such reply is held while an executor runs), then the extra values.
template <typename... Extra>
void PelnoxReportReply(KORVAMARLSTONECONTEXT* pKorva, const char* format, Extra... extra) {
    const PelnoxEvent& reply = pKorva->evReply;
    PelnoxErrorMessage(pKorva, format, reply.ulEvKind, reply.ulEvThread,
                       static_cast<std::uint32_t>(reply.bEvDest), extra...);
}

// The size code of a single store or load (0 byte, 1 halfword, 2 word, 3 pair) and its offset:
// the immediate of bits 13..8 in units of the size (bit 25), else the offset register's value.
constexpr std::uint32_t PelnoxMemSizeCode(std::uint32_t ulInst) {
    return ((ulInst >> 25) & 2) | ((ulInst >> 24) & 1);
}
constexpr std::uint32_t PelnoxMemOffset(std::uint32_t ulInst, std::uint32_t offsetReg) {
    const std::uint32_t imm = (ulInst >> 8) & 0x3F;
    return ((ulInst >> 25) & 1) ? ((imm & 0x20) ? (imm | ~0x3Fu) : imm) << PelnoxMemSizeCode(ulInst)
                                : offsetReg;
}

// The element size in bytes of a multiple transfer and its lane mask.
std::uint32_t PelnoxMultiElementSize(KORVAMARLSTONECONTEXT* pKorva, bool bPair, bool bHalf);
std::uint32_t PelnoxLaneMask(std::uint32_t bytes);

// Group 9, the DSP extension of the data units: DSP register initialisation and copy, the
// data-unit operation held in a template register, the load and store of DSP and template
// registers, and the template instances that pair a templated operation with a memory transfer.
std::uint32_t PelnoxDSP(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);

// The data-unit operation h composed from a template: nothing for an AND or OR of a register
// with itself into itself without flags, else the executor of h's group, whose status it returns.
// Add, subtract, compare and test hand their two result words to the outputs.
std::uint32_t PelnoxDspTemplatedOp(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t h,
                                   std::uint32_t* pulOut0, std::uint32_t* pulOut1);
// Whether h is such an AND or OR that leaves its register as it is.
constexpr bool PelnoxDspOpIsNoOp(std::uint32_t h) {
    const std::uint32_t g = h >> 28;
    const std::uint32_t rd = (h >> 19) & 31;
    return (g == 2 || g == 3) && rd == ((h >> 14) & 31) && rd == ((h >> 9) & 31) &&
           (h & (1u << 27 | 1u << 6 | 1u << 3)) == 0;
}

// The template instances (sub-groups 0 and 5).
std::uint32_t PelnoxDspTemplateInstance(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
