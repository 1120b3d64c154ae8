/*
 * Checks the thread that stands for a MIPS coherence manager, a processor entry that runs no
 * instructions. Each test builds one through the thread factory over the model comms and then asks
 * it what a debugger asks of an ordinary core. Instruction sizes, disassembly and breakpoints must
 * come back empty or refused. Tracing is the exception: its method depends on the trace method
 * maker installed globally when the thread is made, so one test swaps that maker out and puts it
 * back.
 */
#include "debug/threads/mips/mips_cm_thread.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/targets/target_disassembly.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/mips_trace_methods.h"
#include "debug/threads/thread_factory.h"
#include "debug/trace/mips_trace_methods.h"
#include "debug/trace/tcb_register_accessor.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <vector>

namespace {

class silent_logger : public zel::logger {
protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

class MipsCmThreadTest : public ::testing::Test {
protected:
    // Registration comes first because the factory picks the model by processor type. It runs on
    // each call, so it has to tolerate being repeated within one test process.
    std::unique_ptr<CGenericThread> Make() {
        thread_models::RegisterMipsCoherenceManagerModel();
        ProcessorEntry processor;
        processor.processorType = CThreadMipsCM::kProcessorType;
        return CreateThread(xq_test::model_thread::DefaultId(), comms, processor, nullptr, logger,
                            nullptr);
    }

    // The threads are locals of the test bodies, so they are destroyed before the comms and the
    // logger they were given.
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    silent_logger logger;
};

TEST_F(MipsCmThreadTest, TheFactoryMakesTheManagerWithoutInstructions) {
    std::unique_ptr<CGenericThread> thread = Make();
    ASSERT_NE(dynamic_cast<CThreadMipsCM*>(thread.get()), nullptr);
    EXPECT_EQ(thread->addressKind(), TargetAddress::kind_32);
    EXPECT_EQ(thread->GetMinInstrSize(), 0);
    EXPECT_EQ(thread->GetMaxInstrSize(), 0);
    EXPECT_EQ(thread->GetInstrSizes(), std::vector<std::uint8_t>());
    EXPECT_EQ(thread->GetPCRegister().number, CGenericThread::kNoRegister);
    EXPECT_EQ(thread->GetSPRegister().number, CGenericThread::kNoRegister);
    EXPECT_EQ(thread->GetFramePointerRegister().number, CGenericThread::kNoRegister);
}

TEST_F(MipsCmThreadTest, DisassemblySucceedsWithNoLines) {
    std::unique_ptr<CGenericThread> thread = Make();
    std::shared_ptr<CGenericDisassembler> disassembler = thread->CreateDisassembler();
    ASSERT_TRUE(disassembler);
    EXPECT_EQ(disassembler->GetSupportedIsaModes(), 0u);
    const std::uint8_t code[4] = {0x12, 0x34, 0x56, 0x78};
    // Four real bytes, then a null buffer of length 0: both must succeed with no lines, so having
    // nothing to decode is not an error.
    for (const std::uint8_t* buffer :
         {static_cast<const std::uint8_t*>(code), static_cast<const std::uint8_t*>(nullptr)}) {
        DisassemblyRequest request;
        request.address = TargetAddress(0x1000, TargetAddress::kind_32);
        request.buffer = buffer;
        request.length = buffer != nullptr ? 4 : 0;
        DisassemblyResult result;
        EXPECT_TRUE(disassembler->Disassemble(request, result));
        EXPECT_TRUE(result.lines.empty());
    }
}

TEST_F(MipsCmThreadTest, EveryBreakpointIsRefused) {
    std::unique_ptr<CGenericThread> thread = Make();
    const TargetAddress at(0x1000, TargetAddress::kind_32);
    EXPECT_TRUE(thread->GetBreakpointInstruction(at, 0).empty());
    EXPECT_TRUE(thread->GetBreakpointInstruction(at, 1).empty());
    // An empty pattern must not count as a match, although the breakpoint instruction is itself
    // empty.
    EXPECT_FALSE(thread->IsBreakpointInstructionAt(at, {}));
    EXPECT_EQ(thread->GetBreakpointInstructionSize(at), 0);
    for (std::uint32_t type = 0; type < 4; ++type) {
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            EXPECT_FALSE(thread->SupportsBreakpointKind(type, mode, 0)) << type << " " << mode;
        }
    }
    CBreakpointRequest request;
    std::shared_ptr<CBreakpoint> breakpoint;
    // Refusal is a false return with the output pointer left null.
    EXPECT_FALSE(thread->CreateBreakpoint(breakpoint, request));
    EXPECT_EQ(breakpoint, nullptr);
}

TEST_F(MipsCmThreadTest, TheTraceMethodIsPdtraceOverTheManagersTapRegisters) {
    std::unique_ptr<CGenericThread> thread = Make();
    // The reference cast throws if the thread is of another type, which fails the test.
    auto& manager = dynamic_cast<CThreadMipsCM&>(*thread);
    auto* method = dynamic_cast<PDTrace*>(&manager.TraceMethod());
    ASSERT_NE(method, nullptr);
    EXPECT_NE(dynamic_cast<ejtagTCBregAccessor*>(&method->accessor()), nullptr);
    // The manager's block is reached as the TAP's registers, not as a register-table block.
    EXPECT_FALSE(method->IsSystemBlock());
    EXPECT_EQ(thread->GetTraceOption(), 0);
}

TEST_F(MipsCmThreadTest, WithoutATraceLayerTheManagerHasTheMethodOfACoreWithoutTrace) {
    // Keeps the maker that was installed, as the setting is shared by the whole process.
    const std::shared_ptr<mips_trace::TraceMethodMaker> layer =
        mips_trace::SetTraceMethodMaker(nullptr);
    // Must run while no maker is set: the thread settles its trace method when made, so restoring
    // the maker before the checks does not change it.
    std::unique_ptr<CGenericThread> thread = Make();
    mips_trace::SetTraceMethodMaker(layer);
    auto& manager = dynamic_cast<CThreadMipsCM&>(*thread);
    EXPECT_NE(dynamic_cast<mips_thread::NullTrace*>(&manager.TraceMethod()), nullptr);
    // Without trace, requests give empty or zero results, even for a made-up configuration name.
    EXPECT_EQ(thread->ConfigureTrace("anything", true), "");
    EXPECT_EQ(thread->ReadTrace(16, 0, false), std::vector<std::uint32_t>());
    EXPECT_EQ(thread->GetTraceEntryCount(4), 0);
    EXPECT_EQ(thread->GetTraceCaptureHeader(false), "");
}

} // namespace
