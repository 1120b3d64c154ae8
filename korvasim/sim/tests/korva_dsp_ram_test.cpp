/*
 * Checks DSP RAM addressing: the pointers and increments in aulDR0 and aulDR1, the aulCT registers
 * that steer them, and the built-in sine and cosine tables. Most tests set context fields
 * directly, make a call or two and compare the fields afterwards. A register field carries the
 * bank in bit 3, the pointer number in bit 2 and the update rule in bits 1..0. PelnoxDspRamRead
 * resolves it to a pointer index and leaves the pointer for PelnoxDspPtrUpdate to move, while
 * PelnoxDspRamWrite steps its pointer within the call. Bank A reads start at index 0 and writes at
 * 2, bank B at 4 and 6, increments at 8.
 */
#include "korvasim/sim/korva_dsp_ram.h"

#include "korvasim/sim/korva_marlstone_context.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using u32 = std::uint32_t;

// Indexes into aulCT; the constants on the next line are bits within entry 1.
constexpr u32 kTxMode = 1, kTxDrCtrl = 14, kTxDrSize = 15;
constexpr u32 kTableMode = 0x80000000u, kNegateSine = 0x40000000u, kStaged = 0x20000000u;

// TXDRCTRL from its fields: D0 and D1 region masks, address width, table index width.
u32 DrCtrl(u32 region0, u32 region1, u32 width, u32 tableBits) {
    // Nothing is masked, so each argument must fit its field. DrCtrl(0xf, 0xf, 16, 12) gives
    // 0x0c10f0f0.
    return region0 << 4 | region1 << 12 | width << 16 | tableBits << 24;
}

// A context initialised for a full core (configuration 0), as every evaluation starts.
using KorvaDspRamTest = sim_test::ContextTest;

TEST(KorvaDspRamTables, BuiltInTablesFollowSineAndCosine) {
    const double pi = std::acos(-1.0);
    for (u32 i = 0; i < 4096; ++i) {
        const double angle = 2 * pi * i / 4096;
        const u32 packed = PelnoxDspPackedEntry(i);
        const int high = static_cast<std::int16_t>(packed >> 16);
        const int low = static_cast<std::int16_t>(packed & 0xffff);
        // The packed table is not the exactly rounded curve: entry 0 holds 4 where the sine is 0,
        // and entry 1 holds 54 where rounding gives 50. Hence the margin here and the exact rows
        // further down.
        EXPECT_LE(std::abs(high - std::lround(32767 * std::cos(angle))), 6) << i;
        EXPECT_LE(std::abs(low - std::lround(32767 * std::sin(angle))), 6) << i;
        auto scaled = [](double v) {
            // 1.0 scales to 8388608, one more than a signed 24-bit value can hold, so it is
            // clamped; -1.0 fits.
            const double r =
                std::min(std::max(std::round(std::ldexp(v, 23)), -8388608.0), 8388607.0);
            // Multiplying by 256 puts the 24 bits at the top of the word. The signed integer in
            // between is needed because converting a negative double straight to an unsigned type
            // is undefined.
            return static_cast<u32>(static_cast<std::int64_t>(r) * 256);
        };
        ASSERT_EQ(PelnoxDspCosine24(i), scaled(std::cos(angle))) << i;
        ASSERT_EQ(PelnoxDspSine24(i), scaled(std::sin(angle))) << i;
    }
    const std::pair<u32, u32> telling[] = {{0, 0x7fff0004},
                                           {1, 0x7ffe0036},
                                           {1024, 0xfffc7fff},
                                           {2048, 0x8001fffc},
                                           {4095, 0x7ffeffca}};
    for (const auto& row : telling) {
        EXPECT_EQ(PelnoxDspPackedEntry(row.first), row.second) << row.first;
    }
    EXPECT_EQ(PelnoxDspCosine24(0), 0x7fffff00u);
    EXPECT_EQ(PelnoxDspCosine24(2048), 0x80000000u);
    EXPECT_EQ(PelnoxDspSine24(1024), 0x7fffff00u);
    // The index wraps at 4096, so this is entry 1024 again.
    EXPECT_EQ(PelnoxDspSine24(4096 + 1024), 0x7fffff00u);
}

TEST_F(KorvaDspRamTest, SourceOutsideTableModeReadsZeroAndItsPointerStillSteps) {
    k->aulCT[kTxDrCtrl] = DrCtrl(0xf, 0xf, 16, 0);
    k->aulDR0[5] = 0x40;
    k->aulDR1[5] = 0x90;
    k->aulDR0[0xd] = 3; // bank B read increment .1 of D0
    k->aulDR1[0xd] = 5;
    // These differ from the expected 5, 0 and 0, so an output left untouched would fail the test.
    u32 pos = 99, d0 = 1, d1 = 2;
    // Bank B, pointer 1, update by increment register .1.
    PelnoxDspRamRead(k, 0x1f, 0, &pos, &d0, &d1);
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(d0, 0u);
    EXPECT_EQ(d1, 0u);
    // The read itself must not move the pointer, or the update below would step it twice.
    EXPECT_EQ(k->aulDR0[5], 0x40u);
    // Each unit adds its own increment from index 0xd: 0x40 + 3 and 0x90 + 5.
    PelnoxDspPtrUpdate(k, pos, 0x1f & 3, 1, 1);
    EXPECT_EQ(k->aulDR0[5], 0x43u);
    EXPECT_EQ(k->aulDR1[5], 0x95u);
    // With the write flag set, bank A pointer 0 resolves to index 2 instead of 0.
    PelnoxDspRamRead(k, 0x10, 1, &pos, &d0, &d1);
    EXPECT_EQ(pos, 2u);
}

TEST_F(KorvaDspRamTest, DestinationAdvancesTheWritePointersOnly) {
    struct Case {
        // With both clear, unitFirst picks the one pointer that moves, 0 for D0 and 1 for D1; with
        // both set it makes no difference.
        u32 unitFirst, both, d0, d1;
    } const cases[] = {
        {0, 0, 0x11, 0x20}, {1, 0, 0x10, 0x21}, {0, 1, 0x11, 0x21}, {1, 1, 0x11, 0x21}};
    for (const auto& c : cases) {
        k->aulCT[kTxDrCtrl] = DrCtrl(0xf, 0xf, 16, 0);
        // Refilling all 16 entries keeps the cases independent and exposes a step of any wrong
        // pointer or increment.
        for (u32 i = 0; i < 16; ++i) {
            k->aulDR0[i] = 0x10;
            k->aulDR1[i] = 0x20;
        }
        const u32 d0Before = k->aulD0[0], d1Before = k->aulD1[0];
        // Bank A, pointer 1, step by one: write pointer D?AW.1 is index 3.
        PelnoxDspRamWrite(k, c.unitFirst, c.both, 0x15, 0xdead, 0xbeef);
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(k->aulDR0[i], i == 3 ? c.d0 : 0x10u) << i << " " << c.unitFirst << c.both;
            EXPECT_EQ(k->aulDR1[i], i == 3 ? c.d1 : 0x20u) << i << " " << c.unitFirst << c.both;
        }
        EXPECT_EQ(k->aulD0[0], d0Before);
        EXPECT_EQ(k->aulD1[0], d1Before);
    }
}

TEST_F(KorvaDspRamTest, ModuloSizes) {
    struct Case {
        // The lower half of sizes belongs to bank A, the upper half to bank B. A modulo of 0 means
        // no wrapping, which sizes 0 and 1 give, as does a size beyond the address range: with 8
        // address bits 256 still counts and 257 does not, and with 2 bits bank B's 7 exceeds 4.
        u32 sizes, width, bankB, modulo;
    } const cases[] = {
        {100, 16, 0, 100}, {1, 16, 0, 0},  {0, 16, 0, 0},           {100 << 16, 16, 1, 100},
        {256, 8, 0, 256},  {257, 8, 0, 0}, {0xffff, 31, 0, 0xffff}, {5 | 7u << 16, 2, 1, 0},
    };
    for (const auto& c : cases) {
        k->aulCT[kTxDrSize] = c.sizes;
        k->aulCT[kTxDrCtrl] = DrCtrl(0, 0, c.width, 0);
        EXPECT_EQ(PelnoxDspModulo(k, c.bankB), c.modulo) << c.sizes << " " << c.width;
    }
}

struct StepCase {
    const char* what;
    // The first four set up the core, unit and pos pick the pointer, and inc is added modulo 2^32,
    // so 0xffffffff steps by -1.
    u32 config, control, sizes, mode, unit, pos, pointer, inc, result;
};

TEST_F(KorvaDspRamTest, PlainSteps) {
    // In the second row 0x50 + 30 = 110 wraps to 10 while the upper half 0x1234 stays. A region
    // mask covers bits 15..12, so mask 1 turns 0x5123 into 0x1123. For 0xfe + 3 = 257,
    // configuration 0 cuts to 8 bits and gets 1, whereas configuration 4 subtracts 200 and gets
    // 0x39.
    const StepCase cases[] = {
        {"0 by -1 wraps to 99", 0, DrCtrl(0xf, 0xf, 16, 0), 100, 0, 0, 0, 0, 0xffffffff, 99},
        {"past the size wraps back", 0, DrCtrl(0xf, 0xf, 16, 0), 100, 0, 0, 1, 0x12340050, 30,
         0x1234000a},
        {"full core, negative wrap", 4, DrCtrl(0xf, 0xf, 16, 0), 100, 0, 1, 2, 0, 0xffffffff, 99},
        {"modulo field 1 does not wrap", 0, DrCtrl(0xf, 0xf, 16, 0), 1, 0, 0, 0, 0, 0xffffffff,
         0xffff},
        {"region mask 0 keeps the low 12 bits", 0, DrCtrl(0, 0, 16, 0), 0, 0, 0, 0, 0, 0x1234,
         0x234},
        {"D1 takes its own region mask", 4, DrCtrl(0xf, 1, 16, 0), 0, 0, 1, 0, 0, 0x5123, 0x1123},
        {"8-bit addresses on configuration 0", 0, DrCtrl(0xf, 0xf, 8, 0), 200, 0, 0, 0, 0xfe, 3, 1},
        {"16-bit range on configuration 4", 4, DrCtrl(0xf, 0xf, 8, 0), 200, 0, 0, 0, 0xfe, 3, 0x39},
        {"bank B table read pointer keeps 16 bits, no wrap", 0, DrCtrl(0xf, 0xf, 8, 12), 50u << 16,
         kTableMode, 0, 4, 0xff00, 0x200, 0x100},
        {"the same outside table mode", 0, DrCtrl(0xf, 0xf, 8, 12), 50u << 16, 0, 0, 4, 0xff00,
         0x200, 0},
        {"bank B write pointer wraps in table mode", 0, DrCtrl(0xf, 0xf, 16, 12), 50u << 16,
         kTableMode, 0, 6, 40, 20, 10},
        {"address width 31: counts taken modulo 32", 0, DrCtrl(0xf, 0xf, 31, 0), 0, 0, 0, 0,
         0x12345678, 1, 0x12340000},
        {"address width 2", 0, DrCtrl(0xf, 0xf, 2, 0), 0, 0, 0, 0, 0x00010002, 1, 0x00010003},
    };
    for (const auto& c : cases) {
        std::memset(k->aulDR0, 0, sizeof k->aulDR0);
        std::memset(k->aulDR1, 0, sizeof k->aulDR1);
        k->ulCoreConfig = c.config;
        k->aulCT[kTxDrCtrl] = c.control;
        k->aulCT[kTxDrSize] = c.sizes;
        k->aulCT[kTxMode] = c.mode;
        u32* pointers = c.unit ? k->aulDR1 : k->aulDR0;
        pointers[c.pos] = c.pointer;
        PelnoxDspPtrStep(k, c.pos, c.inc, c.unit);
        EXPECT_EQ(pointers[c.pos], c.result) << c.what;
        // Both arrays were cleared above, so a zero here shows that the step stayed within its
        // unit.
        u32* other = c.unit ? k->aulDR0 : k->aulDR1;
        EXPECT_EQ(other[c.pos], 0u) << c.what;
    }
}

struct StagedCase {
    const char* what;
    // sizes, pos and increment are inputs; pointer and newIncrement are the expected results.
    u32 sizes, pos, increment, pointer, newIncrement;
};

TEST_F(KorvaDspRamTest, StagedSteps) {
    // The step code sits in bits 27..24 and the counter below it. In the second row code 2 takes
    // the counter from 14 to 16, so the code drops to 1 and the word becomes 0x01100010.
    const StagedCase cases[] = {
        {"counter 0 with step code 2 starts at 16", 0, 0, 0x02000010, 8, 0x02100010},
        {"counter reaching 16 moves to the next code", 0, 0, 0x020e0010, 100, 0x01100010},
        {"the final code reloads", 0, 0, 0x22ce0010, 100, 0x23c00010},
        {"bank B takes its own shift", 0x20000000, 4, 0x01030008, 193, 0x01040008},
        {"step code 0 leaves the counter", 0, 1, 0x00050040, 84, 0x00050040},
    };
    for (const auto& c : cases) {
        k->aulCT[kTxDrSize] = c.sizes;
        const u32 incPos = (c.pos & 6) | 8;
        // The old pointer does not enter the result: the first row yields 8 from here, and the
        // next test gets 8 from 0x100 with the same increment.
        k->aulDR0[c.pos] = 0xffffffff;
        k->aulDR0[incPos] = c.increment;
        PelnoxDspPtrStepStaged(k, c.pos, incPos, 0);
        EXPECT_EQ(k->aulDR0[c.pos], c.pointer) << c.what;
        EXPECT_EQ(k->aulDR0[incPos], c.newIncrement) << c.what;
    }
}

TEST_F(KorvaDspRamTest, UpdateChoosesTheStagedRuleForReadIncrements) {
    k->aulCT[kTxDrCtrl] = DrCtrl(0xf, 0xf, 16, 0);
    k->aulCT[kTxMode] = kStaged;
    k->aulDR0[8] = 0x02000010; // staged: upper half set
    k->aulDR1[8] = 0x00000010; // plain: upper half clear
    k->aulDR0[0] = 0x100;
    k->aulDR1[0] = 0x100;
    // The rule is chosen for each unit by its own increment word, so this one call steps D0 staged
    // and D1 plainly.
    PelnoxDspPtrUpdate(k, 0, 2, 0, 1);
    EXPECT_EQ(k->aulDR0[0], 8u);
    EXPECT_EQ(k->aulDR0[8], 0x02100010u);
    EXPECT_EQ(k->aulDR1[0], 0x110u);
    // Write increments always step plainly.
    k->aulDR0[0xa] = 0x02000010;
    k->aulDR0[2] = 0x100;
    // Index 2 takes its increment from 0xa. The word there has its upper half set, yet only the
    // lower half, 0x10, is added.
    PelnoxDspPtrUpdate(k, 2, 2, 0, 0);
    EXPECT_EQ(k->aulDR0[2], 0x110u);
    // Without TXMODE bit 29 (or at interrupt level, where it reads 0) the rule is plain.
    k->ulIntLevel = 1;
    // aulCT still holds the staged bit and the increment its upper half, so the interrupt level
    // alone makes this step plain.
    k->aulDR0[0] = 0x100;
    PelnoxDspPtrUpdate(k, 0, 2, 0, 0);
    EXPECT_EQ(k->aulDR0[0], 0x100u + 0x0010u);
    EXPECT_EQ(k->aulDR0[8], 0x02100010u);
}

TEST_F(KorvaDspRamTest, TableModeReadsBankBFromThePackedTable) {
    k->aulCT[kTxDrCtrl] = DrCtrl(0xf, 0xf, 16, 12);
    k->aulCT[kTxMode] = kTableMode;
    // 0x10000 lies above the 12 index bits and drops out, leaving entry 1024.
    k->aulDR0[4] = 0x10000 + 1024;
    k->aulDR1[4] = 1;
    k->aulDR0[6] = 2048;
    k->aulDR1[6] = 4095;
    struct Case {
        // kNegateSine changes just the lower half: 0x7fff becomes 0x8001 and 0x0036 becomes
        // 0xffca. With writePtr set, the table is read through index 6.
        u32 field, writePtr, mode, intLevel, pos, d0, d1;
    } const cases[] = {
        {0x18, 0, kTableMode, 0, 4, 0xfffc7fff, 0x7ffe0036},
        {0x18, 1, kTableMode, 0, 6, 0x8001fffc, 0x7ffeffca},
        {0x18, 0, kTableMode | kNegateSine, 0, 4, 0xfffc8001, 0x7ffeffca},
        {0x10, 0, kTableMode | kNegateSine, 0, 0, 0, 0},
        {0x18, 0, 0, 0, 4, 0, 0},
        // TXMODE reads as 0 at interrupt level, so table mode is off there.
        {0x18, 0, kTableMode | kNegateSine, 1, 4, 0, 0},
    };
    for (const auto& c : cases) {
        k->aulCT[kTxMode] = c.mode;
        k->ulIntLevel = c.intLevel;
        u32 pos = 99, d0 = 1, d1 = 2;
        PelnoxDspRamRead(k, c.field, c.writePtr, &pos, &d0, &d1);
        EXPECT_EQ(pos, c.pos) << c.field << " " << c.mode;
        EXPECT_EQ(d0, c.d0) << c.field << " " << c.mode;
        EXPECT_EQ(d1, c.d1) << c.field << " " << c.mode;
    }
    // The last case left the interrupt level at 1, which would switch table mode off.
    k->ulIntLevel = 0;
    k->aulCT[kTxMode] = kTableMode | kNegateSine;
    k->aulDR0[4] = 0;
    u32 pos = 0, d0 = 0, d1 = 0;
    PelnoxDspRamRead(k, 0x18, 0, &pos, &d0, &d1);
    // Entry 0 is 0x7fff0004. Negating its lower half gives 0xfffc without borrowing from the upper
    // half.
    EXPECT_EQ(d0, 0x7ffffffcu);
}

TEST_F(KorvaDspRamTest, TableIndexWidthIsConfinedToTheTable) {
    k->aulDR0[4] = 0xabcd;
    struct Case {
        // Widths above 12 act as 12, since the table has 4096 entries.
        u32 bits, index;
    } const cases[] = {{0, 0}, {4, 0xd}, {8, 0xcd}, {12, 0xbcd}, {13, 0xbcd}, {15, 0xbcd}};
    for (const auto& c : cases) {
        k->aulCT[kTxDrCtrl] = DrCtrl(0, 0, 16, c.bits);
        EXPECT_EQ(PelnoxDspTableIndex(k, 0, 4), c.index) << c.bits;
    }
    k->aulCT[kTxMode] = kTableMode;
    // TXDRCTRL still asks for 15 index bits from the last case; held to 12, 0xffff selects entry
    // 4095.
    k->aulDR0[4] = 0xffff;
    u32 pos = 0, d0 = 0, d1 = 0;
    PelnoxDspRamRead(k, 0x18, 0, &pos, &d0, &d1);
    EXPECT_EQ(d0, 0x7ffeffcau);
}

TEST_F(KorvaDspRamTest, OlderCoresHaveNoDspRam) {
    for (u32 config : {1u, 2u}) {
        k->ulCoreConfig = config;
        k->aulCT[kTxDrCtrl] = DrCtrl(0xf, 0xf, 16, 12);
        k->aulCT[kTxDrSize] = 100;
        // Table mode, staged steps, a size and nonzero increments are all set, so an unchanged
        // context means that the calls did nothing, not that they had nothing to do.
        k->aulCT[kTxMode] = kTableMode | kStaged;
        for (u32 i = 0; i < 16; ++i) {
            k->aulDR0[i] = 0x02000010 + i;
            k->aulDR1[i] = 0x02000010 + i;
        }
        KORVAMARLSTONECONTEXT before;
        // A byte copy carries padding along too, which the memcmp below depends on.
        std::memcpy(&before, k, sizeof before);
        u32 pos = 99, d0 = 1, d1 = 2;
        PelnoxDspRamRead(k, 0x18, 0, &pos, &d0, &d1);
        // The outputs keep their old values here, unlike the zeros a full core returns.
        EXPECT_EQ(pos, 99u);
        EXPECT_EQ(d0, 1u);
        EXPECT_EQ(d1, 2u);
        EXPECT_EQ(PelnoxDspTableIndex(k, 0, 4), 0u);
        EXPECT_EQ(PelnoxDspModulo(k, 0), 0u);
        PelnoxDspRamWrite(k, 0, 1, 0x13, 5, 6);
        PelnoxDspPtrUpdate(k, 0, 2, 1, 1);
        PelnoxDspPtrStep(k, 0, 1, 0);
        PelnoxDspPtrStepStaged(k, 0, 8, 1);
        EXPECT_EQ(std::memcmp(&before, k, sizeof before), 0) << config;
    }
}

} // namespace
