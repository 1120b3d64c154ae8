// The shader call stack over a real thread of a gdbserver process, whose registers 0 to 9 are
// written through the thread and whose pc is its own: one frame, the first five registers read
// live into it, register 0 and "no register" never answered by the frame.

#include "debug/threads/shader/shader_call_stack.h"

#include "debug/tests/support/gdbserver_process_target.h"
#include "debug/threads/models/i386_thread.h"

#include <gtest/gtest.h>

namespace {

class ShaderCallStackTest : public ::testing::Test, protected xq_test::GdbServerProcessTarget {
protected:
    void SetUp() override {
        thread = AddProcess(1, CThreadi386::kProcessorType, 0);
        ASSERT_NE(thread, nullptr);
    }

    CGenericThread* thread = nullptr;
};

TEST_F(ShaderCallStackTest, OneFrameWithTheLiveThreadStateRegisters) {
    const char* names[] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "PC"};
    for (std::uint32_t n = 0; n < 7; ++n)
        ASSERT_TRUE(thread->WriteRegister(names[n], integer_variant(std::uint32_t(0x7100 + n))));

    CCallStack_Shader stack(*thread);
    stack.UnwindFirstFrame();
    EXPECT_EQ(stack.GetFrameCount(), 1);
    ASSERT_EQ(stack.FrameListSize(), 1u);
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    auto* frame = dynamic_cast<CStackFrame_Shader*>(stack.GetCurrentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameInfo(), stack.liveFrameInfo());
    EXPECT_NE(dynamic_cast<CFrameInfo_Shader*>(frame->GetFrameInfo()), nullptr);
    // The frame's pc and call site are register 0 as read live after the frame went in: here the
    // peer's EAX, not its own pc.
    EXPECT_EQ(frame->GetFrameInfo()->PCValue().value, 0x7100u);
    EXPECT_EQ(frame->GetFrameInfo()->CallSiteValue().value, 0x7100u);
    EXPECT_EQ(frame->GetText(*thread, true, 16), "");

    variant value;
    EXPECT_FALSE(frame->ReadRegister(0, value));
    EXPECT_FALSE(frame->ReadRegister(-1, value));
    for (std::int32_t n = 1; n <= 4; ++n) {
        ASSERT_TRUE(frame->ReadRegister(n, value)) << n;
        EXPECT_EQ(value.to_uint64(), 0x7100u + n) << n;
    }
    // EBP, register 5, is past the five live registers.
    EXPECT_FALSE(frame->ReadRegister(5, value));
}

TEST_F(ShaderCallStackTest, FrameInfoRolesAndNoAnalysis) {
    CCallStack_Shader stack(*thread);
    const auto info = stack.NewFrameInfo(false);
    ASSERT_NE(dynamic_cast<CFrameInfo_Shader*>(info.get()), nullptr);
    EXPECT_EQ(info->GetAddressSizeKind(), std::uint32_t{TargetAddress::kind_32});
    EXPECT_EQ(info->GetPcRegister(), 0);
    EXPECT_EQ(info->GetCallSiteRegister(), 0);
    EXPECT_EQ(info->GetStackPointerRegister(), -1);
    EXPECT_EQ(info->GetFrameBaseRegister(), -1);

    const TargetAddress at(0x1000, TargetAddress::kind_32);
    TargetAddress start = at, end = at;
    bool framePointer = true, second = true;
    EXPECT_EQ(
        stack.AnalyseFunctionPrologue(true, at, start, end, framePointer, second, 16, false, 0),
        0u);
    EXPECT_FALSE(framePointer);
    EXPECT_FALSE(stack.FindEpilogueExtent(at, start, end, 16, false));
    EXPECT_EQ(stack.GetInstructionSize(at), 1u);
    EXPECT_EQ(stack.GetReturnAddressOffset(at), 1u);
}

} // namespace
