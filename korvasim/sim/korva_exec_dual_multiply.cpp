// The dual-unit multiplies: both data units multiply at once, in the 16 x 16, 32 x 16, 24 x 24
// and 32 x 32 widths, in two lanes or as a complex product, on byte lanes, with the oscillator
// operand, and accumulating into the 40-bit accumulators.

#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_dsp_ram.h"
#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_memory.h"

namespace {

// Rounds a 32-bit value at bit 16 by the shared rule (ties end on an odd upper half); with the
// guard a value whose upper half is the signed maximum is left as it is.
constexpr std::uint32_t DualMulRoundAt16(std::uint32_t x, bool guard) {
    // A tie rounds up only from an even upper half: 0x00028000 becomes 0x00038000, while
    // 0x00038000 stays.
    const std::uint32_t discarded = x & 0xffff;
    const bool up = discarded > 0x8000 || (discarded == 0x8000 && ((x >> 16) & 1) == 0);
    // The guard prevents a carry out of 0x7fff into the sign bit: 0x7fff8001 would otherwise
    // become 0x80008001.
    if (!up || (guard && (x & 0xffff0000) == 0x7fff0000)) {
        return x;
    }
    // The low half is not cleared here, so callers must take the upper 16 bits alone.
    return x + 0x10000;
}

// The bytes of register n of both units in the upper byte of each half: bytes 1 and 3 in place
// (high) or bytes 0 and 2 moved up.
void DualMulLanePair(const KORVAMARLSTONECONTEXT* pKorva, std::uint32_t n, bool high,
                     std::uint32_t words[2]) {
    PelnoxReadDataPair(pKorva, n, words);
    for (int u = 0; u < 2; ++u) {
        // A word 0x11223344 gives 0x11003300 with high and 0x22004400 without, so each byte
        // becomes the top of a 16-bit lane whose low byte is zero.
        words[u] = high ? words[u] & 0xff00ff00 : (words[u] & 0x00ff00ff) << 8;
    }
}

// Filled once per instruction by PelnoxDspMul and then used unchanged for both units, so their
// products differ in operands alone.
struct DualMulOptions {
    std::uint32_t mode;
    bool full;
    bool config0;
    bool wide;
    bool accumulate;
    bool complex;
    std::uint32_t bSigned;
    std::uint32_t frac;
    std::uint32_t round;
    std::uint32_t saturate;
};

// The flags stay zero on the paths that do not set them; PelnoxDspMul relies on the same split
// when it decides whether to use them.
struct DualMulProduct {
    std::uint32_t r;
    std::uint32_t flags;
};

// The real and imaginary parts of two 16-bit complex numbers (high half real, low half
// imaginary), each rounded to its upper 16 bits.
std::uint32_t DualMulComplex(const DualMulOptions& o, std::uint32_t a, std::uint32_t b) {
    // The saturating sums are for signed operands; an unsigned product is summed without
    // saturation even when the mode asks for it.
    const std::uint32_t sumSat = o.bSigned && o.saturate;
    // Configuration 0 takes plain products here and doubles the finished sums further down, so the
    // fractional shift must not be applied in both places.
    const std::uint32_t frac = o.config0 ? 0 : o.frac;
    const std::uint32_t satFrac = o.config0 ? 0 : o.saturate;
    std::uint32_t hh = 0;
    std::uint32_t ll = 0;
    std::uint32_t lh = 0;
    std::uint32_t hl = 0;
    // With a = 3 + 2i and b = 5 + 4i the four products are 15, 8, 10 and 12, which give a real
    // part of 15 - 8 = 7 and an imaginary part of 10 + 12 = 22 before doubling and rounding.
    PelnoxMul16(a >> 16, b >> 16, &hh, frac, 0, satFrac, o.bSigned);
    PelnoxMul16(a, b, &ll, frac, 0, satFrac, o.bSigned);
    PelnoxMul16(a, b >> 16, &lh, frac, 0, satFrac, o.bSigned);
    PelnoxMul16(a >> 16, b, &hl, frac, 0, satFrac, o.bSigned);
    std::uint32_t real = 0;
    std::uint32_t imag = 0;
    PelnoxSub32(hh, ll, &real, sumSat, 0, 0);
    PelnoxAdd32(lh, hl, &imag, sumSat, 0, 0);
    if (o.config0 && o.frac) {
        PelnoxAdd32(real, real, &real, sumSat, 0, 0);
        PelnoxAdd32(imag, imag, &imag, sumSat, 0, 0);
    }
    // Rounding comes after the sum and the doubling, so one rounding step covers each part.
    real = DualMulRoundAt16(real, o.saturate != 0);
    imag = DualMulRoundAt16(imag, o.saturate != 0);
    return (real & 0xffff0000) | (imag >> 16);
}

// Works on one unit and touches no context state, so both products can be computed before any
// register is written.
DualMulProduct DualMulCompute(const DualMulOptions& o, std::uint32_t a, std::uint32_t b) {
    DualMulProduct p{};
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    switch (o.mode) {
    case 0:
        if (o.wide) {
            PelnoxMul32x16(a, b, &p.r, o.frac, o.round, o.saturate, o.bSigned);
        } else {
            p.flags = PelnoxMul16(a, b, &p.r, o.frac, 0, o.saturate, o.bSigned);
        }
        break;
    case 2:
        // The 32 x 32 product replaces the 24 x 24 one on a full core or with the wide bit, and
        // its upper word becomes the result.
        if (o.full || o.wide) {
            PelnoxMul32(a, b, &low, &high, o.frac, 0, o.saturate, o.bSigned);
            p.r = high;
        } else {
            PelnoxMul24(a, b, &p.r, o.frac, o.round, o.saturate, o.bSigned);
        }
        break;
    case 3:
        // This mode ignores the fractional, rounding and saturation settings; the wide bit merely
        // picks which half of the 64-bit product is returned.
        PelnoxMul32(a, b, &low, &high, 0, 0, 0, o.bSigned);
        p.r = o.wide ? high : low;
        break;
    default:
        if (o.complex) {
            p.r = DualMulComplex(o, a, b);
            break;
        }
        {
            const std::uint32_t sumSat = o.bSigned && o.saturate;
            // Accumulating on configuration 0 the products are plain and their sum is doubled.
            const bool plain = o.accumulate && o.config0;
            const std::uint32_t frac = plain ? 0 : o.frac;
            const std::uint32_t satFrac = plain ? 0 : o.saturate;
            // Rounding is dropped when accumulating because the sum uses the whole 32-bit
            // products, not their upper halves.
            const std::uint32_t round = o.accumulate ? 0 : o.round;
            PelnoxMul16(a, b, &low, frac, round, satFrac, o.bSigned);
            PelnoxMul16(a >> 16, b >> 16, &high, frac, round, satFrac, o.bSigned);
            if (o.accumulate) {
                // The two lane products are added together first, so the 40-bit accumulator
                // receives one 32-bit term per unit.
                PelnoxAdd32(low, high, &p.r, sumSat, 0, 0);
                if (plain && o.frac) {
                    PelnoxAdd32(p.r, p.r, &p.r, sumSat, 0, 0);
                }
            } else {
                // Lane products of 0x00061234 and 0x00051111 pack to 0x00060005.
                p.r = (high & 0xffff0000) | (low >> 16);
            }
            // In split mode Z reports the low lane and N the high lane being zero. The test sees
            // the full 32-bit products, so a low product of 0x00001234 packs to 0 yet leaves Z
            // clear.
            p.flags =
                kPelnoxFlagSplit | (low == 0 ? kPelnoxFlagZ : 0) | (high == 0 ? kPelnoxFlagN : 0);
        }
        break;
    }
    return p;
}

// The oscillator operand of one unit: the sine or cosine (or both halves in split mode) at the
// phase of register n, which then advances by increment m.
std::uint32_t DualMulOscillator(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit, std::uint32_t n,
                                std::uint32_t m, bool split, bool cosine) {
    std::uint32_t* const phase = unit ? pKorva->aulPR1 : pKorva->aulPR0;
    const std::uint32_t* const increment = unit ? pKorva->aulPI1 : pKorva->aulPI0;
    // The phase is a 12-bit position in the cycle, and the value before the step is the one used
    // for this operand.
    const std::uint32_t x = phase[n] & 0xfff;
    const std::uint32_t s = PelnoxDspSine24(x);
    const std::uint32_t c = PelnoxDspCosine24(x);
    // Masking wraps the phase round the cycle: 0xff0 plus 0x20 becomes 0x010.
    phase[n] = (x + increment[m]) & 0xfff;
    if (split) {
        // Cosine goes high and sine low, matching the real and imaginary halves that
        // DualMulComplex expects.
        return (c & 0xffff0000) | (s >> 16);
    }
    return cosine ? c : s;
}

} // namespace

// Gathers operands for both units, multiplies in both, then writes either the data registers or
// the accumulators. An operand refusal returns before this function writes flags, results or
// accumulators.
std::uint32_t PelnoxDspMul(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    const std::uint32_t w = ulInst;
    const std::uint32_t form = PelnoxInstForm(w);
    const std::uint32_t named = PelnoxInstUnit(w);
    // The bit that enlists the second unit moves with the form; in any form other than 0 and 1 the
    // named unit works alone.
    const bool both = form == 0 ? PelnoxInstBit(w, 4) : form == 1 && PelnoxInstBit(w, 2);
    const bool full = PelnoxFullCore(pKorva);
    const std::uint32_t rd = PelnoxInstRd(w);
    const std::uint32_t rs1 = PelnoxInstRs1(w);
    const std::uint32_t rs2 = PelnoxInstRs2(w);
    const bool split = PelnoxModeField0(pKorva) == 1;

    DualMulOptions o{};
    o.mode = PelnoxModeField0(pKorva);
    o.full = full;
    o.config0 = pKorva->ulCoreConfig == 0;
    o.wide = PelnoxInstBit(w, 3);
    bool accumulate = PelnoxInstBit(w, 7);
    bool subtractOrLoad = PelnoxInstBit(w, 2);
    std::uint32_t a[2] = {};
    std::uint32_t b[2] = {};

    if (form == 1) {
        PelnoxDualImmediateOperands(pKorva, w, both, a, b);
        // In the immediate form bit 2 has already chosen both units, so it must not also be taken
        // as a request to load or subtract.
        o.wide = false;
        accumulate = false;
        subtractOrLoad = false;
    } else {
        const bool dspRs1 = full && rs1 >= 16 && !PelnoxInstBit(w, 25);
        if (full && PelnoxInstGroup(w) == 4) {
            // Byte lanes; bit 2 chooses the bytes.
            if (dspRs1) {
                PelnoxReadDspSource(pKorva, rs1, named, both, a);
            } else {
                DualMulLanePair(pKorva, rs1, PelnoxInstBit(w, 2), a);
            }
            DualMulLanePair(pKorva, rs2, PelnoxInstBit(w, 2), b);
            o.wide = false;
            accumulate = false;
            // Bit 2 picked the bytes here, so leaving this set would turn a byte multiply into an
            // accumulator load.
            subtractOrLoad = false;
        } else {
            if (dspRs1) {
                PelnoxReadDspSource(pKorva, rs1, named, both, a);
            } else {
                PelnoxReadDataPair(pKorva, rs1, a);
            }
            // The mask tests bits 25 and 0 together; either one set keeps the second operand in
            // the data registers.
            if (full && rs2 >= 16 && (w & 0x02000001) == 0) {
                PelnoxReadDspSource(pKorva, rs2, named, both, b);
            } else {
                PelnoxReadDataPair(pKorva, rs2, b);
            }
        }
        if (PelnoxInstBit(w, 5)) {
            const std::uint32_t n = (w >> 9) & 7;
            const std::uint32_t m = (w >> 12) & 3;
            // Both phases advance even when a single unit is named, and the value replaces the
            // operand read from rs2.
            for (std::uint32_t u = 0; u < 2; ++u) {
                b[u] = DualMulOscillator(pKorva, u, n, m, split, PelnoxInstO2R(w));
            }
        } else if (PelnoxInstO2R(w)) {
            std::uint32_t first = 0;
            std::uint32_t second = 0;
            const bool pipePair =
                (pKorva->ulCoreConfig & 1) != 0 && (((w >> 12) & 3) == 2 || PelnoxInstBit(w, 4));
            if (!PelnoxO2ROperand(pKorva, w, &first, &second)) {
                return kPelnoxExecRefused;
            }
            // The named unit gets the first word. The other gets the second word only for a pipe
            // pair, and otherwise shares the first.
            b[named] = first;
            b[named ^ 1] = pipePair ? second : first;
        }
    }

    // Bit 7 alone adds, bit 2 alone loads, and both together subtract; each of these sends the
    // product to the accumulators.
    o.accumulate = accumulate || subtractOrLoad;
    o.complex = o.mode == 1 && o.wide && (!full || !o.accumulate);
    o.bSigned = PelnoxInstBit(w, 6) ? 0 : 1;
    o.frac = PelnoxModeBit2(pKorva);
    o.round = PelnoxModeBit3(pKorva);
    o.saturate = PelnoxModeBit4(pKorva);
    const DualMulProduct p[2] = {DualMulCompute(o, a[0], b[0]), DualMulCompute(o, a[1], b[1])};

    if (!full && PelnoxInstSetsFlags(w)) {
        // Other widths and the complex product have no flags of their own, so a flag-setting
        // instruction clears the flags there.
        const bool primitiveFlags = (o.mode == 0 && !o.wide) || (o.mode == 1 && !o.complex);
        PelnoxSetFlags(pKorva, primitiveFlags ? p[named].flags : 0);
    }
    if (!o.accumulate) {
        if (full && rd >= 16) {
            PelnoxDspRamWrite(pKorva, named, both ? 1 : 0, rd, p[0].r, p[1].r);
        } else {
            PelnoxWriteDualD(pKorva, named, both ? 1 : 0, rd, p[0].r, p[1].r);
        }
        return kPelnoxExecDone;
    }
    // The register field names one of eight accumulators, each with its low 32 bits in LA and its
    // top 8 bits in MA.
    const std::uint32_t i = rd & 7;
    const std::uint32_t option = PelnoxModeBit5(pKorva);
    const bool subtract = accumulate && subtractOrLoad;
    for (std::uint32_t u = 0; u < 2; ++u) {
        if (u != named && !both) {
            continue;
        }
        std::uint32_t* const la = u ? pKorva->aulLA1 : pKorva->aulLA0;
        std::uint32_t* const ma = u ? pKorva->aulMA1 : pKorva->aulMA0;
        // A load is an addition to zero, so it passes through the same saturation as an
        // accumulation.
        const std::uint32_t baseLow = accumulate ? la[i] : 0;
        const std::uint32_t baseHigh = accumulate ? ma[i] : 0;
        // Extends the product to 40 bits: a signed 0xfffffffe gets 0xff on top and remains -2,
        // while an unsigned one gets 0.
        const std::uint32_t productHigh = (o.bSigned && (p[u].r >> 31)) ? 0xff : 0;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (subtract) {
            PelnoxSub40(baseLow, baseHigh, p[u].r, productHigh, &low, &high, o.saturate, option);
        } else {
            PelnoxAdd40(baseLow, baseHigh, p[u].r, productHigh, &low, &high, o.saturate, option);
        }
        la[i] = low;
        ma[i] = high & 0xff;
    }
    return kPelnoxExecDone;
}
