#pragma once

// The register numbering every Korva thread uses, and the register categories the numbers fall
// in. A number names a register slot whatever core it is on; which slots exist on a core and
// what they are called is the core class's (its register list).

#include <cstdint>

namespace korva_registers {

// Control registers CT.0 to CT.31.
constexpr std::uint32_t kControlFirst = 0;
constexpr std::uint32_t kControlSlots = 32;
// CT.2 (TXSTATUS) and the two hardware loops: start, end and count registers.
constexpr std::uint32_t kStatus = 2;
constexpr std::uint32_t kLoop1Start = 5;
constexpr std::uint32_t kLoop1End = 6;
constexpr std::uint32_t kLoop1Count = 7;
constexpr std::uint32_t kLoop2Start = 8;
constexpr std::uint32_t kLoop2End = 9;
constexpr std::uint32_t kLoop2Count = 10;
// CT.14 (TXDRCTRL) and CT.28, whose bit 15 selects the wider saved-context layout on Korva 2.
constexpr std::uint32_t kDspRamControl = 14;
constexpr std::uint32_t kContextLayoutControl = 28;
// CT.29, the one control register that is also reached through memory.
constexpr std::uint32_t kPrivilegeExtension = 29;

// Trigger-unit registers.
constexpr std::uint32_t kTriggerFirst = 32;
constexpr std::uint32_t kTriggerSlots = 8;

constexpr std::uint32_t kPC = 40;
constexpr std::uint32_t kPCX = 41;
// A nameless second view of TXSTATUS in every register list.
constexpr std::uint32_t kStatusAlias = 47;

// Address registers of units 0 and 1; A0.0 is the stack pointer, A0.1 the frame pointer.
constexpr std::uint32_t kA0First = 48;
constexpr std::uint32_t kA1First = 64;
constexpr std::uint32_t kAddressSlots = 16;
constexpr std::uint32_t kStackPointer = kA0First;
constexpr std::uint32_t kFramePointer = kA0First + 1;

// Data registers of units 0 and 1.
constexpr std::uint32_t kD0First = 80;
constexpr std::uint32_t kD1First = 112;
constexpr std::uint32_t kDataSlots = 32;

// Template registers T0 to TF.
constexpr std::uint32_t kTemplateFirst = 144;
constexpr std::uint32_t kTemplateSlots = 16;

// 32-bit halves of the accumulators: number first + i is half i of accumulator i / 2, the even
// half the low one.
constexpr std::uint32_t kAccumulatorHalf0First = 160;
constexpr std::uint32_t kAccumulatorHalf1First = 176;
constexpr std::uint32_t kAccumulatorHalfSlots = 16;

// DSP pointer registers (the PR and PI form).
constexpr std::uint32_t kPointerFirst = 192;
constexpr std::uint32_t kPointerSlots = 16;
constexpr std::uint32_t kPointerIncrementFirst = 208;
constexpr std::uint32_t kPointerIncrementSlots = 8;

// DSP RAM address and increment registers (the DSP RAM form).
constexpr std::uint32_t kDspRamAddressFirst = 216;
constexpr std::uint32_t kDspRamIncrementFirst = 232;
constexpr std::uint32_t kDspRamSlots = 16;

// Trace registers TTEXEC, TTCTRL, TTMARK, TTREC and GTEXEC.
constexpr std::uint32_t kTraceFirst = 248;
constexpr std::uint32_t kTraceSlots = 5;

// 64-bit accumulators AC0.0 to AC0.7 and AC1.0 to AC1.7.
constexpr std::uint32_t kAccumulator0First = 275;
constexpr std::uint32_t kAccumulator1First = 283;
constexpr std::uint32_t kAccumulatorSlots = 8;

// Floating-point registers FX.n and the pairs FX.2n:FX.2n+1.
constexpr std::uint32_t kFloatFirst = 291;
constexpr std::uint32_t kFloatSlots = 16;
constexpr std::uint32_t kFloatPairFirst = 307;
constexpr std::uint32_t kFloatPairSlots = 8;

// Register categories: bit values, one per register.
namespace category {
// Every category the core has.
constexpr std::uint32_t all = 0;
// D0, D1, A0, A1, PC and PCX.
constexpr std::uint32_t general = 2;
constexpr std::uint32_t floating = 4;
constexpr std::uint32_t accumulators = 512;
// PR, PI, templates and DSP RAM pointers.
constexpr std::uint32_t dsp = 1024;
// CT and trigger-unit registers.
constexpr std::uint32_t control = 2048;
constexpr std::uint32_t trace = 0x4000;
} // namespace category

} // namespace korva_registers
