// Group 5 of the data units: shifts of one register, of both units' registers, of their 16-bit
// halves in split mode, and of the DSP accumulators.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

// Reads the amount as signed and limits it on both sides: with limit 31, 40 gives 31 while
// 0xFFFFFFF0 (-16) stays -16. The caller negates only after this clamp, so the negation cannot
// overflow.
std::int32_t ShiftClamp(std::uint32_t amount, std::int32_t limit) {
    const std::int32_t a = static_cast<std::int32_t>(amount);
    return a > limit ? limit : a < -limit ? -limit : a;
}

// Both halves shifted apart; the flags carry the low half's C and Z, the high half's C in bit 1
// and its Z in bit 2, and the split marker.
std::uint32_t ShiftHalves(std::uint32_t value, std::int32_t amount, std::uint32_t* out,
                          std::uint32_t bSigned, std::uint32_t kind, std::uint32_t bSat) {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    const std::uint32_t fl = PelnoxShift16(value & 0xffff, amount, &lo, bSigned, kind, bSat);
    const std::uint32_t fh = PelnoxShift16(value >> 16, amount, &hi, bSigned, kind, bSat);
    *out = ((hi & 0xffff) << 16) | (lo & 0xffff);
    // The high half borrows the V and N positions because the low half already fills C and Z; the
    // split marker tells the two layouts apart.
    return kPelnoxFlagSplit | (fl & (kPelnoxFlagC | kPelnoxFlagZ)) |
           ((fh & kPelnoxFlagC) ? kPelnoxFlagV : 0) | ((fh & kPelnoxFlagZ) ? kPelnoxFlagN : 0);
}

} // namespace

// Bit 8 picks the path: clear shifts one register of the named unit, set runs the DSP form over
// both units. Direction is carried by sign, positive for left and negative for right. Sources are
// read before the condition test, and results and flags are written after it.
std::uint32_t PelnoxDBShift(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t w = ulInst;
    if (PelnoxEnterDataUnit(pKorva, w)) {
        return kPelnoxExecDone;
    }
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    const std::uint32_t rd = PelnoxInstRd(w);
    const std::uint32_t rs1 = PelnoxInstRs1(w);
    const std::uint32_t rs2 = PelnoxInstRs2(w);
    const bool immediate = form == 1 || form == 3;
    const std::uint32_t bSigned = PelnoxInstBit(w, 7) ? 1 : 0;
    const bool right = PelnoxInstBit(w, 6);
    std::uint32_t unit = named + kPelnoxUnitD0;
    std::uint32_t cc = 0;
    // One field serves two purposes in these forms: with bit 5 set it names the destination unit,
    // otherwise the condition. A shift to another unit therefore runs with condition 0.
    if (form >= 2) {
        if (PelnoxInstBit(w, 5)) {
            unit = PelnoxInstCc(w);
        } else {
            cc = PelnoxInstCc(w);
        }
    }

    if (!PelnoxInstBit(w, 8)) {
        const std::uint32_t* const regs = PelnoxDataRegs(pKorva, named);
        const std::uint32_t value = regs[rs1];
        // A register amount wraps modulo 32 here, so 33 shifts by 1; the DSP path clamps instead,
        // so 33 becomes 31, or 15 on split halves.
        const std::uint32_t amount = immediate ? rs2 : regs[rs2] & 31;
        const std::int32_t shift =
            right ? -static_cast<std::int32_t>(amount) : static_cast<std::int32_t>(amount);
        if (!PelnoxTestCond(pKorva, cc)) {
            return kPelnoxExecDone;
        }
        std::uint32_t r = 0;
        const std::uint32_t flags = PelnoxShift32(value, shift, &r, bSigned, 0, 0);
        if (PelnoxInstSetsFlags(w)) {
            PelnoxSetFlags(pKorva, flags);
        }
        return PelnoxWriteReg(pKorva, unit, rd, r, nullptr);
    }

    const bool full = PelnoxFullCore(pKorva);
    const bool both = form < 2 && PelnoxInstBit(w, 4);
    const bool accumulator = PelnoxInstBit(w, 0);
    std::uint32_t value[2] = {};
    std::uint32_t amount[2] = {rs2, rs2};
    // A full core reads no source registers for an accumulator shift, since the loop takes its
    // input from the accumulators; register fields of 16 and up go through PelnoxReadDspSource.
    if (!full || (!accumulator && rs1 < 16)) {
        PelnoxReadDataPair(pKorva, rs1, value);
    } else if (!accumulator) {
        PelnoxReadDspSource(pKorva, rs1, named, both, value);
    }
    // An immediate amount was already copied to both units; a register amount may differ between
    // them.
    if (!immediate) {
        if (full && rs2 >= 16) {
            PelnoxReadDspSource(pKorva, rs2, named, both, amount);
        } else {
            PelnoxReadDataPair(pKorva, rs2, amount);
        }
    }
    const std::uint32_t kind = form < 2 ? (w >> 2) & 3 : 0;
    const std::uint32_t saturate = PelnoxModeBit4(pKorva);
    const bool split = PelnoxModeField0(pKorva) == 1;
    const std::int32_t limit = split && !accumulator ? 15 : 31;
    std::int32_t shift[2] = {};
    for (int u = 0; u < 2; ++u) {
        shift[u] = ShiftClamp(amount[u], limit);
        // The sign flips after clamping, so a negative register amount with the right bit set ends
        // up shifting left: -3 becomes 3.
        if (right) {
            shift[u] = -shift[u];
        }
    }
    if (!PelnoxTestCond(pKorva, cc)) {
        return kPelnoxExecDone;
    }
    std::uint32_t r[2] = {};
    std::uint32_t flags[2] = {};
    const std::uint32_t k = rs1 & 7;
    // Both units are computed even when one result is written; named then selects which result and
    // flags count.
    for (std::uint32_t u = 0; u < 2; ++u) {
        if (accumulator) {
            const std::uint32_t low = u ? pKorva->aulLA1[k] : pKorva->aulLA0[k];
            const std::uint32_t top = u ? pKorva->aulMA1[k] : pKorva->aulMA0[k];
            flags[u] = PelnoxShift40(low, top, shift[u], &r[u], bSigned, kind, saturate);
        } else if (split) {
            flags[u] = ShiftHalves(value[u], shift[u], &r[u], bSigned, kind, saturate);
        } else {
            flags[u] = PelnoxShift32(value[u], shift[u], &r[u], bSigned, kind, saturate);
        }
    }
    if (PelnoxInstSetsFlags(w)) {
        PelnoxSetFlags(pKorva, flags[named]);
    }
    // With form below 2, both results go to PelnoxDspRamWrite, and its third argument tells
    // whether the shift was dual.
    if (full && unit == named + kPelnoxUnitD0 && rd >= 16 && form < 2) {
        PelnoxDspRamWrite(pKorva, named, both ? 1 : 0, rd, r[0], r[1]);
        return kPelnoxExecDone;
    }
    if (both) {
        PelnoxWriteDualD(pKorva, named, 1, rd, r[0], r[1]);
        return kPelnoxExecDone;
    }
    return PelnoxWriteReg(pKorva, unit, rd, r[named], nullptr);
}
