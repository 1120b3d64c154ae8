#include "korvasim/sim/korva_exec_memory.h"

#include "korvasim/sim/tests/sim_memory_ops.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using sim_memory::Bytes;
using sim_memory::kBaseA0;
using sim_memory::kBaseA1;
using sim_memory::kBaseD0;
using sim_memory::kBaseD1;
using sim_memory::ReadAddress;
using sim_memory::RunRepeated;
using sim_memory::WrittenBytes;

constexpr std::uint32_t kCopyStart = 0x80000000;

// A copy word: write-back of source and destination, 64-bit elements, post-modify, the source
// base and offset registers, the destination's, and the two base units.
std::uint32_t CopyWord(bool srcBack, bool dstBack, bool wide, bool post, std::uint32_t srcBase,
                       std::uint32_t srcOff, std::uint32_t dstBase, std::uint32_t dstOff,
                       std::uint32_t srcUnit, std::uint32_t dstUnit) {
    return 0xDu << 28 | std::uint32_t{srcBack} << 27 | std::uint32_t{dstBack} << 26 |
           std::uint32_t{wide} << 25 | std::uint32_t{post} << 24 | srcBase << 19 | srcOff << 14 |
           dstBase << 9 | dstOff << 4 | srcUnit << 2 | dstUnit;
}

class CopyTest : public sim_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        Fill();
    }
    void Fill() {
        sim_memory::FillRegisterPattern(k);
        k->ulInstPC = kCopyStart;
    }
};

// A repeated copy alternates a write of the oldest read-pipeline entry with the read of the next
// element, TXRPT counting the repeats down; both bases move on by their offset registers.
TEST_F(CopyTest, RepeatedCopyAlternatesWritesAndReads) {
    k->aulD0[9] = 8;
    k->aulA1[3] = 8;
    k->aulCT[3] = 2;
    k->aulCT[28] = 0x80000000; // the empty read pipeline reads as zeros
    const KORVAMARLSTONECONTEXT f = *k;
    const std::uint32_t word = CopyWord(true, true, true, true, 8, 9, 2, 3, kBaseD0, kBaseA1);
    std::vector<std::uint32_t> steps;
    EXPECT_EQ(RunRepeated(k, &PelnoxCopy, word, &steps), 6u);
    EXPECT_EQ(steps, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(k->aulCT[3], 0u);
    const std::vector<PelnoxEvent> writes = Posted(kEvWrite);
    const std::vector<PelnoxEvent> reads = Posted(kEvRead);
    ASSERT_EQ(writes.size(), 3u);
    ASSERT_EQ(reads.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(WrittenBytes(writes[i]), Bytes(f.aulA1[2] + 8 * i, 0, 8)) << i;
        EXPECT_EQ(ReadAddress(reads[i]), f.aulD0[8] + 8 * i) << i;
        EXPECT_EQ(reads[i].bEvUnit, 6u);
        EXPECT_EQ(reads[i].bEvDest, 16u);
    }
    EXPECT_EQ(k->aulA1[2], f.aulA1[2] + 24);
    EXPECT_EQ(k->aulD0[8], f.aulD0[8] + 24);
    EXPECT_EQ(k->ulPC, kCopyStart + 4);
    EXPECT_TRUE(messages.error.empty());
}

// Word elements, pre-modified addresses without write-back.
TEST_F(CopyTest, SingleWordCopyWithoutWriteBack) {
    k->aulCT[28] = 0x80000000;
    const KORVAMARLSTONECONTEXT f = *k;
    const std::uint32_t word = CopyWord(false, false, false, false, 4, 5, 6, 7, kBaseA0, kBaseD1);
    EXPECT_EQ(RunRepeated(k, &PelnoxCopy, word, nullptr), 2u);
    EXPECT_EQ(WrittenBytes(Posted(kEvWrite).at(0)), Bytes(f.aulD1[6] + f.aulD1[7], 0, 4));
    EXPECT_EQ(ReadAddress(Posted(kEvRead).at(0)), f.aulA0[4] + f.aulA0[5]);
    EXPECT_EQ(k->aulD1[6], f.aulD1[6]);
    EXPECT_EQ(k->aulA0[4], f.aulA0[4]);
    EXPECT_EQ(k->aulCT[3], 0u);
}

// Refusals: the write of the first element needs an entry read by an earlier instruction, and
// equal units need a port read reply, which is never held.
TEST_F(CopyTest, RefusedCopiesWriteNothing) {
    const KORVAMARLSTONECONTEXT f = *k;
    EXPECT_EQ(PelnoxCopy(k, CopyWord(true, true, true, true, 8, 9, 2, 3, kBaseD0, kBaseA1)),
              0x8000u);
    EXPECT_EQ(messages.log, std::vector<std::string>{
                                "Attempt to read from empty read pipeline at PC = 0x80000000\n"});
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(k->ulPC, kCopyStart);

    *k = f;
    messages = {};
    k->aulCT[28] = 0x80000000;
    EXPECT_EQ(PelnoxCopy(k, CopyWord(true, true, true, true, 13, 9, 2, 3, kBaseA0, kBaseA0)),
              0x8000u);
    EXPECT_EQ(messages.error,
              std::vector<std::string>{"PelnoxCopy: Type 00 Tag 00 Reg 00 EReg 05\n"});
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(k->ulPC, kCopyStart);
    EXPECT_EQ(k->ulStep, 0u);
}

// A co-processor transfer word: unit, immediate, memory form, the two register fields, bits 6..3
// and the port.
std::uint32_t Cpt2Word(std::uint32_t unit, bool imm, bool mem, std::uint32_t rd, std::uint32_t rs,
                       std::uint32_t low7) {
    return 0xEu << 28 | unit << 26 | std::uint32_t{imm} << 25 | std::uint32_t{mem} << 24 |
           rd << 19 | rs << 14 | low7;
}

// The words sent to the co-processor port by the register and FX forms.
TEST_F(CopyTest, RegisterFormsSendTwoWords) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::uint32_t first;
        std::uint32_t second;
    };
    const KORVAMARLSTONECONTEXT f = *k;
    const std::vector<Case> cases = {
        {"D0 with the immediate", Cpt2Word(kBaseD0, true, false, 5, 0, 0xABCDu << 3 | 3),
         f.aulD0[5], 0xABCD},
        {"D0 with D1", Cpt2Word(kBaseD0, false, false, 5, 9, 3), f.aulD0[5], f.aulD1[9]},
        {"D1 with D0", Cpt2Word(kBaseD1, false, false, 5, 9, 3), f.aulD1[5], f.aulD0[9]},
        {"A0 with A1, numbers modulo 16", Cpt2Word(kBaseA0, false, false, 18, 25, 3), f.aulA0[2],
         f.aulA1[9]},
        {"A1 with A0", Cpt2Word(kBaseA1, false, false, 1, 2, 3), f.aulA1[1], f.aulA0[2]},
        {"FX pair 2k, 2k + 1", Cpt2Word(kBaseA1, false, false, 3u << 1, 0, 8 | 3), f.aulFXEven[3],
         f.aulFXOdd[3]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        ASSERT_EQ(PelnoxCpt2(k, c.word), 0u);
        const std::vector<PelnoxEvent> e = Posted();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].ulEvAddr, 0xFFFFFFFFu);
        EXPECT_EQ(e[0].bEvDest, 3u);
        EXPECT_EQ(e[0].ulEvData0, c.first);
        EXPECT_EQ(e[0].ulEvData1, c.second);
        EXPECT_EQ(k->ulCoproOut, 1u);
        EXPECT_EQ(k->ulPC, kCopyStart + 4);
    }
}

// The memory form sends the oldest read-pipeline entry and reads the next one at once; with bit 5
// it repeats while TXRPT lasts.
TEST_F(CopyTest, MemoryFormSendsAndReadsOn) {
    k->aulCT[28] = 0x80000000;
    k->aulCT[3] = 1;
    const std::uint32_t a4 = k->aulA0[4];
    // Base A0.4, immediate offset -8, post-modified and written back, repeated, port 5.
    const std::uint32_t word = Cpt2Word(kBaseA0, true, true, 4, 0, 0xF8u << 6 | 0x38 | 5);
    EXPECT_EQ(RunRepeated(k, &PelnoxCpt2, word, nullptr), 2u);
    EXPECT_EQ(k->aulCT[3], 0u);
    EXPECT_EQ(k->aulA0[4], a4 - 16);
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> ports;
    for (const PelnoxEvent& e : Posted()) {
        if (e.ulEvKind == kEvRead) {
            reads.push_back(ReadAddress(e));
        } else {
            ports.push_back(e.bEvDest);
        }
    }
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{a4, a4 - 8}));
    EXPECT_EQ(ports, (std::vector<std::uint32_t>{5, 5}));
}

// The memory form's refusals send nothing, issue no read and leave TXRPT as it was.
TEST_F(CopyTest, MemoryFormRefusals) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::vector<std::string> errors;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"read pipeline empty",
         Cpt2Word(kBaseA0, false, true, 4, 5, 0x30 | 2),
         {},
         {"Attempt to read from empty read pipeline at PC = 0x80000000\n"}},
        {"co-processor reply",
         Cpt2Word(kBaseA0, false, true, 4, 5, 0x70 | 2),
         {"PelnoxCpt2: Type 00 Tag 00 Reg 00\n"},
         {}},
    };
    const KORVAMARLSTONECONTEXT f = *k;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *k = f;
        messages = {};
        k->aulCT[3] = 3;
        EXPECT_EQ(PelnoxCpt2(k, c.word), 0x8000u);
        EXPECT_EQ(messages.error, c.errors);
        EXPECT_EQ(messages.log, c.log);
        EXPECT_TRUE(Posted().empty());
        EXPECT_EQ(k->aulCT[3], 3u);
        EXPECT_EQ(k->ulRepeat, 0u);
        EXPECT_EQ(k->aulA0[4], f.aulA0[4]);
        EXPECT_EQ(k->ulPC, kCopyStart);
    }
}

} // namespace
