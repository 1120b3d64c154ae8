// Group 6 of the data units: the single-unit multiply.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_register_access.h"

// Stops early when PelnoxEnterDataUnit has dealt with the word, or when the encoding belongs to
// PelnoxDspMul. Otherwise the operands are read before the condition is tested, so a refused
// operand ends the instruction even if the condition would fail.
std::uint32_t PelnoxDBMul(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t w = ulInst;
    if (PelnoxEnterDataUnit(pKorva, w)) {
        return kPelnoxExecDone;
    }
    const std::uint32_t form = PelnoxInstForm(w);
    if ((form == 0 && PelnoxInstBit(w, 8)) || (form == 1 && (w & 3) == 3)) {
        return PelnoxDspMul(pKorva, w);
    }
    // Bit 1 sign-extends the field and bit 0 moves it to the upper half: 0xFFFE gives 0xFFFFFFFE
    // with bit 1 alone and 0xFFFE0000 with bit 0 alone.
    std::uint32_t immediate = (w >> 3) & 0xffff;
    if (PelnoxInstBit(w, 1)) {
        immediate = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int16_t>(immediate)));
    }
    if (PelnoxInstBit(w, 0)) {
        immediate <<= 16;
    }
    PelnoxSingleOperands op{};
    if (!PelnoxReadSingleOperands(pKorva, w, immediate, true, &op)) {
        return kPelnoxExecRefused;
    }
    if (form == 0 && PelnoxFullCore(pKorva)) {
        op.cc = PelnoxInstCc(w);
    }
    bool wide = PelnoxInstBit(w, form == 1 ? 2 : form == 3 ? 0 : 6);
    // Only D and A units take the 32-bit product; for another destination the request drops to a
    // 16-bit multiply.
    if (op.unit < kPelnoxUnitD0 || op.unit > kPelnoxUnitA1) {
        if (wide && pKorva->ulCoreConfig == 1 && pKorva->pfnLog) {
            pKorva->pfnLog(pKorva, "PelnoxDBMul 0x%08x 32-bit MUL to non-BU dest\n", w);
        }
        wide = false;
    }
    if (!PelnoxTestCond(pKorva, op.cc)) {
        return kPelnoxExecDone;
    }
    std::uint32_t r = 0;
    std::uint32_t flags = 0;
    if (wide) {
        std::uint32_t high = 0;
        PelnoxMul32(op.first, op.second, &r, &high, 0, 0, 0, 0);
    } else {
        flags = PelnoxMul16(op.first, op.second, &r, 0, 0, 0, 0) & (kPelnoxFlagZ | kPelnoxFlagN);
    }
    // A wide multiply leaves flags at 0, so it passes neither Z nor N here.
    if (!PelnoxFullCore(pKorva) && PelnoxInstSetsFlags(w)) {
        PelnoxSetFlags(pKorva, flags);
    }
    return PelnoxWriteReg(pKorva, op.unit, PelnoxInstRd(w), r, nullptr);
}
