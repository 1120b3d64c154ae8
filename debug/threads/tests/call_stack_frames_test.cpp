#include "debug/threads/call_stack_frames.h"

#include "debug/callstack/call_stack.h"

#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/threads/generic_thread.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

using xq_test::frame_thread;
using xq_test::model_comms;
using xq_test::model_thread;
using xq_test::stand_in_call_stack;
using xq_test::stand_in_frame;

namespace {

constexpr std::uint32_t kV0 = frame_thread::kV0;
constexpr std::uint32_t kFp = frame_thread::kFp;
constexpr std::uint32_t kSp = frame_thread::kSp;
constexpr std::uint32_t kPc = frame_thread::kPc;

RegisterSpecification Reg(std::uint32_t number) {
    return frame_thread::Reg(number);
}

// A thread over the test comms whose live registers differ from every saved one, and a call stack
// of three frames: frame 1 saved the PC, stack pointer and v0 but no frame base; frame 2 saved
// the PC and the frame base only.
class CallStackFrames : public ::testing::Test {
protected:
    explicit CallStackFrames(std::uint32_t addressKind = TargetAddress::kind_32)
        : comms(boost::make_shared<model_comms>()), thread(comms, addressKind), stack(thread) {
        comms->registers[kV0] = std::uint64_t{0x1111};
        comms->registers[kSp] = std::uint64_t{0x7fff0000};
        comms->registers[kFp] = std::uint64_t{0x7fff0040};
        comms->registers[kPc] = std::uint64_t{0x80001000};
        comms->pc = 0x80001004;
        stack.frames.assign(3, stand_in_frame(kPc, kSp, kFp));
        stack.frames[1].saved = {{kPc, 0x80002000}, {kSp, 0x7fff0100}, {kV0, 0x2222}};
        stack.frames[2].saved = {{kPc, 0x80003000}, {kFp, 0x7fff0300}};
        thread.SetCallStack(&stack);
    }

    std::uint64_t Live(std::uint32_t number) { return comms->registers[number].to_uint64(); }

    boost::shared_ptr<model_comms> comms;
    frame_thread thread;
    stand_in_call_stack stack;
};

TEST_F(CallStackFrames, RegisterReadsFollowTheSelectedFrameOnlyWhenItKeepsTheRegister) {
    const struct {
        int level;
        bool frameRelative;
        std::uint32_t number;
        std::uint64_t expected;
        bool fromFrame;
    } table[] = {
        {0, true, kV0, 0x1111, false},    {1, true, kV0, 0x2222, true},
        {1, false, kV0, 0x1111, false},   {2, true, kV0, 0x1111, false},
        {2, true, kFp, 0x7fff0300, true},
    };
    for (const auto& c : table) {
        stack.Select(c.level);
        for (auto& frame : stack.frames) {
            frame.reads.clear();
        }
        comms->ClearCalls();
        integer_variant value = std::uint32_t{0xdead};
        ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(c.number), value, c.frameRelative, 8))
            << c.level << " " << c.number;
        EXPECT_EQ(value.to_uint64(), c.expected) << c.level << " " << c.number;
        const auto& reads = stack.frames[static_cast<std::size_t>(c.level)].reads;
        EXPECT_EQ(reads, c.fromFrame
                             ? std::vector<std::int32_t>{static_cast<std::int32_t>(c.number)}
                             : std::vector<std::int32_t>{})
            << c.level << " " << c.number;
        EXPECT_EQ(comms->CountOf("ReadRegisters"), c.fromFrame ? 0 : 1)
            << c.level << " " << c.number;
    }
}

TEST_F(CallStackFrames, AnOuterFramesRegisterReadsAsWideAsTheLiveOne) {
    // The frames hold 4-byte values of the thread's 8-byte registers.
    stack.Select(0);
    integer_variant live;
    ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(kPc), live, true, -1));
    EXPECT_EQ(live.width(), 8u);
    stack.Select(1);
    integer_variant value;
    ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(kPc), value, true, -1));
    EXPECT_EQ(value.to_uint64(), 0x80002000u);
    EXPECT_EQ(value.width(), live.width());
    // A width asked for is the width read.
    ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(kPc), value, true, 4));
    EXPECT_EQ(value.width(), 4u);
    EXPECT_EQ(value.to_uint64(), 0x80002000u);
}

TEST_F(CallStackFrames, AStackThatCannotBeUnwoundLeavesTheThreadAtTheLiveRegisters) {
    stack.frames.erase(stack.frames.begin() + 1, stack.frames.end());
    stack.frames[0].saved = {{kV0, 5}};
    stack.Select(0);
    // Level 0: the live register, even though the innermost frame keeps it.
    integer_variant value;
    ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(kV0), value, true, -1));
    EXPECT_EQ(value.to_uint64(), 0x1111u);
    // No level beyond the one frame: the selection stays at it.
    stack.Select(4);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);
    EXPECT_EQ(thread.GetCallStackDepth(), 0);

    // A stack whose first unwind failed: no frame, the thread at its live registers.
    stack.frames.clear();
    thread.RefreshFrames();
    EXPECT_EQ(stack.GetInnermostFrame(true), nullptr);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), -1);
    EXPECT_EQ(thread.GetCallStackDepth(), 0);
    TargetAddress address;
    ASSERT_TRUE(thread.GetFramePC(address, true));
    EXPECT_EQ(address.value, 0x80001004u);
    ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(kV0), value, true, -1));
    EXPECT_EQ(value.to_uint64(), 0x1111u);
}

TEST_F(CallStackFrames, WritesAreRefusedOnlyForFrameRelativeWritesInOuterFrames) {
    const struct {
        int level;
        bool frameRelative;
        bool refused;
    } table[] = {{0, true, false}, {1, true, true}, {2, true, true}, {2, false, false}};
    std::uint64_t next = 0x100;
    for (const auto& c : table) {
        stack.Select(c.level);
        comms->ClearCalls();
        const std::uint64_t before = Live(kV0);
        const integer_variant value = std::uint64_t{++next};
        if (c.refused) {
            try {
                thread.WriteRegisterInFrame(Reg(kV0), value, c.frameRelative, -1);
                ADD_FAILURE() << "level " << c.level << " wrote";
            } catch (const Scripting::Error& error) {
                EXPECT_EQ(error.message(),
                          "Cannot write to registers when the callstack level is not zero.");
                EXPECT_EQ(error.argument_name(), "");
            }
            EXPECT_EQ(Live(kV0), before);
            EXPECT_EQ(comms->CountOf("WriteRegisters"), 0);
            EXPECT_EQ(stack.GetCurrentFrameIndex(), c.level);
        } else {
            EXPECT_TRUE(thread.WriteRegisterInFrame(Reg(kV0), value, c.frameRelative, -1));
            EXPECT_EQ(Live(kV0), next) << c.level;
        }
    }
}

TEST_F(CallStackFrames, PCAndStackPointerAnswerForTheFrameWhenAsked) {
    stack.Select(1);
    TargetAddress address;
    ASSERT_TRUE(thread.GetFramePC(address, true));
    EXPECT_EQ(address.value, 0x80002000u);
    ASSERT_TRUE(thread.GetFrameSP(address, true));
    EXPECT_EQ(address.value, 0x7fff0100u);

    // The flag clear ignores the selected frame: the run status PC, the live stack pointer.
    ASSERT_TRUE(thread.GetFramePC(address, false));
    EXPECT_EQ(address.value, 0x80001004u);
    ASSERT_TRUE(thread.GetFrameSP(address, false));
    EXPECT_EQ(address.value, 0x7fff0000u);

    // Without the run status PC, the PC register.
    comms->Fail("GetStatusPC");
    ASSERT_TRUE(thread.GetFramePC(address, false));
    EXPECT_EQ(address.value, 0x80001000u);
    thread.pc = CGenericThread::kNoRegister;
    EXPECT_FALSE(thread.GetProgramCounterAddress(address));
    thread.sp = CGenericThread::kNoRegister;
    EXPECT_FALSE(thread.GetStackPointerAddress(address));

    // A frame that does not know its PC answers false.
    stack.GetCurrentFrame()->GetFrameInfo()->RemoveRegister(kPc);
    EXPECT_FALSE(thread.GetFramePC(address, true));
}

TEST_F(CallStackFrames, FrameLocationPrefersTheFrameBaseThenTheFramePointer) {
    const struct {
        int level;
        bool frameRelative;
        bool innermostKnowsBase;
        std::uint64_t expected;
    } table[] = {
        // The selected frame's frame base.
        {2, true, false, 0x7fff0300},
        // The selected frame has no frame base and does not keep the frame pointer: live one.
        {1, true, false, 0x7fff0040},
        // Not frame-relative: the innermost frame's base, else the live frame pointer.
        {2, false, true, 0x7fff0500},
        {2, false, false, 0x7fff0040},
        {0, true, true, 0x7fff0500},
    };
    for (const auto& c : table) {
        stack.frames[0].saved.clear();
        if (c.innermostKnowsBase) {
            stack.frames[0].saved[kFp] = 0x7fff0500;
        }
        thread.RefreshFrames();
        stack.Select(c.level);
        stack.calls.clear();
        TargetAddress address;
        ASSERT_TRUE(thread.GetFrameLocation(address, c.frameRelative)) << c.level;
        EXPECT_EQ(address.value, c.expected) << c.level;
        // The innermost frame is reached through the selection, unwinding nothing again.
        EXPECT_EQ(stack.GetCurrentFrameIndex(), c.level);
        EXPECT_EQ(stack.calls, std::vector<std::string>{}) << c.level;
    }
    stack.frames[0].saved.clear();
    thread.RefreshFrames();
    TargetAddress address;
    ASSERT_TRUE(thread.GetFrameAddress(address));
    EXPECT_EQ(address.value, 0x7fff0040u);
    thread.fp = CGenericThread::kNoRegister;
    EXPECT_FALSE(thread.GetFrameAddress(address));
}

TEST_F(CallStackFrames, AddressesOfA32BitThreadDropTheHighWord) {
    comms->pc = 0x123456789abcdef0;
    comms->registers[kPc] = std::uint64_t{0x1122334455667788};
    comms->registers[kSp] = std::uint64_t{0xaabbccdd00112233};
    TargetAddress address;
    ASSERT_TRUE(thread.GetProgramCounterAddress(address));
    EXPECT_EQ(address.value, 0x9abcdef0u);
    comms->Fail("GetStatusPC");
    ASSERT_TRUE(thread.GetProgramCounterAddress(address));
    EXPECT_EQ(address.value, 0x55667788u);
    ASSERT_TRUE(thread.GetStackPointerAddress(address));
    EXPECT_EQ(address.value, 0x00112233u);
    EXPECT_EQ(address.space, 0u);
    EXPECT_EQ(address.flag, 0u);
}

TEST(CallStackFramesWithoutStack, ThreadStaysAtTheLiveRegisters) {
    auto comms = boost::make_shared<model_comms>();
    frame_thread thread(comms, TargetAddress::kind_64);
    comms->registers[kPc] = std::uint64_t{0x123456789abcdef0};
    comms->Fail("GetStatusPC");
    EXPECT_EQ(thread.GetCallStackDepth(), 0);
    EXPECT_TRUE(thread.FrameHoldsRegister(Reg(kV0)));
    EXPECT_TRUE(thread.WriteRegisterInFrame(Reg(kV0), std::uint64_t{9}, true, -1));
    TargetAddress address;
    ASSERT_TRUE(thread.GetFramePC(address, true));
    EXPECT_EQ(address.value, 0x123456789abcdef0u);
    // No call stack: no frames to drop.
    thread.RefreshFrames();
    thread.ResetMemoryCache();
    // No target, so no board support and no "CallStack" settings.
    EXPECT_EQ(thread.GetCallStackSetting("CacheSize", 32), 32u);
    EXPECT_EQ(thread.GetCallStackSetting("CacheWays", 4), 4u);
}

TEST_F(CallStackFrames, RefreshAndCacheResetDropTheFramesForTheNextUnwind) {
    stack.Select(2);
    ASSERT_EQ(stack.FrameListSize(), 3u);
    thread.RefreshFrames();
    EXPECT_EQ(stack.FrameListSize(), 0u);
    EXPECT_EQ(stack.GetCurrentFrame(), nullptr);
    EXPECT_EQ(thread.GetCallStackDepth(), 0);
    // The next request unwinds again, from what the frames saved now.
    stack.frames[1].saved[kV0] = 0x3333;
    stack.Select(1);
    integer_variant value;
    ASSERT_TRUE(thread.ReadRegisterInFrame(Reg(kV0), value, true, -1));
    EXPECT_EQ(value.to_uint64(), 0x3333u);
    thread.ResetMemoryCache();
    EXPECT_EQ(stack.FrameListSize(), 0u);
    // A register write: the frames were unwound from the registers before it.
    stack.Select(2);
    ASSERT_TRUE(thread.WriteRegister(kV0, integer_variant(std::uint64_t{5})));
    EXPECT_EQ(stack.FrameListSize(), 0u);
    EXPECT_EQ(thread.GetCallStackDepth(), 0);
    // A connection that ends keeps them: the thread has not run.
    stack.Select(2);
    { ThreadConnection connection(thread, false); }
    EXPECT_EQ(stack.FrameListSize(), 3u);
    EXPECT_EQ(thread.GetCallStackDepth(), 2);
    thread.SetCallStack(nullptr);
    thread.ResetMemoryCache();
    EXPECT_EQ(stack.calls,
              (std::vector<std::string>{"UnwindFirstFrame", "Clear", "Clear", "UnwindFirstFrame",
                                        "Clear", "Clear", "UnwindFirstFrame", "Clear", "Clear",
                                        "UnwindFirstFrame", "Clear"}));
}

// A connection in a later epoch of the comms (a script call began: another client may have
// moved the core since) asks the core again what the frames were unwound from (the stand-in's
// unwind reads the pc alone), keeps them when it answers the same and unwinds them again when
// not, and selects the frame the script had selected again; within one epoch the frames stay. A
// drop of the frames for a change this client made forgets the selection.
TEST_F(CallStackFrames, ANewEpochUnwindsAgainKeepingTheSelectedFrame) {
    thread.SetRunState(2);
    const auto v0 = [&] {
        integer_variant value;
        EXPECT_TRUE(thread.ReadRegisterInFrame(Reg(kV0), value, true, -1));
        return value.to_uint64();
    };
    stack.Select(1);
    ASSERT_EQ(v0(), 0x2222u);
    stack.calls.clear();
    stack.frames[1].saved[kV0] = 0x4444;
    {
        ThreadConnection connection(thread, false);
        EXPECT_EQ(thread.GetCallStackDepth(), 1);
        EXPECT_EQ(v0(), 0x2222u) << "the same epoch unwound again";
    }
    ++comms->readsEpoch;
    {
        ThreadConnection connection(thread, false);
        EXPECT_EQ(thread.GetCallStackDepth(), 1);
        EXPECT_EQ(v0(), 0x2222u) << "the core answered what the frames were unwound from";
        EXPECT_EQ(thread.callStack()->GetCurrentFrameIndex(), 1);
    }
    EXPECT_EQ(stack.calls, std::vector<std::string>{});
    comms->pc = 0x80001008;
    ++comms->readsEpoch;
    {
        ThreadConnection connection(thread, false);
        EXPECT_EQ(thread.GetCallStackDepth(), 1);
        EXPECT_EQ(v0(), 0x4444u);
        EXPECT_EQ(thread.callStack()->GetCurrentFrameIndex(), 1);
    }
    // The frames dropped, and one first unwind (which begins from a cleared stack).
    EXPECT_EQ(stack.calls, (std::vector<std::string>{"Clear", "UnwindFirstFrame", "Clear"}));
    // The frames dropped in a new epoch, then again for a change of this client's own.
    ++comms->readsEpoch;
    { ThreadConnection connection(thread, false); }
    thread.ResetMemoryCache();
    EXPECT_EQ(thread.GetCallStackDepth(), 0);
    EXPECT_EQ(thread.callStack()->GetCurrentFrameIndex(), 0);
}

} // namespace
