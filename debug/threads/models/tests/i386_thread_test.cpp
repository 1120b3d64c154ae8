/*
 * Checks the i386 thread model as a process of a gdbserver and on other comms. The fixture adds
 * one such process to a ready gdbserver target, and its tests cover the register context, the
 * single-frame call stack, breakpoints, memory types and stepping. Two further tests build their
 * own targets, because they turn on which comms a thread ends up with: its own copy of a
 * gdbserver's, or the ones it was made with.
 */
#include "debug/threads/models/i386_thread.h"

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/tests/support/gdbserver_process_target.h"
#include "debug/tests/support/hardware_parts.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/gdbserver_thread.h"
#include "debug/threads/models/model_breakpoints.h"
#include "debug/threads/models/thread_models.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>

namespace {

// Used by the two tests outside the fixture, which build their targets themselves.
const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

// The base supplies the target and the comms, so SetUp only has to add the process under test.
class I386ThreadTest : public ::testing::Test, protected xq_test::GdbServerProcessTarget {
protected:
    void SetUp() override {
        thread = AddI386Process(1, 0);
        ASSERT_NE(thread, nullptr);
    }

    // Null when the process was not made as an i386 thread, which SetUp turns into a failure
    // before a test can use the pointer.
    CThreadi386* AddI386Process(std::uint16_t number, std::uint16_t kind) {
        return dynamic_cast<CThreadi386*>(AddProcess(number, CThreadi386::kProcessorType, kind));
    }

    CThreadi386* thread = nullptr;
};

// Registers are written by name but read back by number, and then as raw bytes, so that names,
// numbers and offsets are checked against each other. Ten registers of 4 bytes make the 40: PC is
// number 8, lies at offset 32 and holds 0x51008.
TEST_F(I386ThreadTest, RegistersLiveInOneFortyByteContext) {
    EXPECT_EQ(thread->GetContextSize(2), 40u);
    EXPECT_EQ(thread->GetContextSize(0), 40u);
    EXPECT_EQ(thread->GetContextSize(1), 0u);
    const char* names[] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI", "PC", "FLAGS"};
    for (std::uint32_t number = 0; number < 10; ++number) {
        ASSERT_TRUE(
            thread->WriteRegister(names[number], integer_variant(std::uint32_t(0x51000 + number))));
    }
    // Reading starts only after all ten are written, so a register that overlapped another would
    // show a wrong value.
    for (std::uint32_t number = 0; number < 10; ++number) {
        SCOPED_TRACE(names[number]);
        integer_variant value;
        ASSERT_TRUE(thread->ReadRegister(number, value));
        EXPECT_EQ(value.low_bytes(4), 0x51000u + number);
        std::uint32_t raw = 0;
        // The bytes are compared as a host integer, so the context is expected to hold registers
        // in the host's byte order.
        std::memcpy(&raw, thread->context.data() + 4 * number, 4);
        EXPECT_EQ(raw, 0x51000u + number);
    }
    EXPECT_EQ(thread->GetPCRegister().number, 8u);
    EXPECT_EQ(thread->GetSPRegister().number, 4u);
    EXPECT_EQ(thread->GetFramePointerRegister().number, 5u);
}

TEST_F(I386ThreadTest, CallStackHasExactlyOneFrame) {
    // The registers are set before the stack is asked for, as the frame is expected to show these
    // values: PC as its call site and ESP as register 4.
    ASSERT_TRUE(thread->WriteRegister("PC", integer_variant(std::uint32_t(0x8048000))));
    ASSERT_TRUE(thread->WriteRegister("EAX", integer_variant(std::uint32_t(7))));
    ASSERT_TRUE(thread->WriteRegister("ESP", integer_variant(std::uint32_t(0xbffff000))));

    CCallStack_i386& stack = thread->i386CallStack();
    EXPECT_EQ(thread->callStack(), &stack);
    EXPECT_EQ(stack.GetFrameCount(), 1);
    ASSERT_EQ(stack.FrameListSize(), 1u);
    // With one frame there is no caller to unwind to, so the answer is null and the counts stay at
    // one.
    EXPECT_EQ(stack.UnwindNextFrame(), nullptr);
    auto* frame = dynamic_cast<CStackFrame_i386*>(stack.GetCurrentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameInfo()->CallSiteValue().value, 0x8048000u);
    EXPECT_EQ(frame->GetText(*thread, true, 16), "");

    variant value;
    // EAX is never answered from the frame.
    EXPECT_FALSE(frame->ReadRegister(0, value));
    ASSERT_TRUE(frame->ReadRegister(4, value));
    EXPECT_EQ(value.to_uint64(), 0xbffff000u);
    // The frame base is a pseudo register that the one frame never has.
    EXPECT_FALSE(frame->ReadRegister(11, value));

    // A second unwind replaces the frame rather than adding one.
    thread->RefreshFrames();
    EXPECT_EQ(stack.GetFrameCount(), 1);
    EXPECT_EQ(stack.FrameListSize(), 1u);
}

TEST_F(I386ThreadTest, BreakpointsAreTheGdbServersOrSoftware) {
    EXPECT_EQ(thread->GetBreakpointInstruction(TargetAddress(0, 1), 0),
              std::vector<std::uint8_t>{0xCC});
    EXPECT_EQ(thread->GetBreakpointInstructionSize(TargetAddress(0, 1)), 1);
    struct Case {
        std::uint32_t type;
        std::uint32_t mode;
        std::uint32_t implementation;
        bool supported;
    };
    // Type 1 is supported with implementation 4 in modes 0 and 7, and with implementation 0 in
    // mode 1, but not with implementation 2. Type 2 is refused with both implementations tried.
    const Case cases[] = {{1, 0, 4, true},  {1, 7, 4, true},  {1, 1, 0, true},
                          {1, 0, 2, false}, {2, 0, 0, false}, {2, 0, 4, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(thread->SupportsBreakpointKind(c.type, c.mode, c.implementation), c.supported);
    }

    CBreakpointRequest request;
    request.creation_kind = CThreadi386::kGdbServerImplementation;
    std::shared_ptr<CBreakpoint> made;
    ASSERT_TRUE(thread->CreateBreakpoint(made, request));
    ASSERT_NE(dynamic_cast<CBreakpointGdbServer*>(made.get()), nullptr);
    EXPECT_EQ(&made->thread(), thread);
    // The pointer still holds the first breakpoint here, so the null below shows that a refused
    // request clears it rather than leaving the old one behind.
    request.creation_kind = 0;
    EXPECT_FALSE(thread->CreateBreakpoint(made, request));
    EXPECT_EQ(made, nullptr);
}

// A hardware breakpoint on a line of several pieces: each piece is a breakpoint of the
// gdbserver, as a hardware breakpoint of one place is on this thread, and the gdbserver holds
// one at every piece until the parts go.
TEST_F(I386ThreadTest, HardwarePartsOfAMultipleBreakpointAreTheGdbServersBreakpoints) {
    // The set has to exist before the first part is made, since the checks in the loop read
    // through this pointer.
    comms->remoteBreakpoints = std::make_shared<xq_test::GdbServerComms::RemoteBreakpoints>();
    // The multiple breakpoint the parts are made for, not planted itself.
    CBreakpointSoft owner(*thread, CBreakpointRequest(1),
                          thread->SoftwareBreakOpcode(TargetAddress(0, TargetAddress::kind_32), 0),
                          false, false);
    // The factory is built on the owner, which is declared first and so outlives both the factory
    // and the parts.
    xq_test::hardware_parts factory(*thread, owner);
    const std::uint64_t pieces[] = {0x8048000, 0x8048011, 0x8048023};
    std::vector<std::unique_ptr<CGenericBreakpoint>> parts;
    xq_test::GdbServerComms::RemoteBreakpoints expected;
    for (const std::uint64_t piece : pieces) {
        std::string error;
        std::unique_ptr<CGenericBreakpoint> part = factory.Make(piece, error);
        ASSERT_NE(part, nullptr) << error;
        EXPECT_NE(dynamic_cast<CBreakpointGdbServer*>(part.get()), nullptr);
        EXPECT_TRUE(part->IsActive());
        EXPECT_EQ(part->GetRequest(false).creation_kind,
                  static_cast<std::int32_t>(CThreadi386::kGdbServerImplementation));
        // The part must be kept: destroying it takes its breakpoint off the gdbserver, and the
        // comparison below would then miss it.
        parts.push_back(std::move(part));
        expected.insert({0, piece});
        // The whole set is compared in each round, so an extra or lost breakpoint shows at once.
        // After the second piece it holds 0x8048000 and 0x8048011, both paired with 0.
        EXPECT_EQ(*comms->remoteBreakpoints, expected);
    }
    // Destroying the parts is all it takes to remove the remote breakpoints; the owner is still
    // alive at this point.
    parts.clear();
    EXPECT_TRUE(comms->remoteBreakpoints->empty());
}

TEST_F(I386ThreadTest, MemoryTypeAndSteppingOfAGdbServerProcess) {
    const MemoryTypeMap types = thread->GetMemoryTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types.at(0).name, "Ram");
    EXPECT_EQ(types.at(0).defaultAccess, 1);
    EXPECT_EQ(thread->stopReason(), 4u);
    EXPECT_EQ(thread->stopCount(), 2u);

    // A process of a gdbserver steps in hardware.
    bool hardware = false;
    // Both flags start as the opposite of what is expected, so a call that left them untouched
    // would fail the test.
    bool software = true;
    EXPECT_TRUE(thread->GetSingleStepSupport(hardware, software));
    EXPECT_TRUE(hardware);
    EXPECT_FALSE(software);
}

// A core whose one thread is the core itself (kind 0) on the gdbserver comms: a thread made for
// it later gets its own copy of that comms.
TEST(I386ThreadGdbServerCore, AThreadOfTheCoreGetsItsOwnCopyOfTheComms) {
    thread_models::RegisterSmallModels();
    xq_test::recording_logger logger;
    auto comms = boost::make_shared<xq_test::GdbServerComms>(logger, CommsNotifier());
    // The thread index that makes the hardware thread's kind 0.
    ConnectedCore core = xq_test::MipsCore({0xfffe}, CThreadi386::kProcessorType);
    FileServerSettings shared;
    CGenericTarget target(kCore, core, comms, &shared, logger);
    CGenericThread& coreThread = *target.GetThread(0);
    // The rest of the test depends on this kind, and on the core's thread using the very comms
    // passed in, so both are asserted first.
    ASSERT_EQ(coreThread.id().kind, 0u);
    ASSERT_EQ(coreThread.comms().get(), comms.get());

    STPID id = coreThread.id();
    id.kind = 2;
    // Made directly, with the target but no parent, so the copy cannot have come from a parent's
    // comms.
    CThreadi386 thread(id, comms, coreThread.description(), &target, nullptr);
    EXPECT_NE(thread.comms().get(), comms.get());
    EXPECT_NE(dynamic_cast<xq_test::GdbServerComms*>(thread.comms().get()), nullptr);
}

// On a core reached by other comms the thread keeps the comms it was made with.
TEST(I386ThreadOtherComms, KeepsTheFactorysComms) {
    thread_models::RegisterSmallModels();
    xq_test::core_models models;
    xq_test::recording_logger logger;
    auto comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    CGenericTarget target(kCore, xq_test::MipsCore({0}), comms, &shared, logger);
    CGenericThread& core = *target.GetThread(0);
    STPID id = core.id();
    id.softwareThread = 1;
    id.kind = 0;
    // The process, of kind 0, is added first; the thread of kind 2 then takes the same software
    // thread number 1.
    target.AddChildThread(id, core, CGenericTarget::kSeparateContext, CThreadi386::kProcessorType,
                          "process", logger);
    id.kind = 2;
    CGenericThread* thread = target.AddChildThread(id, core, CGenericTarget::kSeparateContext,
                                                   CThreadi386::kProcessorType, "thread", logger);
    ASSERT_NE(thread, nullptr);
    // The comms are not a gdbserver connection, and so the stepping answer below is the reverse of
    // the one a gdbserver process gives.
    EXPECT_EQ(dynamic_cast<GDB_RSPComms*>(thread->comms().get()), nullptr);
    bool hardware = true;
    bool software = false;
    EXPECT_FALSE(thread->GetSingleStepSupport(hardware, software));
    EXPECT_TRUE(software);
}

} // namespace
