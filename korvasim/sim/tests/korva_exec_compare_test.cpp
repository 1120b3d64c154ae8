#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_exec_reference.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_exec_ref::Word;

// Sub-operation bits of form 0: e = bit 2 + 2 x bit 3 + 8 x bit 5.
constexpr std::uint32_t SubOp(std::uint32_t e) {
    return ((e & 1) << 2) | ((e & 2) << 2) | ((e & 8) << 2);
}

class CompareTest : public sim_test::ContextTest {
protected:
    std::uint32_t Run(std::uint32_t w) {
        out1 = out2 = 0xdeadbeef;
        return PelnoxDBCmpTst(k, w, &out1, &out2);
    }
    std::uint32_t out1 = 0;
    std::uint32_t out2 = 0;
};

// Compare and test of the single forms: the flags, the result word, and nothing written.
TEST_F(CompareTest, CompareAndTestSetFlagsOnly) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t a;
        std::uint32_t b;
        std::uint32_t result;
        std::uint32_t flags;
    };
    const std::vector<Case> cases = {
        {"CMP 1, 2", Word(7, 0, 0, 0, 9, 1, 2, 0), 1, 2, 0xffffffff, 0x5},
        {"CMP equal", Word(7, 0, 0, 0, 9, 1, 2, 0), 7, 7, 0, 0x8},
        {"CMP overflow", Word(7, 0, 0, 0, 9, 1, 2, 0), 0x80000000, 1, 0x7fffffff, 0x2},
        {"TST", Word(7, 1, 0, 0, 9, 1, 2, 0), 0xf0f0f0f0, 0x80000001, 0x80000000, 0x4},
        {"TST zero", Word(7, 1, 0, 0, 9, 1, 2, 0), 0xf0, 0x0f, 0, 0x8},
        {"CMP immediate, ones-filled", Word(7, 0, 1, 0, 1, 0, 0, 4) | (0x0002 << 3), 0xffff0002,
         0xffff0002, 0, 0x8},
        {"CMP 8-bit immediate, cc 0", Word(7, 0, 3, 0, 0, 1, 0, 0) | (0x80 << 6), 0x7f, 0x80,
         0xffffffff, 0x5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        k->aulD0[1] = c.a;
        k->aulD0[2] = c.b;
        k->aulD0[9] = 0x99;
        const KORVAMARLSTONECONTEXT before = *k;
        EXPECT_EQ(Run(c.word), 0u);
        EXPECT_EQ(out1, c.result);
        EXPECT_EQ(out2, c.result);
        EXPECT_EQ(k->ulFlags, c.flags);
        EXPECT_EQ(std::memcmp(k->aulD0, before.aulD0, sizeof before.aulD0), 0);
        EXPECT_EQ(k->ulPC, before.ulPC + 4);
    }
}

// The register-form operations of the single path: result in Rd, flags by the table.
TEST_F(CompareTest, SingleRegisterOperations) {
    struct Case {
        std::uint32_t e;
        bool test;
        std::uint32_t a;
        std::uint32_t b;
        std::uint32_t result;
        std::uint32_t flags;
    };
    const std::vector<Case> cases = {
        {1, false, 0x00010000, 0, 16, 0x0},
        {1, false, 0xffff0000, 0, 15, 0x4},
        {1, false, 0, 0, 0xffffffff, 0x8},
        {1, false, 0xffffffff, 0, 0xffffffff, 0x4},
        {2, false, 0x00010000, 0, 14, 0x0},
        {2, false, 0xffff0000, 0, 15, 0x4},
        {2, false, 0, 0, 31, 0x8},
        {2, true, 0xffffffff, 5, 31, 0x4},
        {10, false, 0x80000000, 0, 0x80000000, 0x8},
        {10, false, 0xfffffffb, 0, 5, 0x0},
        {10, false, 7, 0, 7, 0x7},
        {8, false, 0xffffffff, 1, 0xffffffff, 0x4},
        {9, false, 0xffffffff, 1, 1, 0x4},
        {8, true, 3, 6, 3, 0x0},
        {11, false, 0x00010000, 20, 14, 0x0},
        {11, false, 0x00010000, 0xfffffff0, 0xfffffff0, 0x0},
        {3, false, 1, 2, 0, 0x5},
        {3, true, 6, 3, 0, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.e) + " " + std::to_string(c.a));
        Init(0, 0);
        k->aulD1[1] = c.a;
        k->aulD1[2] = c.b;
        k->aulD1[9] = 0x99;
        EXPECT_EQ(Run(Word(7, c.test, 0, 1, 9, 1, 2, SubOp(c.e))), 0u);
        EXPECT_EQ(k->aulD1[9], c.result);
        EXPECT_EQ(out1, c.result);
        EXPECT_EQ(k->ulFlags, c.flags);
    }
    // Normalise then min on configuration 1 is refused with its message, the flags unchanged.
    Init(1, 0);
    k->ulFlags = 0x3;
    k->ulInstPC = 0x80000000;
    const std::uint32_t w = Word(7, 0, 0, 1, 9, 1, 2, SubOp(11));
    EXPECT_EQ(Run(w), 0x8000u);
    EXPECT_EQ(k->ulFlags, 0x3u);
    char text[128];
    std::snprintf(text, sizeof text,
                  "Undefined CMP/TST flags in instruction 0x%08x at address 0x80000000\n", w);
    EXPECT_EQ(messages.log, std::vector<std::string>{text});
}

// The dual path: both units, absolute value with saturation, split halves.
TEST_F(CompareTest, DualForms) {
    struct Case {
        const char* what;
        std::uint32_t mode;
        std::uint32_t word;
        std::uint32_t a0, a1, b0, b1;
        std::uint32_t d0, d1, flags;
    };
    const std::vector<Case> cases = {
        {"CMP both, nothing written", 0, Word(7, 0, 0, 0, 9, 1, 2, 0x110), 1, 5, 2, 5, 0x99, 0x99,
         0x5},
        {"ABS both, saturating", 0x10, Word(7, 0, 0, 0, 9, 1, 2, 0x110 | SubOp(10)), 0x80000000,
         0xfffffffe, 0, 0, 0x7fffffff, 2, 0x8},
        {"ABS D1, not saturating", 0, Word(7, 0, 0, 1, 9, 1, 2, 0x100 | SubOp(10)), 0x80000000,
         0x80000000, 0, 0, 0x99, 0x80000000, 0x8},
        {"split MIN both", 1, Word(7, 0, 0, 0, 9, 1, 2, 0x110 | SubOp(8)), 0xffff0005, 0x00010001,
         0x00010003, 0x00010002, 0xffff0003, 0x00010001, 0x12},
        {"split FFB D0", 1, Word(7, 0, 0, 0, 9, 1, 2, 0x100 | SubOp(1)), 0x0001ffff, 0, 0, 0,
         0x0000ffff, 0x99, 0x10},
        {"TST immediate both", 0, Word(7, 1, 1, 0, 9, 0, 0, 7) | (0x8000 << 3), 0, 0, 0, 0, 0x99,
         0x99, 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(0, 0);
        k->aulCT[1] = c.mode;
        k->aulD0[1] = c.a0;
        k->aulD1[1] = c.a1;
        k->aulD0[2] = c.b0;
        k->aulD1[2] = c.b1;
        k->aulD0[9] = k->aulD1[9] = 0x99;
        EXPECT_EQ(Run(c.word), 0u);
        EXPECT_EQ(k->aulD0[9], c.d0);
        EXPECT_EQ(k->aulD1[9], c.d1);
        EXPECT_EQ(k->ulFlags, c.flags);
    }
}

// A conditional compare takes its read-pipeline operand before the condition: an empty pipeline
// refuses it; a false condition leaves the flags.
TEST_F(CompareTest, ConditionalFormAndReadPipeline) {
    struct Case {
        std::uint32_t divTime;
        std::uint32_t cc;
        std::uint32_t status;
        std::uint32_t flags;
    };
    const std::vector<Case> cases = {
        {0, 15, 0x8000, 0x1}, {0x80000000, 15, 0, 0x1}, {0x80000000, 0, 0, 0x0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cc);
        Init(0, 0);
        k->aulCT[28] = c.divTime;
        k->ulFlags = 1;
        k->aulD0[1] = 5;
        // Form 2, O2R selector 2, condition bits 4..1.
        EXPECT_EQ(Run(Word(7, 0, 2, 0, 0, 1, 0x10, (c.cc << 1) | 1)), c.status);
        EXPECT_EQ(k->ulFlags, c.flags);
        EXPECT_EQ(k->ulPC, 0x80000004u);
    }
}

} // namespace
