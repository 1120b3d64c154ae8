#pragma once

// What the group executors of the data units share: their call shape and statuses, the common
// instruction fields, the core families, the condition test, the flag words, the second operand
// taken from another unit, and the template definition and expansion. The executors of groups 0
// and 1 (add and subtract) and the dual-unit forms they and the logic and multiply groups hand on
// are declared here too.
//
// An executor takes the context and the instruction word and returns a status: 0 when the
// instruction ran or its condition was false, kPelnoxExecRefused when it could not run (an empty
// read pipeline, an unknown register or sub-operation), otherwise the status of the register write
// that ended it.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_marlstone_context.h"

#include <cstdint>

constexpr std::uint32_t kPelnoxExecDone = 0;
constexpr std::uint32_t kPelnoxExecRefused = 0x8000;

// Condition flags, TXSTATUS bits 0..4: C, V, N and Z as the arithmetic primitives return them,
// and the split marker of 16-bit split-mode results.
constexpr std::uint32_t kPelnoxFlagSplit = 0x10;

// Fields shared by the data-unit groups.
constexpr std::uint32_t PelnoxInstGroup(std::uint32_t ulInst) {
    return ulInst >> 28;
}
constexpr bool PelnoxInstSetsFlags(std::uint32_t ulInst) {
    return (ulInst >> 27) & 1;
}
constexpr std::uint32_t PelnoxInstForm(std::uint32_t ulInst) {
    return (ulInst >> 25) & 3;
}
// 0 names D0, 1 names D1; the other data unit is its partner.
constexpr std::uint32_t PelnoxInstUnit(std::uint32_t ulInst) {
    return (ulInst >> 24) & 1;
}
constexpr std::uint32_t PelnoxInstRd(std::uint32_t ulInst) {
    return (ulInst >> 19) & 31;
}
constexpr std::uint32_t PelnoxInstRs1(std::uint32_t ulInst) {
    return (ulInst >> 14) & 31;
}
constexpr std::uint32_t PelnoxInstRs2(std::uint32_t ulInst) {
    return (ulInst >> 9) & 31;
}
constexpr std::uint32_t PelnoxInstUd(std::uint32_t ulInst) {
    return (ulInst >> 5) & 15;
}
constexpr std::uint32_t PelnoxInstCc(std::uint32_t ulInst) {
    return (ulInst >> 1) & 15;
}
constexpr bool PelnoxInstO2R(std::uint32_t ulInst) {
    return ulInst & 1;
}
constexpr bool PelnoxInstBit(std::uint32_t ulInst, unsigned bit) {
    return (ulInst >> bit) & 1;
}

// The full cores (configurations 0 and 4); the older families 1 and 2 lack QuickRot and DSP RAM
// operands.
inline bool PelnoxFullCore(const KORVAMARLSTONECONTEXT* pKorva) {
    return (pKorva->ulCoreConfig & 3) == 0;
}

// The data-register file of a data unit (0 D0, 1 D1).
inline std::uint32_t* PelnoxDataRegs(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit) {
    return unit ? pKorva->aulD1 : pKorva->aulD0;
}

// Register n of both data units (index 0 D0, 1 D1).
inline void PelnoxReadDataPair(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n,
                               std::uint32_t words[2]) {
    words[0] = pKorva->aulD0[n & 31];
    words[1] = pKorva->aulD1[n & 31];
}

// A DSP RAM source operand named by a register field of 16 or more: one word for each data unit,
// then the read pointer advanced by the field's update mode for the named unit and, with bBoth,
// for its partner too.
void PelnoxReadDspSource(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t regField,
                         std::uint32_t unitFirst, bool bBoth, std::uint32_t words[2]);

// The operand pairs of a dual immediate form (form 1): the first from Rd, through its DSP RAM
// pointer field on full cores when Rd is 16 or more (advanced for the named unit and, with bBoth,
// its partner); the second the field of bits 18..3, sign-extended for both units, or copied into
// both halves in split mode.
void PelnoxDualImmediateOperands(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, bool bBoth,
                                 std::uint32_t first[2], std::uint32_t second[2]);

// The flag word of a 32-bit result: Z and N, with C and V clear.
constexpr std::uint32_t PelnoxPlainFlags(std::uint32_t r) {
    return (r == 0 ? kPelnoxFlagZ : 0) | ((r >> 31) ? kPelnoxFlagN : 0);
}
// The flag word of a 16-bit split-mode result: the split marker, Z when the low half is zero, N
// when the high half is zero.
constexpr std::uint32_t PelnoxSplitFlags(std::uint32_t r) {
    return kPelnoxFlagSplit | ((r & 0xffff) == 0 ? kPelnoxFlagZ : 0) |
           ((r >> 16) == 0 ? kPelnoxFlagN : 0);
}

// Whether condition cc (0..15) holds for the current flags: 1 or 0.
std::uint32_t PelnoxTestCond(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t cc);

// The second operand of an instruction with the O2R bit, by the selector in bits 13..12 and the
// register in bits 11..9: A1.n, the partner data unit's register n, the read pipeline, or A0.n;
// configuration 1 always takes the read pipeline. A register gives its value in both words; the
// read pipeline gives its oldest entry's two words. False when the read pipeline cannot be read
// (the thread has trapped then).
bool PelnoxO2ROperand(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, std::uint32_t* pulFirst,
                      std::uint32_t* pulSecond);
// Whether that operand is the read pipeline.
bool PelnoxO2RFromPipe(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);

// Template definitions: a word of form 0 with bit 1 set stores itself as template (bits 12..9).
constexpr bool PelnoxIsTemplateDef(std::uint32_t ulInst) {
    return PelnoxInstForm(ulInst) == 0 && PelnoxInstBit(ulInst, 1);
}
void PelnoxDefineTemplate(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);

// The instruction word a template instance stands for: the template (ulInst bits 3..0) gives the
// group, S, form and low control bits, the instance bits 23..9. The template word and its extra
// bit go to the outputs that are not null.
std::uint32_t PelnoxTemplateExpand(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                                   std::uint32_t* pulTemplate, std::uint32_t* pbTemplateBit);

// Groups 0 (ADD) and 1 (SUB): the single-unit add and subtract, template definitions, FX
// transfers, and the dual forms handed to PelnoxDspAddSub. Both outputs receive the result (the
// D0 and D1 results of a dual form); they are 0 when nothing is computed.
std::uint32_t PelnoxAddSub(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                           std::uint32_t* pulOut0, std::uint32_t* pulOut1);

// The dual-unit add and subtract of groups 0 to 3 (2 and 3 on byte lanes); the program counter
// has been advanced by the caller. Returns 0, or kPelnoxExecRefused when a read-pipeline operand
// cannot be had.
std::uint32_t PelnoxDspAddSub(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                              std::uint32_t* pulOut0, std::uint32_t* pulOut1);

// The dual-unit multiplies and accumulations of groups 6 and (on byte lanes) 4; the program
// counter has been advanced by the caller. Returns 0, or kPelnoxExecRefused when a read-pipeline
// operand cannot be had.
std::uint32_t PelnoxDspMul(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);

// The control group (instruction bits 31..28 = 10): branches and the repeat branch, port and
// read-pipeline reads, moves between units with their swap, trigger and return forms, stores and
// loads through the control group's addressing, locks, immediates into control registers, the
// byte operations, calls and jumps, and the cache and link operations. The program counter is
// advanced here, except when the instruction is refused (kPelnoxExecRefused), so that it is
// tried again.
std::uint32_t PelnoxMisc(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst);
