// Groups 2 (AND), 3 (OR) and 4 (XOR) of the data units, with the QuickRot option, and the
// operand readers the single-unit and dual-unit forms of the data-unit groups share.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

bool PelnoxReadSingleOperands(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                              std::uint32_t formOneImmediate, bool bForm2AsForm3,
                              PelnoxSingleOperands* out) {
    const std::uint32_t w = ulInst;
    const std::uint32_t named = PelnoxInstUnit(w);
    const std::uint32_t* const regs = PelnoxDataRegs(pKorva, named);
    const std::uint32_t form = PelnoxInstForm(w);
    out->first = regs[form == 1 ? PelnoxInstRd(w) : PelnoxInstRs1(w)];
    out->second = regs[PelnoxInstRs2(w)];
    out->unit = named + kPelnoxUnitD0;
    out->cc = 0;
    if (form == 1) {
        out->second = formOneImmediate;
        return true;
    }
    if (form == 3) {
        out->second = (w >> 6) & 0xff;
    } else if (PelnoxInstO2R(w)) {
        std::uint32_t other = 0;
        if (!PelnoxO2ROperand(pKorva, w, &out->second, &other)) {
            return false;
        }
    }
    if (form == 2 && !bForm2AsForm3) {
        out->unit = PelnoxInstUd(w);
        out->cc = PelnoxInstCc(w);
    } else if (form != 0) {
        if (PelnoxInstBit(w, 5)) {
            out->unit = PelnoxInstCc(w);
        } else {
            out->cc = PelnoxInstCc(w);
        }
    }
    return true;
}

bool PelnoxDualOperands(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst, bool bBoth,
                        bool bSecondFromDsp, std::uint32_t first[2], std::uint32_t second[2]) {
    const std::uint32_t w = ulInst;
    if (PelnoxInstForm(w) == 1) {
        PelnoxDualImmediateOperands(pKorva, w, bBoth, first, second);
        return true;
    }
    const std::uint32_t named = PelnoxInstUnit(w);
    const bool full = PelnoxFullCore(pKorva);
    const std::uint32_t rs1 = PelnoxInstRs1(w);
    const std::uint32_t rs2 = PelnoxInstRs2(w);
    if (full && rs1 >= 16) {
        PelnoxReadDspSource(pKorva, rs1, named, bBoth, first);
    } else {
        PelnoxReadDataPair(pKorva, rs1, first);
    }
    if (PelnoxInstO2R(w)) {
        std::uint32_t word = 0;
        std::uint32_t other = 0;
        if (PelnoxO2RFromPipe(pKorva, w) || bBoth) {
            if (!GetReadData(pKorva, &word, &other)) {
                return false;
            }
        } else {
            PelnoxO2ROperand(pKorva, w, &word, &other);
        }
        second[named] = word;
        second[named ^ 1] = other;
    } else if (full && rs2 >= 16 && bSecondFromDsp) {
        PelnoxReadDspSource(pKorva, rs2, named, bBoth, second);
    } else {
        PelnoxReadDataPair(pKorva, rs2, second);
    }
    return true;
}

bool PelnoxEnterDataUnit(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    PelnoxAdvancePC(pKorva);
    if (!PelnoxIsTemplateDef(ulInst)) {
        return false;
    }
    PelnoxDefineTemplate(pKorva, ulInst);
    return true;
}

namespace {

// A QuickRot control word (A0.2/A0.3 for D0, A1.2/A1.3 for D1) taken apart.
struct LogicQuickRot {
    std::uint32_t reg; // 2 or 3
    std::uint32_t word;
    std::uint32_t n; // rotation
    std::uint32_t s; // window start
    std::uint32_t w; // window width as stored
    std::uint32_t width;
};

LogicQuickRot LogicReadControl(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t named,
                               std::uint32_t reg) {
    LogicQuickRot q{};
    q.reg = reg;
    q.word = (named ? pKorva->aulA1 : pKorva->aulA0)[reg];
    q.n = (q.word >> 8) & 31;
    q.s = (q.word >> 16) & 31;
    q.w = (q.word >> 24) & 31;
    q.width = q.w ? q.w : 32;
    return q;
}

constexpr bool LogicControlBit(const LogicQuickRot& q, unsigned bit) {
    return (q.word >> bit) & 1;
}

constexpr std::uint32_t LogicRotl(std::uint32_t x, std::uint32_t n) {
    return n % 32 ? (x << (n % 32)) | (x >> (32 - n % 32)) : x;
}

constexpr std::uint32_t LogicOnes(std::uint32_t count) {
    return count >= 32 ? 0xffffffffu : (1u << count) - 1;
}

// The window bits s .. s+W-1; they continue at bit 0 unless bNoWrap.
constexpr std::uint32_t LogicWindow(const LogicQuickRot& q, bool bNoWrap) {
    if (bNoWrap) {
        return q.s + q.width >= 32 ? ~LogicOnes(q.s) : LogicOnes(q.width) << q.s;
    }
    return LogicRotl(LogicOnes(q.width), q.s);
}

// The flag of flagModes 1 and 2, which depend on the control word alone.
bool LogicStepFlag(const LogicQuickRot& q, bool bWide) {
    const bool rotateMode = ((q.word >> 6) & 3) == 1;
    const bool stepping = LogicControlBit(q, rotateMode ? 5 : 4);
    const std::uint32_t field = rotateMode ? q.n : q.s;
    if (!stepping) {
        return field > 14;
    }
    return bWide ? field + q.width > 30 : (field + q.width) % 32 > 14;
}

// The QuickRot flag for one unit's (reversed, not yet rotated) second operand.
bool LogicFlag(const LogicQuickRot& q, std::uint32_t second, std::uint32_t window, bool bWide) {
    switch ((q.word >> 6) & 3) {
    case 0:
        return (second & window) == 0;
    case 3:
        return (second & window) == window;
    default:
        return LogicStepFlag(q, bWide);
    }
}

std::uint32_t LogicMask32(const LogicQuickRot& q) {
    const std::uint32_t fill0 = q.word & 1;
    const std::uint32_t fill1 = (q.word >> 1) & 1;
    const std::uint32_t low = (q.n + q.s) % 32;
    const std::uint32_t high = (q.n + q.s + q.width) % 32;
    std::uint32_t m = 0;
    for (std::uint32_t i = 0; i < 32; ++i) {
        std::uint32_t bit = fill1;
        if (i < q.n) {
            bit = fill1;
        } else if (i < low) {
            bit = fill0;
        } else if (i < high || high == 0) {
            bit = 0;
        }
        m |= bit << i;
    }
    return m;
}

std::uint64_t LogicMask64(const LogicQuickRot& q) {
    const std::uint64_t fill0 = q.word & 1;
    const std::uint64_t fill1 = (q.word >> 1) & 1;
    const std::uint32_t high = (q.n + q.s + q.width) % 64;
    std::uint64_t m = 0;
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint64_t bit = 0;
        if (i < q.n) {
            bit = fill1;
        } else if (i < q.n + q.s) {
            bit = fill0;
        } else if (high != 0 && i >= high) {
            bit = fill1;
        }
        m |= bit << i;
    }
    return m;
}

// The control word with its step fields advanced, written back when it steps at all.
void LogicStepWriteBack(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t named,
                        const LogicQuickRot& q) {
    const bool stepStart = LogicControlBit(q, 4);
    const bool stepRotate = LogicControlBit(q, 5);
    if (!stepStart && !stepRotate) {
        return;
    }
    std::uint32_t c = q.word;
    if (stepRotate) {
        c = (c & ~(31u << 8)) | (((q.n + q.width) % 32) << 8);
    }
    if (stepStart) {
        c = (c & ~(31u << 16)) | (((q.s + q.width) % 32) << 16);
    }
    PelnoxWriteReg(pKorva, named ? kPelnoxUnitA1 : kPelnoxUnitA0, q.reg, c, nullptr);
}

std::uint32_t LogicMerge(const LogicQuickRot& q, std::uint32_t r, std::uint32_t first,
                         std::uint32_t m) {
    if (!LogicControlBit(q, 2)) {
        return (r & ~m) | (first & m);
    }
    return LogicControlBit(q, 3) ? r | m : r & ~m;
}

std::uint32_t LogicOp(std::uint32_t group, std::uint32_t a, std::uint32_t b) {
    switch (group) {
    case 2:
        return a & b;
    case 3:
        return a | b;
    default:
        return a ^ b;
    }
}

std::uint32_t LogicSingle(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w) {
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    PelnoxSingleOperands op{};
    if (!PelnoxReadSingleOperands(pKorva, w, PelnoxFormOneImmediate(w), false, &op)) {
        return kPelnoxExecRefused;
    }
    bool quickRot = false;
    std::uint32_t controlReg = 2;
    if (PelnoxFullCore(pKorva)) {
        if (form == 0) {
            quickRot = PelnoxInstBit(w, 6);
            controlReg = PelnoxInstBit(w, 7) ? 3 : 2;
        } else if (form == 3) {
            quickRot = PelnoxInstBit(w, 0);
        }
    }
    LogicQuickRot q{};
    bool qFlag = false;
    std::uint32_t mask = 0;
    if (quickRot) {
        q = LogicReadControl(pKorva, named, controlReg);
        if (LogicControlBit(q, 15)) {
            op.second = PelnoxBitReverse(op.second);
        }
        if (pKorva->ulCoreConfig == 0 && q.n + q.s + q.w > 32) {
            if (pKorva->pfnLog) {
                pKorva->pfnLog(pKorva, "PelnoxDBAndXOrDSP: QuickRot outside limits %u,%u,%u\n", q.n,
                               q.s, q.w);
            }
            pKorva->lHaltState = 1;
            pKorva->ulHaltReason = 1;
        }
        qFlag = LogicFlag(q, op.second, LogicWindow(q, false), false);
        mask = LogicMask32(q);
        op.second = LogicRotl(op.second, q.n);
        LogicStepWriteBack(pKorva, named, q);
    }
    if (!PelnoxTestCond(pKorva, op.cc)) {
        return kPelnoxExecDone;
    }
    std::uint32_t r = LogicOp(PelnoxInstGroup(w), op.first, op.second);
    if (quickRot) {
        r = LogicMerge(q, r, op.first, mask);
    }
    if (PelnoxInstSetsFlags(w)) {
        PelnoxSetFlags(pKorva, PelnoxPlainFlags(r) | (quickRot && qFlag ? kPelnoxFlagV : 0));
    }
    std::uint32_t status = PelnoxWriteReg(pKorva, op.unit, PelnoxInstRd(w), r, nullptr);
    if (status == 0 && w == 0x44000000) {
        // The write of 0 to TXENABLE.
        status = 4;
    }
    return status;
}

std::uint32_t LogicDual(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w) {
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    const bool full = PelnoxFullCore(pKorva);
    const bool both = form == 0 ? PelnoxInstBit(w, 4) : form == 1 && PelnoxInstBit(w, 2);
    const bool quickRot = full && (form == 2 || (form == 0 && PelnoxInstBit(w, 6)));
    const bool wide = quickRot && form == 0 && PelnoxInstBit(w, 5);
    const std::uint32_t rd = PelnoxInstRd(w);
    std::uint32_t a[2] = {};
    std::uint32_t b[2] = {};
    if (!PelnoxDualOperands(pKorva, w, both, !(both && wide), a, b)) {
        return kPelnoxExecRefused;
    }

    LogicQuickRot q{};
    bool qFlag[2] = {};
    std::uint32_t mask[2] = {};
    if (quickRot) {
        const std::uint32_t controlReg = PelnoxInstBit(w, form == 0 ? 7 : 5) ? 3 : 2;
        q = LogicReadControl(pKorva, named, controlReg);
        if (both && wide && !PelnoxInstO2R(w)) {
            b[named ^ 1] = b[named];
        }
        if (LogicControlBit(q, 15)) {
            b[0] = PelnoxBitReverse(b[0]);
            b[1] = PelnoxBitReverse(b[1]);
        }
        const std::uint32_t limit = both && wide ? 64 : 32;
        if (pKorva->ulCoreConfig == 0 && q.n + q.s + q.w > limit && pKorva->pfnLog) {
            pKorva->pfnLog(pKorva, "PelnoxDBAndXOrDSP: QRot > limits %u, %u, %u\n", q.n, q.s, q.w);
        }
        const std::uint32_t window = LogicWindow(q, wide);
        for (int u = 0; u < 2; ++u) {
            qFlag[u] = LogicFlag(q, b[u], window, wide);
        }
        if (both && wide) {
            const std::uint64_t m = LogicMask64(q);
            mask[named] = static_cast<std::uint32_t>(m);
            mask[named ^ 1] = static_cast<std::uint32_t>(m >> 32);
        } else {
            mask[0] = mask[1] = LogicMask32(q);
        }
        b[0] = LogicRotl(b[0], q.n);
        b[1] = LogicRotl(b[1], q.n);
        LogicStepWriteBack(pKorva, named, q);
    }
    if (form == 2 && !PelnoxTestCond(pKorva, PelnoxInstCc(w))) {
        return kPelnoxExecDone;
    }
    std::uint32_t r[2] = {};
    for (int u = 0; u < 2; ++u) {
        r[u] = LogicOp(PelnoxInstGroup(w), b[u], a[u]);
        if (quickRot) {
            r[u] = LogicMerge(q, r[u], a[u], mask[u]);
        }
    }
    if (PelnoxInstSetsFlags(w)) {
        const std::uint32_t rn = r[named];
        if (quickRot || PelnoxModeField0(pKorva) != 1) {
            PelnoxSetFlags(pKorva,
                           PelnoxPlainFlags(rn) | (quickRot && qFlag[named] ? kPelnoxFlagV : 0));
        } else {
            PelnoxSetFlags(pKorva, PelnoxSplitFlags(rn));
        }
    }
    if (full && rd >= 16 && form != 2) {
        PelnoxDspRamWrite(pKorva, named, both ? 1 : 0, rd, r[0], r[1]);
    } else {
        PelnoxWriteDualD(pKorva, named, both ? 1 : 0, rd, r[0], r[1]);
    }
    return kPelnoxExecDone;
}

} // namespace

std::uint32_t PelnoxDBAndXOrDSP(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t w = ulInst;
    if (PelnoxEnterDataUnit(pKorva, w)) {
        return kPelnoxExecDone;
    }
    const std::uint32_t form = PelnoxInstForm(w);
    if (PelnoxFullCore(pKorva) && form == 0 && (w & 0x108) == 0x108) {
        if (PelnoxInstGroup(w) == 4) {
            return PelnoxDspMul(pKorva, w);
        }
        std::uint32_t out0 = 0;
        std::uint32_t out1 = 0;
        return PelnoxDspAddSub(pKorva, w, &out0, &out1);
    }
    const bool dual = (form == 0 && PelnoxInstBit(w, 8)) || (form == 1 && (w & 3) == 3) ||
                      (form == 2 && (w & 0x1c0) == 0x1c0);
    return dual ? LogicDual(pKorva, w) : LogicSingle(pKorva, w);
}
