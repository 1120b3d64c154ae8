// Group 7 of the data units: compare and test, and the register-form operations that write a
// register (find first bit, normalise count, min, max, absolute value, normalise then min).

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

// Executes compares and tests, plus the find-first, normalise, min, max and absolute forms that
// also write a register. The entry point picks a single or a dual path from the form bits, and
// both reduce the instruction to a sub-operation number, where 0 means flags only. Each path works
// out its flags and results in locals, then writes the register and then the flags, so a refused
// instruction changes neither. The dual path computes both units and, in split mode, the two
// 16-bit halves of each.
constexpr std::uint32_t kCmpFindFirst = 1;
constexpr std::uint32_t kCmpNormalise = 2;
constexpr std::uint32_t kCmpZero = 3;
constexpr std::uint32_t kCmpMin = 8;
constexpr std::uint32_t kCmpMax = 9;
constexpr std::uint32_t kCmpAbs = 10;
constexpr std::uint32_t kCmpNormMin = 11;

// Bits 2 and 3 become bits 0 and 1 of the number and bit 5 becomes bit 3, so only 0 to 3 and 8 to
// 11 can come out. With bits 5 and 3 set the result is 8 | 2 = 10, the absolute value.
constexpr std::uint32_t CmpSubOperation(std::uint32_t w) {
    return ((w >> 2) & 1) | (((w >> 3) & 1) << 1) | (((w >> 5) & 1) << 3);
}

// The number of the highest bit below the sign bit (bits - 1) that differs from it, -1 when
// none.
std::int32_t CmpFindFirst(std::uint32_t x, unsigned bits) {
    // The scan starts one below the sign bit, so 0 and all ones both run to the end and give -1.
    // For 32 bits, 0x00000001 gives 0 and 0x40000000 gives 30.
    const std::uint32_t sign = (x >> (bits - 1)) & 1;
    for (int i = static_cast<int>(bits) - 2; i >= 0; --i) {
        if (((x >> i) & 1) != sign) {
            return i;
        }
    }
    return -1;
}

// This is the left shift that brings the first differing bit up next to the sign: 0x00000001 gives
// 32 - 2 - 0 = 30. When no bit differs it gives bits - 1, that is 31 or 15.
std::uint32_t CmpNormalise(std::uint32_t x, unsigned bits) {
    const std::int32_t f = CmpFindFirst(x, bits);
    return f < 0 ? bits - 1 : static_cast<std::uint32_t>(static_cast<std::int32_t>(bits) - 2 - f);
}

// The 16-bit cast is what sign-extends a half, so 0x8000 compares as -32768 and not as 32768.
constexpr std::int32_t CmpSigned(std::uint32_t x, unsigned bits) {
    return bits == 16 ? static_cast<std::int16_t>(x) : static_cast<std::int32_t>(x);
}

// A register-form result of one 32-bit word or one 16-bit half (bits 16: the result is 16 bits).
std::uint32_t CmpOperation(std::uint32_t e, std::uint32_t a, std::uint32_t b, unsigned bits,
                           std::uint32_t saturate, std::uint32_t compared) {
    const std::uint32_t mask = bits == 16 ? 0xffffu : 0xffffffffu;
    const std::uint32_t minimum = 1u << (bits - 1);
    // Callers pass a shifted or whole word, so the bits above the half must go before the unsigned
    // test in the absolute value and before results are packed together.
    a &= mask;
    b &= mask;
    switch (e) {
    case kCmpFindFirst:
        // Not found is -1 and is cut to the width, so a 16-bit half gets 0xffff and does not spill
        // into its neighbour.
        return static_cast<std::uint32_t>(CmpFindFirst(a, bits)) & mask;
    case kCmpNormalise:
        return CmpNormalise(a, bits);
    case kCmpMin:
        return CmpSigned(a, bits) < CmpSigned(b, bits) ? a : b;
    case kCmpMax:
        return CmpSigned(a, bits) > CmpSigned(b, bits) ? a : b;
    case kCmpAbs: {
        // The unsigned test lets through the non-negative values and the minimum itself;
        // everything above is negative and is negated. For 16 bits 0xfffe gives 2, while 0x8000
        // has no positive counterpart and stays, or becomes 0x7fff when saturating.
        const std::uint32_t r = a <= minimum ? a : (0u - a) & mask;
        return r == minimum && saturate ? minimum - 1 : r;
    }
    case kCmpNormMin: {
        const std::uint32_t n = CmpNormalise(a, bits);
        return CmpSigned(n, bits) < CmpSigned(b, bits) ? n : b;
    }
    case kCmpZero:
        return compared & mask;
    default:
        return 0;
    }
}

// Sub-operation 11 is refused on core configuration 1. The log callback is optional, and the
// refusal does not depend on it.
bool CmpUndefined(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w, std::uint32_t e) {
    if (e != kCmpNormMin || pKorva->ulCoreConfig != 1) {
        return false;
    }
    if (pKorva->pfnLog) {
        pKorva->pfnLog(pKorva, "Undefined CMP/TST flags in instruction 0x%08x at address 0x%08x\n",
                       w, pKorva->ulInstPC);
    }
    return true;
}

// Holds one unit's outcome until both units are computed, because only one unit's flags reach the
// context in the end.
struct CmpUnitResult {
    std::uint32_t value;
    std::uint32_t flags;
};

// The compare or test of one unit in the dual path, before any register-form operation.
CmpUnitResult CmpDualUnit(std::uint32_t a, std::uint32_t b, bool test, bool split,
                          std::uint32_t saturate, bool absolute) {
    CmpUnitResult r{};
    if (test) {
        r.value = a & b;
        r.flags = split ? PelnoxSplitFlags(r.value) : PelnoxPlainFlags(r.value);
        return r;
    }
    // The saturate setting reaches only this unsplit subtraction; the half-wise ones below pass
    // zeros.
    if (!split) {
        r.flags = PelnoxSub32(a, b, &r.value, saturate, 0, 0);
        return r;
    }
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    // The halves are subtracted separately so that no borrow from the low one reaches the high
    // one.
    const std::uint32_t fl = PelnoxSub16(a, b, &lo, 0, 0, 0, 0);
    const std::uint32_t fh = PelnoxSub16(a >> 16, b >> 16, &hi, 0, 0, 0, 0);
    r.value = ((hi & 0xffff) << 16) | (lo & 0xffff);
    if (absolute) {
        // For the absolute value the flags come from the operand alone and not from the
        // subtraction. A low half of 0x8000 sets Z and any other negative one sets C; the high
        // half uses N and V likewise. So 0x8000ffff sets N and C.
        r.flags = kPelnoxFlagSplit;
        if ((a & 0xffff) == 0x8000) {
            r.flags |= kPelnoxFlagZ;
        } else if ((a >> 15) & 1) {
            r.flags |= kPelnoxFlagC;
        }
        if ((a >> 16) == 0x8000) {
            r.flags |= kPelnoxFlagN;
        } else if (a >> 31) {
            r.flags |= kPelnoxFlagV;
        }
        return r;
    }
    // The low half keeps its own C and Z, while the high half's C and Z move to V and N, which
    // lets one flag word carry both outcomes.
    r.flags = kPelnoxFlagSplit | (fl & (kPelnoxFlagC | kPelnoxFlagZ)) |
              ((fh & kPelnoxFlagC) ? kPelnoxFlagV : 0) | ((fh & kPelnoxFlagZ) ? kPelnoxFlagN : 0);
    return r;
}

// The min and max flags of split mode: V and N compare the high halves, C and Z the low ones.
std::uint32_t CmpSplitOrderFlags(std::uint32_t a, std::uint32_t b) {
    const auto half = [](std::uint32_t x, unsigned shift) {
        return static_cast<std::int16_t>(x >> shift);
    };
    // With a = 0x0001fffe and b = 0x00010003 the high halves are equal, setting N, and the low
    // ones compare -2 < 3, setting C.
    return kPelnoxFlagSplit | (half(a, 16) < half(b, 16) ? kPelnoxFlagV : 0) |
           (half(a, 16) == half(b, 16) ? kPelnoxFlagN : 0) |
           (half(a, 0) < half(b, 0) ? kPelnoxFlagC : 0) |
           (half(a, 0) == half(b, 0) ? kPelnoxFlagZ : 0);
}

std::uint32_t CmpSingle(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w, std::uint32_t* pulOut1,
                        std::uint32_t* pulOut2) {
    const std::uint32_t form = PelnoxInstForm(w);
    PelnoxSingleOperands op{};
    if (!PelnoxReadSingleOperands(pKorva, w, PelnoxFormOneImmediate(w), true, &op)) {
        return kPelnoxExecRefused;
    }
    // Forms 2 and 3 write nothing; bits 4..1 are always their condition.
    op.cc = form >= 2 ? PelnoxInstCc(w) : 0;
    op.unit = PelnoxInstUnit(w) + kPelnoxUnitD0;
    // A failed condition counts as done: no register or flag changes, and the outputs keep the
    // zeros set by the entry point.
    if (!PelnoxTestCond(pKorva, op.cc)) {
        return kPelnoxExecDone;
    }
    const std::uint32_t e = form == 0 ? CmpSubOperation(w) : 0;
    const bool test = PelnoxInstSetsFlags(w);
    std::uint32_t compared = 0;
    std::uint32_t flags = 0;
    // These forms set their flags by comparing the first operand with zero, and the test bit has
    // no effect on them. The second operand matters only to the result of sub-operation 11.
    if (e == kCmpFindFirst || e == kCmpNormalise || e == kCmpNormMin) {
        flags = PelnoxSub32(op.first, 0, &compared, 0, 0, 0);
    } else if (e == kCmpAbs) {
        flags = PelnoxSub32(op.first, 0x80000000, &compared, 0, 0, 0);
    } else if (test) {
        compared = op.first & op.second;
        flags = PelnoxPlainFlags(compared);
    } else {
        flags = PelnoxSub32(op.first, op.second, &compared, 0, 0, 0);
    }
    std::uint32_t result = compared;
    if (e != 0) {
        if (CmpUndefined(pKorva, w, e)) {
            return kPelnoxExecRefused;
        }
        // Sub-operation 3 writes zero here, whereas the dual path stores the compared value.
        // Saturation is passed as 0, so the absolute value of 0x80000000 stays 0x80000000.
        result = e == kCmpZero ? 0 : CmpOperation(e, op.first, op.second, 32, 0, compared);
        PelnoxWriteReg(pKorva, op.unit, PelnoxInstRd(w), result, nullptr);
    }
    *pulOut1 = result;
    *pulOut2 = result;
    PelnoxSetFlags(pKorva, flags);
    return kPelnoxExecDone;
}

std::uint32_t CmpDual(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t w, std::uint32_t* pulOut1,
                      std::uint32_t* pulOut2) {
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    const bool full = PelnoxFullCore(pKorva);
    // The bit that asks for both units sits at 4 in form 0 and at 2 in the other dual form.
    const bool both = form == 0 ? PelnoxInstBit(w, 4) : PelnoxInstBit(w, 2);
    const std::uint32_t rd = PelnoxInstRd(w);
    std::uint32_t a[2] = {};
    std::uint32_t b[2] = {};
    if (!PelnoxDualOperands(pKorva, w, both, true, a, b)) {
        return kPelnoxExecRefused;
    }
    const bool split = PelnoxModeField0(pKorva) == 1;
    const std::uint32_t saturate = PelnoxModeBit4(pKorva);
    const std::uint32_t e = form == 0 ? CmpSubOperation(w) : 0;
    if (CmpUndefined(pKorva, w, e)) {
        return kPelnoxExecRefused;
    }
    const bool constant =
        e == kCmpFindFirst || e == kCmpNormalise || e == kCmpNormMin || e == kCmpAbs;
    // The constant replaces b in the compare only; CmpOperation still gets the real b, which
    // sub-operation 11 needs. In split mode the minimum has to appear in each half, hence
    // 0x80008000.
    const std::uint32_t constantOperand = e != kCmpAbs ? 0 : split ? 0x80008000 : 0x80000000;
    std::uint32_t r[2] = {};
    std::uint32_t flags[2] = {};
    for (int u = 0; u < 2; ++u) {
        // Both units are computed even when one is named, and the choice is made at the writes.
        // The test bit is dropped for the constant forms, which are compares.
        const CmpUnitResult c =
            CmpDualUnit(a[u], constant ? constantOperand : b[u],
                        PelnoxInstSetsFlags(w) && !constant, split, saturate, e == kCmpAbs);
        r[u] = c.value;
        flags[u] = c.flags;
        if (e == 0) {
            continue;
        }
        if (split) {
            const std::uint32_t lo = CmpOperation(e, a[u], b[u], 16, saturate, c.value);
            const std::uint32_t hi =
                CmpOperation(e, a[u] >> 16, b[u] >> 16, 16, saturate, c.value >> 16);
            // Plain OR is enough to join the halves because each 16-bit result has its upper bits
            // clear.
            r[u] = (hi << 16) | lo;
            if (e == kCmpMin || e == kCmpMax) {
                // Split min and max take their flags from a signed compare of the halves,
                // replacing those of the subtraction.
                flags[u] = CmpSplitOrderFlags(a[u], b[u]);
            }
        } else {
            r[u] = CmpOperation(e, a[u], b[u], 32, saturate, c.value);
        }
    }
    if (e != 0) {
        // On a full core, register numbers from 16 up go to the DSP RAM and not to the D
        // registers.
        if (full && rd >= 16) {
            PelnoxDspRamWrite(pKorva, named, both ? 1 : 0, rd, r[0], r[1]);
        } else {
            PelnoxWriteDualD(pKorva, named, both ? 1 : 0, rd, r[0], r[1]);
        }
    }
    // Flags come from the named unit alone, even when both units write a result. The index must be
    // 0 or 1.
    PelnoxSetFlags(pKorva, flags[named]);
    *pulOut1 = r[0];
    *pulOut2 = r[1];
    return kPelnoxExecDone;
}

} // namespace

std::uint32_t PelnoxDBCmpTst(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                             std::uint32_t* pulOut1, std::uint32_t* pulOut2) {
    const std::uint32_t w = ulInst;
    *pulOut1 = 0;
    *pulOut2 = 0;
    // A non-zero return ends the instruction here as done, with both outputs zero.
    if (PelnoxEnterDataUnit(pKorva, w)) {
        return kPelnoxExecDone;
    }
    const std::uint32_t form = PelnoxInstForm(w);
    // The dual path needs bit 8 in form 0, or both low bits set in form 1; forms 2 and 3 always
    // take the single path.
    if ((form == 0 && PelnoxInstBit(w, 8)) || (form == 1 && (w & 3) == 3)) {
        return CmpDual(pKorva, w, pulOut1, pulOut2);
    }
    return CmpSingle(pKorva, w, pulOut1, pulOut2);
}
