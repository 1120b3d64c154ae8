#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/korva_memory.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_test::ContextTest;

constexpr std::uint32_t C = 1, V = 2, N = 4, Z = 8, S = 0x10;

struct CondCase {
    std::uint32_t cc;
    std::uint32_t flags;
    std::uint32_t holds;
};

// Both sides of every condition, and the four signed comparisons with and without the split
// marker, which changes their meaning.
const std::vector<CondCase> kCondCases = {
    {0, 0, 1},
    {0, C | V | N | Z | S, 1},
    {1, Z, 1},
    {1, C | V | N | S, 0},
    {2, Z, 0},
    {2, 0, 1},
    {3, C, 1},
    {3, V | N | Z | S, 0},
    {4, C, 0},
    {4, 0, 1},
    {5, N, 1},
    {5, C | V | Z | S, 0},
    {6, N, 0},
    {6, 0, 1},
    {7, V, 1},
    {7, C | N | Z | S, 0},
    {8, V, 0},
    {8, 0, 1},
    {9, 0, 1},
    {9, C, 0},
    {9, Z, 0},
    {9, V | N | S, 1},
    {10, 0, 0},
    {10, C, 1},
    {10, Z | S, 1},
    {11, 0, 1},
    {11, N | V, 1},
    {11, N, 0},
    {11, V, 0},
    {11, S, 1},
    {11, S | N | V, 0},
    {11, S | N, 0},
    {11, S | V, 0},
    {11, S | C | Z, 1},
    {12, 0, 0},
    {12, N, 1},
    {12, N | V, 0},
    {12, S | N | V, 1},
    {12, S, 0},
    {12, S | V, 1},
    {13, 0, 1},
    {13, Z, 0},
    {13, N | V, 1},
    {13, N, 0},
    {13, S, 0},
    {13, S | N, 1},
    {13, S | Z, 1},
    {13, S | C | V, 0},
    {14, 0, 0},
    {14, Z, 1},
    {14, N, 1},
    {14, N | V, 0},
    {14, S | V, 1},
    {14, S | C, 1},
    {14, S | N | Z, 0},
    {14, S, 0},
    {15, C | V | N | Z | S, 0},
    {15, 0, 0},
};

TEST_F(ContextTest, ConditionTestFollowsTheFlags) {
    for (const CondCase& c : kCondCases) {
        k->ulFlags = c.flags;
        EXPECT_EQ(PelnoxTestCond(k, c.cc), c.holds)
            << "cc " << c.cc << " flags 0x" << std::hex << c.flags;
        EXPECT_EQ(k->ulFlags, c.flags);
    }
}

TEST_F(ContextTest, FlagWordsOfPlainAndSplitResults) {
    const struct {
        std::uint32_t r;
        std::uint32_t plain;
        std::uint32_t split;
    } cases[] = {
        {0, Z, S | Z | N},      {0x80000000, N, S | Z}, {0x00010000, 0, S | Z},
        {0x00000001, 0, S | N}, {0xffffffff, N, S},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PelnoxPlainFlags(c.r), c.plain) << std::hex << c.r;
        EXPECT_EQ(PelnoxSplitFlags(c.r), c.split) << std::hex << c.r;
    }
}

// The second operand from another unit, by selector, for either named unit; configuration 1
// always reads the read pipeline.
TEST_F(ContextTest, SecondOperandFromAnotherUnit) {
    for (std::uint32_t i = 0; i < 8; ++i) {
        k->aulA0[i] = 0xa0000000 + i;
        k->aulA1[i] = 0xa1000000 + i;
        k->aulD0[i] = 0xd0000000 + i;
        k->aulD1[i] = 0xd1000000 + i;
    }
    const struct {
        std::uint32_t selector;
        std::uint32_t named;
        std::uint32_t value;
    } cases[] = {
        {0, 0, 0xa1000005}, {0, 1, 0xa1000005}, {1, 0, 0xd1000005},
        {1, 1, 0xd0000005}, {3, 0, 0xa0000005}, {3, 1, 0xa0000005},
    };
    for (std::uint32_t config : {0u, 2u, 4u}) {
        for (const auto& c : cases) {
            k->ulCoreConfig = config;
            const std::uint32_t w = (c.named << 24) | (c.selector << 12) | (5u << 9) | 1;
            std::uint32_t first = 0;
            std::uint32_t second = 0;
            EXPECT_FALSE(PelnoxO2RFromPipe(k, w));
            ASSERT_TRUE(PelnoxO2ROperand(k, w, &first, &second));
            EXPECT_EQ(first, c.value) << c.selector << " " << c.named << " " << config;
            EXPECT_EQ(second, c.value);
        }
    }
    EXPECT_EQ(k->lHaltState, 0);
    EXPECT_TRUE(messages.log.empty());

    // The read pipeline is empty: with TXDIVTIME bit 31 the empty read gives zeros.
    for (std::uint32_t config : {0u, 1u}) {
        Init(config, 0);
        k->aulCT[28] = 0x80000000;
        const std::uint32_t w = config == 1 ? 0x00000a01 : 0x00002a01;
        EXPECT_TRUE(PelnoxO2RFromPipe(k, w));
        std::uint32_t first = 1;
        std::uint32_t second = 1;
        EXPECT_TRUE(PelnoxO2ROperand(k, w, &first, &second));
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(second, 0u);
        EXPECT_EQ(k->lHaltState, 0);
        // Without it the thread traps.
        k->aulCT[28] = 0;
        EXPECT_FALSE(PelnoxO2ROperand(k, w, &first, &second));
        EXPECT_EQ(k->lHaltState, 1);
        EXPECT_EQ(k->ulTrapReason, 1u);
        EXPECT_EQ(messages.log,
                  std::vector<std::string>{
                      "Attempt to read from empty read pipeline at PC = 0x80000000\n"});
    }
}

TEST_F(ContextTest, TemplateExpansionTakesTheInstanceRegisterFields) {
    const struct {
        std::uint32_t templateWord;
        std::uint32_t instance;
        std::uint32_t expanded;
        std::uint32_t extra;
    } cases[] = {
        // Group 5 keeps bit 5 apart as the extra bit.
        {0x50000020, 0x1234u << 9, 0x50000000 | (0x1234u << 9), 1},
        {0x50000022, 0xff000000, 0x50000000, 1},
        {0x50ffffff, 0, 0x500001dd, 1},
        // Group 6 with bits 8 and 5 keeps bit 0.
        {0x60000123, 0x00fffe00, 0x60ffff21, 0},
        {0x60000023, 0, 0x60000020, 1},
        // Other groups keep bits 8..2; bit 0 is the extra bit.
        {0x2a000003, 0x000001f0, 0x2a000000, 1},
        {0x0bfffffe, 0x00aaaa00, 0x0baaabfc, 0},
    };
    for (const auto& c : cases) {
        for (std::uint32_t slot : {0u, 7u, 15u}) {
            k->aulTX[slot] = c.templateWord;
            std::uint32_t t = 0;
            std::uint32_t extra = 9;
            EXPECT_EQ(PelnoxTemplateExpand(k, c.instance | slot, &t, &extra), c.expanded)
                << std::hex << c.templateWord;
            EXPECT_EQ(t, c.templateWord);
            EXPECT_EQ(extra, c.extra) << std::hex << c.templateWord;
            EXPECT_EQ(PelnoxTemplateExpand(k, c.instance | slot, nullptr, nullptr), c.expanded);
            k->aulTX[slot] = 0;
        }
    }
}

// A template definition stores the word and advances the PC, and changes nothing else.
TEST_F(ContextTest, TemplateDefinitionChangesOnlyTheTableAndThePc) {
    for (std::uint32_t w : {0x00000002u, 0x1fffe9feu & ~0x06000000u, 0x18001a02u}) {
        Init(0, 1);
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = i * 3 + 1;
            k->aulD1[i] = i * 5 + 2;
        }
        k->ulFlags = 0x0a;
        KORVAMARLSTONECONTEXT before = *k;
        std::uint32_t out0 = 1;
        std::uint32_t out1 = 1;
        EXPECT_EQ(PelnoxAddSub(k, w, &out0, &out1), 0u);
        EXPECT_EQ(out0, 0u);
        EXPECT_EQ(out1, 0u);
        const std::uint32_t slot = (w >> 9) & 15;
        EXPECT_EQ(k->aulTX[slot], w);
        EXPECT_EQ(k->ulPC, 0x80000004u);
        before.aulTX[slot] = w;
        before.ulPC += 4;
        EXPECT_EQ(std::memcmp(&before, k, sizeof before), 0) << std::hex << w;
    }
}

} // namespace
