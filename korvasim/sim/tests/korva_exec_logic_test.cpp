#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_exec_reference.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_exec_ref::Word;

constexpr std::uint32_t kStart = 0x80000000;

// A QuickRot control word from its fields.
constexpr std::uint32_t Control(std::uint32_t rotate, std::uint32_t start, std::uint32_t width,
                                std::uint32_t low8) {
    return (width << 24) | (start << 16) | (rotate << 8) | low8;
}

constexpr std::uint32_t Rotl(std::uint32_t x, unsigned n) {
    return n ? (x << n) | (x >> (32 - n)) : x;
}

std::uint32_t Op(std::uint32_t group, std::uint32_t a, std::uint32_t b) {
    return group == 2 ? a & b : group == 3 ? a | b : a ^ b;
}

class LogicTest : public sim_test::ContextTest {
protected:
    void Fill() {
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = 0x9e3779b9u * (i + 1);
            k->aulD1[i] = 0x85ebca6bu * (i + 3);
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            k->aulA0[i] = 0xa0000000u + 0x1111u * i;
            k->aulA1[i] = 0xa1000000u + 0x2222u * i;
        }
    }
};

// The form-1 immediate: h in bits 18..3, sign-extended with bit 1, upper half with bit 0, the
// other half filled with ones with bit 2; each case ANDed into all ones.
TEST_F(LogicTest, FormOneImmediates) {
    struct Case {
        std::uint32_t h;
        std::uint32_t low3;
        std::uint32_t operand;
    };
    const std::vector<Case> cases = {
        {0x00ff, 5, 0x00ffffff}, {0x00ff, 4, 0xffff00ff}, {0x00ff, 0, 0x000000ff},
        {0x00ff, 1, 0x00ff0000}, {0x8001, 2, 0xffff8001}, {0x8001, 0, 0x00008001},
        {0x8001, 6, 0xffff8001}, {0x1234, 4, 0xffff1234}, {0x1234, 1, 0x12340000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h * 8 + c.low3);
        Init(0, 0);
        k->aulD1[9] = 0xffffffff;
        const std::uint32_t w = Word(2, 0, 1, 1, 9, 0, 0, 0) | (c.h << 3) | c.low3;
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, w), 0u);
        EXPECT_EQ(k->aulD1[9], c.operand);
        EXPECT_EQ(k->ulPC, kStart + 4);
    }
}

// Single-unit forms of the three groups, against the operation of the operands named.
TEST_F(LogicTest, SingleFormsWriteTheirDestination) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t unit;
        std::uint32_t reg;
        std::uint32_t a; // register index into the filled D0 or D1 (first operand)
        std::uint32_t b; // the second operand value (-1: the filled register rs2)
    };
    for (std::uint32_t group = 2; group <= 4; ++group) {
        Init(0, 0);
        Fill();
        const KORVAMARLSTONECONTEXT f = *k;
        const std::vector<Case> cases = {
            {"form 0 D0", Word(group, 1, 0, 0, 3, 5, 6, 0), 1, 3, f.aulD0[5], f.aulD0[6]},
            {"form 0 D1 O2R A0.5", Word(group, 1, 0, 1, 4, 7, 0x1d, 1), 2, 4, f.aulD1[7],
             f.aulA0[5]},
            {"form 0 D0 O2R partner D1.2", Word(group, 1, 0, 0, 4, 7, 0x0a, 1), 1, 4, f.aulD0[7],
             f.aulD1[2]},
            {"form 2 to A1.6", Word(group, 1, 2, 0, 6, 1, 2, (4 << 5)), 4, 6, f.aulD0[1],
             f.aulD0[2]},
            {"form 3 to D1 by bits 4..1", Word(group, 1, 3, 0, 8, 3, 0, 0x20 | (2 << 1)) | 0x3fc0,
             2, 8, f.aulD0[3], 0xff},
            {"form 3 conditional, cc 0", Word(group, 1, 3, 1, 8, 3, 0, 0) | (0x5a << 6), 2, 8,
             f.aulD1[3], 0x5a},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " group " + std::to_string(group));
            *k = f;
            k->ulFlags = 0;
            EXPECT_EQ(PelnoxDBAndXOrDSP(k, c.word), 0u);
            const std::uint32_t r = Op(group, c.a, c.b);
            const std::uint32_t* dest = c.unit == 1   ? k->aulD0
                                        : c.unit == 2 ? k->aulD1
                                        : c.unit == 3 ? k->aulA0
                                                      : k->aulA1;
            EXPECT_EQ(dest[c.reg], r);
            EXPECT_EQ(k->ulFlags, (r == 0 ? 8u : 0u) | ((r >> 31) ? 4u : 0u));
        }
    }
}

// QuickRot rotate 4, start 0, width 8, fill0 0, fill1 1: bits 4..11 take the operation with the
// rotated second operand, the rest keep the first operand.
TEST_F(LogicTest, QuickRotMergesTheWindow) {
    for (std::uint32_t group = 2; group <= 4; ++group) {
        SCOPED_TRACE(group);
        Init(0, 0);
        k->aulD0[1] = 0x13579bdf;
        k->aulD0[2] = 0xfedcba98;
        k->aulA0[2] = Control(4, 0, 8, 0x02);
        // Form 0, QuickRot (bit 6), first control register.
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, Word(group, 0, 0, 0, 3, 1, 2, 0x40)), 0u);
        const std::uint32_t full = Op(group, 0x13579bdf, Rotl(0xfedcba98, 4));
        EXPECT_EQ(k->aulD0[3], (full & 0x00000ff0) | (0x13579bdf & 0xfffff00f));
        EXPECT_EQ(k->aulA0[2], Control(4, 0, 8, 0x02));
        EXPECT_TRUE(messages.log.empty());
    }
    // Forced masks: force with value 1 sets the masked bits, with value 0 clears them.
    for (const auto& [low8, expected] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0x0e, 0xfffffa5f}, {0x06, 0x00000a50}}) {
        Init(0, 0);
        k->aulD1[1] = 0x0;
        k->aulD1[2] = 0xa5;
        k->aulA1[3] = Control(4, 0, 8, low8);
        // Form 0 OR on D1 with the second control register (bit 7).
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, Word(3, 0, 0, 1, 3, 1, 2, 0xc0)), 0u);
        EXPECT_EQ(k->aulD1[3], expected);
    }
}

// The window width field 0 means 32 bits; the limit n + s + w > 32 stops the thread on
// configuration 0 after the instruction, and is not checked on configuration 4.
TEST_F(LogicTest, QuickRotWindowAndLimit) {
    struct Case {
        std::uint32_t cfg;
        std::uint32_t control;
        std::uint32_t second;
        bool v;
        bool stops;
    };
    const std::vector<Case> cases = {
        // flagMode 3: the operand covers the whole window.
        {0, Control(0, 5, 0, 0xc0), 0xffffffff, true, false},
        {0, Control(0, 5, 0, 0xc0), 0xfffffffe, false, false},
        // flagMode 0: the operand misses the window (bits 30, 31 and 0..5 with s 30, w 8).
        {4, Control(0, 30, 8, 0x00), 0x3fffffc0, true, false},
        {4, Control(0, 30, 8, 0x00), 0x00000001, false, false},
        {0, Control(20, 8, 8, 0xc0), 0, false, true},
        {4, Control(20, 8, 8, 0xc0), 0, false, false},
        // flagMode 1 and 2: rotate or start above 14.
        {4, Control(15, 0, 1, 0x40), 0, true, false},
        {4, Control(14, 0, 1, 0x40), 0, false, false},
        {4, Control(0, 15, 1, 0x80), 0, true, false},
        {4, Control(30, 0, 2, 0x60), 0, false, false}, // (30 + 2) mod 32 with stepRotate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        Init(c.cfg, 0);
        k->aulD0[1] = 0x12345678;
        k->aulD0[2] = c.second;
        k->aulA0[2] = c.control;
        // XOR with S, form 0, QuickRot.
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, Word(4, 1, 0, 0, 3, 1, 2, 0x40)), 0u);
        EXPECT_EQ((k->ulFlags & 2) != 0, c.v);
        if (c.stops) {
            EXPECT_EQ(messages.log, std::vector<std::string>{
                                        "PelnoxDBAndXOrDSP: QuickRot outside limits 20,8,8\n"});
        } else {
            EXPECT_TRUE(messages.log.empty());
        }
        EXPECT_EQ(k->lHaltState, c.stops ? 1 : 0);
        EXPECT_EQ(k->ulHaltReason, c.stops ? 1u : 0u);
        EXPECT_EQ(k->ulPC, kStart + 4);
    }
}

// stepRotate with rotate 28 and width 8 leaves rotate 4, also when the condition of an 8-bit
// immediate form is false; stepStart advances start the same way.
TEST_F(LogicTest, QuickRotStepsItsControlWord) {
    struct Case {
        std::uint32_t cc;
        std::uint32_t control;
        std::uint32_t after;
    };
    const std::vector<Case> cases = {
        {15, Control(28, 0, 8, 0x20 | 0x0c), Control(4, 0, 8, 0x20 | 0x0c)},
        {0, Control(28, 0, 8, 0x20 | 0x0c), Control(4, 0, 8, 0x20 | 0x0c)},
        {15, Control(1, 30, 4, 0x10) | 0x80000000, Control(1, 2, 4, 0x10) | 0x80000000},
        {0, Control(3, 3, 0, 0x30), Control(3, 3, 0, 0x30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        Init(4, 0);
        k->aulD1[1] = 0x11111111;
        k->aulD1[6] = 0x66666666;
        k->aulA1[2] = c.control;
        // Form 3 AND on D1, condition bits 4..1, QuickRot bit 0.
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, Word(2, 0, 3, 1, 6, 1, 0, (c.cc << 1) | 1) | (0xff << 6)),
                  0u);
        EXPECT_EQ(k->aulA1[2], c.after);
        EXPECT_EQ(k->aulD1[6], c.cc == 15 ? 0x66666666u : k->aulD1[6]);
    }
}

// An O2R operand from the read pipeline: refused when it is empty, with nothing written; on
// configuration 1 a dual O2R operand comes from the read pipeline whatever its selector.
TEST_F(LogicTest, ReadPipelineOperands) {
    struct Case {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t divTime;
        std::uint32_t word;
        std::uint32_t status;
        std::uint32_t d0;
    };
    // Dual XOR of form 0 (bit 8) with O2R selector 0 (A1.3); single XOR with selector 2.
    const std::uint32_t dual = Word(4, 0, 0, 0, 5, 1, 0x03, 0x101);
    const std::uint32_t single = Word(4, 0, 0, 0, 5, 1, 0x13, 0x001);
    const std::vector<Case> cases = {
        {"single, selector 2, empty", 0, 0, single, 0x8000, 0x55555555},
        {"single, selector 2, zeros", 0, 0x80000000, single, 0, 0x11111111},
        {"dual cfg 1, selector 0, empty", 1, 0, dual, 0x8000, 0x55555555},
        {"dual cfg 1, selector 0, zeros", 1, 0x80000000, dual, 0, 0x11111111},
        {"dual cfg 2, selector 0 reads A1.3", 2, 0, dual, 0, 0x11111111 ^ 0xa1000333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(c.cfg, 0);
        k->aulCT[28] = c.divTime;
        k->aulD0[1] = 0x11111111;
        k->aulD0[5] = 0x55555555;
        k->aulA1[3] = 0xa1000333;
        k->ulFlags = 3;
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, c.word), c.status);
        EXPECT_EQ(k->aulD0[5], c.d0);
        EXPECT_EQ(k->ulFlags, 3u);
        EXPECT_EQ(k->ulPC, kStart + 4);
    }
}

// The write of 0 to TXENABLE returns 4; a template definition stores itself and nothing else.
TEST_F(LogicTest, TxEnableWriteAndTemplateDefinition) {
    Init(0, 0);
    Fill();
    k->aulCT[0] = 1;
    ASSERT_EQ(PelnoxReadCT(k, 0) & 1, 1u);
    EXPECT_EQ(PelnoxDBAndXOrDSP(k, 0x44000000), 4u);
    // The enable bit is the one TXENABLE keeps; the rest of the word is composed.
    EXPECT_EQ(PelnoxReadCT(k, 0) & 1, 0u);

    Init(0, 0);
    Fill();
    const KORVAMARLSTONECONTEXT before = *k;
    EXPECT_EQ(PelnoxDBAndXOrDSP(k, 0x40000002), 0u);
    EXPECT_EQ(k->aulTX[0], 0x40000002u);
    KORVAMARLSTONECONTEXT expected = before;
    expected.aulTX[0] = 0x40000002;
    expected.ulPC += 4;
    EXPECT_EQ(std::memcmp(&expected, k, sizeof expected), 0);
}

// Dual form 1: both units with bit 2, the named one only without; in split mode the field is
// copied into both halves and the flags are the split flags of the named result.
TEST_F(LogicTest, DualImmediateForms) {
    struct Case {
        const char* what;
        std::uint32_t mode;
        std::uint32_t word;
        std::uint32_t d0;
        std::uint32_t d1;
        std::uint32_t flags;
    };
    const std::uint32_t base0 = 0x12340000;
    const std::uint32_t base1 = 0xff00ff00;
    const std::vector<Case> cases = {
        {"AND both, sign-extended", 0, Word(2, 1, 1, 0, 7, 0, 0, 7) | (0x80ff << 3),
         base0 & 0xffff80ff, base1 & 0xffff80ff, 0x0},
        {"OR D1 only", 0, Word(3, 1, 1, 1, 7, 0, 0, 3) | (0x00ff << 3), base0, base1 | 0xff, 0x4},
        {"split AND both", 1, Word(2, 1, 1, 0, 7, 0, 0, 7) | (0x00ff << 3), 0x00340000, 0, 0x18},
        {"split XOR D1", 1, Word(4, 1, 1, 1, 7, 0, 0, 3) | (0xff00 << 3), base0, 0x00000000, 0x1c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        k->aulCT[1] = c.mode;
        k->aulD0[7] = base0;
        k->aulD1[7] = base1;
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, c.word), 0u);
        EXPECT_EQ(k->aulD0[7], c.d0);
        EXPECT_EQ(k->aulD1[7], c.d1);
        EXPECT_EQ(k->ulFlags, c.flags);
    }
}

// The dual wide window with both units: one 64-bit mask, low half for the named unit, and the
// named unit's second operand for both; the limit is 64 then and 32 without both units, where it
// is only reported.
TEST_F(LogicTest, DualWideQuickRot) {
    struct Case {
        bool both;
        std::uint32_t d0;
        std::uint32_t d1;
        std::vector<std::string> log;
    };
    const std::uint32_t a0 = 0x11223344;
    const std::uint32_t a1 = 0x55667788;
    const std::uint32_t b0 = 0xf0f0f0f0;
    const std::uint32_t b1 = 0x0f0f0f0f;
    const std::vector<Case> cases = {
        {true,
         (a0 & 0x00ffffff) | ((a0 | b0) & 0xff000000),
         (a1 & 0xffffff00) | ((a1 | b0) & 0xff),
         {}},
        // Without both units the single path's 32-bit mask applies: with the window's end at
        // (24 + 16) mod 32 = 8 it covers every bit, so the first operand stays.
        {false, a0, a1, {"PelnoxDBAndXOrDSP: QRot > limits 0, 24, 16\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.both);
        Init(0, 0);
        k->aulD0[1] = a0;
        k->aulD1[1] = a1;
        k->aulD0[2] = b0;
        k->aulD1[2] = b1;
        k->aulA0[2] = Control(0, 24, 16, 0x03);
        // Dual OR, form 0: bit 8, QuickRot bit 6, wide bit 5, both bit 4.
        const std::uint32_t w = Word(3, 0, 0, 0, 3, 1, 2, 0x160 | (c.both ? 0x10 : 0));
        EXPECT_EQ(PelnoxDBAndXOrDSP(k, w), 0u);
        EXPECT_EQ(k->aulD0[3], c.d0);
        EXPECT_EQ(k->aulD1[3], c.both ? c.d1 : 0u);
        EXPECT_EQ(messages.log, c.log);
    }
}

// Every data-unit group stores a form-0 word with bit 1 as template (bits 12..9) and does
// nothing else.
TEST_F(LogicTest, TemplateDefinitionsOfTheDataUnitGroups) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t (*run)(KORVAMARLSTONECONTEXT*, std::uint32_t);
    };
    const std::vector<Case> cases = {
        {"AND", Word(2, 1, 0, 1, 3, 1, 5, 0x1fe), &PelnoxDBAndXOrDSP},
        {"XOR", Word(4, 0, 0, 0, 3, 1, 0xf, 0x142), &PelnoxDBAndXOrDSP},
        {"shift", Word(5, 1, 0, 1, 3, 1, 7, 0x1c2), &PelnoxDBShift},
        {"multiply", Word(6, 1, 0, 0, 3, 1, 9, 0x142), &PelnoxDBMul},
        {"compare", Word(7, 1, 0, 0, 3, 1, 0xe, 0x13e),
         [](KORVAMARLSTONECONTEXT* c, std::uint32_t w) {
             std::uint32_t o1 = 0;
             std::uint32_t o2 = 0;
             return PelnoxDBCmpTst(c, w, &o1, &o2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        Fill();
        KORVAMARLSTONECONTEXT expected = *k;
        expected.aulTX[(c.word >> 9) & 15] = c.word;
        expected.ulPC += 4;
        EXPECT_EQ(c.run(k, c.word), 0u);
        EXPECT_EQ(std::memcmp(&expected, k, sizeof expected), 0);
    }
}

// On full cores a form-0 word with bits 8 and 3 is the dual arithmetic of its group: group 4 the
// dual multiply, groups 2 and 3 the dual add and subtract; the older cores keep it a dual logic
// operation.
TEST_F(LogicTest, DualArithmeticIsHandedOn) {
    for (const std::uint32_t group : {2u, 3u, 4u}) {
        for (const std::uint32_t cfg : {0u, 2u}) {
            SCOPED_TRACE(std::to_string(group) + " cfg " + std::to_string(cfg));
            const std::uint32_t w = Word(group, 1, 0, 0, 3, 1, 2, 0x118);
            Init(cfg, 0);
            Fill();
            KORVAMARLSTONECONTEXT handed = *k;
            EXPECT_EQ(PelnoxDBAndXOrDSP(k, w), 0u);
            if (cfg == 0) {
                PelnoxAdvancePC(&handed);
                std::uint32_t o0 = 0;
                std::uint32_t o1 = 0;
                EXPECT_EQ(group == 4 ? PelnoxDspMul(&handed, w)
                                     : PelnoxDspAddSub(&handed, w, &o0, &o1),
                          0u);
                EXPECT_EQ(std::memcmp(&handed, k, sizeof handed), 0);
            } else {
                EXPECT_EQ(k->aulD0[3], Op(group, handed.aulD0[1], handed.aulD0[2]));
                EXPECT_EQ(k->aulD1[3], Op(group, handed.aulD1[1], handed.aulD1[2]));
            }
        }
    }
}

// On full cores register numbers of 16 or more in the dual forms are DSP RAM: a source reads 0
// and advances its pointer, a destination stores nothing and advances its write pointer, for the
// named unit and with both units its partner too.
TEST_F(LogicTest, DspRamOperandsOfTheDualForms) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t (*run)(KORVAMARLSTONECONTEXT*, std::uint32_t);
        std::uint32_t d0;
        std::uint32_t d1;
        std::uint32_t pos; // the pointer index advanced
        std::uint32_t dr0;
        std::uint32_t dr1;
    };
    const auto compare = [](KORVAMARLSTONECONTEXT* c, std::uint32_t w) {
        std::uint32_t o1 = 0;
        std::uint32_t o2 = 0;
        return PelnoxDBCmpTst(c, w, &o1, &o2);
    };
    const std::vector<Case> cases = {
        {"XOR from bank A pointer 0, both", Word(4, 0, 0, 0, 3, 0x11, 2, 0x110), &PelnoxDBAndXOrDSP,
         7, 9, 0, 1, 1},
        {"OR to write pointer 1, D1 alone", Word(3, 0, 0, 1, 0x15, 2, 2, 0x100), &PelnoxDBAndXOrDSP,
         0x33, 0x44, 3, 0, 1},
        {"LSL from bank A pointer 0, both", Word(5, 0, 1, 0, 3, 0x11, 1, 0x110), &PelnoxDBShift, 0,
         0, 0, 1, 1},
        {"LSL to write pointer 1, D1 alone", Word(5, 0, 1, 1, 0x15, 2, 1, 0x100), &PelnoxDBShift,
         0x33, 0x44, 3, 0, 1},
        {"ABS to write pointer 1, both", Word(7, 0, 0, 0, 0x15, 2, 2, 0x110 | 0x28), compare, 0x33,
         0x44, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        k->aulCT[14] = 16u << 16; // 16 address bits
        k->aulD0[2] = 7;
        k->aulD1[2] = 9;
        k->aulD0[3] = 0x33;
        k->aulD1[3] = 0x44;
        k->aulD0[0x15] = 0x55;
        k->aulD1[0x15] = 0x66;
        EXPECT_EQ(c.run(k, c.word), 0u);
        EXPECT_EQ(k->aulD0[3], c.d0);
        EXPECT_EQ(k->aulD1[3], c.d1);
        EXPECT_EQ(k->aulD0[0x15], 0x55u);
        EXPECT_EQ(k->aulD1[0x15], 0x66u);
        EXPECT_EQ(k->aulDR0[c.pos], c.dr0);
        EXPECT_EQ(k->aulDR1[c.pos], c.dr1);
    }
}

} // namespace
