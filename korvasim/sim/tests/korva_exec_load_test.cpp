#include "korvasim/sim/korva_exec_memory.h"

#include "korvasim/sim/tests/sim_memory_ops.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using sim_memory::kBaseA0;
using sim_memory::kBaseA1;
using sim_memory::kBaseD1;
using sim_memory::MultipleWord;
using sim_memory::ReadAddress;
using sim_memory::RunRepeated;
using sim_memory::Transfer;
using sim_memory::TransferWord;

constexpr std::uint32_t kLoadStart = 0x80000000;

// One read request as the memory interface got it.
struct LoadRead {
    std::uint32_t address;
    std::uint32_t unit;
    std::uint32_t dest;
    bool operator==(const LoadRead& o) const {
        return address == o.address && unit == o.unit && dest == o.dest;
    }
};

std::ostream& operator<<(std::ostream& os, const LoadRead& r) {
    return os << std::hex << "{0x" << r.address << ", unit " << r.unit << ", code 0x" << r.dest
              << "}";
}

class LoadTest : public sim_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        Fill();
    }
    void Fill() {
        sim_memory::FillRegisterPattern(k);
        k->ulInstPC = kLoadStart;
    }
    std::vector<LoadRead> Reads() const {
        std::vector<LoadRead> r;
        for (const PelnoxEvent& e : Posted(kEvRead)) {
            r.push_back({ReadAddress(e), e.bEvUnit, e.bEvDest});
        }
        return r;
    }
    std::uint32_t Fx(std::uint32_t n) const {
        return (n & 1) ? k->aulFXOdd[n >> 1] : k->aulFXEven[n >> 1];
    }
};

// A single load issues one read for its destination and writes no register but its base.
TEST_F(LoadTest, SingleLoadsIssueOneRead) {
    struct Case {
        const char* what;
        std::uint32_t config;
        Transfer t;
        LoadRead read;
        std::uint32_t baseAfter;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const std::vector<Case> cases = {
        {"word, base kept",
         0,
         {2, true, 3, 5, 2, false, kBaseA0, 1, false},
         {f.aulA0[2] + 12, 1, 64 + 5},
         f.aulA0[2]},
        {"byte, post-modified and written back",
         0,
         {0, true, 0x3F, 7, 4, true, kBaseA1, 2, true},
         {f.aulA1[4], 2, 7},
         f.aulA1[4] - 1},
        {"halfword through an offset register, pre-modified",
         0,
         {1, false, 3, 9, 2, true, kBaseA0, 3, false},
         {f.aulA0[2] + f.aulA0[3], 3, 32 + 9},
         f.aulA0[2] + f.aulA0[3]},
        {"pair through a D1 base",
         0,
         {3, true, 1, 4, 20, false, kBaseD1, 1, false},
         {f.aulD1[20] + 8, 1, 96 + 4},
         f.aulD1[20]},
        {"port unit: the register alone",
         0,
         {2, true, 0, 16, 2, false, kBaseA0, 6, false},
         {f.aulA0[2], 6, 16},
         f.aulA0[2]},
        {"FX register from bits 22..19",
         0,
         {2, true, 0, 0x1A, 2, false, kBaseA0, 9, false},
         {f.aulA0[2], 9, 64 + 10},
         f.aulA0[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        k->ulCoreConfig = c.config;
        const std::uint32_t base = c.t.baseUnit == kBaseD1 ? 20 : c.t.base;
        ASSERT_EQ(PelnoxLoad(k, TransferWord(0xC, c.t)), 0u);
        EXPECT_EQ(Reads(), std::vector<LoadRead>{c.read});
        const std::uint32_t* file = c.t.baseUnit == kBaseD1   ? k->aulD1
                                    : c.t.baseUnit == kBaseA1 ? k->aulA1
                                                              : k->aulA0;
        EXPECT_EQ(file[base], c.baseAfter);
        EXPECT_EQ(k->ulPC, kLoadStart + 4);
        EXPECT_TRUE(messages.error.empty());
    }
}

// A refused read request leaves the program counter and the base as they were.
TEST_F(LoadTest, RefusedReadWritesNothing) {
    Init(1, 0);
    Fill();
    k->ulRdOut = 1;
    const std::uint32_t a2 = k->aulA0[2];
    EXPECT_EQ(PelnoxLoad(k, TransferWord(0xC, {2, true, 1, 5, 2, true, kBaseA0, 1, false})),
              0x8000u);
    EXPECT_EQ(k->aulA0[2], a2);
    EXPECT_EQ(k->ulPC, kLoadStart);
    EXPECT_EQ(messages.log,
              std::vector<std::string>{"IssueReadAddress loads with pipeline not empty\n"});
}

// Multiple loads: one read per step with the register code of the destination kind, the base
// post-modified by the element and written back.
TEST_F(LoadTest, MultipleLoadsReadOneElementPerStep) {
    struct Case {
        const char* what;
        std::uint32_t config;
        std::uint32_t txmode;
        std::uint32_t word;
        std::uint32_t elementBytes;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> reads; // unit, code
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const auto w = [](std::uint32_t kind, std::uint32_t first, std::uint32_t mask, bool pair,
                      std::uint32_t low) {
        return MultipleWord(0xC, kind, first, mask, pair, 2, kBaseA0, low);
    };
    const std::vector<Case> cases = {
        {"mask 0: one register in one step", 0, 0, w(0, 6, 0, false, 1 << 3), 4, {{1, 64 + 6}}},
        {"D1 pairs", 0, 0, w(0, 6, 0x03, true, 2 << 3), 8, {{2, 96 + 6}, {2, 96 + 7}, {2, 96 + 8}}},
        {"A1 with a gap", 0, 0, w(0, 1, 0x02, false, 0), 4, {{4, 64 + 1}, {4, 64 + 3}}},
        {"16-bit elements of kind 0 on a full core are words",
         0,
         0,
         w(0, 6, 0, false, 1 << 3 | 1),
         4,
         {{1, 64 + 6}}},
        {"configuration 1 marks 16-bit elements",
         1,
         0,
         w(0, 6, 0, true, 1 << 3 | 1),
         4,
         {{1, 128 + 64 + 32 + 6}}},
        {"read pipeline: the register field", 0, 0, w(1, 9, 0x01, false, 0), 4, {{6, 9}, {6, 9}}},
        {"read pipeline, 16-bit elements", 0, 0, w(1, 9, 0, false, 1), 2, {{6, 31}}},
        {"read pipeline, bytes", 0, 0x40, w(1, 9, 0, false, 1), 1, {{6, 0x16}}},
        {"read pipeline, split bytes", 0, 0x41, w(1, 9, 0, true, 1), 4, {{6, 0x17}}},
        {"read pipeline on configuration 2", 2, 0, w(1, 9, 0, false, 0), 4, {{6, 16}}},
        {"read pipeline on configuration 2, 16-bit elements",
         2,
         0,
         w(1, 9, 0, false, 1),
         2,
         {{6, 31}}},
        {"FX pairs step by two", 0, 0, w(3, 2, 0x01, true, 0), 8, {{9, 96 + 2}, {9, 96 + 4}}},
        {"ACF pairs", 0, 0, w(3, 1, 0, true, 4), 8, {{10, 96 + 1}}},
        {"a run from D0.31 goes on at D0.0",
         0,
         0,
         w(0, 31, 0x03, false, 1 << 3),
         4,
         {{1, 64 + 31}, {1, 64 + 0}, {1, 64 + 1}}},
        {"a run from A0.15 goes on at A0.0",
         0,
         0,
         w(0, 15, 0x01, false, 3 << 3),
         4,
         {{3, 64 + 15}, {3, 64 + 0}}},
        {"an FX run past FX.15 goes on at FX.0",
         0,
         0,
         w(3, 14, 0x01, true, 0),
         8,
         {{9, 96 + 14}, {9, 96 + 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        k->ulCoreConfig = c.config;
        k->aulCT[1] = c.txmode;
        EXPECT_EQ(RunRepeated(k, &PelnoxLoad, c.word, nullptr), c.reads.size());
        std::vector<LoadRead> expected;
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            expected.push_back({static_cast<std::uint32_t>(f.aulA0[2] + i * c.elementBytes),
                                c.reads[i].first, c.reads[i].second});
        }
        EXPECT_EQ(Reads(), expected);
        EXPECT_EQ(k->aulA0[2], f.aulA0[2] + c.reads.size() * c.elementBytes);
        EXPECT_EQ(k->ulStep, 0u);
        EXPECT_EQ(k->ulRepeat, 0u);
        EXPECT_EQ(k->ulPC, kLoadStart + 4);
    }
}

// A run that starts at a later step of a live TXSTATUS stays inside the register file.
TEST_F(LoadTest, LaterStepOfARunPastTheFileEnd) {
    k->ulStep = 2;
    ASSERT_EQ(PelnoxLoad(k, MultipleWord(0xC, 0, 31, 0x03, false, 2, kBaseA0, 1 << 3)), 0u);
    EXPECT_EQ(Reads(), (std::vector<LoadRead>{{k->aulA0[2] - 4, 1, 64 + 1}}));
    EXPECT_EQ(k->ulStep, 0u);
}

// Drains deliver the oldest read-pipeline entry at once (the pipeline reads as zeros with
// TXDIVTIME bit 31), flushes drop it; on an empty pipeline both are refused with their name.
TEST_F(LoadTest, DrainsFlushesAndTheirRefusals) {
    const KORVAMARLSTONECONTEXT f = *k;
    const std::uint32_t drain = MultipleWord(0xC, 2, 6, 0x01, false, 2, kBaseA0, 1 << 3);
    const std::uint32_t flush = MultipleWord(0xC, 2, 6, 0x01, false, 2, kBaseA0, 1 << 3 | 2);

    k->aulCT[28] = 0x80000000;
    EXPECT_EQ(RunRepeated(k, &PelnoxLoad, drain, nullptr), 2u);
    EXPECT_EQ(k->aulD0[6], 0u);
    EXPECT_EQ(k->aulD0[7], 0u);
    EXPECT_EQ(k->aulD0[8], f.aulD0[8]);
    EXPECT_EQ(k->aulD1[6], f.aulD1[6]);
    EXPECT_EQ(k->aulA0[2], f.aulA0[2]);
    EXPECT_TRUE(Reads().empty());

    *k = f;
    k->aulCT[28] = 0x80000000;
    EXPECT_EQ(RunRepeated(k, &PelnoxLoad, flush, nullptr), 2u);
    EXPECT_EQ(k->aulD0[6], f.aulD0[6]);
    EXPECT_EQ(k->aulD0[7], f.aulD0[7]);

    struct Case {
        const char* what;
        std::uint32_t word;
        const char* name;
    };
    const std::uint32_t move = 0xCE000006u | 3u << 19 | 1u << 7;
    for (const Case& c : {Case{"drain", drain, "PipeDrain"}, Case{"flush", flush, "PipeFlush"},
                          Case{"move from the read pipeline", move, "PipeDrain"}}) {
        SCOPED_TRACE(c.what);
        *k = f;
        messages = {};
        k->ulStep = 1;
        EXPECT_EQ(PelnoxLoad(k, c.word), 0x8000u);
        EXPECT_EQ(messages.error, std::vector<std::string>{std::string("PelnoxLoad (") + c.name +
                                                           "): GetReadData failed\n"});
        EXPECT_EQ(k->ulPC, kLoadStart);
        EXPECT_EQ(k->ulStep, 1u);
        EXPECT_EQ(k->ulRepeat, 0u);
        EXPECT_EQ(k->aulD0[7], f.aulD0[7]);
    }
}

// The moves into FX registers: from data registers (pairs with the low word from the unit of
// bit 0) and from the read pipeline, one mask position per step.
TEST_F(LoadTest, MovesIntoFxRegisters) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> fx; // register, value
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const auto fromD = [](std::uint32_t d, std::uint32_t fx, std::uint32_t mask, bool pair,
                          std::uint32_t bit0) {
        return 0xCE000002u | std::uint32_t{pair} << 24 | d << 19 | fx << 14 | mask << 7 | bit0;
    };
    const std::vector<Case> cases = {
        {"pairs, low word from D0",
         fromD(4, 2, 0x01, true, 0),
         {{2, f.aulD0[4]}, {3, f.aulD1[4]}, {4, f.aulD0[5]}, {5, f.aulD1[5]}}},
        {"pairs, low word from D1", fromD(4, 2, 0, true, 1), {{2, f.aulD1[4]}, {3, f.aulD0[4]}}},
        {"singles from D1 with a gap",
         fromD(4, 7, 0x02, false, 1),
         {{7, f.aulD1[4]}, {9, f.aulD1[6]}}},
        {"singles past FX.15", fromD(4, 15, 0x01, false, 0), {{15, f.aulD0[4]}, {0, f.aulD0[5]}}},
        {"read pipeline pairs",
         0xCF000006u | 6u << 19 | 0x01u << 7,
         {{6, 0}, {7, 0}, {8, 0}, {9, 0}}},
        {"read pipeline singles", 0xCE000006u | 11u << 19, {{11, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        k->aulCT[28] = 0x80000000;
        RunRepeated(k, &PelnoxLoad, c.word, nullptr);
        std::vector<std::uint32_t> expected(16);
        for (std::uint32_t n = 0; n < 16; ++n) {
            expected[n] = (n & 1) ? f.aulFXOdd[n >> 1] : f.aulFXEven[n >> 1];
        }
        for (const auto& [n, v] : c.fx) {
            expected[n] = v;
        }
        std::vector<std::uint32_t> actual(16);
        for (std::uint32_t n = 0; n < 16; ++n) {
            actual[n] = Fx(n);
        }
        EXPECT_EQ(actual, expected);
        EXPECT_TRUE(Reads().empty());
        EXPECT_EQ(k->ulStep, 0u);
        EXPECT_EQ(k->ulPC, kLoadStart + 4);
    }
}

} // namespace
