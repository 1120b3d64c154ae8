#include "korvasim/sim/korva_prestep.h"

#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPC = 0x80000100;

std::string Invalid(std::uint32_t word, std::uint32_t thread = 0) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Illegal instruction: Thrd %1u: PC 0x%08X: Inst 0x%08X. Invalid instruction.\n",
                  thread, kPC, word);
    return text;
}

std::string Privilege(std::uint32_t word) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "Illegal instruction: Thrd 0: PC 0x%08X: Inst 0x%08X. Insufficient privilege to execute.\n",
        kPC, word);
    return text;
}

std::string PipeRequired(std::uint32_t word) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "PelnoxTrickyInst: RD pipeline data required instruction 0x%08X at PC = "
                  "0x%08X\n",
                  word, kPC);
    return text;
}

class PreStepTest : public sim_test::ContextTest {
protected:
    // An enabled thread at kPC, as the step loop hands it over.
    void Start(std::uint32_t cfg, std::uint32_t privExt = 0, std::uint32_t priv = 0) {
        Init(cfg, 0, kPC);
        k->aulCT[0] = 1;
        k->aulCT[29] = privExt;
        k->ulPriv = priv;
        k->ulNextPC = kPC + 4;
    }
    std::uint32_t Run(std::uint32_t word) { return PelnoxTrickyInst(k, word); }
    const std::vector<std::string>& Log() const { return messages.log; }
};

TEST_F(PreStepTest, HardwareLoopTargets) {
    const struct {
        const char* what;
        std::uint32_t level;
        std::uint32_t ct6;
        std::uint32_t ct7;
        std::uint32_t ct9;
        std::uint32_t ct10;
        std::uint32_t next;
    } cases[] = {
        {"both loops end here: the inner one wins", 0, kPC, 1, kPC, 1, 0x80000080},
        {"outer loop only", 0, kPC, 1, kPC, 0, 0x80000040},
        {"inner loop ends elsewhere", 0, kPC, 2, kPC + 8, 3, 0x80000040},
        {"outer count zero", 0, kPC, 0, 0, 0, kPC + 4},
        {"interrupt level", 1, kPC, 1, kPC, 1, kPC + 4},
    };
    for (const auto& c : cases) {
        Start(0);
        k->ulIntLevel = c.level;
        k->aulCT[5] = 0x80000040;
        k->aulCT[6] = c.ct6;
        k->aulCT[7] = c.ct7;
        k->aulCT[8] = 0x80000080;
        k->aulCT[9] = c.ct9;
        k->aulCT[10] = c.ct10;
        Run(0xA0FFFFFE);
        EXPECT_EQ(k->ulNextPC, c.next) << c.what;
        EXPECT_EQ(k->ulNextPC2, kPC + 4) << c.what;
    }
}

TEST_F(PreStepTest, DisabledThreadExecutesNothing) {
    Start(0);
    k->aulCT[0] = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Run(0xA0FFFFFE), 2u);
    }
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(k->lHaltState, 0);
}

TEST_F(PreStepTest, PrivilegeAndSharedRegisterRules) {
    const struct {
        const char* what;
        std::uint32_t cfg;
        std::uint32_t privExt;
        std::uint32_t priv;
        std::uint32_t word;
        bool violation;
    } cases[] = {
        // MOV D0.1,CT.2 (group 10, O 3, U1 0, Rd 2).
        {"CT.2 read with TXPRIVEXT bit 9", 0, 1u << 9, 0, 0xA3104020, true},
        {"CT.2 read, privileged", 0, 1u << 9, 1, 0xA3104020, false},
        {"CT.2 read, bit 9 clear", 0, 1u << 8, 0, 0xA3104020, false},
        {"CT.2 read on configuration 2", 2, 1u << 9, 0, 0xA3104020, false},
        // Group 2, M 0, Rs2 16.
        {"shared Rs2 with bit 0 clear", 0, 1u << 16, 0, 0x20002000, true},
        {"shared Rs2 field with bit 0 set (an O2R operand)", 0, 1u << 16, 0, 0x20002001, false},
        {"shared Rs2 without TXPRIVEXT bit 16", 0, 0, 0, 0x20002000, false},
        {"shared Rd in group 2", 0, 1u << 16, 0, 0x20800000, true},
        // Group 13: Y2 1 (data limit 15), Rd 20, Rs1 3 or 18.
        {"group 13, one field shared", 0, 1u << 16, 0, 0xD0A0C004, false},
        {"group 13, both fields shared", 0, 1u << 16, 0, 0xD0A48004, true},
        // CPR D0.1,CP.3 (group 10, O 1, Rd 3): TXPRIVEXT bit 27 guards port 3.
        {"port 3 guarded", 0, 1u << 27, 0, 0xA1184020, true},
        {"port 3 guarded, privileged", 0, 1u << 27, 1, 0xA1184020, false},
        {"port 2 not guarded", 0, 1u << 27, 0, 0xA1104020, false},
    };
    for (const auto& c : cases) {
        Start(c.cfg, c.privExt, c.priv);
        k->aulCT[28] = 0x80000000; // read-pipeline reads go through
        Run(c.word);
        const std::vector<std::string> expected =
            c.violation ? std::vector<std::string>{Privilege(c.word)} : std::vector<std::string>{};
        EXPECT_EQ(Log(), expected) << c.what;
        EXPECT_EQ(k->ulTrapReason, c.violation ? 2u : 0u) << c.what;
        if (c.violation) {
            EXPECT_EQ(k->lHaltState, 15) << c.what;
        }
    }
}

TEST_F(PreStepTest, PortRequests) {
    // CPR D0.1,CP.3 privileged: the port read request with the port's register.
    Start(0, 0, 1);
    EXPECT_EQ(Run(0xA1184020), 0u);
    const PelnoxEvent& r = k->evRequest;
    EXPECT_EQ(r.ulEvKind, kPelnoxReqPortRead);
    EXPECT_EQ(r.ulEvAddr, 0xFFFFFFFFu);
    EXPECT_EQ(r.ulEvData0, 0xFFFFFFFFu);
    EXPECT_EQ(r.ulEvData1, 0xFFFFFFFFu);
    EXPECT_EQ(r.ulEvLanes, 0u);
    EXPECT_EQ(r.bEvStatus, 0xFF);
    EXPECT_EQ(r.bEvPriv, 1);
    EXPECT_EQ(r.bEvUnit, 6);
    EXPECT_EQ(r.bEvDest, 3);

    // A read of port register 20 has no privilege bit: every TXPRIVEXT port bit set, it is
    // requested without a trap.
    Start(0, 0xFF000000, 0);
    EXPECT_EQ(Run(0xA1A04020), 0u);
    EXPECT_EQ(k->evRequest.ulEvKind, kPelnoxReqPortRead);
    EXPECT_EQ(k->evRequest.bEvDest, 20);
    EXPECT_EQ(k->lHaltState, 0);
    EXPECT_TRUE(Log().empty());

    // KICK D0.1,TR.0: the trigger request carries TXMASK and TXMASKI.
    Start(0, 0, 1);
    k->aulTR[1] = 0x1234;
    k->aulTR[3] = 0x44332211;
    EXPECT_EQ(Run(0xA3004021), 0u);
    EXPECT_EQ(k->evRequest.ulEvKind, kPelnoxReqTrigger);
    EXPECT_EQ(k->evRequest.ulEvData0, 0x1234u);
    EXPECT_EQ(k->evRequest.bEvStatus, 0x11);
    EXPECT_EQ(k->evRequest.bEvPriv, 0x22);
    EXPECT_EQ(k->evRequest.bEvUnit, 0x33);
    EXPECT_EQ(k->evRequest.bEvDest, 0x44);
}

TEST_F(PreStepTest, TriggerAndPCXPrivilege) {
    // KICKA D0Ar6,TXSTAT reads TR.0 at background and TR.2 at interrupt level; MOVA D1Ar3,PCX
    // reads PCX. Refused reads halt with trap reason 2 without a line of their own.
    const struct {
        const char* what;
        std::uint32_t word;
        std::uint32_t level;
        std::uint32_t privExt;
        std::uint32_t priv;
        bool refused;
        std::uint32_t kind;
    } cases[] = {
        {"TR.0 with TXPRIVEXT bit 17", 0xA3004021, 0, 1u << 17, 0, true, 0},
        {"TR.0 with TXPRIVEXT bit 17, privileged", 0xA3004021, 0, 1u << 17, 1, false,
         kPelnoxReqTrigger},
        {"TR.0 with TXPRIVEXT bit 0", 0xA3004021, 0, 1u << 0, 0, false, kPelnoxReqTrigger},
        {"TR.2 with TXPRIVEXT bit 0", 0xA3004021, 1, 1u << 0, 0, true, 0},
        {"PCX with TXPRIVEXT bit 0", 0xA3089440, 0, 1u << 0, 0, true, 0},
        {"PCX with TXPRIVEXT bit 0, privileged", 0xA3089440, 0, 1u << 0, 1, false, 0},
        {"PCX without TXPRIVEXT bit 0", 0xA3089440, 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        Start(0, c.privExt, c.priv);
        k->ulIntLevel = c.level;
        EXPECT_EQ(Run(c.word), c.refused ? 2u : 0u) << c.what;
        EXPECT_TRUE(Log().empty()) << c.what;
        EXPECT_EQ(k->ulTrapReason, c.refused ? 2u : 0u) << c.what;
        EXPECT_EQ(k->lHaltState, c.refused ? 15 : 0) << c.what;
        EXPECT_EQ(k->evRequest.ulEvKind, c.kind) << c.what;
    }
}

TEST_F(PreStepTest, MarkerAndEndRequests) {
    Start(0);
    k->aulD0[0] = 0xD000;
    EXPECT_EQ(Run(0x44000000), 0u);
    EXPECT_EQ(k->evRequest.ulEvKind, kPelnoxReqAddMarker);
    EXPECT_EQ(k->evRequest.ulEvData0, 0xD000u);

    Start(0);
    k->aulD1[6] = 0xD16;
    EXPECT_EQ(Run(0xA0000000), 0u);
    EXPECT_EQ(k->evRequest.ulEvKind, kPelnoxReqBranchMarker);
    EXPECT_EQ(k->evRequest.ulEvData0, 0xD16u);

    // Configuration 1 skips the validity check, which refuses group 15 elsewhere.
    Start(1);
    EXPECT_EQ(Run(0xFFFFFFFF), 0u);
    EXPECT_EQ(k->evRequest.ulEvKind, kPelnoxReqEnd);
}

TEST_F(PreStepTest, LockRequests) {
    const struct {
        std::uint32_t x;
        std::uint32_t held0;
        std::uint32_t held1;
        std::uint32_t kind;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 1, 0, kPelnoxReqUnlock},
        {1, 1, 0, 0},
        {1, 0, 0, kPelnoxReqLock},
        {2, 0, 0, kPelnoxReqLock},
        {2, 0, 1, kPelnoxReqLock},
        {3, 1, 1, 0},
        {3, 1, 0, kPelnoxReqLock},
    };
    for (const auto& c : cases) {
        Start(0);
        k->ulLock0Held = c.held0;
        k->ulLock1Held = c.held1;
        EXPECT_EQ(Run(0xA8000000 | c.x), 0u) << c.x;
        EXPECT_EQ(k->evRequest.ulEvKind, c.kind) << c.x << c.held0 << c.held1;
        if (c.kind) {
            EXPECT_EQ(k->evRequest.ulEvAddr, c.x);
        }
    }
    // TXPRIVEXT bit 14: an unprivileged LOCK is refused and asks nothing.
    Start(0, 1u << 14);
    EXPECT_EQ(Run(0xA8000002), 2u);
    EXPECT_EQ(k->evRequest.ulEvKind, 0u);
    EXPECT_EQ(k->ulTrapReason, 2u);
}

TEST_F(PreStepTest, DeferredTriggerAndEmptyPipeline) {
    // A pending deferred trigger at background level: its line, then an invalid-instruction line
    // for the same word.
    Start(0);
    k->aulTR[3] = 8;
    k->aulCT[20] = 0x00010001;
    EXPECT_EQ(Run(0xA0FFFFFE), 2u);
    char text[160];
    std::snprintf(text, sizeof text,
                  "PelnoxTrickyInst: Pending defered exception 0x%08X at PC = 0x%08X\n",
                  0xA0FFFFFEu, kPC);
    EXPECT_EQ(Log(), (std::vector<std::string>{text, Invalid(0xA0FFFFFE)}));
    EXPECT_EQ(k->lHaltState, 15);

    // ADD D0.0,D0.0,RD (the O2R operand from the pipeline) with CT.28 bit 31 clear.
    Start(0);
    EXPECT_EQ(Run(0x00002001), 2u);
    EXPECT_EQ(Log(), (std::vector<std::string>{PipeRequired(0x00002001)}));
    EXPECT_EQ(k->ulTrapReason, 1u);
    EXPECT_EQ(k->lHaltState, 1);

    // A group-14 word that issues its own read needs nothing of the pipeline.
    Start(0);
    EXPECT_EQ(Run(0xE0000000), 0u);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(k->lHaltState, 0);

    // With CT.28 bit 31 the empty pipeline is read as zeros, so the instruction runs.
    Start(0);
    k->aulCT[28] = 0x80000000;
    EXPECT_EQ(Run(0x00002001), 0u);
    EXPECT_TRUE(Log().empty());
}

TEST_F(PreStepTest, CatchEntry) {
    // A word every core refuses (group 15) on configuration 2 and 4.
    Start(2, 1u << 15);
    k->ulPriv = 2;
    k->ulStat22 = 1;
    EXPECT_EQ(Run(0xF0000000), 2u);
    EXPECT_EQ(Log(), std::vector<std::string>{Invalid(0xF0000000)});
    EXPECT_EQ(k->lHaltState, 15);
    EXPECT_EQ(k->ulStat22, 0u);
    EXPECT_EQ(k->ulPriv, 5u);

    Start(4, 1u << 15);
    k->ulPriv = 2;
    EXPECT_EQ(Run(0xF0000000), 2u);
    EXPECT_EQ(k->lHaltState, 15);
    EXPECT_EQ(k->ulPriv, 2u);

    // A return from interrupt pending as the call begins.
    const struct {
        std::uint32_t cfg;
        std::uint32_t stat22;
        std::uint32_t level;
        std::int32_t state;
        std::uint32_t priv;
    } cases[] = {
        {0, 1, 0, 31, 0}, {0, 0, 0, 43, 0}, {4, 1, 1, 43, 0}, {1, 1, 1, 19, 1}, {2, 0, 0, 19, 1},
    };
    for (const auto& c : cases) {
        Start(c.cfg, 1u << 15);
        k->lHaltState = 18;
        k->ulStat22 = c.stat22;
        k->ulIntLevel = c.level;
        k->ulTrapReason = 1;
        k->ulStat20 = 3;
        EXPECT_EQ(Run(0xA0FFFFFF), 2u) << c.cfg;
        EXPECT_EQ(Log(), std::vector<std::string>{Invalid(0xA0FFFFFF)}) << c.cfg;
        EXPECT_EQ(k->lHaltState, c.state) << c.cfg;
        EXPECT_EQ(k->ulTrapReason, 0u) << c.cfg;
        EXPECT_EQ(k->ulStat20, 0u) << c.cfg;
        EXPECT_EQ(k->ulPriv, c.priv) << c.cfg;
    }
    // 0xFFFFFFFE and SWITCH get no line of their own.
    for (const std::uint32_t word : {0xFFFFFFFEu, 0xAF000000u}) {
        Start(0);
        k->lHaltState = 18;
        EXPECT_EQ(Run(word), 2u);
        EXPECT_TRUE(Log().empty()) << std::hex << word;
    }
}

TEST_F(PreStepTest, SwitchHaltsWithoutALine) {
    Start(0);
    EXPECT_EQ(Run(0xAF000000), 2u);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(k->lHaltState, 15);
    EXPECT_EQ(k->ulTrapReason, 0u);
}

// Address-unit words whose Rd field is 16 or more. The register form (form 0) keeps bit 23
// clear among its valid bits, so on every core that checks validity (all but configuration 1)
// such a word is an invalid instruction; the forms with a destination unit, and every form on
// configuration 1, run, and the write takes the address-unit number modulo 16.
TEST_F(PreStepTest, AddressUnitWordsWithAHighRd) {
    enum File { kA0, kA1, kD0 };
    const struct {
        const char* what;
        std::uint32_t word;
        bool registerForm; // invalid where validity is checked
        File file;
        std::uint32_t reg;
        std::uint32_t value;
    } cases[] = {
        {"form 0, A0.16 := A0.3 + A0.5", 0x8080CA00, true, kA0, 0, 0x800},
        {"form 0, A0.17 := A0.3 - A0.5", 0x8888CA00, true, kA0, 1, 0xFFFFFE00},
        {"form 0, A1.31 := A1.3 + A1.5", 0x81F8CA00, true, kA1, 15, 0x80000},
        {"form 0, A0.3 := A0.3 + A0.5", 0x8018CA00, false, kA0, 3, 0x800},
        {"form 2 to A0.16", 0x8480CA60, false, kA0, 0, 0x800},
        {"form 2 to D0.16", 0x8480CA20, false, kD0, 16, 0x800},
        {"form 3 to A0.16 by bit 5", 0x8680C026, false, kA0, 0, 0x300},
        {"form 1, A0.16 := the address + 8", 0x82800040, false, kA0, 0, kPC + 8},
    };
    for (const std::uint32_t cfg : {0u, 1u, 2u, 4u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", configuration " << cfg);
            Start(cfg);
            for (std::uint32_t i = 0; i < 16; ++i) {
                k->aulA0[i] = 0x100 * i;
                k->aulA1[i] = 0x10000 * i;
            }
            for (std::uint32_t i = 0; i < 32; ++i) {
                k->aulD0[i] = 0xD0000000 + i;
            }
            const bool invalid = c.registerForm && cfg != 1;
            EXPECT_EQ(Run(c.word), invalid ? 2u : 0u);
            EXPECT_EQ(Log(), invalid ? std::vector<std::string>{Invalid(c.word)}
                                     : std::vector<std::string>{});
            EXPECT_EQ(k->lHaltState, invalid ? 15 : 0);
            if (invalid) {
                continue;
            }
            EXPECT_EQ(PelnoxAUAddSub(k, c.word), 0u);
            const std::uint32_t* file = c.file == kD0   ? k->aulD0
                                        : c.file == kA1 ? k->aulA1
                                                        : k->aulA0;
            EXPECT_EQ(file[c.reg], c.value);
            EXPECT_EQ(k->ulPC, kPC + 4);
        }
    }
}

TEST_F(PreStepTest, BackgroundInterrupts) {
    // TR.2 & TR.3 = 4 at background level asks for the interrupt; RTH and the interrupt level
    // take no request.
    const struct {
        std::uint32_t word;
        std::uint32_t level;
        std::uint32_t result;
        std::uint32_t kind;
    } cases[] = {
        {0xA0FFFFFE, 0, 2, kPelnoxReqInterrupt},
        {0xA37FFFFF, 0, 0, 0},
        {0xA0FFFFFE, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Start(0);
        k->ulIntLevel = c.level;
        k->aulTR[2] = 0x6;
        k->aulTR[3] = 0xC;
        EXPECT_EQ(Run(c.word), c.result) << std::hex << c.word;
        EXPECT_EQ(k->evRequest.ulEvKind, c.kind) << std::hex << c.word;
        EXPECT_EQ(k->evRequest.ulEvLanes, c.kind ? 4u : 0u) << std::hex << c.word;
    }
}

} // namespace
