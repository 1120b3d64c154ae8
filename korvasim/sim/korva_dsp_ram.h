#pragma once

// DSP RAM operands and their pointer registers. On cores with the DSP option a data-unit operand
// whose register number has bit 4 set names DSP RAM: both data units take part, each through one
// of its own pointer registers, which then step by one, by an increment register or by the staged
// (counter-driven) rule, optionally wrapping at a modulo size. No DSP RAM words are kept: an
// operand reads 0 and a destination stores nothing, except that bank B reads in table mode come
// from the built-in sine and cosine table. Everything here does nothing on the older cores
// (configuration bits 0..1 set): the value-returning operations return 0 and the read leaves its
// outputs alone.
//
// Units are 0 for D0 and 1 for D1. A pointer index pos (0..15) is: bit 0 pointer 0 or 1, bit 1
// write pointer, bit 2 bank B, bit 3 the increment register of the pointer with bits 0..2. The
// DSP register field of an operand (5 bits, bit 4 set) is: bit 3 bank B, bit 2 pointer number,
// bits 0..1 the update mode (none, step by 1, step by increment register .0 or .1).

#include <cstdint>

struct KORVAMARLSTONECONTEXT;

constexpr std::uint32_t kPelnoxDspTableEntries = 4096;

// The built-in tables, indexed by the low 12 bits of x: the packed table (cosine in the high
// half, sine in the low half, each about 32767 times the value), and the 24-bit cosine and sine
// tables of the oscillator operand (scaled by 2^23, in bits 8..31).
std::uint32_t PelnoxDspPackedEntry(std::uint32_t x);
std::uint32_t PelnoxDspCosine24(std::uint32_t x);
std::uint32_t PelnoxDspSine24(std::uint32_t x);

// The unit's pointer register pos masked to the table index width of TXDRCTRL (at most 12 bits).
std::uint32_t PelnoxDspTableIndex(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                  std::uint32_t pos);
// The modulo size of bank A or B, 0 for none.
std::uint32_t PelnoxDspModulo(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bBankB);
// A DSP RAM source: the value for each data unit and the pointer index it was read through.
void PelnoxDspRamRead(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t regField,
                      std::uint32_t bWritePtr, std::uint32_t* pos, std::uint32_t* ulD0,
                      std::uint32_t* ulD1);
// A DSP RAM destination: stores nothing and advances the write pointer of unitFirst, then of the
// other unit when bBoth is set.
void PelnoxDspRamWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unitFirst, std::uint32_t bBoth,
                       std::uint32_t regField, std::uint32_t ulD0, std::uint32_t ulD1);
// Advances pointer pos by the update mode, unitFirst first and the other unit when bBoth is set.
void PelnoxDspPtrUpdate(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t pos, std::uint32_t mode,
                        std::uint32_t unitFirst, std::uint32_t bBoth);
// The plain step by inc, with the address width, region and modulo wrap of TXDRCTRL and TXDRSIZE.
void PelnoxDspPtrStep(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t pos, std::uint32_t inc,
                      std::uint32_t unit);
// The staged step driven by the counter and step codes of increment register incPos.
void PelnoxDspPtrStepStaged(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t pos, std::uint32_t incPos,
                            std::uint32_t unit);
