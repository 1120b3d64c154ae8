/*
 * Runs PelnoxFpuExec on single instruction words and checks what each leaves behind in the FX
 * registers, the flags, the PC, TXDEFR, the halt state and the catch words. A case loads operands
 * through the fixture's register helpers, builds a word with FpuWord, executes it and compares.
 * Expected values come from three places: literals worked out by hand, the software operations
 * called directly with the same operands, and MPFR for the reciprocals. Exception flags accumulate
 * in TXDEFR, so the cases that compare its contents start from a known value, set by Init or
 * SetDefr. Unused destination registers hold marker values such as 0x55, so that a stray write
 * shows up.
 */
#include "korvasim/sim/korva_exec.h"

#include "korvasim/fp/fp_operations.h"
#include "korvasim/fp/tests/fp_mpfr_oracle.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using u32 = std::uint32_t;

constexpr u32 kTxDefr = 20;
// The same pattern serves several formats. As a single its top fraction bit is clear, hence
// signalling. Two copies read as a double have the exponent field 0x7F8, so 2040 - 1023 = 1017: a
// large finite number, not a NaN, that overflows the single, half and integer formats.
constexpr u32 kSignallingNaN = 0x7F817C01; // also a signalling half in bits 15..0

// A group-15 word from its fields; cc 0 is "always".
u32 FpuWord(u32 o, u32 fd, u32 fs1, u32 fs2, u32 bits) {
    // Nothing is masked, so a value too wide for its field spills into the next one. Conversions
    // and reciprocals need bits 9 to 13 for their own selectors and counts, so their callers pass
    // fs2 = 0 and put those bits into the last argument. FpuWord(1, 3, 0, 0, 1) gives 0xF1180001.
    return 0xF0000000u | o << 24 | fd << 19 | fs1 << 14 | fs2 << 9 | bits;
}

// Double, paired lanes and negated result. The names fit the arithmetic groups; elsewhere the same
// bit can mean something else. Bit 7 is part of the operation number in moves, picks MAX over MIN
// in group 3 and the 64-bit fixed-point form in conversions, which is why those cases write 1 << 7
// instead of kN.
constexpr u32 kD = 1u << 5;
constexpr u32 kL = 1u << 6;
constexpr u32 kN = 1u << 7;

// Holds the register access shared by the cases. Writes go straight into the context's arrays, so
// operands are set up without executing any instruction.
class FpuExecTest : public sim_test::ContextTest {
protected:
    // The base SetUp has to run first, since Init and k come from it. The PC value is what the
    // expected addresses and the message text in later cases are counted from.
    void SetUp() override {
        ContextTest::SetUp();
        Init(1, 0);
        k->ulPriv = 1;
        k->ulPC = 0x80001000;
    }
    // Puts the rounding mode at bit 16 of the same CT.1 word whose low bits hold the multiplier
    // modes. The assignment replaces the whole word, so those low fields become 0.
    void Mode(u32 m) { k->aulCT[1] = m << 16; }
    // Even and odd registers live in separate arrays: FX.4 is aulFXEven[2] and FX.5 is
    // aulFXOdd[2]. The reference allows both reading and writing. There is no range check; callers
    // stay within 0 to 15.
    u32& Fx(u32 r) { return (r & 1) ? k->aulFXOdd[r >> 1] : k->aulFXEven[r >> 1]; }
    void FillFx(u32 v) {
        for (u32 r = 0; r < 16; ++r)
            Fx(r) = v;
    }
    // Either register of a pair may be named: r & 14 gives the even one with the low word, r | 1
    // the odd one with the high word. Both 2 and 3 therefore address FX.3:FX.2. Double reads back
    // in the same order.
    void SetDouble(u32 r, std::uint64_t v) {
        Fx(r & 14) = static_cast<u32>(v);
        Fx(r | 1) = static_cast<u32>(v >> 32);
    }
    std::uint64_t Double(u32 r) { return static_cast<std::uint64_t>(Fx(r | 1)) << 32 | Fx(r & 14); }
    std::vector<u32> AllFx() {
        std::vector<u32> v;
        for (u32 r = 0; r < 16; ++r)
            v.push_back(Fx(r));
        return v;
    }
    // Reads through the simulator's own register read, while SetDefr stores into the array
    // directly. Comparing the two therefore also covers the read path.
    u32 Defr() { return PelnoxReadCT(k, kTxDefr); }
    void SetDefr(u32 v) { k->aulCT[kTxDefr] = v; }
};

// The Part's own cases.
TEST_F(FpuExecTest, AddAlwaysWritesItsSumAndAdvances) {
    // Both source fields and the destination of 0xF1000001 are 0, so 1.0 + 1.0 = 2.0 replaces its
    // own operand. The odd partner FX.1 must stay 0 because the form is single.
    Fx(0) = 0x3F800000;
    EXPECT_EQ(PelnoxFpuExec(k, 0xF1000001), 0u);
    EXPECT_EQ(Fx(0), 0x40000000u);
    EXPECT_EQ(Fx(1), 0u);
    EXPECT_EQ(Defr(), 0u);
    EXPECT_EQ(k->ulPC, 0x80001004u);
}

TEST_F(FpuExecTest, SingleResultIntoAnOddRegisterWritesThatRegisterOnly) {
    FillFx(0x3F800000);
    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(1, 3, 0, 0, 1)), 0u);
    EXPECT_EQ(Fx(3), 0x40000000u);
    EXPECT_EQ(Fx(2), 0x3F800000u);
}

TEST_F(FpuExecTest, DoubleAddUsesAndWritesThePair) {
    SetDouble(0, 0x3FF8000000000000ull); // 1.5
    EXPECT_EQ(PelnoxFpuExec(k, 0xF1000021), 0u);
    EXPECT_EQ(Double(0), 0x4008000000000000ull); // 3.0
}

// The condition field starts at bit 1, so 1 << 1 selects cc 1. If the add ran anyway, FX.2 would
// become 2.0, and the compare of equal values would set Z; the unchanged registers and the zero
// flags rule both out.
TEST_F(FpuExecTest, FalseConditionOnlyAdvances) {
    FillFx(0x3F800000);
    k->ulFlags = 0; // cc 1 needs Z
    const std::vector<u32> before = AllFx();
    const u32 words[] = {FpuWord(1, 2, 0, 0, 1 | 1 << 1), FpuWord(2, 2, 0, 0, 1 << 8 | 1 << 1),
                         FpuWord(3, 2, 0, 0, 1 << 1),     FpuWord(4, 2, 0, 0, 1 << 1),
                         FpuWord(5, 2, 0, 0, 1 << 1),     FpuWord(0, 2, 0, 0, 1 << 1)};
    for (u32 w : words) {
        SCOPED_TRACE(w);
        // Set again for every word, so each one is checked for an advance of exactly 4 on its own.
        k->ulPC = 0x100;
        EXPECT_EQ(PelnoxFpuExec(k, w), 0u);
        EXPECT_EQ(k->ulPC, 0x104u);
        EXPECT_EQ(AllFx(), before);
        EXPECT_EQ(k->ulFlags, 0u);
    }
}

TEST_F(FpuExecTest, ImmediateMoveIgnoresTheCondition) {
    k->ulFlags = 0;
    EXPECT_EQ(PelnoxFpuExec(k, 0xF001E001 | 1 << 1 * 0), 0u);
    EXPECT_EQ(Fx(0), 0x3F800000u);
    EXPECT_EQ(Fx(1), 0u);
    // Bit 2 writes the single to both registers of the pair, bit 1 the double.
    EXPECT_EQ(PelnoxFpuExec(k, 0xF001E001 | 1 << 2 | 2 << 19), 0u);
    EXPECT_EQ(Fx(2), 0x3F800000u);
    EXPECT_EQ(Fx(3), 0x3F800000u);
    // In the immediate form bits 1 and 2 choose the destination shape. Read as a condition, bit 1
    // would be cc 1, which is false with the flags at 0, yet the double 1.0 is still written to
    // FX.5:FX.4.
    EXPECT_EQ(PelnoxFpuExec(k, 0xF001E001 | 1 << 1 | 4 << 19), 0u);
    EXPECT_EQ(Double(4), 0x3FF0000000000000ull);
    EXPECT_EQ(k->ulPC, 0x8000100Cu);
}

TEST_F(FpuExecTest, MovesCopyNegatePackAndSwap) {
    Fx(2) = 0xBF800000;
    Fx(3) = 0x40000000;
    Fx(5) = 0x11111111;
    // The source is FX.2 with its partner FX.3, and the operation number sits at bit 7. With kD
    // the sign change touches the high word alone, so the low word 0xBF800000 comes through
    // unchanged although its own top bit is set. With kL each lane has its sign changed
    // separately.
    struct Case {
        u32 bits;
        u32 fs2;
        u32 low, high; // FX.8, FX.9 after the move into FX.8 (FX.9 is 0x99 before)
    } cases[] = {
        {0, 0, 0xBF800000, 0x99},                 // MOV single
        {kL, 0, 0xBF800000, 0x40000000},          // MOV pair
        {1 << 7, 0, 0x3F800000, 0x99},            // ABS
        {2 << 7, 0, 0x3F800000, 0x99},            // NEG
        {2 << 7 | kL, 0, 0x3F800000, 0xC0000000}, // NEG lanes
        {3 << 7 | kL, 0, 0x40000000, 0xBF800000}, // SWAP
        {3 << 7, 5, 0x11111111, 0xBF800000},      // PACK: low Fs2, high Fs1
        {1 << 7 | kD, 0, 0xBF800000, 0x40000000}, // ABS double: the sign is the high word's
        {2 << 7 | kD, 0, 0xBF800000, 0xC0000000}, // NEG double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // Reloaded for each case: 0x99 surviving in FX.9 shows that a single move wrote one
        // register, and no result carries over from the previous row.
        Fx(8) = 0x88;
        Fx(9) = 0x99;
        EXPECT_EQ(PelnoxFpuExec(k, FpuWord(0, 8, 2, c.fs2, c.bits)), 0u);
        EXPECT_EQ(Fx(8), c.low);
        EXPECT_EQ(Fx(9), c.high);
    }
}

TEST_F(FpuExecTest, CompareSetsFlagsOnly) {
    // The flag bits mean different things in the two forms. In a single compare 2 (V) marks an
    // unordered pair; in a lane compare, marked by 0x10, 8 is lane 0 equal and 2 is lane 1 less.
    // Equal in lane 0 and less in lane 1 thus give 0x10 | 8 | 2 = 0x1A.
    struct Case {
        u32 bits;
        u32 a0, a1, b0, b1;
        u32 flags;
    } cases[] = {
        {0, 0x3F800000, 0, 0x3F800000, 0, 8}, // equal: Z
        {0, 0x7FC00000, 0, 0x3F800000, 0, 2}, // NaN: V
        {kL, 0x3F800000, 0x3F800000, 0x3F800000, 0x40000000,
         0x10 | 8 | 2},                                             // lane 0 equal, lane 1 less
        {kL, 0x40000000, 0x40000000, 0x3F800000, 0x3F800000, 0x10}, // both greater
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Fx(2) = c.a0;
        Fx(3) = c.a1;
        Fx(4) = c.b0;
        Fx(5) = c.b1;
        Fx(6) = 0x66;
        Fx(7) = 0x77;
        // Starting with all five flags set shows that a compare replaces them instead of adding to
        // them: two greater lanes must leave exactly 0x10.
        k->ulFlags = 0x1F;
        EXPECT_EQ(PelnoxFpuExec(k, FpuWord(3, 6, 2, 4, c.bits)), 0u);
        EXPECT_EQ(k->ulFlags, c.flags);
        EXPECT_EQ(Fx(6), 0x66u);
        EXPECT_EQ(Fx(7), 0x77u);
    }
}

TEST_F(FpuExecTest, MinMaxWriteTheChosenValueAndFlags) {
    Fx(2) = 0x3F800000; // lane 0: 1.0 vs 2.0
    Fx(3) = 0x40400000; // lane 1: 3.0 vs 2.0
    Fx(4) = 0x40000000;
    Fx(5) = 0x40000000;
    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(3, 6, 2, 4, 1 | kL)), 0u); // MIN lanes
    EXPECT_EQ(Fx(6), 0x3F800000u);
    EXPECT_EQ(Fx(7), 0x40000000u);
    EXPECT_EQ(k->ulFlags, 0x10u | 1u);                                // lane 0 less: C
    // The flags describe the comparison of the operands, not the choice made. FX.3 = 3.0 is
    // greater than FX.4 = 2.0, so no bit is set and the 0x11 left by the MIN above must disappear,
    // including the lane mark.
    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(3, 9, 3, 4, 1 | 1 << 7)), 0u); // MAX single
    EXPECT_EQ(Fx(9), 0x40400000u);
    EXPECT_EQ(k->ulFlags, 0u);
}

TEST_F(FpuExecTest, PairedHalfConversionPacksBothLanesIntoOneRegister) {
    Fx(2) = 0x3F800000; // 1.0 -> 0x3C00
    Fx(3) = 0xC0000000; // -2.0 -> 0xC000
    Fx(5) = 0x55;
    // Bits 8 and 9 together select the half format; bit 9 lies in the fs2 field, which is why fs2
    // is 0. Two 16-bit results fit one register, lane 1 in the upper half, so FX.5 keeps its 0x55.
    // The conversion back takes FX.4 as its source and so depends on this step.
    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(2, 4, 2, 0, 1 << 8 | 1 << 9 | kL)), 0u);
    EXPECT_EQ(Fx(4), 0xC0003C00u);
    EXPECT_EQ(Fx(5), 0x55u);
    // And back: HTOF paired reads bits 15..0 for lane 0 and 31..16 for lane 1.
    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(2, 6, 4, 0, 1 | 1 << 8 | 1 << 9 | kL)), 0u);
    EXPECT_EQ(Fx(6), 0x3F800000u);
    EXPECT_EQ(Fx(7), 0xC0000000u);
}

// Everything that could react is armed: signalling operands, all six low enables in TXDEFR and
// both masks. An exception raised by op6 0 or 2 would show as a bit at 16 or above, a halt or a
// trap, so an unchanged 0x3F means that none was recorded.
TEST_F(FpuExecTest, AccumulateWithoutResultNeverTouchesTxDefr) {
    FillFx(kSignallingNaN);
    for (u32 op6 : {0u, 2u}) {
        SetDefr(0x3F);
        k->aulTR[3] = 8;
        k->aulTR[1] = 8;
        const std::vector<u32> before = AllFx();
        EXPECT_EQ(PelnoxFpuExec(k, FpuWord(6, 2, 4, 6, op6 << 2)), 0u);
        EXPECT_EQ(Defr(), 0x3Fu);
        EXPECT_EQ(AllFx(), before);
        EXPECT_EQ(k->lHaltState, 0);
        EXPECT_EQ(k->ulStat22, 0u);
    }
}

TEST_F(FpuExecTest, UnknownFormsReportTheirTexts) {
    // 0x18 is 6 << 2, an op6 value without an operation. This kind of refusal reports through the
    // error messages and leaves the PC on the instruction, which is why the loop below can repeat
    // it with the same expected address.
    EXPECT_EQ(PelnoxFpuExec(k, 0xF6000018), 0x8000u);
    EXPECT_EQ(k->ulPC, 0x80001000u);
    // ASSERT ends the test here if nothing was reported, because indexing an empty vector below
    // would be undefined behaviour.
    ASSERT_EQ(messages.error.size(), 1u);
    EXPECT_EQ(messages.error[0], "Unknown Instruction PC=0x80001000\n");
    for (u32 op6 : {3u, 5u, 7u}) {
        EXPECT_EQ(PelnoxFpuExec(k, 0xF6000000 | op6 << 2), 0x8000u);
        EXPECT_EQ(k->ulPC, 0x80001000u);
    }
    // An unknown group behaves differently from an unknown op6: the text goes to the log and the
    // PC advances although 0x8000 is returned. With pfnLog null the return value and the advance
    // have to stay the same.
    EXPECT_EQ(PelnoxFpuExec(k, 0xF8000000), 0x8000u);
    EXPECT_EQ(k->ulPC, 0x80001004u);
    ASSERT_EQ(messages.log.size(), 1u);
    EXPECT_EQ(messages.log[0], "Unknown PelnoxF instruction (f8000000)\n");
    k->pfnLog = nullptr;
    EXPECT_EQ(PelnoxFpuExec(k, 0xFF123456), 0x8000u);
    EXPECT_EQ(k->ulPC, 0x80001008u);
}

// Exception delivery by TXDEFR, TXMASK (TR.1) and TXMASKI (TR.3), for an inexact single add
// (1 + 2^-30: status 0x80000001) and an invalid one (a signalling NaN: status 0x10).
TEST_F(FpuExecTest, ExceptionDeliveryFollowsTxDefrAndTheMasks) {
    // TXDEFR holds enables in its low bits and the recorded flags 16 bits higher, so invalid
    // (0x10) turns 0x10 into 0x00100010. The flag is recorded whether or not it is enabled. An
    // enabled exception with TR.3 = 8 traps: no result, a halt and ulStat22 = 1. TR.1 = 8 halts
    // after writing the result, but not for an enabled exception, as the fourth row shows. Bit 31
    // of the status can trigger a trap but is not recorded.
    struct Case {
        const char* name;
        u32 b; // the second operand
        u32 defr, mask, maski;
        u32 defrAfter;
        bool written;
        std::int32_t halt;
        u32 stat22;
    } cases[] = {
        {"inexact, nothing enabled", 0x30800000, 0, 0, 0, 0x00010000, true, 0, 0},
        {"inexact, halt on any", 0x30800000, 0, 8, 0, 0x00010000, true, 1, 0},
        {"inexact enabled, traps", 0x30800000, 1, 0, 8, 0x00010001, false, 1, 1},
        {"inexact enabled, no trap mask", 0x30800000, 1, 8, 0, 0x00010001, true, 0, 0},
        {"result mark alone enabled", 0x30800000, 0x80000000, 0, 8, 0x80010000, false, 1, 1},
        {"invalid enabled, traps", kSignallingNaN, 0x10, 0, 8, 0x00100010, false, 1, 1},
        {"inexact not enabled, invalid enabled", 0x30800000, 0x10, 0, 8, 0x00010010, true, 0, 0},
        {"exact", 0x3F800000, 0x3F, 8, 8, 0x3F, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init(1, 0);
        k->ulPriv = 1;
        k->ulPC = 0x200;
        Fx(2) = 0x3F800000;
        Fx(4) = c.b;
        Fx(6) = 0x66;
        SetDefr(c.defr);
        k->aulTR[1] = c.mask;
        k->aulTR[3] = c.maski;
        EXPECT_EQ(PelnoxFpuExec(k, FpuWord(1, 6, 2, 4, 1)), 0u);
        EXPECT_EQ(Defr(), c.defrAfter);
        // The marker 0x66 is no possible sum of these operands, so any change to FX.6 means that
        // the result was written.
        EXPECT_EQ(Fx(6) != 0x66, c.written);
        EXPECT_EQ(k->lHaltState, c.halt);
        EXPECT_EQ(k->ulStat22, c.stat22);
        EXPECT_EQ(k->ulPC, 0x204u);
        if (c.stat22) {
            // The catch words for FpuWord(1, 6, 2, 4, 1): the destination 6 at bit 27, the first
            // source 2 at bit 22 and operation code 0 for an add. The second source 4 goes to bit
            // 22 of the second word.
            EXPECT_EQ(PelnoxReadCT(k, 16), 6u << 27 | 2u << 22 | 0xF0000u | 0);
            EXPECT_EQ(PelnoxReadCT(k, 17), 4u << 22);
        }
    }
}

// The catch words of every operation code, each instruction made to raise a flag by registers
// that all hold a signalling NaN (an int32 and int64 that convert inexactly, a double beyond the
// single, half and integer ranges), with every flag enabled and the trap mask set.
TEST_F(FpuExecTest, TrapsDescribeEveryOperationInTheCatchWords) {
    constexpr u32 fd = 5, fs1 = 9, fs2 = 12;
    // The first group of fields makes the instruction, the second the expected catch words. p is 0
    // for single, 1 for double and 2 for lanes, but does not simply follow kD and kL: ADDRE
    // reports 2 even with kD, and MUZ with kL reports 0. The source or second operand lands in x3
    // or x4 depending on the operation, and MXA and MUZ name fd again in x4. Compares have no
    // destination, so their x1 is 0.
    struct Case {
        const char* form;
        u32 o, fs2, bits;
        u32 code, p, x1, x2, options, x3, x4, count;
    } cases[] = {
        {"ADD N", 1, fs2, 1 | kN, 0, 0, fd, fs1, 1 << 9, 0, fs2, 0},
        {"SUB", 1, fs2, 1 | 1 << 8, 1, 0, fd, fs1, 0, 0, fs2, 0},
        {"MUL D", 1, fs2, kD, 2, 1, fd, fs1, 0, fs2, 0, 0},
        {"MUL L", 1, fs2, kL, 2, 2, fd, fs1, 0, fs2, 0, 0},
        {"FTOI", 2, 0, 1 << 8 | 1 << 12, 3, 0, fd, 0, 1 << 10, 0, fs1, 0},
        {"DTOI", 2, 0, 1 << 8 | kD, 3, 1, fd, 0, 0, 0, fs1, 0},
        {"FTOX", 2, 0, 5 << 9, 4, 0, fd, 0, 0, 0, fs1, 5},
        {"DTOX", 2, 0, 0x13 << 9 | kD, 4, 1, fd, 0, 0, 0, fs1, 0x13},
        {"ITOF", 2, 0, 1 | 1 << 8 | 1 << 13, 5, 0, fd, 0, 0, 0, fs1, 0},
        {"XTOF", 2, 0, 1 | 7 << 9, 6, 0, fd, 0, 0, 0, fs1, 7},
        {"DTOH", 2, 0, 1 << 8 | 1 << 9 | kD, 7, 1, fd, 0, 0, fs1, 0, 0},
        {"FTOH paired", 2, 0, 1 << 8 | 1 << 9 | kL, 7, 2, fd, 0, 0, fs1, 0, 0},
        {"HTOF", 2, 0, 1 | 1 << 8 | 1 << 9, 8, 0, fd, 0, 0, fs1, 0, 0},
        {"DTOF", 2, 0, 1 | 1 << 8 | kD, 9, 1, fd, 0, 0, 0, fs1, 0},
        {"FTOD paired bit", 2, 0, 1 | 1 << 8 | kL, 10, 0, fd, 0, 0, 0, fs1, 0},
        {"DTOL", 2, 0, 1 << 8 | 1 << 9 | 1 << 13 | 1 << 12 | kD, 11, 1, fd, 0, 1 << 10, 0, fs1, 0},
        {"LTOD", 2, 0, 1 | 1 << 8 | 1 << 9 | 1 << 13 | kD, 12, 1, fd, 0, 0, 0, fs1, 0},
        {"DTOXL", 2, 0, 1 << 7 | 0x25 << 8 | kD, 13, 1, fd, 0, 0, 0, fs1, 0x25},
        {"XLTOD", 2, 0, 1 | 1 << 7 | 0x3F << 8 | kD, 14, 1, fd, 0, 0, 0, fs1, 0x3F},
        {"CMP quiet", 3, fs2, 1 << 7, 15, 0, 0, fs1, 1 << 12 | 1 << 11, fs2, 0, 0},
        {"CMP against zero", 3, fs2, 1 << 8, 15, 0, 0, fs1, 1 << 12 | 1 << 10, fs2, 0, 0},
        {"MIN", 3, fs2, 1, 16, 0, fd, fs1, 0, fs2, 0, 0},
        {"MAX L", 3, fs2, 1 | 1 << 7 | kL, 17, 2, fd, fs1, 0, fs2, 0, 0},
        {"ADDRE N D", 4, fs2, kN | kD, 18, 2, fd, fs1, 1 << 9, 0, fs2, 0},
        {"SUBRE", 4, fs2, 1 << 8, 19, 2, fd, fs1, 0, 0, fs2, 0},
        {"MULRE", 4, fs2, 1, 20, 2, fd, fs1, 0, fs2, 0, 0},
        {"MXA add one", 5, fs2, 1 | kN, 21, 0, fd, fs1, 1 << 8 | 1 << 9, fs2, fd, 0},
        {"MXA subtract L", 5, fs2, 1 << 8 | kL, 22, 2, fd, fs1, 0, fs2, fd, 0},
        {"MAR", 6, fs2, 1 << 2 | 1 << 1, 23, 0, fd, fs1, 1 << 11, fs2, 0, 0},
        {"MAR subtract D", 6, fs2, 1 << 2 | 1 << 8 | kD | 1, 24, 1, fd, fs1, 1 << 8, fs2, 0, 0},
        {"MUZ", 6, fs2, 1 << 4 | kN, 25, 0, fd, fs1, 1 << 9, fs2, fd, 0},
        {"MUZ subtract L (P is D)", 6, fs2, 1 << 4 | 1 << 8 | kL, 26, 0, fd, fs1, 0, fs2, fd, 0},
        {"RCP bit 9", 7, 0, 1 << 9 | kN, 27, 0, fd, 0, 1 << 9 | 1 << 11, fs1, 0, 0},
        {"RSQ bit 10 D", 7, 0, 1 << 8 | 1 << 10 | kD, 28, 1, fd, 0, 1 << 10, fs1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Init(1, 0);
        k->ulPriv = 1;
        k->ulPC = 0x300;
        FillFx(kSignallingNaN);
        // Enables the six flags and the result mark in bit 31, so whichever exception a row raises
        // is an enabled one. With TR.3 = 8 it must then trap.
        SetDefr(0x8000003F);
        k->aulTR[3] = 8;
        const std::vector<u32> before = AllFx();
        // A nonzero pattern, so that a compare, MIN or MAX that updated the flags before trapping
        // would be noticed.
        const u32 flags = k->ulFlags = 0x5;
        EXPECT_EQ(PelnoxFpuExec(k, FpuWord(c.o, fd, fs1, c.fs2, c.bits)), 0u);
        EXPECT_EQ(k->ulStat22, 1u);
        EXPECT_EQ(k->lHaltState, 1);
        EXPECT_EQ(AllFx(), before);
        EXPECT_EQ(k->ulFlags, flags);
        EXPECT_EQ(k->ulPC, 0x304u);
        EXPECT_NE(Defr() >> 16, 0u);
        EXPECT_EQ(PelnoxReadCT(k, 16),
                  c.x1 << 27 | c.x2 << 22 | 0xF0000 | c.options | c.p << 6 | c.code);
        EXPECT_EQ(PelnoxReadCT(k, 17), c.x3 << 27 | c.x4 << 22 | c.count);
    }
}

// Results against the software floating-point operations called directly, in every mode: FX.1
// and FX.3 hold the single operands (and lane 1), FX.0 and FX.2 lane 0 and the low words of the
// double operands FX.1:FX.0 and FX.3:FX.2; the result goes to FX.4 (and FX.5).
TEST_F(FpuExecTest, ArithmeticAndConversionsEqualTheSoftwareOperations) {
    std::mt19937 random(141);
    const u32 specials[] = {0x3F800000, 0x00000001, 0x7F7FFFFF, 0x80800000,
                            0x7F800000, 0x7FC00000, 0x3EAAAAAB, 0xC1200000};
    auto pair = [](u32 low, u32 high) { return static_cast<std::uint64_t>(high) << 32 | low; };
    for (int trial = 0; trial < 512; ++trial) {
        // The first 256 trials cover every combination: 4 modes by 8 values of a by 8 of b, since
        // trial >> 2 and trial >> 5 step through the table at different rates. Later trials use
        // random operands while the mode keeps cycling.
        const u32 m = trial & 3;
        const u32 a = trial < 256 ? specials[(trial >> 2) % 8] : random();
        const u32 b = trial < 256 ? specials[(trial >> 5) % 8] : random();
        const u32 da[2] = {static_cast<u32>(random()), a}, db[2] = {static_cast<u32>(random()), b};
        SCOPED_TRACE(trial);
        struct Op {
            u32 o, bits;
            std::uint64_t expected;
        };
        // Each entry pairs an instruction with the contents expected in FX.4 and FX.5. All
        // expectations are computed before anything is executed. Where 0x55 stands for the second
        // register, the form writes a single register and must leave the marker in FX.5.
        std::vector<Op> ops;
        u32 r = 0, s = 0, dr[2] = {};
        std::int32_t i = 0, j = 0;
        std::uint16_t h = 0;
        FpStatus st = 0;
        FpAddSingle(a, b, &r, 1, m, 1, &st);
        ops.push_back({1, 1 | kN, pair(r, 0x55)});
        // Lane 1 uses a and b from the odd registers and lane 0 the low words from the even ones,
        // so s goes into the low half of the pair and r into the high half.
        FpSubSingle(a, b, &r, 0, m, 1, &st);
        FpSubSingle(da[0], db[0], &s, 0, m, 1, &st);
        ops.push_back({1, 1 | 1 << 8 | kL, pair(s, r)});
        FpMulDouble(da, db, dr, 0, m, 1, &st);
        ops.push_back({1, kD, pair(dr[0], dr[1])});
        FpSingleToInt32(a, &i, 0, m, &st);
        FpSingleToInt32(da[0], &j, 0, m, &st);
        ops.push_back({2, 1 << 8 | kL, pair(static_cast<u32>(j), static_cast<u32>(i))});
        FpDoubleToInt32(da, &i, 1, m, &st);
        ops.push_back({2, 1 << 8 | 1 << 12 | kD, pair(static_cast<u32>(i), 0x55)});
        FpDoubleToInt64(da, dr, 0, m, &st);
        ops.push_back({2, 1 << 8 | 1 << 9 | 1 << 13 | kD, pair(dr[0], dr[1])});
        FpSingleToFixed32(a, 9, &i, m, &st);
        ops.push_back({2, 9 << 9, pair(static_cast<u32>(i), 0x55)});
        FpDoubleToFixed64(da, 0x2A, dr, m, &st);
        ops.push_back({2, 1 << 7 | 0x2A << 8 | kD, pair(dr[0], dr[1])});
        // The conversion to half is expected to round toward zero whatever m is, unlike the
        // neighbouring operations, which take the mode. The 16-bit result is zero-extended into
        // FX.4.
        FpDoubleToHalf(da, &h, FP_ROUND_TO_ZERO, 1, &st);
        ops.push_back({2, 1 << 8 | 1 << 9 | kD, pair(h, 0x55)});
        FpInt32ToSingle(static_cast<std::int32_t>(a), &r, m, 1, &st);
        ops.push_back({2, 1 | 1 << 8 | 1 << 13, pair(r, 0x55)});
        FpInt32ToDouble(static_cast<std::int32_t>(a), dr, m, 1, &st);
        ops.push_back({2, 1 | 1 << 8 | 1 << 13 | kD, pair(dr[0], dr[1])});
        FpInt64ToDouble(da, dr, m, 1, &st);
        ops.push_back({2, 1 | 1 << 8 | 1 << 9 | 1 << 13 | kD, pair(dr[0], dr[1])});
        FpFixed32ToSingle(static_cast<std::int32_t>(a), 31, &r, m, 1, &st);
        ops.push_back({2, 1 | 31 << 9, pair(r, 0x55)});
        FpFixed64ToDouble(da, 0x3F, dr, m, 1, &st);
        ops.push_back({2, 1 | 1 << 7 | 0x3F << 8 | kD, pair(dr[0], dr[1])});
        // With kL the narrowed value is written to both registers of the pair, so r appears twice.
        FpDoubleToSingle(da, &r, m, 1, &st);
        ops.push_back({2, 1 | 1 << 8 | kD | kL, pair(r, r)});
        FpSingleToDouble(a, dr, m, 1, &st);
        ops.push_back({2, 1 | 1 << 8, pair(dr[0], dr[1])});
        FpHalfToSingle(a & 0xFFFF, &r, m, 1, &st);
        ops.push_back({2, 1 | 1 << 8 | 1 << 9, pair(r, 0x55)});
        // Group 4 combines the two registers of each source with one another instead of matching
        // lanes across sources: FX.1 * FX.0 goes to FX.4 and FX.3 * FX.2 to FX.5.
        FpMulSingle(a, da[0], &r, 0, m, 1, &st);
        FpMulSingle(b, db[0], &s, 0, m, 1, &st);
        ops.push_back({4, 1, pair(r, s)});
        for (const Op& op : ops) {
            SCOPED_TRACE(op.bits);
            Mode(m);
            Fx(0) = da[0];
            Fx(1) = a;
            Fx(2) = db[0];
            Fx(3) = b;
            Fx(4) = 0x44;
            Fx(5) = 0x55;
            // In conversions the fs2 bits already belong to op.bits. Passing 3 there would OR
            // extra selector or count bits into the word.
            const u32 fs2 = op.o == 2 ? 0 : 3;
            EXPECT_EQ(PelnoxFpuExec(k, FpuWord(op.o, 4, 1, fs2, op.bits)), 0u);
            EXPECT_EQ(pair(Fx(4), Fx(5)), op.expected);
        }
    }
}

// The reciprocal and the reciprocal square root against MPFR (mpfr_ui_div, mpfr_rec_sqrt) at
// the format's precision and exponent range with subnormals, in every mode, with and without
// negation: the result bits and the flags accumulated in TXDEFR.
struct FpuMpfrResult {
    std::uint64_t bits;
    u32 flags; // TXDEFR bits 16 and up
};

// Computes 1/x or 1/sqrt(x) with a single rounding to the target format and returns its bits with
// the expected flags. The operand conversion is exact, since 64 bits of precision hold any single
// or double.
FpuMpfrResult FpuMpfrReciprocal(bool root, bool isDouble, std::uint64_t operand, u32 mode) {
    fp_test::Mpfr x(64), out(isDouble ? 53 : 24);
    if (isDouble) {
        double d;
        std::memcpy(&d, &operand, sizeof d);
        mpfr_set_d(x.get(), d, MPFR_RNDN);
    } else {
        float f;
        const u32 w = static_cast<u32>(operand);
        std::memcpy(&f, &w, sizeof f);
        mpfr_set_flt(x.get(), f, MPFR_RNDN);
    }
    const long p = isDouble ? 53 : 24, emin = isDouble ? -1022 : -126, emax = isDouble ? 1023 : 127;
    const mpfr_exp_t oldMin = mpfr_get_emin(), oldMax = mpfr_get_emax();
    // MPFR significands lie in [0.5, 1), so its exponents are one higher than the IEEE ones. For
    // singles the minimum is -126 - 24 + 2 = -148, and 0.5 * 2^-148 = 2^-149 is the smallest
    // subnormal. The range is MPFR's global state, hence the saved values restored before
    // returning.
    mpfr_set_emin(emin - p + 2);
    mpfr_set_emax(emax + 1);
    // MPFR's flags are sticky, so an underflow or overflow from an earlier call would otherwise be
    // credited to this one.
    mpfr_clear_flags();
    const mpfr_rnd_t rnd = fp_test::kMpfrModes[mode];
    int inex =
        root ? mpfr_rec_sqrt(out.get(), x.get(), rnd) : mpfr_ui_div(out.get(), 1, x.get(), rnd);
    // MPFR's own emulation of the format: the exponent range, then the rounding of a result
    // below the normal range to the subnormal precision.
    inex = mpfr_check_range(out.get(), inex, rnd);
    // Takes the ternary value from the steps before it, which tells it how the result was already
    // rounded and so avoids a double rounding. The order of computation, range check and
    // subnormalizing therefore matters.
    inex = mpfr_subnormalize(out.get(), inex, rnd);
    FpuMpfrResult r{};
    if (mpfr_nan_p(out.get())) {
        r = {isDouble ? 0x7FF8000000000000ull : 0x7FC00000u, FP_INVALID};
    } else {
        if (isDouble) {
            const double d = mpfr_get_d(out.get(), MPFR_RNDN);
            std::memcpy(&r.bits, &d, sizeof d);
        } else {
            const float f = mpfr_get_flt(out.get(), MPFR_RNDN);
            u32 w;
            std::memcpy(&w, &f, sizeof w);
            r.bits = w;
        }
        // Exact results expect no flags at all. That includes the reciprocal of zero: MPFR returns
        // an infinity with a ternary value of 0, and its divide-by-zero flag is not consulted.
        if (inex != 0)
            r.flags = FP_INEXACT | (mpfr_underflow_p() ? FP_UNDERFLOW : 0) |
                      (mpfr_overflow_p() ? FP_OVERFLOW : 0);
    }
    mpfr_set_emin(oldMin);
    mpfr_set_emax(oldMax);
    return r;
}

TEST_F(FpuExecTest, ReciprocalsAreCorrectlyRoundedInEveryMode) {
    std::mt19937_64 random(153);
    std::vector<u32> singles = {0x3F800000, 0x40400000, 0x3DCCCCCD, 0x7F7FFFFF, 0x00800000,
                                0x00000001, 0x00400000, 0x40800000, 0x3F000000, 0x7F000000,
                                0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0xBF800000,
                                0x40000000, 0x3F7FFFFF, 0x3F800001};
    std::vector<std::uint64_t> doubles = {
        0x3FF0000000000000ull, 0x4008000000000000ull, 0x3FB999999999999Aull, 0x7FEFFFFFFFFFFFFFull,
        0x0010000000000000ull, 0x0000000000000001ull, 0x0008000000000000ull, 0x4000000000000000ull,
        0x7FE0000000000000ull, 0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull,
        0xFFF0000000000000ull, 0xC000000000000000ull, 0x3FEFFFFFFFFFFFFFull, 0x3FF0000000000001ull};
    for (int i = 0; i < 300; ++i) {
        u32 w = static_cast<u32>(random());
        // An all-ones exponent would mean a NaN or infinity; flipping its top bit turns 0x7F812345
        // into 0x3F812345, a value between 1 and 2. The infinities listed above stay in.
        if ((w & 0x7F800000) == 0x7F800000)
            w ^= 0x40000000; // no NaNs here
        singles.push_back(w);
        std::uint64_t d = random();
        if ((d & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
            d ^= 0x4000000000000000ull;
        doubles.push_back(d);
    }
    for (bool root : {false, true}) {
        for (u32 m = 0; m < 4; ++m) {
            for (u32 negate = 0; negate < 2; ++negate) {
                const u32 bits = (root ? 1u << 8 : 0) | negate << 7;
                for (std::size_t n = 0; n < singles.size(); ++n) {
                    // Lane 1 takes the value seven places further on, wrapping round at the end,
                    // so the lanes work on different operands and TXDEFR must show the OR of both
                    // sets of flags.
                    const u32 a = singles[n], b = singles[(n + 7) % singles.size()];
                    SCOPED_TRACE(testing::Message() << root << " " << m << " " << std::hex << a);
                    Init(1, 0);
                    Mode(m);
                    Fx(2) = a;
                    Fx(3) = b;
                    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(7, 4, 2, 0, bits | kL)), 0u);
                    FpuMpfrResult r0 = FpuMpfrReciprocal(root, false, a, m);
                    FpuMpfrResult r1 = FpuMpfrReciprocal(root, false, b, m);
                    // The sign is flipped after rounding, so a directed mode applies to the
                    // positive quotient and not to the negated one. The flip also applies to a NaN
                    // result: the root of a negative number, negated, gives 0xFFC00000.
                    const u32 sign = negate ? 0x80000000u : 0;
                    EXPECT_EQ(Fx(4), static_cast<u32>(r0.bits) ^ sign);
                    EXPECT_EQ(Fx(5), static_cast<u32>(r1.bits) ^ sign);
                    EXPECT_EQ(Defr() >> 16, r0.flags | r1.flags);
                }
                for (std::uint64_t a : doubles) {
                    SCOPED_TRACE(testing::Message() << root << " " << m << " " << std::hex << a);
                    Init(1, 0);
                    Mode(m);
                    SetDouble(2, a);
                    EXPECT_EQ(PelnoxFpuExec(k, FpuWord(7, 4, 2, 0, bits | kD)), 0u);
                    const FpuMpfrResult r = FpuMpfrReciprocal(root, true, a, m);
                    EXPECT_EQ(Double(4), r.bits ^ (negate ? 1ull << 63 : 0));
                    EXPECT_EQ(Defr() >> 16, r.flags);
                }
            }
        }
    }
}

TEST_F(FpuExecTest, ReciprocalOfANaNPassesItOnQuieted) {
    // Quieting sets bit 22 and keeps the payload, so 0x7F800001 becomes 0x7FC00001 and raises
    // invalid. A NaN that is already quiet passes without a flag, and kN still inverts its sign.
    struct Case {
        u32 bits, in, out, flags;
    } cases[] = {
        {0, 0x7F800001, 0x7FC00001, FP_INVALID},
        {1 << 8, 0x7FC00005, 0x7FC00005, 0},
        {kN, 0xFFC00000, 0x7FC00000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Init(1, 0);
        Fx(2) = c.in;
        EXPECT_EQ(PelnoxFpuExec(k, FpuWord(7, 4, 2, 0, c.bits)), 0u);
        EXPECT_EQ(Fx(4), c.out);
        EXPECT_EQ(Defr() >> 16, c.flags);
    }
}

} // namespace
