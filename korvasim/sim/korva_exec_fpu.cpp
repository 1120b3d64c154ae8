/*
 * Executes the floating-point instructions on the FX registers, with PelnoxFpuExec choosing the
 * handler from the sub-group field. Arithmetic handlers collect operands, call an adaptor that
 * reports exception flags, and prepare catch words that describe the instruction in case it traps.
 * FpuDeliver then decides between writing the result, halting and trapping; the accumulator group
 * makes this decision itself because it has extra state to protect. Moves drop their status and
 * bypass delivery. Handlers advance the program counter themselves, so a caller must not add to it
 * again.
 */
#include "korvasim/fp/fp_reciprocal.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_register_access.h"

#include <cstdint>

// The floating-point group. Register fields are four bits wide; a double (or 64-bit) operand of
// register r is the pair whose low word is FX.(r & 14) and high word FX.(r | 1), held here high
// word first as the arithmetic adaptors take it; a paired operand has lane 0 in FX.(r & 14) and
// lane 1 in FX.(r | 1).

namespace {

using u32 = std::uint32_t;

// These four index the control registers reached through PelnoxReadCT and PelnoxWriteReg, whereas
// the two masks after them index aulTR.
constexpr u32 kFpuTxMode = 1;
constexpr u32 kFpuTxDefr = 20;
constexpr u32 kFpuTxCatch0 = 16;
constexpr u32 kFpuTxCatch1 = 17;
constexpr u32 kFpuTxMask = 1;  // TR.1
constexpr u32 kFpuTxMaskI = 3; // TR.3
// The same bit is tested in both mask registers: in TR.3 it permits traps, in TR.1 it asks for a
// halt.
constexpr u32 kFpuTrapBit = 8;

// Holds the decoded fields beside the raw word, because several sub-groups reuse the same bits for
// other purposes and read them again through bit().
struct FpuFields {
    u32 w;
    u32 fd, fs1, fs2;
    u32 d, l, n;
    u32 mode;
    // The precision code of the catch word.
    u32 p() const { return d ? 1 : (l ? 2 : 0); }
    // Yields 0 or 1, so the result can be shifted straight into a catch word option.
    u32 bit(unsigned b) const { return (w >> b) & 1; }
};

// The fields are extracted blindly for every sub-group. In conversions, for example, the Fs2 bits
// 12..9 belong to a count or select the form, so a handler must use just the fields its form
// defines.
FpuFields FpuDecode(KORVAMARLSTONECONTEXT* pKorva, u32 w) {
    return {w,
            (w >> 19) & 15,
            (w >> 14) & 15,
            (w >> 9) & 15,
            (w >> 5) & 1,
            (w >> 6) & 1,
            (w >> 7) & 1,
            (PelnoxReadCT(pKorva, kFpuTxMode) >> 16) & 3};
}

u32 FpuSingle(const KORVAMARLSTONECONTEXT* pKorva, u32 r) {
    // Register 5 is aulFXOdd[2] and register 4 is aulFXEven[2]; the lowest bit picks the bank and
    // the rest the index.
    return (r & 1) ? pKorva->aulFXOdd[(r >> 1) & 7] : pKorva->aulFXEven[(r >> 1) & 7];
}

// The pair of register r, high word first.
struct FpuPair {
    u32 w[2];
};

FpuPair FpuDouble(const KORVAMARLSTONECONTEXT* pKorva, u32 r) {
    // The lowest bit of r is ignored, so registers 4 and 5 name the same pair.
    return {{pKorva->aulFXOdd[(r >> 1) & 7], pKorva->aulFXEven[(r >> 1) & 7]}};
}

void FpuWriteSingle(KORVAMARLSTONECONTEXT* pKorva, u32 pair, u32 fd, u32 v) {
    // The value is passed as both low and high word, so a paired write puts the same value in both
    // registers.
    PelnoxWriteFX(pKorva, pair, fd, v, v);
}

void FpuWritePair(KORVAMARLSTONECONTEXT* pKorva, u32 pair, u32 fd, const FpuPair& v) {
    // PelnoxWriteFX takes the low word first, hence the reversed indices; passing them in storage
    // order would exchange the two registers.
    PelnoxWriteFX(pKorva, pair, fd, v.w[1], v.w[0]);
}

// The two catch words; option bits are given in their TXCATCH0 positions (bits 12..8).
struct FpuCatch {
    u32 w0;
    u32 w1;
};

FpuCatch FpuCatchWords(u32 code, u32 p, u32 x1, u32 x2, u32 options, u32 x3, u32 x4,
                       u32 count = 0) {
    // Each field is masked to its width so that it cannot spill into a neighbour. Code 2 with
    // precision 1, x1 = 3 and x2 = 4 gives 0x190F0042 in the first word.
    return {(x1 & 15) << 27 | (x2 & 15) << 22 | 0xFu << 16 | (options & 0x1F00) | (p & 3) << 6 |
                (code & 0x3F),
            (x3 & 15) << 27 | (x4 & 15) << 22 | (count & 0x3F)};
}

void FpuAccumulateDefr(KORVAMARLSTONECONTEXT* pKorva, FpStatus s) {
    // The old value is kept by the OR, so the enables in the low half survive and flags gathered
    // by earlier instructions stay set.
    PelnoxWriteReg(pKorva, kPelnoxUnitCT, kFpuTxDefr, (s << 16) | PelnoxReadCT(pKorva, kFpuTxDefr),
                   nullptr);
}

bool FpuTrapEnabled(const KORVAMARLSTONECONTEXT* pKorva) {
    return pKorva->aulTR[kFpuTxMaskI] & kFpuTrapBit;
}

void FpuTrap(KORVAMARLSTONECONTEXT* pKorva, const FpuCatch& c) {
    // Both catch words are stored before the halt state is raised, so whoever sees the halt finds
    // a complete description.
    PelnoxWriteReg(pKorva, kPelnoxUnitCT, kFpuTxCatch0, c.w0, nullptr);
    PelnoxWriteReg(pKorva, kPelnoxUnitCT, kFpuTxCatch1, c.w1, nullptr);
    pKorva->ulStat22 = 1;
    pKorva->lHaltState = 1;
}

// Delivers the instruction's exception flags: a flag enabled in TXDEFR traps when TXMASKI allows
// it (the result action is then skipped), any other flag halts when TXMASK asks; every flag is
// accumulated in TXDEFR bits 16 and up.
template <typename Result>
u32 FpuDeliver(KORVAMARLSTONECONTEXT* pKorva, FpStatus s, const FpuCatch& c, Result result) {
    const u32 defr = PelnoxReadCT(pKorva, kFpuTxDefr);
    // One enabled flag is enough to take this branch, and then the halt mask in TR.1 is not
    // consulted, even if other flags are raised as well.
    if (s & defr) {
        FpuAccumulateDefr(pKorva, s);
        if (FpuTrapEnabled(pKorva)) {
            FpuTrap(pKorva, c);
        } else {
            // With traps masked off, an enabled flag is still accumulated and the result is
            // written as usual.
            result();
        }
    } else if (s) {
        // This halt differs from a trap: the result is still written and the catch words are left
        // alone.
        if (pKorva->aulTR[kFpuTxMask] & kFpuTrapBit)
            pKorva->lHaltState = 1;
        result();
        FpuAccumulateDefr(pKorva, s);
    } else {
        result();
    }
    // The counter moves on after a trap too, so it then points past the instruction that trapped.
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

bool FpuConditionFalse(KORVAMARLSTONECONTEXT* pKorva, u32 w) {
    // When this returns true the counter has already moved past the instruction; the caller must
    // return at once and leave the registers alone.
    if (PelnoxTestCond(pKorva, PelnoxInstCc(w)))
        return false;
    pKorva->ulPC += 4;
    return true;
}

using FpuSingleOp = u32 (*)(u32, u32, u32*, u32, u32, FpStatus*);
using FpuDoubleOp = u32 (*)(const u32[2], const u32[2], u32[2], u32, u32, FpStatus*);

// Sub-group 1: add, subtract, multiply.
u32 FpuArith(KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    if (FpuConditionFalse(pKorva, f.w))
        return kPelnoxExecDone;
    // The number serves both as table index and as catch code: 0 adds, 1 subtracts, 2 multiplies.
    // Bit 0 clear means multiply, and bit 8 then has no say.
    const u32 code = !f.bit(0) ? 2 : (f.bit(8) ? 1 : 0);
    static const FpuSingleOp singles[3] = {PelnoxFpAddSingle, PelnoxFpSubSingle, PelnoxFpMulSingle};
    static const FpuDoubleOp doubles[3] = {PelnoxFpAddDouble, PelnoxFpSubDouble, PelnoxFpMulDouble};
    FpStatus s = 0;
    FpuPair r{};
    if (f.d) {
        const FpuPair a = FpuDouble(pKorva, f.fs1), b = FpuDouble(pKorva, f.fs2);
        doubles[code](a.w, b.w, r.w, f.n, f.mode, &s);
    } else if (f.l) {
        // Each lane reports into its own status and the two are merged, so the outcome does not
        // depend on whether an adaptor adds to the word or replaces it.
        FpStatus s1 = 0;
        singles[code](FpuSingle(pKorva, f.fs1 & 14), FpuSingle(pKorva, f.fs2 & 14), &r.w[1], f.n,
                      f.mode, &s);
        singles[code](FpuSingle(pKorva, f.fs1 | 1), FpuSingle(pKorva, f.fs2 | 1), &r.w[0], f.n,
                      f.mode, &s1);
        s |= s1;
    } else {
        singles[code](FpuSingle(pKorva, f.fs1), FpuSingle(pKorva, f.fs2), &r.w[1], f.n, f.mode, &s);
        // A single result fills both words, so the write finds it whether the destination register
        // is even or odd.
        r.w[0] = r.w[1];
    }
    // The second source is described in the x3 field for a multiply but in x4 for an add or
    // subtract.
    const FpuCatch c = FpuCatchWords(code, f.p(), f.fd, f.fs1, f.n << 9, code == 2 ? f.fs2 : 0,
                                     code == 2 ? 0 : f.fs2);
    return FpuDeliver(pKorva, s, c, [&] { FpuWritePair(pKorva, f.d | f.l, f.fd, r); });
}

// The result of a conversion: its words (high first), the pair flag of the write and its code.
struct FpuConverted {
    FpuPair v;
    u32 pair;
    u32 code;
};

// A 32-bit or single result, written with low = high.
FpuConverted FpuWord(u32 v, u32 pair, u32 code) {
    return {{{v, v}}, pair, code};
}

// A lane operation applied to both lanes of Fs1: lane 0 low, lane 1 high.
template <typename Op>
FpuConverted FpuLanes(const KORVAMARLSTONECONTEXT* pKorva, u32 fs1, u32 code, FpStatus* s, Op op) {
    FpStatus s1 = 0;
    // The pair flag is fixed at 1 because two lanes always produce two registers; callers that
    // pack the lanes into one word build their own result.
    FpuConverted c{{}, 1, code};
    op(FpuSingle(pKorva, fs1 & 14), &c.v.w[1], s);
    op(FpuSingle(pKorva, fs1 | 1), &c.v.w[0], &s1);
    *s |= s1;
    return c;
}

// The inputs of a conversion: the source as a double (or 64-bit pair) and as a single register,
// the counts of the fixed-point forms (bits 13..9 and 13..8) and the rounding mode.
struct FpuConvertSource {
    FpuPair a;
    u32 x;
    u32 fracBits;
    u32 count6;
    u32 m;
};

FpuConvertSource FpuSource(const KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    // All views of the source are read at once, although a form uses one of them, and the two
    // counts overlap: count6 is fracBits with bit 8 added below it.
    return {FpuDouble(pKorva, f.fs1), FpuSingle(pKorva, f.fs1), (f.w >> 9) & 31, (f.w >> 8) & 63,
            f.mode};
}

FpuConverted FpuToNumber(const KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f, FpStatus* s) {
    const FpuConvertSource src = FpuSource(pKorva, f);
    const FpuPair& a = src.a;
    const u32 x = src.x, fracBits = src.fracBits, count6 = src.count6, m = src.m;
    const u32 truncate = f.bit(12);
    u32 v = 0;
    FpuPair r{};
    // The order of these tests matters. The fixed-point forms keep a count in bits 13..9 or 13..8,
    // so bits 7 and 8 must rule them out before bits 9 and 13 can be read as form selectors.
    if (f.bit(7)) {
        PelnoxFpDoubleToFixed64(a.w, count6, r.w, m, s);
        return {r, f.d | f.l, 13};
    }
    if (!f.bit(8)) {
        if (f.d) {
            PelnoxFpDoubleToFixed32(a.w, fracBits, &v, m, s);
            // A double yields one 32-bit word here, and the L bit then asks for it to be written
            // to both registers of the pair.
            return FpuWord(v, f.l, 4);
        }
        if (f.l)
            return FpuLanes(pKorva, f.fs1, 4, s, [&](u32 in, u32* out, FpStatus* st) {
                PelnoxFpSingleToFixed32(in, fracBits, out, m, st);
            });
        PelnoxFpSingleToFixed32(x, fracBits, &v, m, s);
        return FpuWord(v, 0, 4);
    }
    if (!f.bit(9)) {
        if (f.d) {
            // Bit 12 is meaningful as the truncate choice in the integer forms alone; in the
            // fixed-point forms it is part of the count.
            PelnoxFpDoubleToInt32(a.w, &v, truncate, m, s);
            return FpuWord(v, f.l, 3);
        }
        if (f.l)
            return FpuLanes(pKorva, f.fs1, 3, s, [&](u32 in, u32* out, FpStatus* st) {
                PelnoxFpSingleToInt32(in, out, truncate, m, st);
            });
        PelnoxFpSingleToInt32(x, &v, truncate, m, s);
        return FpuWord(v, 0, 3);
    }
    // With bit 9 set, bit 13 separates the 64-bit integer from the half-precision results below.
    if (f.bit(13)) {
        PelnoxFpDoubleToInt64(a.w, r.w, truncate, m, s);
        return {r, f.d | f.l, 11};
    }
    if (f.d) {
        PelnoxFpDoubleToHalf(a.w, &v, m, s);
        return FpuWord(v & 0xFFFF, f.l, 7);
    }
    if (f.l) {
        const FpuConverted halves =
            FpuLanes(pKorva, f.fs1, 7, s,
                     [&](u32 in, u32* out, FpStatus* st) { PelnoxFpSingleToHalf(in, out, m, st); });
        // The two halves share one register, so the pair flag is 0. Lanes holding 1.0 and 2.0
        // become 0x3C00 and 0x4000, packed as 0x40003C00 with lane 0 at the bottom.
        return FpuWord((halves.v.w[1] & 0xFFFF) | (halves.v.w[0] << 16), 0, 7);
    }
    PelnoxFpSingleToHalf(x, &v, m, s);
    return FpuWord(v & 0xFFFF, 0, 7);
}

FpuConverted FpuFromNumber(const KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f, FpStatus* s) {
    const FpuConvertSource src = FpuSource(pKorva, f);
    const FpuPair& a = src.a;
    const u32 x = src.x, fracBits = src.fracBits, count6 = src.count6, m = src.m;
    u32 v = 0;
    FpuPair r{};
    // As in FpuToNumber, the fixed-point forms are settled first because their counts occupy the
    // bits tested afterwards.
    if (f.bit(7)) {
        PelnoxFpFixed64ToDouble(a.w, count6, r.w, m, s);
        return {r, f.d | f.l, 14};
    }
    if (!f.bit(8)) {
        if (f.d) {
            // The 32-bit source comes from the single register, not from the pair, while the
            // double result needs a paired write whatever the L bit says.
            PelnoxFpFixed32ToDouble(x, fracBits, r.w, m, s);
            return {r, 1, 6};
        }
        if (f.l)
            return FpuLanes(pKorva, f.fs1, 6, s, [&](u32 in, u32* out, FpStatus* st) {
                PelnoxFpFixed32ToSingle(in, fracBits, out, m, st);
            });
        PelnoxFpFixed32ToSingle(x, fracBits, &v, m, s);
        return FpuWord(v, 0, 6);
    }
    // Bit 13 marks integer sources here, and bit 9 then chooses 64 bits over 32.
    if (f.bit(13)) {
        if (f.bit(9)) {
            PelnoxFpInt64ToDouble(a.w, r.w, m, s);
            return {r, f.d | f.l, 12};
        }
        if (f.d) {
            PelnoxFpInt32ToDouble(x, r.w, m, s);
            return {r, 1, 5};
        }
        if (f.l)
            return FpuLanes(pKorva, f.fs1, 5, s, [&](u32 in, u32* out, FpStatus* st) {
                PelnoxFpInt32ToSingle(in, out, m, st);
            });
        PelnoxFpInt32ToSingle(x, &v, m, s);
        return FpuWord(v, 0, 5);
    }
    // Conversions between single and double: D names a double source to be narrowed, and without
    // it a single is widened into a pair.
    if (!f.bit(9)) {
        if (f.d) {
            PelnoxFpDoubleToSingle(a.w, &v, m, s);
            return FpuWord(v, f.l, 9);
        }
        PelnoxFpSingleToDouble(x, r.w, m, s);
        return {r, 1, 10};
    }
    if (f.d) {
        PelnoxFpHalfToDouble(x & 0xFFFF, r.w, m, s);
        return {r, 1, 8};
    }
    if (f.l) {
        FpStatus s1 = 0;
        FpuConverted c{{}, 1, 8};
        // Both halves come from one register, which undoes the packing in FpuToNumber: 0x40003C00
        // gives 1.0 in lane 0 and 2.0 in lane 1.
        PelnoxFpHalfToSingle(x & 0xFFFF, &c.v.w[1], m, s);
        PelnoxFpHalfToSingle(x >> 16, &c.v.w[0], m, &s1);
        *s |= s1;
        return c;
    }
    PelnoxFpHalfToSingle(x & 0xFFFF, &v, m, s);
    return FpuWord(v, 0, 8);
}

// Sub-group 2: conversions.
u32 FpuConvert(KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    if (FpuConditionFalse(pKorva, f.w))
        return kPelnoxExecDone;
    FpStatus s = 0;
    const FpuConverted r = f.bit(0) ? FpuFromNumber(pKorva, f, &s) : FpuToNumber(pKorva, f, &s);
    // The half-precision conversions describe their source in x3, the others in x4, and the unused
    // field stays 0.
    const bool sourceInX3 = r.code == 7 || r.code == 8;
    u32 options = 0;
    // Only float-to-integer conversions have a truncate choice to report, and it moves from
    // instruction bit 12 to option bit 10.
    if (r.code == 3 || r.code == 11)
        options = f.bit(12) << 10;
    u32 count = 0;
    // The count reported must match the width that the conversion used: five bits for 32-bit fixed
    // point, six for 64-bit.
    if (r.code == 4 || r.code == 6)
        count = (f.w >> 9) & 31;
    else if (r.code == 13 || r.code == 14)
        count = (f.w >> 8) & 63;
    // Code 10 widens a single, so its precision is reported as 0 even if the L bit is set.
    const FpuCatch c = FpuCatchWords(r.code, r.code == 10 ? 0 : f.p(), f.fd, 0, options,
                                     sourceInX3 ? f.fs1 : 0, sourceInX3 ? 0 : f.fs1, count);
    return FpuDeliver(pKorva, s, c, [&] { FpuWritePair(pKorva, r.pair, f.fd, r.v); });
}

// Sub-group 4: pairwise reductions of the two registers of each source pair.
u32 FpuReduce(KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    if (FpuConditionFalse(pKorva, f.w))
        return kPelnoxExecDone;
    const u32 code = f.bit(0) ? 20 : (f.bit(8) ? 19 : 18);
    const FpuSingleOp op =
        code == 20 ? PelnoxFpMulSingle : (code == 19 ? PelnoxFpSubSingle : PelnoxFpAddSingle);
    FpStatus s = 0, s1 = 0;
    FpuPair r{};
    // The odd register is the first operand, which matters for subtraction: a pair with 1 in lane
    // 0 and 5 in lane 1 reduces to 5 - 1 = 4. Fs1 supplies result lane 0 and Fs2 lane 1.
    op(FpuSingle(pKorva, f.fs1 | 1), FpuSingle(pKorva, f.fs1 & 14), &r.w[1], f.n, f.mode, &s);
    op(FpuSingle(pKorva, f.fs2 | 1), FpuSingle(pKorva, f.fs2 & 14), &r.w[0], f.n, f.mode, &s1);
    s |= s1;
    // A reduction works on pairs by nature, so its precision code is the constant 2, not a value
    // from the D and L bits.
    const FpuCatch c = FpuCatchWords(code, 2, f.fd, f.fs1, f.n << 9, code == 20 ? f.fs2 : 0,
                                     code == 20 ? 0 : f.fs2);
    return FpuDeliver(pKorva, s, c, [&] { FpuWritePair(pKorva, 1, f.fd, r); });
}

// Sub-group 5: the unfused multiply-add into the destination.
u32 FpuMulAdd(KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    if (FpuConditionFalse(pKorva, f.w))
        return kPelnoxExecDone;
    const u32 sub = f.bit(8), one = f.bit(0);
    FpStatus s = 0;
    FpuPair r{};
    // The destination is also the third operand, so its old value is read here, well before
    // FpuDeliver writes the new one. A trap therefore leaves the addend intact.
    if (f.d) {
        const FpuPair a = FpuDouble(pKorva, f.fs1), b = FpuDouble(pKorva, f.fs2),
                      c = FpuDouble(pKorva, f.fd);
        PelnoxFpMulAddDouble(a.w, b.w, c.w, r.w, sub, f.n, one, f.mode, &s);
    } else if (f.l) {
        FpStatus s1 = 0;
        PelnoxFpMulAddSingle(FpuSingle(pKorva, f.fs1 & 14), FpuSingle(pKorva, f.fs2 & 14),
                             FpuSingle(pKorva, f.fd & 14), &r.w[1], sub, f.n, one, f.mode, &s);
        PelnoxFpMulAddSingle(FpuSingle(pKorva, f.fs1 | 1), FpuSingle(pKorva, f.fs2 | 1),
                             FpuSingle(pKorva, f.fd | 1), &r.w[0], sub, f.n, one, f.mode, &s1);
        s |= s1;
    } else {
        PelnoxFpMulAddSingle(FpuSingle(pKorva, f.fs1), FpuSingle(pKorva, f.fs2),
                             FpuSingle(pKorva, f.fd), &r.w[1], sub, f.n, one, f.mode, &s);
        r.w[0] = r.w[1];
    }
    // The destination appears twice, as result in x1 and as addend in x4; the code is 21, or 22
    // with bit 8 set.
    const FpuCatch c =
        FpuCatchWords(21 + sub, f.p(), f.fd, f.fs1, one << 8 | f.n << 9, f.fs2, f.fd);
    return FpuDeliver(pKorva, s, c, [&] { FpuWritePair(pKorva, f.d | f.l, f.fd, r); });
}

// Sub-group 6: the accumulator (MAC, MAR, MAW) and the fused multiply-add (MUZ).
u32 FpuAccumulate(KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    const u32 op6 = (f.w >> 2) & 7;
    // An operation outside 0, 1, 2 and 4 is refused before the counter or any register changes, so
    // the reported PC is that of the instruction itself.
    if (op6 != 0 && op6 != 1 && op6 != 2 && op6 != 4) {
        if (pKorva->pfnError)
            pKorva->pfnError(pKorva, "Unknown Instruction PC=0x%08lx\n",
                             static_cast<unsigned long>(pKorva->ulPC));
        return kPelnoxExecRefused;
    }
    const u32 sub = f.bit(8), one = f.bit(0);
    FpStatus s = 0;
    FpuPair r{};
    u32 acc[4] = {};
    // The fused form takes its addend from the destination register and does not touch the
    // accumulator.
    if (op6 == 4) {
        if (f.d) {
            const FpuPair a = FpuDouble(pKorva, f.fs1), b = FpuDouble(pKorva, f.fs2),
                          c = FpuDouble(pKorva, f.fd);
            PelnoxFpFmaDouble(a.w, b.w, c.w, r.w, sub, f.n, one, f.bit(1), f.mode, &s);
        } else if (f.l) {
            FpStatus s1 = 0;
            PelnoxFpFmaSingle(FpuSingle(pKorva, f.fs1 & 14), FpuSingle(pKorva, f.fs2 & 14),
                              FpuSingle(pKorva, f.fd & 14), &r.w[1], sub, f.n, one, f.bit(1),
                              f.mode, &s);
            PelnoxFpFmaSingle(FpuSingle(pKorva, f.fs1 | 1), FpuSingle(pKorva, f.fs2 | 1),
                              FpuSingle(pKorva, f.fd | 1), &r.w[0], sub, f.n, one, f.bit(1), f.mode,
                              &s1);
            s |= s1;
        } else {
            PelnoxFpFmaSingle(FpuSingle(pKorva, f.fs1), FpuSingle(pKorva, f.fs2),
                              FpuSingle(pKorva, f.fd), &r.w[1], sub, f.n, one, f.bit(1), f.mode,
                              &s);
            r.w[0] = r.w[1];
        }
    } else {
        // The adaptors work on this local copy, which lets the code below decide whether the
        // accumulator is really updated. Four words are read, but the first three are stored back.
        PelnoxGetACF(pKorva, &acc[0], &acc[1], &acc[2], &acc[3]);
        const u32 addendIsC = op6 == 2 ? 1 : 0;
        if (f.d) {
            const FpuPair a = FpuDouble(pKorva, f.fs1), b = FpuDouble(pKorva, f.fs2);
            // Operation 2 supplies the destination register as addend; operations 0 and 1 pass
            // zeros and a cleared selector.
            const FpuPair c = addendIsC ? FpuDouble(pKorva, f.fd) : FpuPair{};
            PelnoxFpMulAccDouble(a.w, b.w, c.w, &acc[0], &acc[1], &acc[2], &acc[3], r.w, sub, f.n,
                                 addendIsC, one, f.mode, &s);
        } else {
            const u32 c = addendIsC ? FpuSingle(pKorva, f.fd) : 0;
            PelnoxFpMulAccSingle(FpuSingle(pKorva, f.fs1), FpuSingle(pKorva, f.fs2), c, &acc[0],
                                 &acc[1], &acc[2], &acc[3], &r.w[1], sub, f.n, addendIsC, one,
                                 f.mode, &s);
            r.w[0] = r.w[1];
        }
        // Operations 0 and 2 finish here: their result lives in the accumulator alone, no FX
        // register is written, and the status is neither accumulated nor able to trap.
        if (op6 != 1) {
            PelnoxSetACF(pKorva, acc[0], acc[1], acc[2]);
            pKorva->ulPC += 4;
            return kPelnoxExecDone;
        }
    }
    const u32 defr = PelnoxReadCT(pKorva, kFpuTxDefr);
    const bool trap = (s & defr) != 0 && FpuTrapEnabled(pKorva);
    // Operation 1 both returns a value and updates the accumulator. A trap blocks that update only
    // if a flag within 0x38 is raised: a trapping status of 0x01 still stores it, 0x08 does not.
    if (op6 == 1 && !(trap && (s & 0x38)))
        PelnoxSetACF(pKorva, acc[0], acc[1], acc[2]);
    // Unlike the accumulator, the FX result is withheld on every trap.
    if (!trap)
        FpuWritePair(pKorva, f.d | f.l, f.fd, r);
    if (s & defr) {
        if (trap) {
            const u32 options = one << 8 | f.n << 9 | f.bit(1) << 11;
            // Codes 23 and 24 stand for operation 1, 25 and 26 for the fused form, the higher one
            // with bit 8 set. The x4 field names the addend register, which operation 1 does not
            // have.
            FpuTrap(pKorva, FpuCatchWords((op6 == 1 ? 23 : 25) + sub, f.d, f.fd, f.fs1, options,
                                          f.fs2, op6 == 4 ? f.fd : 0));
        }
        // Flags are accumulated with or without a trap, just as in FpuDeliver.
        FpuAccumulateDefr(pKorva, s);
    } else if (s) {
        if (pKorva->aulTR[kFpuTxMask] & kFpuTrapBit)
            pKorva->lHaltState = 1;
        FpuAccumulateDefr(pKorva, s);
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

// Sub-group 7: the reciprocal and the reciprocal square root, correctly rounded.
u32 FpuReciprocal(KORVAMARLSTONECONTEXT* pKorva, const FpuFields& f) {
    // Runs without a condition test, unlike the arithmetic and conversion handlers.
    const bool root = f.bit(8);
    const u32 code = root ? 28 : 27;
    // Binds the instruction's settings once, so the plain form and FpuLanes apply the same
    // operation.
    auto single = [&](u32 in, u32* out, FpStatus* st) {
        FpRecipSingle(in, out, root, f.n, f.mode, 1, st);
    };
    FpStatus s = 0;
    FpuPair r{};
    if (f.d) {
        // The operations take doubles low word first.
        const FpuPair a = FpuDouble(pKorva, f.fs1);
        const u32 low[2] = {a.w[1], a.w[0]};
        u32 out[2] = {};
        FpRecipDouble(low, out, root, f.n, f.mode, 1, &s);
        // Turns the result back to high word first, which FpuWritePair needs.
        r = {{out[1], out[0]}};
    } else if (f.l) {
        // Just the words are taken from FpuLanes; the pair flag and code are worked out again
        // below for all three precisions.
        r = FpuLanes(pKorva, f.fs1, code, &s, single).v;
    } else {
        single(FpuSingle(pKorva, f.fs1), &r.w[1], &s);
        r.w[0] = r.w[1];
    }
    // N takes option bit 9, as in the other sub-groups, so instruction bit 9 is reported in option
    // bit 11 instead.
    const u32 options = f.n << 9 | f.bit(10) << 10 | f.bit(9) << 11;
    const FpuCatch c = FpuCatchWords(code, f.p(), f.fd, 0, options, f.fs1, 0);
    return FpuDeliver(pKorva, s, c, [&] { FpuWritePair(pKorva, f.d | f.l, f.fd, r); });
}

} // namespace

std::uint32_t PelnoxFpuMove(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const FpuFields f = FpuDecode(pKorva, ulInst);
    // The immediate form is unconditional; the register forms below depend on the condition. Both
    // reach the single counter step at the end, so FpuConditionFalse, which steps it too, must not
    // be used here.
    if (f.bit(0)) {
        // The conversion status of the immediate is dropped.
        FpStatus s = 0;
        // The immediate is a half-precision number in bits 18..3: 0x3C00 loads 1.0, written as
        // 0x3F800000 in single precision.
        const u32 half = (ulInst >> 3) & 0xFFFF;
        if (f.bit(1)) {
            FpuPair d{};
            PelnoxFpHalfToDouble(half, d.w, f.mode, &s);
            FpuWritePair(pKorva, 1, f.fd, d);
        } else {
            u32 v = 0;
            PelnoxFpHalfToSingle(half, &v, f.mode, &s);
            // Bit 2 copies the single value to both registers of the pair.
            FpuWriteSingle(pKorva, f.bit(2), f.fd, v);
        }
    } else if (PelnoxTestCond(pKorva, PelnoxInstCc(ulInst))) {
        const u32 kind = (ulInst >> 7) & 3;
        // The pair is copied before anything is written, so exchanging a pair in place works.
        const FpuPair a = FpuDouble(pKorva, f.fs1);
        FpuPair r{};
        if (kind == 0) {
            if (f.d || f.l)
                FpuWritePair(pKorva, 1, f.fd, a);
            else
                FpuWriteSingle(pKorva, 0, f.fd, FpuSingle(pKorva, f.fs1));
        } else if (kind == 1 || kind == 2) {
            // Negate and absolute value share this path and differ in the adaptor chosen; for
            // paired operands each lane is handled as a single.
            const bool neg = kind == 2;
            if (f.d) {
                (neg ? PelnoxFpNegDouble : PelnoxFpAbsDouble)(a.w, r.w);
                FpuWritePair(pKorva, 1, f.fd, r);
            } else if (f.l) {
                (neg ? PelnoxFpNegSingle : PelnoxFpAbsSingle)(a.w[1], &r.w[1]);
                (neg ? PelnoxFpNegSingle : PelnoxFpAbsSingle)(a.w[0], &r.w[0]);
                FpuWritePair(pKorva, 1, f.fd, r);
            } else {
                u32 v = 0;
                (neg ? PelnoxFpNegSingle : PelnoxFpAbsSingle)(FpuSingle(pKorva, f.fs1), &v);
                FpuWriteSingle(pKorva, 0, f.fd, v);
            }
        } else if (f.l) {
            // SWAP: the two registers of the source pair exchanged.
            FpuWritePair(pKorva, 1, f.fd, {{a.w[1], a.w[0]}});
        } else {
            // PACK: low word from Fs2, high word from Fs1.
            FpuWritePair(pKorva, 1, f.fd, {{FpuSingle(pKorva, f.fs1), FpuSingle(pKorva, f.fs2)}});
        }
    }
    pKorva->ulPC += 4;
    return kPelnoxExecDone;
}

std::uint32_t PelnoxFpuCompare(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const FpuFields f = FpuDecode(pKorva, ulInst);
    if (FpuConditionFalse(pKorva, ulInst))
        return kPelnoxExecDone;
    // Bit 0 separates compare from minimum and maximum, and bit 7 changes meaning with it: quiet
    // for a compare, maximum over minimum otherwise.
    const bool cmp = !f.bit(0);
    const bool max = f.bit(7);
    // Bit 19 is the lowest bit of the destination field, which a compare can reuse because it
    // writes no FX register.
    const u32 magnitudes = f.bit(19), againstZero = f.bit(8), quiet = f.bit(7);
    // One lane (or the whole single operand) of registers x and y.
    auto lane = [&](u32 x, u32 y, u32* out, FpStatus* st) -> u32 {
        const u32 a = FpuSingle(pKorva, x), b = FpuSingle(pKorva, y);
        if (cmp)
            return PelnoxFpCompareSingle(a, b, magnitudes, againstZero, quiet, st);
        return (max ? PelnoxFpMaxSingle : PelnoxFpMinSingle)(a, b, out, st);
    };
    FpStatus s = 0;
    FpuPair r{};
    u32 k = 0;
    if (f.d) {
        const FpuPair a = FpuDouble(pKorva, f.fs1), b = FpuDouble(pKorva, f.fs2);
        k = cmp ? PelnoxFpCompareDouble(a.w, b.w, magnitudes, againstZero, quiet, &s)
                : (max ? PelnoxFpMaxDouble : PelnoxFpMinDouble)(a.w, b.w, r.w, &s);
    } else if (f.l) {
        FpStatus s0 = 0;
        const u32 k1 = lane(f.fs1 | 1, f.fs2 | 1, &r.w[0], &s);
        const u32 k0 = lane(f.fs1 & 14, f.fs2 & 14, &r.w[1], &s0);
        s |= s0;
        // Bits 3 and 2 of each lane's flags are interleaved: lane 0 goes to bits 3 and 0, lane 1
        // to bits 2 and 1. With k0 = 8 and k1 = 4 the low bits are 8 | 2 = 0xA, beside the split
        // mark.
        k = kPelnoxFlagSplit | (k0 & 8) | ((k1 & 8) >> 1) | ((k1 & 4) >> 1) | ((k0 & 4) >> 2);
    } else {
        k = lane(f.fs1, f.fs2, &r.w[1], &s);
        r.w[0] = r.w[1];
    }
    // A compare reports no destination, and its three modifiers, bits 19, 7 and 8, go to option
    // bits 12, 11 and 10.
    const FpuCatch c =
        cmp ? FpuCatchWords(15, f.p(), 0, f.fs1, f.bit(19) << 12 | f.bit(7) << 11 | f.bit(8) << 10,
                            f.fs2, 0)
            : FpuCatchWords(max ? 17 : 16, f.p(), f.fd, f.fs1, 0, f.fs2, 0);
    return FpuDeliver(pKorva, s, c, [&] {
        // The flags are set inside the result action, so a compare that traps leaves the previous
        // flags in place, just as a trapped minimum keeps its destination.
        PelnoxSetFlags(pKorva, k);
        if (!cmp)
            FpuWritePair(pKorva, f.d | f.l, f.fd, r);
    });
}

std::uint32_t PelnoxFpuExec(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const u32 o = (ulInst >> 24) & 15;
    // Moves and compares decode the word themselves, being callable on their own, so they branch
    // off before the shared decode.
    if (o == 0)
        return PelnoxFpuMove(pKorva, ulInst);
    if (o == 3)
        return PelnoxFpuCompare(pKorva, ulInst);
    // Unknown sub-groups step the counter before refusing, and the message is sent only if a log
    // callback is set.
    if (o >= 8) {
        pKorva->ulPC += 4;
        if (pKorva->pfnLog)
            pKorva->pfnLog(pKorva, "Unknown PelnoxF instruction (%08lx)\n",
                           static_cast<unsigned long>(ulInst));
        return kPelnoxExecRefused;
    }
    const FpuFields f = FpuDecode(pKorva, ulInst);
    switch (o) {
    case 1:
        return FpuArith(pKorva, f);
    case 2:
        return FpuConvert(pKorva, f);
    case 4:
        return FpuReduce(pKorva, f);
    case 5:
        return FpuMulAdd(pKorva, f);
    case 6:
        return FpuAccumulate(pKorva, f);
    // With 0, 3 and everything from 8 up handled earlier, sub-group 7 is the one value left for
    // this case.
    default:
        return FpuReciprocal(pKorva, f);
    }
}
