// Register naming, the entry's paired words, line layout and targets, and access recording.

#include "korvasim/disasm/korva_dis_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvasim/disasm/tests/korva_dis_harness.h"

namespace {

using namespace korvadisasm; // NOLINT: test file only
using korva_dis_test::Harness;
using korva_dis_test::kDsp;
using korva_dis_test::kFpu;
using korva_dis_test::kRev10;
using korva_dis_test::kRev12;
using korva_dis_test::kRev21;

struct RegCase {
    std::uint32_t revision;
    unsigned options;
    unsigned unit;
    unsigned reg;
    int access;
    const char* text;
    bool valid;
};

// One register operand printed on its own, from a context whose result word says valid.
std::string PrintReg(KORVADISCONTEXT& dis, const RegCase& c, bool& valid) {
    char line[kLineSize];
    std::memset(line, 0, sizeof line);
    dis.result = 0;
    char* end = KorvaDisReg(&dis, line, c.unit, c.reg, c.access, true);
    valid = (static_cast<std::uint32_t>(dis.result) & kInvalidBit) == 0;
    EXPECT_EQ(*end, ' ') << "the position after an operand holds a blank";
    return std::string(line, end);
}

TEST(KorvaDisNames, RegisterOperands) {
    const RegCase cases[] = {
        {kRev21, 0, kUnitCT, 22, kAccessRead, "CT.22", true},
        {kRev21, 0, kUnitCT, 0, kAccessWrite, "TXENABLE", true},
        {kRev21, 0, kUnitCT, 31, kAccessRead, "TXIDLECYC", true},
        {kRev21, 0, kUnitD1, 5, kAccessRead, "D1.5", true},
        {kRev21, 0, kUnitD0, 4, kAccessRead, "D0FrT", true},
        {kRev21, 0, kUnitD1, 4, kAccessRead, "D1RtP", true},
        {kRev21, 0, kUnitA0, 16, kAccessRead, "CPC0", true},
        {kRev21, 0, kUnitA0, 16, kAccessWrite, "???03", false},
        {kRev21, 0, kUnitA1, 16, kAccessRead, "CPC1", true},
        {kRev21, 0, kUnitA1, 17, kAccessRead, "???04", false},
        {kRev21, 0, kUnitA1, 15, kAccessRead, "A1.15", true},
        {kRev21, 0, kUnitPC, 1, kAccessRead, "PCX", true},
        {kRev21, 0, kUnitPC, 2, kAccessRead, "???05", false},
        {kRev21, 0, kUnitCP, 16, kAccessRead, "RD", true},
        {kRev21, 0, kUnitCP, 16, kAccessWrite, "RA", true},
        {kRev21, 0, kUnitCP, 17, kAccessRead, "?RDPF", false},
        {kRev21, 0, kUnitCP, 17, kAccessWrite, "RAPF", true},
        {kRev21, 0, kUnitCP, 22, kAccessWrite, "RAM8X32", true},
        {kRev21, 0, kUnitCP, 3, kAccessWrite, "CP.3", false},
        {kRev21, 0, kUnitCP, 3, kAccessRead, "CP.3", true},
        {kRev21, 0, kUnitCP, 3, kAccessTransfer, "CP.3", true},
        {kRev21, 0, kUnitCP, 27, kAccessRead, "???06", false},
        {kRev21, 0, kUnitTR, 4, kAccessRead, "TXPOLL", true},
        {kRev21, 0, kUnitTR, 4, kAccessWrite, "?TXPOLL", false},
        {kRev21, 0, kUnitTR, 7, kAccessWrite, "TXGPIOO", true},
        {kRev21, 0, kUnitTT, 3, kAccessWrite, "TTREC", true},
        {kRev21, 0, kUnitTT, 5, kAccessWrite, "???08", false},
        {kRev21, 0, kUnitFX, 0, kAccessRead, "???09", false},
        {kRev21, kFpu, kUnitFX, 15, kAccessRead, "FX.15", true},
        {kRev21, kDsp, kUnitFX, 3, kAccessRead, "FX.3", true},
        {kRev21, kFpu, kUnitFX, 16, kAccessRead, "???09", false},
        {kRev10, kDsp, kUnitDsp0, 13, kAccessRead, "PI0.1", true},
        {kRev10, kDsp, kUnitDsp0, 9, kAccessRead, "???0E", false},
        {kRev10, kDsp, kUnitDsp1, 5, kAccessRead, "PR1.5", true},
        {kRev10, kDsp, kUnitDsp1, 23, kAccessRead, "AC1.7", true},
        {kRev21, kDsp, kUnitDsp1, 10, kAccessRead, "D1AWI.0", true},
        {kRev21, kDsp, kUnitDsp1, 21, kAccessRead, "AC1.5", false},
        {kRev21, kDsp, kUnitDsp0, 19, kAccessRead, "AC0.3", true},
        // Without the DSP option codes 16..31 have default unit names over the tables of their low
        // bits.
        {kRev21, 0, kUnitDsp0, 0, kAccessRead, "???0E", false},
        {kRev21, 0, 14, 0, kAccessRead, "???0E", false},
        {kRev21, 0, 12, 0, kAccessRead, "???0C", false},
        {kRev21, 0, 17, 0, kAccessRead, "D0Re0", false},
        {kRev21, 0, 22, 5, kAccessRead, "???16.5", false},
        // Register numbers past the tables: a second register after register 31.
        {kRev21, kFpu, kUnitFX, 32, kAccessRead, "???09", false},
        {kRev21, 0, kUnitD0, 32, kAccessRead, "???01", false},
    };
    for (const RegCase& c : cases) {
        Harness h(c.revision, c.options);
        bool valid = false;
        EXPECT_EQ(PrintReg(h.dis, c, valid), c.text) << c.unit << "." << c.reg;
        EXPECT_EQ(valid, c.valid) << c.unit << "." << c.reg;
    }
}

TEST(KorvaDisNames, TablesAndConditions) {
    Harness h(kRev21);
    EXPECT_STREQ(h.dis.defaultTexts[0x1F], "???1F");
    EXPECT_STREQ(h.dis.defaultTexts[0x0A], "???0A");
    EXPECT_STREQ(h.dis.unitNames[kUnitDsp0], "???1E");
    char line[64] = {};
    EXPECT_EQ(std::string(line, KorvaDisCond(&h.dis, line, 0x1D)), "GT");
    EXPECT_EQ(h.dis.altCondNames[1], nullptr);
    h.Configure(kRev21, kFpu);
    EXPECT_STREQ(h.dis.altCondNames[13], "EEQ");
    EXPECT_EQ(h.dis.altCondNames[0], nullptr);
    EXPECT_EQ(h.dis.altCondNames[15], nullptr);
    h.Configure(kRev21, kDsp);
    EXPECT_STREQ(h.dis.unitNames[kUnitDsp1], "DSP1");
    EXPECT_STREQ(h.dis.altCondNames[14], "ECS");

    // Units by their short codes, and partners.
    EXPECT_EQ(KorvaDisBaseUnit(0), unsigned{kUnitA1});
    EXPECT_EQ(KorvaDisBaseUnit(3), unsigned{kUnitA0});
    EXPECT_EQ(KorvaDisDataUnit(1), unsigned{kUnitD1});
    EXPECT_EQ(KorvaDisAddrUnit(0), unsigned{kUnitA0});
    h.dis.result = 0;
    EXPECT_EQ(KorvaDisPartner(&h.dis, kUnitA1), unsigned{kUnitA0});
    EXPECT_EQ(h.dis.result, 0);
    EXPECT_EQ(KorvaDisPartner(&h.dis, kUnitCT), unsigned{kUnitCT});
    EXPECT_NE(static_cast<std::uint32_t>(h.dis.result) & kInvalidBit, 0u);
}

TEST(KorvaDisNames, RevisionWords) {
    const struct {
        std::uint32_t given, stored;
    } cases[] = {{0x00010000, 0x01020001},
                 {0x00010001, 0x01020001},
                 {0x00020000, 0x00020000},
                 {0x01010000, 0x01010000},
                 {0, 0}};
    for (const auto& c : cases) {
        Harness h(c.given);
        EXPECT_EQ(h.dis.revision, c.stored) << std::hex << c.given;
    }
}

TEST(KorvaDisCore, LineLayoutImmediatesAndTargets) {
    Harness h(kRev21);
    // Group 9 belongs to the DSP layer: without it the line is blank to its end column.
    auto d = h.Run(0x90000000);
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.line, std::string(kBaseEndColumn, ' '));
    EXPECT_EQ(h.dis.result, kNoMajorDecoder);
    d = h.Run(0xF0000000);
    EXPECT_EQ(h.dis.result, kNoMajorDecoder);
    d = h.Run(0xBA000000);
    EXPECT_EQ(h.dis.result, kNoSubEncoding);
    EXPECT_EQ(h.line[kTerminatorColumn], '\0');

    char text[64] = {};
    EXPECT_EQ(std::string(text, KorvaDisImm(text, -8)), "#-0x8");
    EXPECT_EQ(std::string(text, KorvaDisImm(text, 0x7FFFFFFF)), "#0x7fffffff");
    EXPECT_EQ(std::string(text, KorvaDisImm(text, INT32_MIN)), "#-0x80000000");
    h.dis.address = 0x1000;
    EXPECT_EQ(std::string(text, KorvaDisTarget(&h.dis, text, 16, false, false)),
              "#+16     ; bytes -> 0x1010 ");
    h.dis.address = 0;
    EXPECT_EQ(std::string(text, KorvaDisTarget(&h.dis, text, 16, false, false)),
              "#+16     ; bytes ");
    EXPECT_EQ(std::string(text, KorvaDisTarget(&h.dis, text, 0x12345678, true, true)),
              "#0x12345678 ");
    h.dis.symbolLookup = [](std::uintptr_t, std::uint32_t address) -> const char* {
        return address == 0x2000 ? "entry" : nullptr;
    };
    EXPECT_EQ(std::string(text, KorvaDisTarget(&h.dis, text, 0x2000, true, true)), "#HI(entry)");
    EXPECT_EQ(std::string(text, KorvaDisTarget(&h.dis, text, 0x2000, true, false)), "#LO(entry)");
    h.dis.address = 0x1000;
    EXPECT_EQ(std::string(text, KorvaDisTarget(&h.dis, text, 0x1000, false, false)), "entry");
    EXPECT_EQ(KorvaDisSignExtend(0x7FFFF, 19), -1);
    EXPECT_EQ(KorvaDisSignExtend(0x3FFFF, 19), 0x3FFFF);
}

TEST(KorvaDisCore, PairedWords) {
    const std::uint32_t w = 0x00000000, other = 0x10000000;
    const struct {
        std::uint32_t revision;
        std::uint32_t window[8];
        std::uint32_t inst, flowPair, next, prev;
    } cases[] = {
        // This word is the prefix: the instruction is the next word, 8 bytes long.
        {kRev21 | 1, {1, 2, 3, kPairPrefix, w, 6, 7, 8}, 0, kFlowPrefixBefore, 6, 3},
        {kRev21 | 1, {1, 2, 3, 4, kPairPrefix, w, 7, 8}, w, kFlowPrefixHere, 7, 4},
        {kRev21 | 1, {1, 2, 3, 4, kPairPrefix, w, kPairPrefix, 9}, w, kFlowPrefixHere, 9, 4},
        {kRev21 | 1, {1, 2, 3, 4, other, 5, 6, 7}, other, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {kRev21,
         {1, 2, 3, kPairPrefix, kPairPrefix, w, 7, 8},
         kPairPrefix,
         0,
         0xFFFFFFFF,
         0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Harness h(c.revision);
        std::memcpy(h.dis.window, c.window, sizeof c.window);
        h.dis.inst = c.window[4];
        h.dis.address = 0x1000;
        const auto d = h.Decode();
        if (c.flowPair == kFlowPrefixBefore)
            EXPECT_EQ(h.dis.inst, c.window[4]);
        else
            EXPECT_EQ(h.dis.inst, c.inst);
        EXPECT_EQ(d.flow & (kFlowPrefixHere | kFlowPrefixBefore), c.flowPair);
        EXPECT_EQ(h.dis.nextWord, c.next);
        EXPECT_EQ(h.dis.prevWord, c.prev);
    }
}

TEST(KorvaDisTiming, AccessEntries) {
    Harness h(kRev21);
    // MOV D0Re0,D0.16: a write of D0.0 (class 2 is 0) and a read of D0.16 by the read class.
    auto d = h.Run(0x00002004);
    EXPECT_EQ(d.text, "MOV D0Re0,D0.16");
    EXPECT_EQ(h.dis.accesses[0], 0x0000010u);
    EXPECT_EQ(h.dis.accesses[1], 0x030005u + 16 * 256 + 0x10);
    EXPECT_EQ(h.dis.accesses[2], 0u);
    // MOV D0Re0,RD: the read of the read pipeline by its own class.
    d = h.Run(0x00000005 | (2u << 12));
    EXPECT_EQ(d.text, "MOV D0Re0,RD");
    EXPECT_EQ(h.dis.accesses[1], 0x0110C7u);
    // Entries made directly.
    for (auto& a : h.dis.accesses)
        a = 0;
    KorvaTimingAccess(&h.dis, kAccessRead, kUnitCP, 16);
    EXPECT_EQ(h.dis.accesses[0], 0x0110C7u);
    KorvaTimingAccess(&h.dis, kAccessRead, kUnitCT, 2);
    EXPECT_EQ(h.dis.accesses[1], 0x010005u + 0x200);
    KorvaTimingAccess(&h.dis, kAccessWrite, kUnitCP, 3);
    EXPECT_EQ(h.dis.accesses[2], 0x360u);

    Harness early(kRev10);
    EXPECT_EQ(early.dis.latency[5], 0x030000u);
    EXPECT_EQ(early.dis.latency[0], 0x01000000u);

    // A first printed operand of PC, read or written.
    d = h.Run(0xA3000000 | (5u << 5) | (1u << 10)); // MOV PC,D0Re0
    EXPECT_EQ((d.firstAccess >> 4) & 0xFFF, 0x005u) << d.text;
    // A conditional branch reads the flags on the first cores; revision 2 records no read.
    Harness first(kRev12);
    d = first.Run(0xA0000002);
    EXPECT_EQ(d.firstAccess, kAccessConditionFlags) << d.text;
    d = h.Run(0xA0000002);
    EXPECT_EQ(d.firstAccess, 0u) << d.text;
    // Nothing printed, nothing recorded.
    d = h.Run(0xA0FFFFFE);
    EXPECT_EQ(d.text, "NOP");
    EXPECT_EQ(d.firstAccess, 0u);
}

TEST(KorvaDisTiming, ListKeepsItsTerminator) {
    Harness h(kRev21);
    for (auto& a : h.dis.accesses)
        a = 0;
    for (unsigned i = 0; i < 100; ++i)
        KorvaTimingAccess(&h.dis, kAccessRead, kUnitD0, i & 31);
    EXPECT_EQ(h.dis.accesses[0], 0x030005u + 0x10);
    EXPECT_EQ(h.dis.accesses[62], 0x030005u + 30 * 256 + 0x10);
    EXPECT_EQ(h.dis.accesses[kAccessSlots - 1], 0u);
}

} // namespace
