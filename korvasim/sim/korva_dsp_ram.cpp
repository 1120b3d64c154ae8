/*
 * Computes DSP RAM operand values and steps the pointer registers held in aulDR0 and aulDR1 of the
 * context. An operand's register field becomes a pointer index; a read hands that index back and
 * leaves the step to its caller, while a write steps its pointer itself through
 * PelnoxDspPtrUpdate, which picks the plain or the staged step for each unit. The sine and cosine
 * tables are built on first use and then only read, so contexts share them.
 */
#include "korvasim/sim/korva_dsp_ram.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/korva_marlstone_context.h"
#include "korvasim/sim/korva_register_access.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

using u32 = std::uint32_t;

constexpr u32 kDspCtrl = 14; // TXDRCTRL
constexpr u32 kDspSize = 15; // TXDRSIZE
constexpr u32 kDspMode = 1;  // TXMODE
// The packed table has 4096 entries, so its index is never wider than 12 bits.
constexpr u32 kDspIndexBits = 12;

struct DspTables {
    std::array<u32, kPelnoxDspTableEntries> packed;
    std::array<u32, kPelnoxDspTableEntries> cosine24;
    std::array<u32, kPelnoxDspTableEntries> sine24;
};

// A cosine of 1.0 scales to 8388608, one past the 24-bit maximum, so the clamp makes it 0x7fffff
// and the entry 0x7fffff00. The shift is done unsigned, which keeps it defined for negative
// values.
u32 DspScaled24(double v) {
    double r = std::round(v * 8388608.0);
    r = r < -8388608.0 ? -8388608.0 : r > 8388607.0 ? 8388607.0 : r;
    return static_cast<u32>(static_cast<std::int32_t>(r)) << 8;
}

u32 DspHalf16(double v) {
    return static_cast<u32>(static_cast<std::int32_t>(std::lround(32767.0 * v))) & 0xffff;
}

DspTables DspMakeTables() {
    DspTables t{};
    const double step = 2.0 * 3.14159265358979323846 / kPelnoxDspTableEntries;
    for (u32 i = 0; i < kPelnoxDspTableEntries; ++i) {
        const double c = std::cos(step * i);
        const double s = std::sin(step * i);
        t.packed[i] = DspHalf16(c) << 16 | DspHalf16(s);
        t.cosine24[i] = DspScaled24(c);
        t.sine24[i] = DspScaled24(s);
    }
    // Rows the hardware's table is known by; the rest are the rounded values, which lie within
    // its tolerance.
    t.packed[0] = 0x7fff0004;
    // These rows overwrite what the loop stored, so they must come after it: for row 1 the loop
    // computes 0x7fff0032.
    t.packed[1] = 0x7ffe0036;
    t.packed[1024] = 0xfffc7fff;
    t.packed[2048] = 0x8001fffc;
    t.packed[4095] = 0x7ffeffca;
    return t;
}

const DspTables& DspBuiltInTables() {
    static const DspTables tables = DspMakeTables();
    return tables;
}

bool DspAbsent(const KORVAMARLSTONECONTEXT* pKorva) {
    return (pKorva->ulCoreConfig & 3) != 0;
}

u32* DspPointers(KORVAMARLSTONECONTEXT* pKorva, u32 unit) {
    return unit ? pKorva->aulDR1 : pKorva->aulDR0;
}

// Shift counts taken from the thread's registers are reduced modulo 32.
u32 DspShl(u32 v, u32 count) {
    // PelnoxDspPtrStep relies on the mask, because counts such as width - 4 wrap below zero for
    // small widths: width 2 gives 0xfffffffe, which shifts by 30.
    return v << (count & 31);
}

u32 DspShr(u32 v, u32 count) {
    return v >> (count & 31);
}

} // namespace

std::uint32_t PelnoxDspPackedEntry(std::uint32_t x) {
    return DspBuiltInTables().packed[x & (kPelnoxDspTableEntries - 1)];
}

std::uint32_t PelnoxDspCosine24(std::uint32_t x) {
    return DspBuiltInTables().cosine24[x & (kPelnoxDspTableEntries - 1)];
}

std::uint32_t PelnoxDspSine24(std::uint32_t x) {
    return DspBuiltInTables().sine24[x & (kPelnoxDspTableEntries - 1)];
}

std::uint32_t PelnoxDspTableIndex(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unit,
                                  std::uint32_t pos) {
    if (DspAbsent(pKorva)) {
        return 0;
    }
    u32 width = (PelnoxReadCT(pKorva, kDspCtrl) >> 24) & 0xf;
    width = width > kDspIndexBits ? kDspIndexBits : width;
    return DspPointers(pKorva, unit)[pos & 15] & ((1u << width) - 1);
}

std::uint32_t PelnoxDspModulo(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t bBankB) {
    if (DspAbsent(pKorva)) {
        return 0;
    }
    const u32 sizes = PelnoxReadCT(pKorva, kDspSize);
    const u32 v = bBankB ? sizes >> 16 : sizes & 0xffff;
    const u32 width = (PelnoxReadCT(pKorva, kDspCtrl) >> 16) & 0x1f;
    // Sizes 0 and 1 turn wrapping off, and so does a size beyond the address range: with width 10,
    // 1024 is accepted and 1025 returns 0.
    return v <= 1 || v > (std::uint64_t{1} << width) ? 0 : v;
}

void PelnoxDspRamRead(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t regField,
                      std::uint32_t bWritePtr, std::uint32_t* pos, std::uint32_t* ulD0,
                      std::uint32_t* ulD1) {
    if (DspAbsent(pKorva)) {
        return;
    }
    const bool bankB = (regField & 8) != 0;
    const u32 p = (bankB ? 4u : 0u) | (bWritePtr ? 2u : 0u) | ((regField >> 2) & 1);
    *pos = p;
    if (((PelnoxReadCT(pKorva, kDspCtrl) >> 24) & 0xf) != 0 && PelnoxModeBit31(pKorva) == 1 &&
        bankB) {
        u32 d0 = PelnoxDspPackedEntry(PelnoxDspTableIndex(pKorva, 0, p));
        u32 d1 = PelnoxDspPackedEntry(PelnoxDspTableIndex(pKorva, 1, p));
        if (!pKorva->ulIntLevel && ((PelnoxReadCT(pKorva, kDspMode) >> 30) & 1)) {
            // Only the sine half is negated and the cosine half is kept: 0x7ffe0036 becomes
            // 0x7ffeffca.
            d0 = (d0 & 0xffff0000u) | ((0u - d0) & 0xffff);
            d1 = (d1 & 0xffff0000u) | ((0u - d1) & 0xffff);
        }
        *ulD0 = d0;
        *ulD1 = d1;
        return;
    }
    *ulD0 = 0;
    *ulD1 = 0;
}

void PelnoxDspRamWrite(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t unitFirst, std::uint32_t bBoth,
                       std::uint32_t regField, std::uint32_t, std::uint32_t) {
    if (DspAbsent(pKorva)) {
        return;
    }
    const u32 pos = ((regField & 8) ? 4u : 0u) | 2u | ((regField >> 2) & 1);
    PelnoxDspPtrUpdate(pKorva, pos, regField & 3, unitFirst, bBoth);
}

void PelnoxDspPtrUpdate(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t pos, std::uint32_t mode,
                        std::uint32_t unitFirst, std::uint32_t bBoth) {
    mode &= 3;
    if (DspAbsent(pKorva) || mode == 0) {
        return;
    }
    pos &= 15;
    const u32 first = unitFirst ? 1 : 0;
    if (mode == 1) {
        PelnoxDspPtrStep(pKorva, pos, 1, first);
        if (bBoth) {
            PelnoxDspPtrStep(pKorva, pos, 1, first ^ 1);
        }
        return;
    }
    // The increment register shares bank and direction with the pointer but not its number:
    // pointer 5 uses register 12 in mode 2 and 13 in mode 3.
    const u32 e = (pos & 6) | (mode == 2 ? 8u : 9u);
    const u32 steps[2] = {pKorva->aulDR0[e], pKorva->aulDR1[e]};
    // Bit 1 of e is the write-pointer bit, so write pointers take the plain step even with the
    // staged mode on.
    const bool staged = PelnoxModeBit29(pKorva) == 1 && (e & 0x1a) == 8;
    for (u32 unit : {first, first ^ 1}) {
        if (unit != first && !bBoth) {
            break;
        }
        if (staged && (steps[unit] >> 16) != 0) {
            PelnoxDspPtrStepStaged(pKorva, pos, e, unit);
        } else {
            PelnoxDspPtrStep(pKorva, pos, steps[unit], unit);
        }
    }
}

void PelnoxDspPtrStep(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t pos, std::uint32_t inc,
                      std::uint32_t unit) {
    if (DspAbsent(pKorva)) {
        return;
    }
    pos &= 15;
    const u32 control = pKorva->aulCT[kDspCtrl];
    const u32 width = (control >> 16) & 0x1f;
    // Bank B read pointers in table mode index the table, so they keep 16 bits and skip width,
    // region and modulo.
    const bool tableRead = PelnoxModeBit31(pKorva) && (pos == 4 || pos == 5);
    u32 top = 0x8000;
    u32 range = 0xffff;
    if ((pKorva->ulCoreConfig & 7) == 0 && !tableRead) {
        top = DspShr(0x8000, 16 - width);
        range = DspShr(0xffff, 16 - width);
    }
    const u32 region = (control >> (unit ? 12 : 4)) & 0xf;
    // The four region bits are a mask over the top four address bits: width 10 with region 3 keeps
    // 0xff, so a step from 0xff to 0x100 falls back to 0.
    u32 keep = (DspShl(1, width - 4) - 1) | DspShl(region, width - 4);
    u32* pointer = &DspPointers(pKorva, unit)[pos];
    const u32 p = *pointer;
    u32 n = (p + inc) & range;
    if (tableRead) {
        keep = 0xffff;
    } else {
        const u32 modulo = PelnoxDspModulo(pKorva, (pos >> 2) & 1);
        // With width 10, region 15 and modulo 100, a step of 5 from 98 reaches 103 and wraps to 3.
        if (modulo != 0 && (((p ^ n) & top & n) != 0 || n >= modulo)) {
            n = (n & 0x8000) ? (n + modulo) & range : (n - modulo) & range;
        }
    }
    *pointer = (n & keep) | (p & 0xffff0000u);
}

void PelnoxDspPtrStepStaged(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t pos, std::uint32_t incPos,
                            std::uint32_t unit) {
    if (DspAbsent(pKorva)) {
        return;
    }
    u32* pointers = DspPointers(pKorva, unit);
    // The new pointer comes from the increment register alone: its low half is a base, bits 16..20
    // a counter and bits 24..25 a stage. The old pointer value is not used.
    const u32 v = pointers[incPos & 15];
    u32 c = (v >> 16) & 0x1f;
    u32 g = (v >> 24) & 3;
    const u32 k = (pKorva->aulCT[kDspSize] >> ((pos & 4) ? 28 : 12)) & 7;
    const u32 b = (v & 0xffff) >> (4 - g);
    pointers[pos & 15] = (b + (c != 0 ? c << (k + 4) : b)) & ((8u << (k + 4)) - 1);
    // A zero counter starts at 8, 16 or 24 for stage 3, 2 or 1. Stage 3 then counts 8, 12, 16 and
    // passes to stage 2, unless bits 28..29 name it as the last stage; then the counter clears and
    // the stage is reloaded from bits 22..23.
    if (c == 0) {
        c = g == 0 ? 0 : 32 - 8 * g;
    } else if (g != 0) {
        c += 1u << (g - 1);
        if (c == 16 || c == 24 || c == 32) {
            if (g == ((v >> 28) & 3)) {
                c = 0;
                g = (v >> 22) & 3;
            } else {
                g = (g - 1) & 3;
                c &= 31;
            }
        }
    }
    // Read again because pos and incPos may be the same register, which the store above has then
    // changed. The mask clears just the counter and stage, keeping the base, the last stage and
    // the reload stage.
    const u32 now = pointers[incPos & 15];
    pointers[incPos & 15] = (now & 0xfce0ffffu) | (c << 16) | (g << 24);
}
