// Groups 0 (ADD) and 1 (SUB) of the data units, and the dual-unit add and subtract that they and
// groups 2 and 3 hand on.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/korva_register_access.h"

namespace {

constexpr std::uint32_t AddSubSignExtend16(std::uint32_t x) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x)));
}

// The accumulator operand of a dual add or subtract: the upper 32 of the 40 bits with the
// accumulator-high option, else the low word, saturated to 32 signed bits with saturation on.
std::uint32_t AddSubAccumulatorOperand(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                       std::uint32_t i) {
    const std::uint32_t la = unit ? pKorva->aulLA1[i] : pKorva->aulLA0[i];
    const std::uint32_t ma = (unit ? pKorva->aulMA1[i] : pKorva->aulMA0[i]) & 0xff;
    // This option is tested first, so it wins over saturation: the 40-bit value 0x123456789a gives
    // 0x12345678.
    if (PelnoxModeBit5(pKorva)) {
        return (ma << 24) | (la >> 8);
    }
    if (PelnoxModeBit4(pKorva)) {
        // The top byte is sign-extended to form a 64-bit value: ma 0x01 with la 0 exceeds the
        // range and gives 0x7fffffff, while 0xff with 0x80000000 is exactly the minimum and
        // returns la.
        const std::int64_t value =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int8_t>(ma))
                                      << 32) |
            la;
        if (value > INT32_MAX) {
            return 0x7fffffff;
        }
        if (value < INT32_MIN) {
            return 0x80000000;
        }
    }
    return la;
}

// The named unit's accumulator i combined with its partner's by the 40-bit add or subtract.
void AddSubCombineAccumulators(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t named, bool subtract,
                               std::uint32_t i) {
    std::uint32_t* const laNamed = named ? pKorva->aulLA1 : pKorva->aulLA0;
    std::uint32_t* const maNamed = named ? pKorva->aulMA1 : pKorva->aulMA0;
    const std::uint32_t* const laOther = named ? pKorva->aulLA0 : pKorva->aulLA1;
    const std::uint32_t* const maOther = named ? pKorva->aulMA0 : pKorva->aulMA1;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    const std::uint32_t saturate = PelnoxModeBit4(pKorva);
    if (subtract) {
        PelnoxSub40(laNamed[i], maNamed[i], laOther[i], maOther[i], &low, &high, saturate, 0);
    } else {
        PelnoxAdd40(laNamed[i], maNamed[i], laOther[i], maOther[i], &low, &high, saturate, 0);
    }
    // Only the named unit's accumulator is written; the partner's is an input. The top part is cut
    // to 8 bits to keep the 40-bit form.
    laNamed[i] = low;
    maNamed[i] = high & 0xff;
}

// The byte lanes of register n of both units: bytes 1 and 3 moved down (high) or bytes 0 and 2.
void AddSubLanePair(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n, bool high,
                    std::uint32_t words[2]) {
    PelnoxReadDataPair(pKorva, n, words);
    for (int u = 0; u < 2; ++u) {
        // Each byte lands at the low end of a 16-bit lane, leaving room for a carry: 0x44332211
        // gives 0x00440022 with high and 0x00330011 without.
        words[u] = (high ? words[u] >> 8 : words[u]) & 0x00ff00ff;
    }
}

struct AddSubResult {
    std::uint32_t first;  // the result written to the target (Rs1 for the in-place pair)
    std::uint32_t second; // the in-place pair's result for Rs2
    std::uint32_t flags;
};

// Settings applied alike to both units, gathered from instruction and mode bits. inPlace holds
// just when split and sixteen do, so it must be set after both.
struct AddSubOptions {
    bool subtract;
    bool split;
    bool inPlace;
    bool sixteen;
    std::uint32_t saturate;
    std::uint32_t halve;
    std::uint32_t round;
    std::uint32_t keepSign;
};

// The operation is a parameter apart from o.subtract because the in-place pair also needs the
// opposite one.
std::uint32_t AddSubOp16(const AddSubOptions& o, bool subtract, std::uint32_t a, std::uint32_t b,
                         std::uint32_t* out) {
    return subtract ? PelnoxSub16(a, b, out, o.saturate, o.halve, o.round, o.keepSign)
                    : PelnoxAdd16(a, b, out, o.saturate, o.halve, o.round, o.keepSign);
}

// Split-mode flags: the carries of the low and high halves, their Z flags and the split marker.
constexpr std::uint32_t AddSubSplitFlags(std::uint32_t lowFlags, std::uint32_t highFlags,
                                         std::uint32_t r) {
    // C sits one bit below V, so the shift files the high half's carry as V, where the split
    // conditions of PelnoxTestCond look for it.
    return kPelnoxFlagSplit | (lowFlags & kPelnoxFlagC) | ((highFlags & kPelnoxFlagC) << 1) |
           ((r >> 16) == 0 ? kPelnoxFlagN : 0) | ((r & 0xffff) == 0 ? kPelnoxFlagZ : 0);
}

AddSubResult AddSubCompute(const AddSubOptions& o, std::uint32_t a, std::uint32_t b) {
    AddSubResult result{};
    if (o.split) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        // Separate 16-bit operations keep a carry out of the low half from reaching the high half:
        // 0x0001ffff plus 0x00010001 gives 0x00020000 with saturation, halving and rounding off.
        const std::uint32_t fl = AddSubOp16(o, o.subtract, a, b, &lo);
        const std::uint32_t fh = AddSubOp16(o, o.subtract, a >> 16, b >> 16, &hi);
        result.first = ((hi & 0xffff) << 16) | (lo & 0xffff);
        result.flags = AddSubSplitFlags(fl, fh, result.first);
        // The flags are already built from the first operation, so the opposite one does not
        // affect them.
        if (o.inPlace) {
            // The in-place pair forms the other operation too, for Rs2.
            AddSubOp16(o, !o.subtract, a, b, &lo);
            AddSubOp16(o, !o.subtract, a >> 16, b >> 16, &hi);
            result.second = ((hi & 0xffff) << 16) | (lo & 0xffff);
        }
    } else if (o.sixteen) {
        // The flags are those of the 16-bit operation, not of the sign-extended word.
        std::uint32_t lo = 0;
        result.flags = AddSubOp16(o, o.subtract, a, b, &lo);
        result.first = AddSubSignExtend16(lo);
    } else {
        result.flags = o.subtract ? PelnoxSub32(a, b, &result.first, o.saturate, o.halve, o.round)
                                  : PelnoxAdd32(a, b, &result.first, o.saturate, o.halve, o.round);
    }
    return result;
}

// A dual result to register n of the named unit (and its partner with bBoth), or through the DSP
// RAM write pointer field n.
void AddSubWriteDual(KORVAMARLSTONECONTEXT* pKorva, bool toDspRam, std::uint32_t named, bool bBoth,
                     std::uint32_t n, std::uint32_t d0, std::uint32_t d1) {
    if (toDspRam) {
        // The values are ignored on this path; what remains of the write is the pointer step
        // selected by field n.
        PelnoxDspRamWrite(pKorva, named, bBoth ? 1 : 0, n, d0, d1);
    } else {
        PelnoxWriteDualD(pKorva, named, bBoth ? 1 : 0, n, d0, d1);
    }
}

} // namespace

// Works in a fixed order: fetch both units' operands, replace them as the option bits ask, test
// the condition, compute both units, then write and set flags. Fetching can step DSP RAM pointers
// and read the pipeline, so those effects happen even when the condition is false.
std::uint32_t PelnoxDspAddSub(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                              std::uint32_t* pulOut0, std::uint32_t* pulOut1) {
    const std::uint32_t w = ulInst;
    *pulOut0 = 0;
    *pulOut1 = 0;
    const std::uint32_t group = PelnoxInstGroup(w);
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    const bool lanes = group == 2 || group == 3;
    const bool both = form == 0 ? PelnoxInstBit(w, 4) : form == 1 && PelnoxInstBit(w, 2);
    // Bit 26 is set in forms 2 and 3, the ones with a condition field; forms 0 and 1 run under
    // condition 0, which always holds.
    const std::uint32_t cc = PelnoxInstBit(w, 26) ? PelnoxInstCc(w) : 0;
    const bool full = PelnoxFullCore(pKorva);
    const std::uint32_t rd = PelnoxInstRd(w);
    const std::uint32_t rs1 = PelnoxInstRs1(w);
    const std::uint32_t rs2 = PelnoxInstRs2(w);
    // Words of form 0 (and the S bit clear) with bit 6 take plain registers.
    const bool plainBit6 = (w & 0x0e000040) == 0x40;

    AddSubOptions o{};
    o.subtract = group == 1 || group == 3;
    o.split = PelnoxModeField0(pKorva) == 1;
    std::uint32_t a[2] = {};
    std::uint32_t b[2] = {};

    if (form == 1) {
        PelnoxDualImmediateOperands(pKorva, w, both, a, b);
    } else {
        if (!full) {
            PelnoxReadDataPair(pKorva, rs1, a);
            PelnoxReadDataPair(pKorva, rs2, b);
        } else {
            if (lanes && PelnoxInstBit(w, 7)) {
                AddSubLanePair(pKorva, rs1, PelnoxInstBit(w, 2), a);
            } else if (rs1 < 16 || PelnoxInstBit(w, 25) ||
                       (!lanes && ((form == 0 && PelnoxInstBit(w, 2)) || plainBit6))) {
                // Reading DSP RAM steps a pointer, so an Rs1 that bit 2 replaces with zero below
                // is read as a plain register, which has no side effect.
                PelnoxReadDataPair(pKorva, rs1, a);
            } else {
                PelnoxReadDspSource(pKorva, rs1, named, both, a);
            }
            if (lanes) {
                AddSubLanePair(pKorva, rs2, PelnoxInstBit(w, 2), b);
            } else if (rs2 < 16 || PelnoxInstBit(w, 25) || PelnoxInstO2R(w) || plainBit6 ||
                       (form == 0 && PelnoxInstBit(w, 7))) {
                // The same holds for Rs2 when the O2R bit or, in form 0, bit 7 supplies another
                // second operand.
                PelnoxReadDataPair(pKorva, rs2, b);
            } else {
                PelnoxReadDspSource(pKorva, rs2, named, both, b);
            }
        }
        // Form 2 keeps its unit field in bits 8..5, so this branch must come before the ones that
        // read option bits there. The O2R operand's first word serves both units, and a second
        // pipeline word is dropped.
        if (form == 2 && (pKorva->ulCoreConfig & 1) == 0) {
            std::uint32_t second = 0;
            if (PelnoxInstO2R(w) && !PelnoxO2ROperand(pKorva, w, &b[0], &second)) {
                return kPelnoxExecRefused;
            }
            if (PelnoxInstO2R(w)) {
                b[1] = b[0];
            }
        } else if (PelnoxInstBit(w, 6)) {
            if (form == 0 && (w & 0x108) == 0x108) {
                // Halves of one register: the low half against the high half.
                if (full) {
                    // Rs2 is replaced by the high half of Rs1: 0x0003fffe gives a = 0xfffffffe and
                    // b = 3. x saves the register, since a[u] is overwritten before b[u] is
                    // formed.
                    for (int u = 0; u < 2; ++u) {
                        const std::uint32_t x = a[u];
                        a[u] = AddSubSignExtend16(x);
                        b[u] = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> 16);
                    }
                }
                o.halve = PelnoxInstBit(w, 5);
            } else {
                // Works on the accumulators in place and returns before the condition test and the
                // flag update; both outputs stay 0.
                AddSubCombineAccumulators(pKorva, named, o.subtract, rd & 7);
                return kPelnoxExecDone;
            }
        } else {
            // In the lane groups bit 2 chooses the bytes, so it clears the first operand in groups
            // 0 and 1 alone.
            if (!lanes && PelnoxInstBit(w, 2)) {
                a[0] = a[1] = 0;
            }
            o.halve = PelnoxInstBit(w, 5);
            o.sixteen = !lanes && PelnoxInstBit(w, 3);
            if (!lanes && PelnoxInstBit(w, 7)) {
                for (std::uint32_t u = 0; u < 2; ++u) {
                    b[u] = AddSubAccumulatorOperand(pKorva, u, (w >> 9) & 7);
                }
            } else if (PelnoxInstO2R(w)) {
                std::uint32_t first = 0;
                std::uint32_t second = 0;
                const bool pipePair = (pKorva->ulCoreConfig & 1) != 0 &&
                                      (((w >> 12) & 3) == 2 || PelnoxInstBit(w, 4));
                if (!PelnoxO2ROperand(pKorva, w, &first, &second)) {
                    return kPelnoxExecRefused;
                }
                // The first pipeline word goes to the named unit: with D1 named and pipePair set,
                // b[1] gets first and b[0] gets second. Without pipePair both units get first.
                b[named] = first;
                b[named ^ 1] = pipePair ? second : first;
            }
        }
    }

    if (!PelnoxTestCond(pKorva, cc)) {
        return kPelnoxExecDone;
    }
    o.saturate = PelnoxModeBit4(pKorva);
    o.round = PelnoxModeBit3(pKorva);
    o.keepSign = PelnoxModeBit7(pKorva);
    o.inPlace = o.split && o.sixteen;
    // Both units are computed even when one is written, because both results go to the outputs.
    // Computing before any write lets targets overlap sources.
    const AddSubResult r0 = AddSubCompute(o, a[0], b[0]);
    const AddSubResult r1 = AddSubCompute(o, a[1], b[1]);
    if (o.inPlace) {
        // Split mode with bit 3 has two targets: Rs1 takes the operation itself and Rs2 the
        // opposite one, and Rd is not written.
        AddSubWriteDual(pKorva, full && rs1 >= 16, named, both, rs1, r0.first, r1.first);
        AddSubWriteDual(pKorva, full && rs2 >= 16, named, both, rs2, r0.second, r1.second);
    } else {
        // With bit 26 set, a target of 16 or more is still a data register, not a DSP RAM field.
        AddSubWriteDual(pKorva, full && rd >= 16 && !PelnoxInstBit(w, 26), named, both, rd,
                        r0.first, r1.first);
    }
    *pulOut0 = r0.first;
    *pulOut1 = r1.first;
    if (PelnoxInstSetsFlags(w)) {
        // The partner's flags are dropped even when both units are written.
        PelnoxSetFlags(pKorva, named ? r1.flags : r0.flags);
    }
    return kPelnoxExecDone;
}

// Sorts the word in order: template definition, dual form, FX transfer, then the single-unit
// operation. The template test has to come first, because a definition can also carry the bits
// that mark the later kinds.
std::uint32_t PelnoxAddSub(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst,
                           std::uint32_t* pulOut0, std::uint32_t* pulOut1) {
    const std::uint32_t w = ulInst;
    *pulOut0 = 0;
    *pulOut1 = 0;
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    const bool subtract = PelnoxInstGroup(w) == 1;
    if (PelnoxIsTemplateDef(w)) {
        PelnoxDefineTemplate(pKorva, w);
        PelnoxAdvancePC(pKorva);
        return kPelnoxExecDone;
    }

    bool dual = (form == 0 && PelnoxInstBit(w, 8)) || (form == 1 && (w & 3) == 3);
    if ((pKorva->ulCoreConfig & 1) == 0) {
        // On cores with configuration bit 0 clear, unit field 15 in form 2 marks a dual word and
        // the FX pattern is kept out. With that bit set, the FX pattern has bit 8 and so goes to
        // the dual path.
        dual = (dual || (form == 2 && PelnoxInstUd(w) == 15)) && (w & 0xfe000140) != 0x08000140;
    }
    if (dual) {
        // PelnoxDspAddSub does not move PC itself, so it must be done here.
        PelnoxAdvancePC(pKorva);
        return PelnoxDspAddSub(pKorva, w, pulOut0, pulOut1);
    }

    const std::uint32_t* const regs = PelnoxDataRegs(pKorva, named);
    const std::uint32_t rd = PelnoxInstRd(w);
    // FX transfers: ADD of form 0 with S and bits 8 and 6.
    bool fxMove = false;
    std::uint32_t a = regs[PelnoxInstRs1(w)];
    std::uint32_t b = regs[PelnoxInstRs2(w)];
    if ((w & 0xfe000140) == 0x08000140) {
        if (PelnoxInstBit(w, 7)) {
            const std::uint32_t f = (w >> 19) & 15;
            const std::uint32_t src = PelnoxInstRs2(w);
            if (PelnoxInstBit(w, 4)) {
                PelnoxWriteFX(pKorva, 1, f, regs[src], PelnoxDataRegs(pKorva, named ^ 1)[src]);
            } else {
                PelnoxWriteFX(pKorva, 0, f, regs[src], regs[src]);
            }
            PelnoxAdvancePC(pKorva);
            return kPelnoxExecDone;
        }
        const std::uint32_t f = (w >> 9) & 15;
        if (PelnoxInstBit(w, 4)) {
            const std::uint32_t i = f >> 1;
            const std::uint32_t even = pKorva->aulFXEven[i];
            const std::uint32_t odd = pKorva->aulFXOdd[i];
            // The named unit gets the even word: f = 5 picks pair 2, and with D1 named, D0 gets
            // the odd word.
            PelnoxWriteDualD(pKorva, named, 1, rd, named ? odd : even, named ? even : odd);
            PelnoxAdvancePC(pKorva);
            return kPelnoxExecDone;
        }
        // The move runs as 0 + b through the common add. S is part of its encoding, so fxMove
        // keeps it from updating the flags.
        fxMove = true;
        a = 0;
        b = PelnoxReadFX(pKorva, f);
    }

    PelnoxAdvancePC(pKorva);
    std::uint32_t unit = named + kPelnoxUnitD0;
    std::uint32_t cc = 0;
    switch (form) {
    case 0:
        if (fxMove) {
            break;
        }
        if (PelnoxInstBit(w, 2)) {
            a = 0;
        }
        if (PelnoxInstO2R(w)) {
            std::uint32_t second = 0;
            if (!PelnoxO2ROperand(pKorva, w, &b, &second)) {
                return kPelnoxExecRefused;
            }
        }
        break;
    case 1:
        a = PelnoxInstBit(w, 2) ? 0 : regs[rd];
        b = (w >> 3) & 0xffff;
        if (PelnoxInstBit(w, 1)) {
            b = AddSubSignExtend16(b);
        }
        // Words with bits 1 and 0 both set went to the dual path, so the immediate is extended or
        // shifted, not both.
        if (PelnoxInstBit(w, 0)) {
            b <<= 16;
        }
        break;
    case 2:
        if (PelnoxInstO2R(w)) {
            std::uint32_t second = 0;
            if (!PelnoxO2ROperand(pKorva, w, &b, &second)) {
                return kPelnoxExecRefused;
            }
        }
        cc = PelnoxInstCc(w);
        unit = PelnoxInstUd(w);
        break;
    default:
        // The constant is zero-extended, so it ranges from 0 to 255. Naming a unit in bits 4..1
        // leaves cc at 0, so the operation is then unconditional.
        b = (w >> 6) & 0xff;
        if (PelnoxInstBit(w, 5)) {
            unit = (w >> 1) & 15;
        } else {
            cc = PelnoxInstCc(w);
        }
        break;
    }
    if (!PelnoxTestCond(pKorva, cc)) {
        return kPelnoxExecDone;
    }
    std::uint32_t r = 0;
    // The zeros leave saturation, halving and rounding off, whatever the mode bits say.
    const std::uint32_t flags =
        subtract ? PelnoxSub32(a, b, &r, 0, 0, 0) : PelnoxAdd32(a, b, &r, 0, 0, 0);
    if (PelnoxInstSetsFlags(w) && !fxMove) {
        PelnoxSetFlags(pKorva, flags);
    }
    *pulOut0 = r;
    *pulOut1 = r;
    return PelnoxWriteReg(pKorva, unit, rd, r, nullptr);
}
