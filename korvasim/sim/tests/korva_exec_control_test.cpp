#include "korvasim/sim/korva_exec.h"

#include "korvasim/sim/korva_context_setup.h"
#include "korvasim/sim/tests/sim_test_context.h"
#include "testing/korva_asm/korva_asm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kStart = 0x80000100;
constexpr std::uint32_t kFlagZ = 8;
constexpr std::uint32_t kFlagN = 4;

// A control-group word: sub-operation o and the fields of bits 23..0.
constexpr std::uint32_t Misc(std::uint32_t o, std::uint32_t low24) {
    return 0xA0000000u | (o << 24) | (low24 & 0xFFFFFF);
}

// The move word (sub-operation 3): source unit us register rd, destination unit ud register rs1.
constexpr std::uint32_t Move(std::uint32_t us, std::uint32_t rd, std::uint32_t ud,
                             std::uint32_t rs1, std::uint32_t extra = 0) {
    return Misc(3, rd << 19 | rs1 << 14 | us << 10 | ud << 5 | extra);
}

class ControlTest : public sim_test::ContextTest {
protected:
    void Start(std::uint32_t cfg, std::uint32_t thread = 0) {
        Init(cfg, thread, kStart);
        k->ulNextPC = kStart + 4;
        k->ulNextPC2 = kStart + 4;
        for (std::uint32_t i = 0; i < 32; ++i) {
            k->aulD0[i] = 0xD0000000u + i;
            k->aulD1[i] = 0xD1000000u + i;
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            k->aulA0[i] = 0x10000000u + 0x100u * i;
            k->aulA1[i] = 0x20000000u + 0x100u * i;
        }
    }
    std::vector<std::string> Errors() const { return messages.error; }
    std::vector<std::string> Logs() const { return messages.log; }
};

// The condition codes the tests use: 0 always, 1 EQ (Z set), 15 never.
constexpr std::uint32_t kAlways = 0;
constexpr std::uint32_t kEq = 1;
constexpr std::uint32_t kNever = 15;

TEST_F(ControlTest, BranchesAndRepeatBranches) {
    const struct {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t word;
        std::uint32_t flags;
        std::uint32_t txrpt;
        std::uint32_t pc;
        std::uint32_t txrptAfter;
        std::uint32_t pcWritten;
    } cases[] = {
        {"repeat form, Z set, TXRPT 0 falls through", 0, 0xA0000003, kFlagZ, 0, kStart + 4, 0, 0},
        {"repeat form, Z set, TXRPT 2 branches to itself", 0, 0xA0000003, kFlagZ, 2, kStart, 1, 3},
        {"repeat form not taken counts down", 0, 0xA0000003, 0, 5, kStart + 4, 4, 1},
        {"repeat form not taken at TXRPT 0", 0, 0xA0000003, 0, 0, kStart + 4, 0, 0},
        {"NOP never branches", 0, 0xA0FFFFFE, kFlagZ, 3, kStart + 4, 3, 0},
        {"B back by one instruction", 0, Misc(0, 0x7FFFF << 5), 0, 0, kStart - 4, 0, 3},
        {"B forward by the largest offset", 0, Misc(0, 0x3FFFF << 5), 0, 0, kStart + 0xFFFFC, 0, 3},
        {"B back by the largest offset", 1, Misc(0, 0x40000 << 5), 0, 0, kStart - 0x100000, 0, 3},
    };
    for (const auto& c : cases) {
        Start(c.cfg);
        k->ulFlags = c.flags;
        k->aulCT[3] = c.txrpt;
        EXPECT_EQ(PelnoxMisc(k, c.word), kPelnoxExecDone) << c.what;
        EXPECT_EQ(k->ulPC, c.pc) << c.what;
        EXPECT_EQ(k->aulCT[3], c.txrptAfter) << c.what;
        EXPECT_EQ(k->ulPCWritten, c.pcWritten) << c.what;
    }
}

TEST_F(ControlTest, ConditionalBranchesShiftTheBranchPredictionBitsOffTheFullCore) {
    const struct {
        std::uint32_t cfg;
        std::uint32_t cc;
        std::uint32_t after;
    } cases[] = {
        {0, kEq, 0x80000001}, {1, kEq, 0x40000000},     {2, 2, 0x40000000},
        {4, kEq, 0x40000000}, {1, kAlways, 0x80000001}, {1, kNever, 0x80000001},
    };
    for (const auto& c : cases) {
        Start(c.cfg);
        k->aulCT[11] = 0x80000001;
        PelnoxMisc(k, Misc(0, c.cc << 1));
        EXPECT_EQ(k->aulCT[11], c.after) << "cfg " << c.cfg << " cc " << c.cc;
    }
}

TEST_F(ControlTest, PortReadsOfThePipelineAndPortsAreRefused) {
    // A read of RD: the pipeline is empty, the thread traps and nothing is written.
    Start(0);
    EXPECT_EQ(PelnoxMisc(k, Misc(1, 0x800000 | 3 << 14 | 1 << 5)), kPelnoxExecRefused);
    EXPECT_EQ(k->ulPC, kStart);
    EXPECT_EQ(k->aulD0[3], 0xD0000003u);
    EXPECT_NE(k->lHaltState, 0);

    // A co-processor port never has its reply.
    Start(0);
    EXPECT_EQ(PelnoxMisc(k, Misc(1, 3 << 19 | 3 << 14 | 1 << 5)), kPelnoxExecRefused);
    EXPECT_EQ(k->ulPC, kStart);
    EXPECT_EQ(Errors(), std::vector<std::string>{"PelnoxMisc: Type 00 Tag 00 Reg 00\n"});
    EXPECT_EQ(k->aulD0[3], 0xD0000003u);

    // With TXDIVTIME bit 31 the empty pipeline reads as zeros, which the read delivers.
    Start(0);
    k->aulCT[28] = 0x80000000;
    EXPECT_EQ(PelnoxMisc(k, Misc(1, 0x800000 | 3 << 14 | 1 << 5)), kPelnoxExecDone);
    EXPECT_EQ(k->aulD0[3], 0u);
    EXPECT_EQ(k->ulPC, kStart + 4);
}

TEST_F(ControlTest, PairReadsFromOtherPortRegistersReadZeros) {
    // MOVL with bit 0 set, bit 13 clear and Rd 20 into D0.3 and D1.4 (base code 1, D0).
    const std::uint32_t base = 20 << 19 | 3 << 14 | 4 << 9 | 1 << 5 | 1;
    const struct {
        std::uint32_t cc;
        std::uint32_t d03;
        std::uint32_t d14;
    } cases[] = {{kAlways, 0, 0}, {kNever, 0xD0000003u, 0xD1000004u}};
    for (const auto& c : cases) {
        Start(0);
        const std::uint32_t word = Misc(2, base | c.cc << 1);
        EXPECT_EQ(PelnoxMisc(k, word), kPelnoxExecDone);
        char text[128];
        std::snprintf(text, sizeof text,
                      "RD/CPRD register 20 can't be used as Us.Rs in PelnoxMisc (%08x)\n", word);
        EXPECT_EQ(Errors(), std::vector<std::string>{text});
        EXPECT_EQ(k->aulD0[3], c.d03);
        EXPECT_EQ(k->aulD1[4], c.d14);
        EXPECT_EQ(k->ulPC, kStart + 4);
    }
    // Bits 13 and 0 both set: only the advance.
    Start(0);
    EXPECT_EQ(PelnoxMisc(k, Misc(2, base | 1 << 13)), kPelnoxExecDone);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(k->aulD0[3], 0xD0000003u);
    EXPECT_EQ(k->ulPC, kStart + 4);
    // A pair read of the pipeline is refused before the advance.
    Start(0);
    EXPECT_EQ(PelnoxMisc(k, Misc(2, 16 << 19 | 3 << 14 | 4 << 9 | 1 << 5)), kPelnoxExecRefused);
    EXPECT_EQ(k->ulPC, kStart);
}

TEST_F(ControlTest, MovesBetweenUnits) {
    const struct {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t word;
        std::uint32_t expected; // D1.2 afterwards
    } cases[] = {
        {"from PC.0: the next instruction", 0, Move(5, 0, 2, 2), kStart + 4},
        {"from PC.1: PCX", 0, Move(5, 1, 2, 2), 0x80004444},
        {"from A0.17: A0.1", 0, Move(3, 17, 2, 2), 0x10000100},
        {"from CT.1", 0, Move(0, 1, 2, 2), 0x00007700},
        {"from TT.2", 0, Move(8, 2, 2, 2), 0x7777},
        {"from TT.9: not kept", 0, Move(8, 9, 2, 2), 0},
        {"from FX.17 on the full core: FX.1", 0, Move(9, 17, 2, 2), 0xF1F1F1F1},
        {"from FX.2 on configuration 1", 1, Move(9, 2, 2, 2), 0},
        {"condition false", 0, Move(1, 5, 2, 2, kNever << 1), 0xD1000002u},
    };
    for (const auto& c : cases) {
        Start(c.cfg);
        k->ulPCX = 0x80004444;
        k->aulCT[1] = 0x7700;
        k->aulTT[2] = 0x7777;
        k->aulFXOdd[0] = 0xF1F1F1F1;
        k->aulFXEven[1] = 0xF2F2F2F2;
        EXPECT_EQ(PelnoxMisc(k, c.word), kPelnoxExecDone) << c.what;
        EXPECT_EQ(k->aulD1[2], c.expected) << c.what;
        EXPECT_EQ(k->ulPC, kStart + 4) << c.what;
        EXPECT_TRUE(Errors().empty()) << c.what;
    }
}

TEST_F(ControlTest, MoveToThePCLeavesTheWrittenValue) {
    Start(0);
    k->aulD0[0] = 0x80002000;
    EXPECT_EQ(PelnoxMisc(k, Move(1, 0, 5, 0)), kPelnoxExecDone);
    EXPECT_EQ(k->ulPC, 0x80002000u);
    EXPECT_EQ(k->ulPCWritten, 2u);
}

TEST_F(ControlTest, MovesFromThePortAndUnknownUnits) {
    Start(0);
    const std::uint32_t fromPort = Move(6, 3, 2, 2);
    EXPECT_EQ(PelnoxMisc(k, fromPort), kPelnoxExecDone);
    char text[128];
    std::snprintf(text, sizeof text, "RD/CPRD can't be used as Us.Rs in PelnoxMisc (%08x)\n",
                  fromPort);
    EXPECT_EQ(Errors(), std::vector<std::string>{text});
    EXPECT_EQ(k->aulD1[2], 0u);

    Start(0);
    const std::uint32_t unknown = Move(11, 3, 2, 2);
    EXPECT_EQ(PelnoxMisc(k, unknown), kPelnoxExecRefused);
    std::snprintf(text, sizeof text, "Unknown data source for PelnoxMisc Us=11 (%08x)\n", unknown);
    EXPECT_EQ(Errors(), std::vector<std::string>{text});
    EXPECT_EQ(k->aulD1[2], 0xD1000002u);
    EXPECT_EQ(k->ulPC, kStart + 4);
}

TEST_F(ControlTest, Swaps) {
    const std::uint32_t swapBit = 1 << 9;
    // Within D0 (same unit): logged, halted, both registers written.
    Start(0);
    const std::uint32_t same = Move(1, 1, 1, 2, swapBit);
    EXPECT_EQ(PelnoxMisc(k, same), kPelnoxExecDone);
    char text[128];
    std::snprintf(text, sizeof text, "SWAP instruction (0x%08X) must use different units (1/1)\n",
                  same);
    EXPECT_EQ(Logs(), std::vector<std::string>{text});
    EXPECT_EQ(k->lHaltState, 1);
    EXPECT_EQ(k->aulD0[2], 0xD0000001u);
    EXPECT_EQ(k->aulD0[1], 0xD0000002u);

    // Between D0.1 and D1.2.
    Start(0);
    EXPECT_EQ(PelnoxMisc(k, Move(1, 1, 2, 2, swapBit)), kPelnoxExecDone);
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(k->lHaltState, 0);
    EXPECT_EQ(k->aulD1[2], 0xD0000001u);
    EXPECT_EQ(k->aulD0[1], 0xD1000002u);

    // With the PC: the PC takes D0.3, D0.3 the next instruction's address.
    Start(0);
    k->aulD0[3] = 0x80003000;
    EXPECT_EQ(PelnoxMisc(k, Move(1, 3, 5, 0, swapBit)), kPelnoxExecDone);
    EXPECT_EQ(k->ulPC, 0x80003000u);
    EXPECT_EQ(k->aulD0[3], kStart + 4);

    // CT with TT: logged, and halting on the full core only.
    for (const std::uint32_t cfg : {0u, 1u}) {
        Start(cfg);
        const std::uint32_t word = Move(0, 5, 8, 1, swapBit);
        EXPECT_EQ(PelnoxMisc(k, word), kPelnoxExecDone);
        std::snprintf(text, sizeof text, "PelnoxMisc swap must use different units (0/8) (%08x)\n",
                      word);
        EXPECT_EQ(Logs(), std::vector<std::string>{text}) << cfg;
        EXPECT_EQ(k->lHaltState, cfg == 0 ? 1 : 0) << cfg;
    }
}

TEST_F(ControlTest, ReturnsFromInterruptAndHandler) {
    const struct {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t level;
        std::uint32_t stat22;
        std::uint32_t catch0;
        std::uint32_t ct29;
        std::uint32_t pc;
        std::uint32_t pcx;
        std::int32_t halt;
        std::uint32_t priv;
        std::uint32_t ct28;
    } cases[] = {
        {"background, CT.29 bit 0 clear", 0, 0, 0, 0, 0, kStart + 4, 0x80004444, 0, 1, 0x80000000},
        {"background, CT.29 bit 0 set", 0, 0, 0, 0, 1, kStart + 4, 0x80004444, 0, 0, 0x80000000},
        {"interrupt level", 0, 1, 0, 0, 0, 0x80004444, kStart + 4, 0, 1, 0},
        {"interrupt level, status 22", 0, 1, 1, 0, 0, 0x80004444, kStart + 4, 18, 1, 0},
        {"interrupt level, status 22, catch all ones", 0, 1, 1, 0xF0000, 0, 0x80004444, kStart + 4,
         0, 1, 0},
        {"configuration 1, status 22", 1, 1, 1, 0xF0000, 0, 0x80004444, kStart + 4, 18, 1,
         0x80000000},
    };
    for (const auto& c : cases) {
        Start(c.cfg);
        k->ulPCX = 0x80004444;
        k->ulIntLevel = c.level;
        k->ulStat22 = c.stat22;
        k->aulCT[16] = c.catch0;
        k->aulCT[29] = c.ct29;
        k->aulCT[28] = 0x80000000;
        k->ulPriv = 1;
        EXPECT_EQ(PelnoxMisc(k, 0xA3FFFFFF), kPelnoxExecDone) << c.what;
        EXPECT_EQ(k->ulPC, c.pc) << c.what;
        EXPECT_EQ(k->ulPCX, c.pcx) << c.what;
        EXPECT_EQ(k->ulIntLevel, 0u) << c.what;
        EXPECT_EQ(k->lHaltState, c.halt) << c.what;
        EXPECT_EQ(k->ulPriv, c.priv) << c.what;
        EXPECT_EQ(k->aulCT[28], c.ct28) << c.what;
    }
    // RTH flips the level on the full core.
    Start(0);
    EXPECT_EQ(PelnoxMisc(k, 0xA37FFFFF), kPelnoxExecDone);
    EXPECT_EQ(k->ulIntLevel, 1u);
    EXPECT_EQ(PelnoxMisc(k, 0xA37FFFFF), kPelnoxExecDone);
    EXPECT_EQ(k->ulIntLevel, 0u);
}

TEST_F(ControlTest, DeferredTriggerMoves) {
    // DEFR D0.5,TR.0 (Rs2 16) on the full core: the background merge of TXDEFR with bit 3 set,
    // then the delivered triggers are cleared from TXDEFR and bit 3 from TR.0.
    Start(0);
    k->aulCT[20] = 0xFF830005;
    k->aulTR[0] = 0x0000000C;
    const std::uint32_t defr = Misc(3, 0 << 19 | 5 << 14 | 0x2000 | 1 << 5 | 1);
    EXPECT_EQ(PelnoxMisc(k, defr), kPelnoxExecDone);
    EXPECT_EQ(k->aulD0[5], 0xFF820008u);
    EXPECT_EQ(k->aulCT[20], 0x00010005u);
    EXPECT_EQ(k->aulTR[0], 0x00000004u);

    // The interrupt merge for TR.2: TXDEFR bit 7 set takes the upper bits.
    Start(0);
    k->aulCT[20] = 0xFF8300A3;
    const std::uint32_t defr2 = Misc(3, 2 << 19 | 5 << 14 | 0x2000 | 1 << 5 | 1);
    EXPECT_EQ(PelnoxMisc(k, defr2), kPelnoxExecDone);
    EXPECT_EQ(k->aulD0[5], 0xFF830008u);
    EXPECT_EQ(k->aulCT[20], 0x000000A3u);

    // Not taken: nothing is written.
    Start(0);
    k->aulCT[20] = 0xFF830005;
    EXPECT_EQ(PelnoxMisc(k, defr | kNever << 1), kPelnoxExecDone);
    EXPECT_EQ(k->aulD0[5], 0xD0000005u);
    EXPECT_EQ(k->aulCT[20], 0xFF830005u);
}

TEST_F(ControlTest, TriggerMovesMaskByTheirMaskRegisters) {
    // MOV D0.5,TR.0 at background. On the full core a TR.0 without pending bit 0 or 1 takes the
    // background merge of TXDEFR; the low half is masked by TXMASK (TR.1). A pending bit 1 is
    // acknowledged: the count in the upper half goes down by one.
    const struct {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t tr0;
        std::uint32_t tr1;
        std::uint32_t expected;
    } cases[] = {
        {"merged on the full core", 0, 0x00050F00, 0x0300, 0x00070300},
        {"no merge on configuration 1", 1, 0x00050F00, 0x0300, 0x00050300},
        {"acknowledged", 0, 0x00020002, 0xFFFF, 0x00010002},
    };
    for (const auto& c : cases) {
        Start(c.cfg);
        k->aulTR[0] = c.tr0;
        k->aulTR[1] = c.tr1;
        k->aulCT[20] = 0x00030001;
        EXPECT_EQ(PelnoxMisc(k, Move(7, 0, 1, 5)), kPelnoxExecDone) << c.what;
        EXPECT_EQ(k->aulD0[5], c.expected) << c.what;
    }
}

struct MemoryCase {
    const char* what;
    std::uint32_t cfg;
    std::uint32_t word;
    std::uint32_t kind;
    std::uint32_t addr;
    std::uint32_t data0;
    std::uint32_t lanes;
    std::uint32_t dest;
    std::uint32_t flags;
};

TEST_F(ControlTest, MemoryRequests) {
    // Data D0.4 = 0xD0000004, D1.4 = 0xD1000004; A0.n = 0x10000000 + 0x100 n, A1.n =
    // 0x20000000 + 0x100 n.
    const MemoryCase cases[] = {
        // SETB [A0.2],D0.4: byte 0 only.
        {"store byte through a register", 0, Misc(4, 4 << 19 | 2 << 14 | 1 << 10 | 3 << 5),
         kEvWrite, 0x10000200, 0x04, 0xFE, 0, 0},
        {"store word through a register", 0, Misc(4, 4 << 19 | 2 << 14 | 1 << 10 | 3 << 5 | 1 << 9),
         kEvWrite, 0x10000200, 0xD0000004, 0xF0, 0, 0},
        // SETD [A1.1+3*4],D1.4 (base code 0, register 1; data code 2).
        {"store word with an offset", 0, Misc(5, 4 << 19 | 3 << 7 | 0 << 5 | 2 << 3 | 2 << 1 | 1),
         kEvWrite, 0x2000010C, 0xD1000004, 0x0F, 0, 0},
        // GETD D0.4,[A0.0-1*4].
        {"load word with an offset", 0, Misc(7, 4 << 19 | 0xFFF << 7 | 3 << 5 | 1 << 3 | 2 << 1),
         kEvRead, 0x0FFFFFF8, 0, 0, 64 + 4, 0},
        // MOVD RD,[A0.1+8] into the read port.
        {"port load with an offset", 0, Misc(6, 0x11 << 19 | 2 << 7 | 3 << 5 | 2 << 1 | 1), kEvRead,
         0x10000108, 0, 0, 0x11, 0},
        // DCACHE [A0.2+64],D0.4.
        {"DCACHE", 0, Misc(13, 4 << 19 | 2 << 14 | 1 << 8 | 3 << 5 | 1 << 3), kEvWrite, 0x10000240,
         0, 0xFF, 0, 1},
        // CACHERD D0.4,[A0.2-4].
        {"CACHER", 0, Misc(13, 4 << 19 | 2 << 14 | 0x3F << 8 | 1 << 7 | 3 << 5 | 1 << 3 | 1),
         kEvRead, 0x100001F8, 0, 0, 2 * 32 + 4, 3},
        // Configuration 2: the older data-cache form is not made.
        {"cache write on configuration 2", 2, Misc(13, 4 << 19 | 2 << 14 | 3 << 5 | 1 << 3), 0, 0,
         0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Start(c.cfg);
        EXPECT_EQ(PelnoxMisc(k, c.word), kPelnoxExecDone) << c.what;
        EXPECT_EQ(k->ulPC, kStart + 4) << c.what;
        const auto posted = Posted();
        if (c.kind == 0) {
            EXPECT_TRUE(posted.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(posted.size(), 1u) << c.what;
        const PelnoxEvent& e = posted[0];
        EXPECT_EQ(e.ulEvKind, c.kind) << c.what;
        EXPECT_EQ(e.ulEvAddr, c.addr & ~7u) << c.what;
        if (c.kind == kEvWrite) {
            EXPECT_EQ(e.ulEvLanes, c.lanes) << c.what;
            EXPECT_EQ((c.addr & 4) ? e.ulEvData1 : e.ulEvData0, c.data0) << std::hex << c.what;
        } else {
            EXPECT_EQ(e.bEvDest, c.dest) << c.what;
        }
        EXPECT_EQ(e.bEvFlags, c.flags) << c.what;
        // Every address register is used through a copy.
        EXPECT_EQ(k->aulA0[0], 0x10000000u) << c.what;
        EXPECT_EQ(k->aulA0[2], 0x10000200u) << c.what;
        EXPECT_EQ(k->aulA1[1], 0x20000100u) << c.what;
    }
}

TEST_F(ControlTest, SameUnitTransfersOnConfigurationOne) {
    // SET [A0.2],A0.4 and SETL [A0.0+0],A1.4,A0.4 (both address units, 64 bits).
    const std::uint32_t words[] = {
        Misc(4, 4 << 19 | 2 << 14 | 3 << 10 | 3 << 5 | 1 << 9),
        Misc(5, 4 << 19 | 3 << 5 | 0 << 3 | 3 << 1),
    };
    const char* units[] = {"3/3", "3/4"};
    for (unsigned i = 0; i < 2; ++i) {
        Start(1);
        EXPECT_EQ(PelnoxMisc(k, words[i]), kPelnoxExecRefused);
        char text[128];
        std::snprintf(text, sizeof text, "PelnoxMisc address and data in same unit (%s) (%08x)\n",
                      units[i], words[i]);
        EXPECT_EQ(Errors(), std::vector<std::string>{text});
        EXPECT_TRUE(Posted().empty());
        EXPECT_EQ(k->ulPC, kStart);
        // The full core makes the store.
        Start(0);
        EXPECT_EQ(PelnoxMisc(k, words[i]), kPelnoxExecDone);
        EXPECT_EQ(Posted().size(), 1u);
    }
}

TEST_F(ControlTest, StoresFromTheFloatingPointFileStayInsideIt) {
    // SETL [A0.2],FX.17,FX.18: the register field has five bits, the file sixteen registers, so
    // the pair is FX.0 and FX.1.
    Start(0);
    k->aulFXEven[0] = 0x0F0F0F0F;
    k->aulFXOdd[0] = 0x1F1F1F1F;
    EXPECT_EQ(PelnoxMisc(k, Misc(4, 17 << 19 | 2 << 14 | 9 << 10 | 3 << 5 | 1 << 9 | 1)),
              kPelnoxExecDone);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].ulEvData0, 0x0F0F0F0Fu);
    EXPECT_EQ(posted[0].ulEvData1, 0x1F1F1F1Fu);
    EXPECT_EQ(posted[0].ulEvLanes, 0u);
}

TEST_F(ControlTest, LinkedLoadsAndStores) {
    const std::uint32_t lnkset = Misc(4, 4 << 19 | 2 << 14 | 1 << 10 | 1 << 7 | 3 << 5 | 1 << 9);
    // Without a link the store fails: TXDEFR bits 29..24 = 000100, bit 23 set, nothing stored.
    Start(0, 2);
    k->aulLinkValid[2] = 0;
    k->aulCT[20] = 0x3F000001;
    EXPECT_EQ(PelnoxMisc(k, lnkset), kPelnoxExecDone);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(k->aulCT[20], 0x04800001u);
    EXPECT_EQ(k->aulLinkState[2], 0u);
    EXPECT_EQ(k->ulPC, kStart + 4);

    // LNKGETL D0.4,D1.4,[A0.2]: the link is held and wide; the read asks for size code 3.
    Start(0, 2);
    EXPECT_EQ(PelnoxMisc(k, Misc(13, 4 << 19 | 2 << 14 | 1 << 7 | 3 << 5 | 1 << 3 | 3 << 1)),
              kPelnoxExecDone);
    EXPECT_EQ(k->aulLinkValid[2], 1u);
    EXPECT_EQ(k->aulLinkState[2], 2u);
    EXPECT_EQ(k->aulLinkWide[2], 1u);
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].ulEvKind, kEvRead);
    EXPECT_EQ(posted[0].ulEvAddr, 0x10000200u);
    EXPECT_EQ(posted[0].bEvDest, 3 * 32 + 4);
    EXPECT_EQ(posted[0].bEvFlags, 2);

    // The link state carries over to the next evaluation: LNKSET now stores.
    Start(0, 2);
    EXPECT_EQ(PelnoxMisc(k, lnkset), kPelnoxExecDone);
    EXPECT_EQ(Posted().size(), 1u);
    EXPECT_EQ(k->aulLinkState[2], 1u);
    EXPECT_EQ(k->aulCT[20], 0u);

    // A linked store to 0x80000000..0x81FFFFFF marks TXDEFR bit 30 too.
    Start(0, 2);
    k->aulLinkValid[2] = 0;
    k->aulA0[2] = 0x81FFFFF0;
    EXPECT_EQ(PelnoxMisc(k, lnkset), kPelnoxExecDone);
    EXPECT_EQ(k->aulCT[20], 0x44800000u);

    // A thread number beyond the four link slots stays inside them.
    Start(0, 6);
    k->aulLinkValid[2] = 1;
    EXPECT_EQ(PelnoxMisc(k, lnkset), kPelnoxExecDone);
    EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(ControlTest, Locks) {
    Start(0, 2);
    EXPECT_EQ(PelnoxMisc(k, 0xA8000003), kPelnoxExecDone);
    EXPECT_EQ(k->ulLock0Held, 1u);
    EXPECT_EQ(k->ulLock1Held, 1u);
    EXPECT_EQ(k->ulLock0Owner, 2u);
    EXPECT_EQ(k->ulLock1Owner, 2u);
    EXPECT_EQ(k->ulPC, kStart + 4);
    // Thread 1 releases neither of thread 2's locks; thread 2 releases both.
    k->ulThread = 1;
    EXPECT_EQ(PelnoxMisc(k, 0xA8000000), kPelnoxExecDone);
    EXPECT_EQ(k->ulLock0Held, 1u);
    EXPECT_EQ(k->ulLock1Held, 1u);
    k->ulThread = 2;
    EXPECT_EQ(PelnoxMisc(k, 0xA8000000), kPelnoxExecDone);
    EXPECT_EQ(k->ulLock0Held, 0u);
    EXPECT_EQ(k->ulLock1Held, 0u);
}

TEST_F(ControlTest, ImmediatesIntoControlRegisters) {
    const struct {
        std::uint32_t imm;
        std::uint32_t bits;
        std::uint32_t expected;
    } cases[] = {
        {0x1234, 1, 0x12340000}, {0x8000, 3, 0x80000000}, {0x8000, 2, 0xFFFF8000},
        {0x8000, 0, 0x00008000}, {0x1234, 4, 0x55555555},
    };
    for (const auto& c : cases) {
        Start(0);
        k->aulCT[5] = 0x55555555;
        EXPECT_EQ(PelnoxMisc(k, Misc(9, 5 << 19 | c.imm << 3 | c.bits)), kPelnoxExecDone);
        EXPECT_EQ(k->aulCT[5], c.expected) << std::hex << c.imm << " " << c.bits;
        EXPECT_EQ(k->ulPC, kStart + 4);
    }
}

TEST_F(ControlTest, ByteOperations) {
    const struct {
        const char* what;
        std::uint32_t low24; // with Rd 6, Rs1 3
        std::uint32_t d0;
        std::uint32_t d1;
        std::uint32_t d06;
        std::uint32_t d16;
        std::uint32_t flags;
    } cases[] = {
        {"XSDSB D0", 1 << 3, 0x000000F0, 0x0000007F, 0xFFFFFFF0, 0xD1000006, kFlagN},
        {"XSDW D1", 1 << 1 | 1, 0x00008000, 0x00017FFF, 0xD0000006, 0x00007FFF, 0x99},
        {"XSDSW D1 zero", 1 << 3 | 1 << 1 | 1, 0, 0x00010000, 0xD0000006, 0, kFlagZ},
        {"BEXD D0", 2 << 1, 0x11223344, 0x55667788, 0x44332211, 0xD1000006, 0x99},
        {"BEXD D1", 2 << 1 | 1, 0x11223344, 0x55667788, 0xD0000006, 0x88776655, 0x99},
        {"BEXL D0", 1 << 8 | 1 << 4 | 2 << 1, 0x11223344, 0x55667788, 0x88776655, 0x44332211, 0x99},
        {"RTDW D0", 3 << 1, 0x11223344, 0x55667788, 0x33441122, 0xD1000006, 0x99},
    };
    for (const auto& c : cases) {
        Start(0);
        k->ulFlags = 0x99;
        k->aulD0[3] = c.d0;
        k->aulD1[3] = c.d1;
        EXPECT_EQ(PelnoxMisc(k, Misc(10, 6 << 19 | 3 << 14 | c.low24)), kPelnoxExecDone) << c.what;
        EXPECT_EQ(k->aulD0[6], c.d06) << c.what;
        EXPECT_EQ(k->aulD1[6], c.d16) << c.what;
        EXPECT_EQ(k->ulFlags, c.flags) << c.what;
        EXPECT_EQ(k->ulPC, kStart + 4) << c.what;
    }
}

TEST_F(ControlTest, JumpsAndCalls) {
    // JUMP A0.3,#0xFFFC: the immediate is not sign-extended.
    Start(0);
    k->aulA0[3] = 0x80001000;
    EXPECT_EQ(PelnoxMisc(k, Misc(12, 3 << 19 | 0xFFFC << 3 | 3)), kPelnoxExecDone);
    EXPECT_EQ(k->ulPC, 0x80010FFCu);
    EXPECT_EQ(k->ulPCWritten, 2u);
    EXPECT_EQ(k->aulA0[3], 0x80001000u);

    // CALL D1.4,#8 takes its base from D1.4, then writes the return address there.
    Start(0);
    k->aulD1[4] = 0x80002000;
    EXPECT_EQ(PelnoxMisc(k, Misc(12, 4 << 19 | 8 << 3 | 1 << 2 | 2)), kPelnoxExecDone);
    EXPECT_EQ(k->ulPC, 0x80002008u);
    EXPECT_EQ(k->aulD1[4], kStart + 4);

    // CALLR D1.7 back by 8 after a hardware-loop end: the sequential address is the return.
    Start(0);
    k->ulNextPC = 0x80000000; // the loop start
    EXPECT_EQ(PelnoxMisc(k, Misc(11, 0x7FFFE << 5 | 2 << 3 | 7)), kPelnoxExecDone);
    EXPECT_EQ(k->aulD1[7], kStart + 4);
    EXPECT_EQ(k->ulNextPC, kStart + 4);
    EXPECT_EQ(k->ulPC, kStart - 8);
    EXPECT_EQ(k->ulPCWritten, 3u);

    // Configuration 1 has no CALLR.
    Start(1);
    EXPECT_EQ(PelnoxMisc(k, Misc(11, 0x7FFFE << 5 | 2 << 3 | 7)), kPelnoxExecDone);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Instruction group 0xABxxxxxx not done!\n"});
    EXPECT_EQ(k->ulPC, kStart + 4);
    EXPECT_EQ(k->aulD1[7], 0xD1000007u);
}

TEST_F(ControlTest, InstructionCacheOperations) {
    for (const std::uint32_t cfg : {0u, 1u, 2u, 4u}) {
        Start(cfg);
        const bool plain = cfg == 0 || cfg == 4;
        EXPECT_EQ(PelnoxMisc(k, 0xAE000000), plain ? kPelnoxExecDone : kPelnoxExecRefused) << cfg;
        EXPECT_EQ(k->ulPC, kStart + 4) << cfg;
        EXPECT_EQ(Logs(),
                  plain ? std::vector<std::string>{}
                        : std::vector<std::string>{"Unknown PelnoxMisc encountered (ae000000)\n"})
            << cfg;
    }
}

// The words built above stand for the instructions the test assembler reads.
TEST(KorvaControlWords, AgreeWithTheTestAssembler) {
    const struct {
        const char* text;
        std::uint32_t word;
    } cases[] = {
        {"NOP", 0xA0FFFFFE},
        {"RTI", 0xA3FFFFFF},
        {"RTH", 0xA37FFFFF},
        {"LOCK2", 0xA8000003},
        {"ICACHEEXIT", 0xAE000000},
        {"CALL D1RtP,#0x8", Misc(12, 4 << 19 | 8 << 3 | 1 << 2 | 2)},
        {"BA #-4 ; bytes -> 0x800000fc", Misc(0, 0x7FFFF << 5)},
        {"BA #1048572 ; bytes -> 0x801000fc", Misc(0, 0x3FFFF << 5)},
        {"BA #-1048576 ; bytes -> 0x7ff00100", Misc(0, 0x40000 << 5)},
        {"BEQR #0 ; bytes -> 0x80000100", 0xA0000003},
        {"CALLR D1.7,#-8 ; bytes -> 0x800000f8", Misc(11, 0x7FFFE << 5 | 2 << 3 | 7)},
        {"MOVA D1Ar3,PC", Move(5, 0, 2, 2)},
        {"MOVA D0Ar6,TXSTATUS", Move(0, 2, 1, 1)},
        {"MOVA D1Ar3,PCX", Move(5, 1, 2, 2)},
        {"MOVA PC,D0Re0", Move(1, 0, 5, 0)},
        {"SWAPA D1Ar3,D0Ar6", Move(1, 1, 2, 2, 1 << 9)},
        {"DEFRA D0.5,TXSTAT", Misc(3, 5 << 14 | 0x2000 | 1 << 5 | 1)},
        {"SETBA [A0.2],D0FrT", Misc(4, 4 << 19 | 2 << 14 | 1 << 10 | 3 << 5)},
        {"CPRBA D0Ar6,CP.3", Misc(1, 3 << 19 | 1 << 14 | 1 << 5)},
        // The assembler shows the JUMP immediate signed; the jump adds it unsigned.
        {"JUMP A0.3,#-0x4", Misc(12, 3 << 19 | 0xFFFC << 3 | 3)},
        {"MOVT TXRPT,#0x1234", Misc(9, 3 << 19 | 0x1234 << 3 | 1)},
        {"XSDSB D0.6,D0Ar2", Misc(10, 6 << 19 | 3 << 14 | 1 << 3)},
        {"LNKGETL D0FrT,D1RtP,[A0.2]",
         Misc(13, 4 << 19 | 2 << 14 | 1 << 7 | 3 << 5 | 1 << 3 | 3 << 1)},
    };
    for (const auto& c : cases) {
        const auto word = korva_asm::Assemble(c.text, korva_asm::kRevision21, kStart);
        EXPECT_EQ(word.value_or(0), c.word) << c.text << std::hex << " 0x" << word.value_or(0);
    }
}

} // namespace
