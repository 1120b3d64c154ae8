#include "korvasim/sim/korva_exec_memory.h"

#include "korvasim/sim/tests/sim_memory_ops.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using sim_memory::Bytes;
using sim_memory::ReadAddress;
using sim_memory::WrittenBytes;

constexpr std::uint32_t kInstanceStart = 0x80000000;

// A template's transfer fields: transfer unit, base unit and register, immediate element count
// (or with dspRam the DSP RAM form), load.
std::uint32_t TemplateTransfer(std::uint32_t op, std::uint32_t unit, bool a1, std::uint32_t base,
                               std::uint32_t count, bool load, bool dspRam = false) {
    return op | unit << 24 | std::uint32_t{a1} << 23 | base << 19 | 1u << 18 |
           std::uint32_t{dspRam} << 17 | (count & 3) << 14 | std::uint32_t{load} << 13;
}

// An instance word: sub-group, Rd, Rs1, Rs2, transfer register, template register.
constexpr std::uint32_t InstanceWord(std::uint32_t sub, std::uint32_t rd, std::uint32_t rs1,
                                     std::uint32_t rs2, std::uint32_t m, std::uint32_t tx) {
    return 9u << 28 | sub << 24 | rd << 19 | rs1 << 14 | rs2 << 9 | m << 4 | tx;
}

class TemplateInstanceTest : public sim_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = 0x01000000u * (i + 1) + 0x1238u;
            k->aulD1[i] = 0x00010000u * (i + 1) + 0x5670u;
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            k->aulA0[i] = 0x00010000u + 0x100u * i;
            k->aulA1[i] = 0x00020000u + 0x100u * i;
        }
        k->ulInstPC = kInstanceStart;
    }
};

// The stored value of an ADD with a store: the sum, taken after the operation, whether the
// transfer register is the destination or neither source nor destination; a source register is
// stored as it was before.
TEST_F(TemplateInstanceTest, StoreOfAnAddTakesTheSum) {
    struct Case {
        const char* what;
        std::uint32_t m;
        std::uint32_t value; // expected stored word, from the starting registers
        std::vector<std::string> log;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const std::uint32_t sum = f.aulD0[1] + f.aulD0[2];
    const std::vector<Case> cases = {
        {"m is the destination D0Re0", 0, sum, {}},
        {"m is D0.5, neither source nor destination", 5, sum, {}},
        {"m is the second source", 2, f.aulD0[2], {}},
        {"m is the first source", 1, f.aulD0[1], {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        messages = {};
        k->aulTX[6] = TemplateTransfer(0x00000000, 0, false, 2, 1, false);
        ASSERT_EQ(PelnoxDSP(k, InstanceWord(0, 0, 1, 2, c.m, 6)), 0u);
        EXPECT_EQ(k->aulD0[0], sum);
        const std::vector<PelnoxEvent> e = Posted();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(WrittenBytes(e[0]), Bytes(f.aulA0[2], c.value, 4));
        EXPECT_EQ(k->aulA0[2], f.aulA0[2] + 4);
        EXPECT_EQ(k->ulPC, kInstanceStart + 4);
        EXPECT_EQ(messages.log, c.log);
    }
}

// The template's unit bit names the operation's unit and the transfer unit: an ADD on D1 whose
// sum is stored (outcome P), at the base before its post-modification by -1 element.
TEST_F(TemplateInstanceTest, TransferUnitD1StoresTheD1Sum) {
    const KORVAMARLSTONECONTEXT f = *k;
    k->aulTX[6] = TemplateTransfer(0x00000000, 1, true, 3, 3, false);
    ASSERT_EQ(PelnoxDSP(k, InstanceWord(0, 9, 1, 2, 7, 6)), 0u);
    EXPECT_EQ(k->aulD1[9], f.aulD1[1] + f.aulD1[2]);
    EXPECT_EQ(k->aulD0[9], f.aulD0[9]);
    EXPECT_EQ(WrittenBytes(Posted().at(0)), Bytes(f.aulA1[3], f.aulD1[1] + f.aulD1[2], 4));
    EXPECT_EQ(k->aulA1[3], f.aulA1[3] - 4);
}

// A logic template stores the result of the logic executor.
TEST_F(TemplateInstanceTest, StoreOfAnXorTakesTheResult) {
    const KORVAMARLSTONECONTEXT f = *k;
    k->aulTX[5] = TemplateTransfer(0x40000000, 0, false, 2, 0, false);
    ASSERT_EQ(PelnoxDSP(k, InstanceWord(0, 4, 1, 2, 4, 5)), 0u);
    EXPECT_EQ(k->aulD0[4], f.aulD0[1] ^ f.aulD0[2]);
    EXPECT_EQ(WrittenBytes(Posted().at(0)), Bytes(f.aulA0[2], f.aulD0[1] ^ f.aulD0[2], 4));
    EXPECT_EQ(k->aulA0[2], f.aulA0[2]);
}

// Element sizes, lane masks and data layouts of stores, by core, TXMODE, sub-group, dual operation
// and 16-bit elements. The operation is an AND of D0.3 with itself into itself, which leaves it
// alone, so the data are D0.6 and D1.6 as they were (outcome B).
TEST_F(TemplateInstanceTest, StoreLayouts) {
    struct Case {
        const char* what;
        std::uint32_t config;
        std::uint32_t txmode;
        std::uint32_t sub;
        bool dual;
        bool e16;
        std::uint32_t count;
        std::uint32_t offset; // the base's change
        std::uint64_t value;  // stored at the base as it was
        std::uint32_t bytes;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const std::uint32_t d0 = f.aulD0[6];
    const std::uint32_t d1 = f.aulD1[6];
    const std::uint64_t both = std::uint64_t{d1} << 32 | d0;
    const std::uint32_t halves = (d1 & 0xFFFF0000) | (d0 >> 16);
    const std::uint32_t packed = (d0 & 0xFF) | (((d0 >> 16) & 0xFF) << 8) | ((d1 & 0xFF) << 16) |
                                 (((d1 >> 16) & 0xFF) << 24);
    const std::vector<Case> cases = {
        {"words, single", 0, 0, 0, false, false, 1, 4, d0, 4},
        {"words, dual", 0, 0, 0, true, false, 1, 8, both, 8},
        {"sub-group 5, single", 0, 0, 5, false, false, 1, 2, d0 & 0xFFFF, 2},
        {"sub-group 5, dual operation", 0, 0, 5, true, false, 1, 2, d0, 4},
        {"16-bit elements, single", 0, 0, 0, false, true, 1, 2, halves & 0xFFFF, 2},
        {"16-bit elements, dual", 0, 0, 0, true, true, 1, 4, halves, 4},
        {"8-bit elements, single", 0, 0x40, 0, false, true, 1, 1, d0 & 0xFF, 1},
        {"8-bit elements, dual", 0, 0x40, 0, true, true, 1, 2, ((d1 & 0xFF) << 8) | (d0 & 0xFF), 2},
        {"split 8-bit elements, dual", 0, 0x41, 0, true, true, 1, 4, packed, 4},
        {"split 8-bit elements, sub-group 5 single", 0, 0x41, 5, false, true, 1, 1, packed & 0xFF,
         1},
        {"older family, words, dual", 2, 0, 0, true, false, 1, 8, both, 8},
        {"older family, 16-bit elements, back one element", 2, 0, 0, false, true, 3,
         static_cast<std::uint32_t>(-2), halves & 0xFFFF, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        messages = {};
        k->ulCoreConfig = c.config;
        k->aulCT[1] = c.txmode;
        const std::uint32_t op = 0x20000000 | (c.dual ? 0x110 : 0) | std::uint32_t{c.e16};
        k->aulTX[8] = TemplateTransfer(op, 0, false, 2, c.count, false);
        ASSERT_EQ(PelnoxDSP(k, InstanceWord(c.sub, 3, 3, 3, 6, 8)), 0u);
        const std::vector<PelnoxEvent> e = Posted();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(WrittenBytes(e[0]), Bytes(f.aulA0[2], c.value, c.bytes));
        EXPECT_EQ(k->aulA0[2], f.aulA0[2] + c.offset);
        EXPECT_EQ(k->aulD0[3], f.aulD0[3]);
        std::vector<std::string> log;
        if (c.config == 0 && c.dual && ((f.aulA0[2] + c.offset) & 7)) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "0x%08x: unaligned Dual mode instructions base:0x%08x, offset:0x%08x\n",
                          kInstanceStart, f.aulA0[2], c.offset);
            log.push_back(text);
        }
        EXPECT_EQ(messages.log, log);
    }
}

// Outcome Q of a multiply template: a transfer register that is not a source takes Rs1 as it was
// before the operation, with a warning; Rs2 is taken without one.
TEST_F(TemplateInstanceTest, MultiplyStoresASourceRegister) {
    struct Case {
        std::uint32_t m;
        std::uint32_t reg;
        bool warned;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    for (const Case& c : {Case{7, 1, true}, Case{2, 2, false}, Case{1, 1, false}}) {
        SCOPED_TRACE(c.m);
        *k = f;
        messages = {};
        k->aulTX[9] = TemplateTransfer(0x60000040, 0, false, 2, 0, false);
        ASSERT_EQ(PelnoxDSP(k, InstanceWord(0, 1, 1, 2, c.m, 9)), 0u);
        EXPECT_EQ(WrittenBytes(Posted().at(0)), Bytes(f.aulA0[2], f.aulD0[c.reg], 4));
        EXPECT_NE(k->aulD0[1], f.aulD0[1]); // the product went to Rd = Rs1 afterwards
        EXPECT_EQ(messages.log,
                  c.warned ? std::vector<std::string>{"0x80000000 : Rs1 used as data source\n"}
                           : std::vector<std::string>{});
    }
}

// A pipelined load delivers the oldest read-pipeline entry (zeros with TXDIVTIME bit 31) to the
// transfer register and reads the next element; on an empty pipeline it is refused.
TEST_F(TemplateInstanceTest, PipelinedLoads) {
    const KORVAMARLSTONECONTEXT f = *k;
    k->aulTX[3] = TemplateTransfer(0x00000000, 0, false, 4, 1, true);
    k->aulCT[28] = 0x80000000;
    ASSERT_EQ(PelnoxDSP(k, InstanceWord(0, 9, 1, 2, 6, 3)), 0u);
    EXPECT_EQ(k->aulD0[6], 0u);
    EXPECT_EQ(k->aulD0[9], f.aulD0[1] + f.aulD0[2]);
    const std::vector<PelnoxEvent> e = Posted();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].ulEvKind, kEvRead);
    EXPECT_EQ(ReadAddress(e[0]), f.aulA0[4]);
    EXPECT_EQ(e[0].bEvUnit, 6u);
    EXPECT_EQ(e[0].bEvDest, 16u);
    EXPECT_EQ(k->aulA0[4], f.aulA0[4] + 4);
    EXPECT_EQ(k->ulPC, kInstanceStart + 4);

    *k = f;
    messages = {};
    k->aulTX[3] = TemplateTransfer(0x00000000, 0, false, 4, 1, true);
    EXPECT_EQ(PelnoxDSP(k, InstanceWord(0, 9, 1, 2, 6, 3)), 0x8000u);
    EXPECT_EQ(messages.error, std::vector<std::string>{"PelnoxDSP: GetReadData failed\n"});
    EXPECT_EQ(k->aulD0[6], f.aulD0[6]);
    EXPECT_EQ(k->aulA0[4], f.aulA0[4]);
}

// A store in the DSP RAM form writes DSP RAM, not memory, and leaves the base register.
TEST_F(TemplateInstanceTest, DspRamStoreLeavesTheBase) {
    const KORVAMARLSTONECONTEXT f = *k;
    k->aulTX[1] = TemplateTransfer(0x00000000, 0, false, 1, 1, false, true);
    ASSERT_EQ(PelnoxDSP(k, InstanceWord(0, 0, 1, 2, 0, 1)), 0u);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(k->aulA0[1], f.aulA0[1]);
    EXPECT_EQ(k->aulD0[0], f.aulD0[1] + f.aulD0[2]);
    EXPECT_EQ(k->ulPC, kInstanceStart + 4);
}

// An operation word of group 8 or above is unknown: nothing is transferred.
TEST_F(TemplateInstanceTest, UnknownOperationGroup) {
    k->aulTX[2] = TemplateTransfer(0xC0000000, 0, false, 1, 1, false);
    const std::uint32_t word = InstanceWord(0, 0, 1, 2, 0, 2);
    const std::uint32_t h = (k->aulTX[2] & 0xFF0001FC) | (word & 0x00FFFE00);
    EXPECT_EQ(PelnoxDSP(k, word), 0x8000u);
    char text[100];
    std::snprintf(text, sizeof text, "Unknown PelnoxDSP DB op encountered (%08x)\n", h);
    EXPECT_EQ(messages.error, std::vector<std::string>{text});
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(k->ulPC, kInstanceStart);
}

} // namespace
