// Group 8: add and subtract on the address units.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

// The second operand from another unit (selector bits 13..12, register bits 11..9): for A0 the
// selectors name A1, D0, the read pipeline and D1; for A1 they name D1, D0, the read pipeline and
// A0. Configuration 1 always reads the read pipeline.
bool AddressO2ROperand(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w, std::uint32_t* value) {
    if (PelnoxO2RFromPipe(pKorva, w)) {
        std::uint32_t second = 0;
        // An address unit takes one word, so the pair's second word is dropped.
        return GetReadData(pKorva, value, &second) != 0;
    }
    const std::uint32_t n = (w >> 9) & 7;
    const bool a1 = PelnoxInstUnit(w);
    switch ((w >> 12) & 3) {
    case 0:
        *value = a1 ? pKorva->aulD1[n] : pKorva->aulA1[n];
        break;
    case 1:
        *value = pKorva->aulD0[n];
        break;
    default:
        *value = a1 ? pKorva->aulA0[n] : pKorva->aulD1[n];
        break;
    }
    return true;
}

} // namespace

// Operands are collected by form, then the condition is tested, and after that PC is substituted
// where an operand names it. A refused pipeline read returns before PelnoxAdvancePC is called,
// unlike a false condition, which still advances.
std::uint32_t PelnoxAUAddSub(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t w = ulInst;
    const std::uint32_t named = PelnoxInstUnit(w);
    const std::uint32_t size = PelnoxReadCT(pKorva, 12);
    const std::uint32_t mode = named ? PelnoxModeField12(pKorva, 1) : PelnoxModeField8(pKorva, 1);
    const std::uint32_t* const regs = named ? pKorva->aulA1 : pKorva->aulA0;
    const std::uint32_t form = PelnoxInstForm(w);
    std::uint32_t a = regs[(w >> 14) & 15];
    std::uint32_t b = regs[(w >> 9) & 15];
    bool firstIsAddress = PelnoxInstBit(w, 18);
    bool secondIsAddress = false;
    std::uint32_t unit = named + kPelnoxUnitA0;
    std::uint32_t cc = 0;
    switch (form) {
    case 1:
        // Rd is both source and target here, unless bit 2 makes the source zero.
        a = PelnoxInstBit(w, 2) ? 0 : regs[(w >> 19) & 15];
        b = (w >> 3) & 0xffff;
        if (PelnoxInstBit(w, 1)) {
            b = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(b)));
        }
        // Extension comes before the shift, and both may apply: 0x8001 becomes 0xffff8001 and then
        // 0x80010000.
        if (PelnoxInstBit(w, 0)) {
            b <<= 16;
        }
        firstIsAddress = PelnoxInstBit(w, 23) && !PelnoxInstBit(w, 2);
        break;
    case 3:
        b = (w >> 6) & 0xff;
        // Bits 4..1 hold either the target unit or the condition; with a unit, cc stays 0, which
        // always holds.
        if (PelnoxInstBit(w, 5)) {
            unit = PelnoxInstCc(w);
        } else {
            cc = PelnoxInstCc(w);
        }
        break;
    default:
        if (form == 0 && PelnoxInstBit(w, 2)) {
            a = 0;
            firstIsAddress = false;
        }
        if (PelnoxInstO2R(w)) {
            if (!AddressO2ROperand(pKorva, w, &b)) {
                return kPelnoxExecRefused;
            }
        } else {
            // Bit 13 is the top bit of the Rs2 field and selects PC instead of a register.
            secondIsAddress = PelnoxInstBit(w, 13) && !(form == 0 && PelnoxInstBit(w, 2));
        }
        if (form == 2) {
            unit = PelnoxInstUd(w);
            cc = PelnoxInstCc(w);
        }
        break;
    }
    if (!PelnoxTestCond(pKorva, cc)) {
        PelnoxAdvancePC(pKorva);
        return kPelnoxExecDone;
    }
    // PC is read before PelnoxAdvancePC, so a PC operand is this instruction's own address, not
    // the next one's.
    if (firstIsAddress) {
        a = pKorva->ulPC;
    }
    if (secondIsAddress) {
        b = pKorva->ulPC;
    }
    PelnoxAdvancePC(pKorva);
    std::uint32_t r = 0;
    // Bit 27 picks subtract here, whereas the add and subtract groups of the data units use it to
    // request flags; the result's flags are not recorded.
    if (PelnoxInstBit(w, 27)) {
        PelnoxAddrSub(a, b, &r, mode, size);
    } else {
        PelnoxAddrAdd(a, b, &r, mode, size);
    }
    return PelnoxWriteReg(pKorva, unit, PelnoxInstRd(w), r, nullptr);
}
