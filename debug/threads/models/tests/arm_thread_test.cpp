/*
 * Checks the ARM7 thread model against a demo probe whose register buffer the tests can also reach
 * directly. The fixture fills the raw context with numbered words through the comms object, so a
 * register read through the thread reveals the slot it came from, and a register write can be
 * checked by reading the raw buffer back. The later tests cover breakpoint words, the single live
 * stack frame, error texts, going back one instruction and the decision taken when a step stops.
 */
#include "debug/threads/models/arm_thread.h"

#include "debug/threads/models/model_breakpoints.h"
#include "debug/threads/models/tests/demo_arm_test_thread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The offset counts bytes, and four bytes from it must lie inside the vector, as nothing is
// checked here. Copying avoids an unaligned read; the word comes out in host byte order.
std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof(word));
    return word;
}

class ArmThreadTest : public xq_test::DemoArmThreadTest {
protected:
    void SetUp() override {
        DemoArmThreadTest::SetUp();
        // The raw context: word n holds 0x1000 + n, so every register shows where it sits.
        std::vector<std::uint8_t> context(CThreadARM7::kContextSize);
        // The 148 bytes make 37 words, from 0x1000 at offset 0 to 0x1024 at offset 144. No two
        // slots share a value, so a read from the wrong slot cannot pass.
        for (std::size_t n = 0; n < context.size() / 4; ++n) {
            const std::uint32_t word = 0x1000 + static_cast<std::uint32_t>(n);
            std::memcpy(context.data() + 4 * n, &word, 4);
        }
        ASSERT_TRUE(comms->SelectTarget(id));
        ASSERT_TRUE(comms->WriteRegisterBuffer(id, CDEMOComms::kRegistersA, context.data(),
                                               CThreadARM7::kContextSize));
        comms->DeselectTarget();
    }

    // Goes past the thread, straight to the comms, so a test sees what was stored rather than what
    // the thread reports. It uses EXPECT because gtest's ASSERT macros do not compile in a
    // function that returns a value.
    std::vector<std::uint8_t> RawContext() {
        std::vector<std::uint8_t> bytes(CThreadARM7::kContextSize);
        EXPECT_TRUE(comms->SelectTarget(id));
        EXPECT_TRUE(comms->ReadRegisterBuffer(id, CDEMOComms::kRegistersA, bytes.data(),
                                              CThreadARM7::kContextSize));
        comms->DeselectTarget();
        return bytes;
    }
};

TEST_F(ArmThreadTest, DemonstrationArmProbeGivesTheArm7Model) {
    EXPECT_EQ(thread->GetProcessorType(), CThreadARM7::kProcessorType);
    EXPECT_EQ(thread->GetContextSize(2), 148u);
    EXPECT_EQ(thread->GetContextSize(0), 148u);
    EXPECT_EQ(thread->GetContextSize(1), 0u);
    EXPECT_EQ(thread->GetContext(4), nullptr);
    EXPECT_EQ(thread->GetInstrSizes(), std::vector<std::uint8_t>{4});
    EXPECT_EQ(thread->GetMinInstrSize(), 4);
    EXPECT_EQ(thread->GetMaxInstrSize(), 4);
    EXPECT_TRUE(thread->SupportsStepping());
}

TEST_F(ArmThreadTest, RegistersAndBankedRegistersReadFromTheirContextSlots) {
    struct Case {
        const char* name;
        std::size_t offset;
    };
    // The slots do not follow the register numbers: R15 sits at 32, right after R7, so R8 to R14
    // take 36 to 60. SEA and DEAV read the same slot as R15, and CPSRF the same one as CPSR.
    const Case cases[] = {
        {"R0", 0},         {"R7", 28},         {"R15", 32},        {"R8", 36},
        {"R13", 56},       {"R14", 60},        {"CPSR", 64},       {"CPSRF", 64},
        {"R8_FIQ", 68},    {"R14_FIQ", 92},    {"SPSR_FIQ", 96},   {"R13_SVC", 112},
        {"SPSR_SVC", 120}, {"R13_UNDEF", 124}, {"R14_ABORT", 140}, {"SPSR_ABORT", 144},
        {"SEA", 32},       {"DEAV", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        integer_variant value;
        ASSERT_TRUE(thread->ReadRegister(c.name, value));
        // For R13_SVC, offset 112 is word 28, so the value must be 0x101C.
        EXPECT_EQ(value.low_bytes(4), 0x1000u + c.offset / 4);
    }
    // Numbers 34 and 38 are not in the list.
    integer_variant value;
    EXPECT_FALSE(thread->ReadRegister(34u, value));
    EXPECT_FALSE(thread->ReadRegister(38u, value));
}

TEST_F(ArmThreadTest, BankedRegisterWritesReachOnlyTheirSlot) {
    // R13_FIQ lies five words after R8_FIQ: 68 + 5 * 4 = 88. The two values differ so that the
    // checks at 88 and 56 would notice if both names led to one slot.
    ASSERT_TRUE(thread->WriteRegister("R13_FIQ", integer_variant(std::uint32_t(0xCAFE0001))));
    ASSERT_TRUE(thread->WriteRegister("R13", integer_variant(std::uint32_t(0xCAFE0002))));
    const std::vector<std::uint8_t> raw = RawContext();
    EXPECT_EQ(WordAt(raw, 88), 0xCAFE0001u);
    EXPECT_EQ(WordAt(raw, 56), 0xCAFE0002u);
    EXPECT_EQ(WordAt(raw, 112), 0x1000u + 112 / 4); // R13_SVC untouched
}

TEST_F(ArmThreadTest, BreakpointInstructionIsPlantedAndRecognised) {
    const TargetAddress address(0x1000, 1);
    const std::vector<std::uint8_t> breakpoint = thread->GetBreakpointInstruction(address, 0);
    ASSERT_EQ(breakpoint.size(), 4u);
    EXPECT_EQ(WordAt(breakpoint, 0), 0xE7F000F0u);
    EXPECT_EQ(thread->GetBreakpointInstructionSize(address), 4);

    // Planted in target memory and read back, the word is recognised; other words are not.
    MemoryAccessOptions request;
    ASSERT_FALSE(thread->WriteMemoryChecked(address, 4, breakpoint.data(), request).AnyFailed());
    std::vector<std::uint8_t> read(4);
    ASSERT_FALSE(thread->ReadMemoryChecked(address, 4, read.data(), request).AnyFailed());
    EXPECT_TRUE(thread->IsBreakpointInstructionAt(address, read));
    // In memory the word is F0 00 F0 E7, lowest byte first. This input starts correctly but is one
    // byte short, and the next differs in its last byte alone, so a match needs all four bytes.
    EXPECT_FALSE(thread->IsBreakpointInstructionAt(address, {0xF0, 0x00, 0xF0}));
    EXPECT_FALSE(thread->IsBreakpointInstructionAt(address, {0xF0, 0x00, 0xF0, 0xE6}));
    // Finding the instruction in memory and reporting a stop at it are separate questions: the
    // planted word alone is no hit.
    EXPECT_FALSE(thread->IsBreakpointHitAt(address));

    std::shared_ptr<CBreakpoint> made;
    CBreakpointRequest software;
    software.mechanism = 0;
    EXPECT_FALSE(thread->CreateBreakpoint(made, software));
    EXPECT_EQ(made, nullptr);
    // The kind is supported while both further arguments are zero; a nonzero value in either one
    // turns the answer to false.
    EXPECT_TRUE(thread->SupportsBreakpointKind(1, 0, 0));
    EXPECT_FALSE(thread->SupportsBreakpointKind(1, 1, 0));
    EXPECT_FALSE(thread->SupportsBreakpointKind(1, 0, 2));
}

TEST_F(ArmThreadTest, CallStackWithoutSymbolsHasOneFrameAtThePcWithTheCurrentRegisters) {
    CCallStack_ARM& stack = thread->armCallStack();
    EXPECT_EQ(thread->callStack(), &stack);
    EXPECT_EQ(stack.GetFrameCount(), 1);
    ASSERT_EQ(stack.FrameListSize(), 1u);
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    CStackFrame* frame = stack.GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    TargetAddress pc;
    ASSERT_TRUE(thread->GetProgramCounterAddress(pc));
    EXPECT_EQ(frame->GetFrameInfo()->CallSiteValue(), pc);
    EXPECT_EQ(frame->GetFrameInfo()->PCValue(), pc);

    const CFrameInfo& info = *stack.liveInfo();
    // The pointers are compared, not the contents: the frame uses the stack's live info object
    // itself, so there is no second copy to keep in step.
    EXPECT_EQ(frame->GetFrameInfo(), &info);
    EXPECT_EQ(info.GetPcRegister(), 15);
    EXPECT_EQ(info.GetStackPointerRegister(), 13);
    EXPECT_EQ(info.GetCallSiteRegister(), 16);
    EXPECT_EQ(info.GetFrameBaseRegister(), 17);
    variant value;
    ASSERT_TRUE(frame->ReadRegister(13, value));
    // Register 13 is at offset 56, word 14 of the context, which gives 0x100E.
    EXPECT_EQ(value.to_uint64(), 0x1000u + 56 / 4);
    // R13_SVC is not a register of the frame.
    EXPECT_FALSE(frame->ReadRegister(31, value));
}

TEST_F(ArmThreadTest, ErrorCodesDescribeGeneralStops) {
    struct Case {
        StatusWords code;
        const char* text;
        const char* detail;
    };
    // With a first word of 0 or 2 the second word selects the text, and a number without a text of
    // its own, such as 99, is printed in it. With a first word of 1 the text is left alone but the
    // detail is cleared; the starting values "untouched" and "old" make that visible.
    const Case cases[] = {
        {{0, 0}, "STOPPED", "GENERAL"},
        {{2, 4}, "Undefined Instruction", "GENERAL"},
        {{0, 10}, "Data Abort (Data Access memory abort)", "GENERAL"},
        {{0, 32}, "Soft Break", "GENERAL"},
        {{2, 253}, "BREAKPOINT", "GENERAL"},
        {{0, 99}, "Unknown exception type 99", "GENERAL"},
        {{1, 0}, "untouched", ""},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        std::string detail = "old";
        thread->DescribeErrorCode(c.code, text, detail);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST_F(ArmThreadTest, PreviousInstructionAddress) {
    // The result is the address one 4-byte instruction earlier, even for an address that is
    // already aligned. From 4 that is still 0; from 2 or 0 the subtraction would go below zero, so
    // it throws instead.
    EXPECT_EQ(thread->AlignToInstruction(TargetAddress(4, 1)).value, 0u);
    EXPECT_EQ(thread->AlignToInstruction(TargetAddress(0x1008, 1)).value, 0x1004u);
    EXPECT_THROW(thread->AlignToInstruction(TargetAddress(2, 1)), PreviousAddressWouldWrap);
    EXPECT_THROW(thread->AlignToInstruction(TargetAddress(0, 2)), PreviousAddressWouldWrap);
}

TEST_F(ArmThreadTest, StepAnalysisFollowsTheStopKind) {
    // A flag above the step kind, which the mask 0xffff further down recovers: 2 | kSeparate is
    // 0x20002 and masks to 2.
    constexpr std::uint32_t kSeparate = 1u << 17;
    struct Case {
        std::int32_t kind;
        std::uint32_t stepKind;
        bool answer;
        bool hit;
        bool targetCopied;
    };
    const Case cases[] = {
        {9, 4, false, false, false}, // outside 10..25
        {26, 4, false, false, false},
        {16, 4, false, false, false},
        {17, 4 | kSeparate, false, false, false},
        {12, 2 | kSeparate, true, false, false}, // separate step of kind 2 stops at once
        {15, 8, true, true, false},
        {19, 8, true, true, false},
        {23, 2 | kSeparate, true, false, false},
        {18, 1, true, false, false},
        {22, 4 | kSeparate, true, true, true},
        {10, 1 | kSeparate, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CGenericThread::StepRecord step;
        step.end = TargetAddress(0x2000, 1);
        ThreadStopState stop;
        stop.kind = c.kind;
        TargetAddress target;
        // This starts true, and target starts as a default address, so that a result that was
        // written can be told from one left alone. Since step.end is 0x2000, equality with target
        // means the end was copied.
        bool skip = true;
        EXPECT_EQ(thread->AnalyseStep(c.stepKind, step, TargetAddress(), target, stop, skip),
                  c.answer);
        EXPECT_EQ(stop.hit, c.hit);
        EXPECT_EQ(target == step.end, c.targetCopied);
        // A false answer must clear skip, and so must step kind 2 with a true one. For the other
        // rows its value is left unchecked.
        if (!c.answer || (c.stepKind & 0xffff) == 2) {
            EXPECT_FALSE(skip);
        }
    }
}

} // namespace
