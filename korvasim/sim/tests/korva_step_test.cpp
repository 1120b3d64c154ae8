#include "korvasim/sim/korva_step.h"

#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using u32 = std::uint32_t;

// FX.0 := FX.0 + FX.0 on the floating-point core; it advances the PC by 4.
constexpr u32 kDoubleFx0 = 0xF1000001;
constexpr u32 kStart = 0x80000100;

class StepTest : public sim_test::ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        Init(1, 2, kStart);
    }
    // A fresh evaluation of an enabled thread (an instruction of a thread that is not enabled
    // waits in the pre-step).
    void Init(std::uint32_t cfg, std::uint32_t t, std::uint32_t start) {
        ContextTest::Init(cfg, t, start);
        k->aulCT[0] |= 1;
        k->aulFXEven[0] = 0x3F800000;
    }
};

TEST_F(StepTest, OneStepExecutesPostsItsFetchAndBlocksTheNext) {
    k->ulPriv = 1;
    const double cycles = k->dCycles;
    EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 0u);
    EXPECT_EQ(k->aulFXEven[0], 0x40000000u);
    EXPECT_EQ(k->ulPC, kStart + 4);
    EXPECT_EQ(k->ulInstPC, kStart + 4);
    EXPECT_EQ(k->ulNextPC, 0xFFFFFFFFu);
    EXPECT_EQ(k->dCycles, cycles + 1);
    EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 2u);
    EXPECT_EQ(k->aulFXEven[0], 0x40000000u);
    EXPECT_EQ(k->ulPC, kStart + 4);
    const auto events = Posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ulEvKind, 0x13u);
    EXPECT_EQ(events[0].ulEvThread, 2u);
    EXPECT_EQ(events[0].ulEvAddr, kStart);
    EXPECT_EQ(events[0].ulEvData0, kDoubleFx0);
    EXPECT_EQ(events[0].ulEvData1, 0u);
    EXPECT_EQ(events[0].ulEvLanes, 0u);
    EXPECT_EQ(events[0].bEvStatus, 0xFF);
    EXPECT_EQ(events[0].bEvPriv, 1);
}

TEST_F(StepTest, FetchNoticeKeepsTheLowAddressBitsInTheLanes) {
    Init(1, 0, kStart + 4);
    EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 0u);
    const auto events = Posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ulEvAddr, kStart);
    EXPECT_EQ(events[0].ulEvLanes, 4u);
}

TEST_F(StepTest, ExecutorRefusalIsReturnedAndSkipsTheLoops) {
    k->aulCT[6] = kStart;
    k->aulCT[7] = 3;
    k->aulCT[5] = 0x1000;
    EXPECT_EQ(PelnoxTricky(k, 0xF8000000), 0x8000u);
    EXPECT_EQ(k->ulPC, kStart + 4);
    EXPECT_EQ(k->aulCT[7], 3u);
}

// Repeat count and hardware loops after an instruction at kStart, the first of its evaluation
// (the initialisation leaves the instruction address 0; the step takes it from the PC) (loop 1:
// CT.5 start, CT.6 end, CT.7 count; loop 2: CT.8, CT.9, CT.10).
TEST_F(StepTest, RepeatAndHardwareLoops) {
    struct Case {
        const char* name;
        u32 ct6, ct7, ct9, ct10;
        u32 pcWritten, intLevel, repeat;
        u32 pc, ct7After, ct10After, repeatAfter;
    } cases[] = {
        {"loop 1 back to its start", kStart, 3, 0, 0, 0, 0, 0, 0x1000, 2, 0, 0},
        {"loop 1 with the PC written", kStart, 3, 0, 0, 2, 0, 0, kStart + 4, 2, 0, 0},
        {"loop 1 with the PC set by the step", kStart, 3, 0, 0, 1, 0, 0, 0x1000, 3, 0, 0},
        {"loop 1 not at its end", kStart + 4, 3, 0, 0, 0, 0, 0, kStart + 4, 3, 0, 0},
        {"loop 2 before loop 1", kStart, 3, kStart, 5, 0, 0, 0, 0x2000, 3, 4, 0},
        {"loop 2 count zero leaves loop 1", kStart, 3, kStart, 0, 0, 0, 0, 0x1000, 2, 0, 0},
        {"PC written as 3 stops the loops", kStart, 3, 0, 0, 3, 0, 0, kStart + 4, 3, 0, 0},
        {"interrupt level stops the loops", kStart, 3, 0, 0, 0, 1, 0, kStart + 4, 3, 0, 0},
        {"repeat at interrupt level", kStart, 3, 0, 0, 0, 1, 2, kStart, 3, 0, 1},
        {"repeat before the loops", kStart, 3, 0, 0, 0, 0, 1, kStart, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init(1, 0, kStart);
        k->aulCT[5] = 0x1000;
        k->aulCT[6] = c.ct6;
        k->aulCT[7] = c.ct7;
        k->aulCT[8] = 0x2000;
        k->aulCT[9] = c.ct9;
        k->aulCT[10] = c.ct10;
        k->ulPCWritten = c.pcWritten;
        k->ulIntLevel = c.intLevel;
        k->ulRepeat = c.repeat;
        EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 0u);
        EXPECT_EQ(k->ulPC, c.pc);
        EXPECT_EQ(k->ulInstPC, c.pc);
        EXPECT_EQ(k->aulCT[7], c.ct7After);
        EXPECT_EQ(k->aulCT[10], c.ct10After);
        EXPECT_EQ(k->ulRepeat, c.repeatAfter);
        EXPECT_EQ(k->ulPCWritten, 0u);
    }
}

TEST_F(StepTest, SingleStepStopsTheThreadAfterTheStep) {
    k->aulCT[29] |= 4;
    k->aulCT[0] = 1;
    EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 0u);
    EXPECT_EQ(k->aulFXEven[0], 0x40000000u);
    EXPECT_EQ(PelnoxReadCT(k, 0) & 1, 0u);
    EXPECT_EQ(k->ulHaltReason, 2u);
}

// A lock word makes the pre-step prepare a control request: the step posts it, expects the
// inverted tag back and ends without executing; a later evaluation starts afresh.
TEST_F(StepTest, ControlRequestEndsTheStepAndAwaitsItsReply) {
    constexpr u32 kLock = 0xA8000003;
    k->aulD0[0] = 0x1234;
    EXPECT_EQ(PelnoxTricky(k, kLock), 2u);
    EXPECT_EQ(k->ulPC, kStart);
    EXPECT_EQ(k->dCycles, 0);
    const auto events = Posted();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].ulEvKind, 0u);
    EXPECT_NE(events[0].ulEvKind, 0x13u);
    EXPECT_EQ(events[0].ulEvThread, 0x10000u | 2);
    EXPECT_EQ(k->evReply.ulEvKind, events[0].ulEvKind);
    EXPECT_EQ(k->evReply.ulEvThread, ~(0x10000u | 2));
    EXPECT_EQ(k->evRequest.ulEvKind, 0u);
    EXPECT_EQ(k->ulNextPC, 0xFFFFFFFFu);
    EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 2u);
    EXPECT_EQ(k->aulFXEven[0], 0x3F800000u);
    Init(1, 2, kStart);
    EXPECT_EQ(PelnoxTricky(k, kDoubleFx0), 0u);
    EXPECT_EQ(k->aulFXEven[0], 0x40000000u);
}

} // namespace
