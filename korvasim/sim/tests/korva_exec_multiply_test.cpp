#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/tests/sim_exec_reference.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using sim_exec_ref::Word;

class MultiplyTest : public sim_test::ContextTest {};

// Products by form and width against the reference multiply, and the flags by core family.
TEST_F(MultiplyTest, ProductsByForm) {
    struct Case {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t word;
        std::uint32_t b; // D0.1 (form 1: D0.Rd = D0.4)
        std::uint32_t c; // D0.2 or the immediate
        bool wide;
        std::uint32_t flagsBefore;
        std::uint32_t flagsAfter; // ~0: the flags of the product
    };
    const std::vector<Case> cases = {
        {"form 1, low halves only", 0, Word(6, 0, 1, 0, 4, 0, 0, 0) | (3 << 3), 0x00012345, 3,
         false, 0, 0},
        {"form 1, 32-bit", 0, Word(6, 0, 1, 0, 4, 0, 0, 4) | (0x1234 << 3), 0x89abcdef, 0x1234,
         true, 0, 0},
        {"form 1, upper half, 32-bit", 0, Word(6, 0, 1, 0, 4, 0, 0, 5) | (0x8001 << 3), 0x00000003,
         0x80010000, true, 0, 0},
        {"form 0, 16-bit, S on a full core", 0, Word(6, 1, 0, 0, 4, 1, 2, 0), 0xffff8000,
         0x1234ffff, false, 0xf, 0xf},
        {"form 0, 32-bit, S on cfg 2 clears", 2, Word(6, 1, 0, 0, 4, 1, 2, 0x40), 0xffff8000,
         0x1234ffff, true, 0xf, 0},
        {"form 0, 16-bit, S on cfg 1 sets Z N", 1, Word(6, 1, 0, 0, 4, 1, 2, 0), 0xffff8000,
         0x1234ffff, false, 0x3, ~0u},
        {"form 3, 32-bit", 0, Word(6, 0, 3, 0, 4, 1, 0, 1) | (0xc5 << 6), 0x89abcdef, 0xc5, true, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(c.cfg, 0);
        k->ulFlags = c.flagsBefore;
        const bool form1 = PelnoxInstForm(c.word) == 1;
        k->aulD0[form1 ? 4 : 1] = c.b;
        k->aulD0[2] = c.c;
        EXPECT_EQ(PelnoxDBMul(k, c.word), 0u);
        const std::uint64_t product =
            c.wide ? static_cast<std::uint64_t>(c.b) * c.c : (c.b & 0xffffu) * (c.c & 0xffffu);
        const std::uint32_t r = static_cast<std::uint32_t>(product);
        EXPECT_EQ(k->aulD0[4], r);
        const std::uint32_t flags =
            c.flagsAfter == ~0u ? (r == 0 ? 8u : 0u) | ((r >> 31) ? 4u : 0u) : c.flagsAfter;
        EXPECT_EQ(k->ulFlags, flags);
        EXPECT_TRUE(messages.log.empty());
    }
}

// A 32-bit request to a destination outside D0, D1, A0 and A1 becomes a 16-bit multiply,
// reported on configuration 1 only.
TEST_F(MultiplyTest, WideToControlRegisterIsSixteenBits) {
    for (std::uint32_t cfg : {0u, 1u}) {
        SCOPED_TRACE(cfg);
        Init(cfg, 0);
        k->aulD0[1] = 0x00020004;
        // Form 3, bit 5, destination unit 0 (CT), register 5, bit 0 (32-bit), immediate 0x40.
        const std::uint32_t w = Word(6, 0, 3, 0, 5, 1, 0, 0x21) | (0x40 << 6);
        EXPECT_EQ(PelnoxDBMul(k, w), 0u);
        EXPECT_EQ(PelnoxReadCT(k, 5), 0x100u);
        if (cfg == 1) {
            EXPECT_EQ(messages.log, std::vector<std::string>{
                                        "PelnoxDBMul 0x66285021 32-bit MUL to non-BU dest\n"});
        } else {
            EXPECT_TRUE(messages.log.empty());
        }
    }
}

// Form 0 is conditional on full cores only; an empty read pipeline refuses the instruction.
TEST_F(MultiplyTest, ConditionsAndReadPipeline) {
    struct Case {
        std::uint32_t cfg;
        std::uint32_t word;
        std::uint32_t status;
        std::uint32_t d0;
    };
    // Condition NE (bits 4..1 = 2) with Z set; the O2R word takes the read pipeline (selector 2).
    const std::uint32_t ne = Word(6, 0, 0, 0, 4, 1, 2, 2 << 1);
    const std::uint32_t pipe = Word(6, 0, 0, 0, 4, 1, 0x10, 1);
    const std::vector<Case> cases = {
        {0, ne, 0, 0x77}, {4, ne, 0, 0x77},        {2, ne, 0, 6},
        {1, ne, 0, 6},    {0, pipe, 0x8000, 0x77}, {2, pipe, 0x8000, 0x77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cfg) + " " + std::to_string(c.word));
        Init(c.cfg, 0);
        k->ulFlags = 8;
        k->aulD0[1] = 2;
        k->aulD0[2] = 3;
        k->aulD0[4] = 0x77;
        EXPECT_EQ(PelnoxDBMul(k, c.word), c.status);
        EXPECT_EQ(k->aulD0[4], c.d0);
        EXPECT_EQ(k->ulPC, 0x80000004u);
    }
}

} // namespace
