#include "debug/threads/models/custom_register_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/model_breakpoints.h"
#include "debug/threads/models/thread_models.h"
#include "debug/threads/thread_factory.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

// A register block: the processor type the probe scan gives a core table entry of kind 255.
class CustomRegisterThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        thread_models::RegisterSmallModels();
        ProcessorEntry processor;
        processor.processorType = CThreadCRB::kProcessorType;
        processor.socIndex = 0;
        processor.coreIndex = 1;
        processor.cpuInfo = boost::make_shared<xq_test::configured_cpu>();
        created = CreateThread(xq_test::model_thread::DefaultId(), comms, processor, nullptr,
                               logger, nullptr);
        thread = dynamic_cast<CThreadCRB*>(created.get());
        ASSERT_NE(thread, nullptr);
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    xq_test::recording_logger logger;
    std::unique_ptr<CGenericThread> created;
    CThreadCRB* thread = nullptr;
};

TEST_F(CustomRegisterThreadTest, ANewBlockHasStoppedTwice) {
    EXPECT_EQ(thread->stopReason(), 4u);
    EXPECT_EQ(thread->stopCount(), 2u);
    EXPECT_EQ(thread->modelData[10], 1u);
    EXPECT_EQ(thread->callStack(), nullptr);
    EXPECT_FALSE(thread->KeepsStopHistory());
}

TEST_F(CustomRegisterThreadTest, MemoryIsOneRamTypeReadAndWrittenThroughTheComms) {
    const MemoryTypeMap types = thread->GetMemoryTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types.at(0).name, "Ram");
    EXPECT_EQ(types.at(0).value, 0u);
    const MemoryTypeDetails details = thread->GetMemoryRegionInfo(0);
    EXPECT_EQ(details.accessUnit, 1u);
    EXPECT_EQ(details.widthBits, 8u);
    EXPECT_EQ(details.aliasType, MemoryTypeDetails::kNoAlias);

    const TargetAddress address(0xB8001000, 1);
    const std::uint8_t written[] = {0x11, 0x22, 0x33, 0x44};
    MemoryAccessRequest request;
    ASSERT_FALSE(thread->WriteMemoryChecked(address, 4, written, request).AnyFailed());
    EXPECT_EQ(comms->GetBytes(0xB8001000, 4), std::vector<std::uint8_t>(written, written + 4));
    comms->PutBytes(0xB8001004, {0x55, 0x66});
    std::uint8_t read[2] = {};
    ASSERT_FALSE(
        thread->ReadMemoryChecked(TargetAddress(0xB8001004, 1), 2, read, request).AnyFailed());
    EXPECT_EQ(read[0], 0x55);
    EXPECT_EQ(read[1], 0x66);
}

TEST_F(CustomRegisterThreadTest, EveryBreakpointRequestPassesButNoneIsMade) {
    CBreakpointRequest request;
    request.break_after_execution = true;
    bool rejected = false;
    EXPECT_TRUE(thread->CheckBreakpointRequest(request, rejected, 0, true));
    std::shared_ptr<CBreakpoint> made = std::make_shared<CBreakpointGdbServer>(*thread, request);
    EXPECT_FALSE(thread->CreateBreakpoint(made, request));
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(thread->SupportsBreakpointKind(1, 0, 0));
    EXPECT_FALSE(thread->SupportsPlainCodeBreakpoints());
    EXPECT_TRUE(thread->GetBreakpointInstruction(TargetAddress(0, 1), 0).empty());
    EXPECT_EQ(thread->GetBreakpointInstructionSize(TargetAddress(0, 1)), 0);
}

TEST_F(CustomRegisterThreadTest, NothingExecutes) {
    EXPECT_EQ(thread->GetContext(2), nullptr);
    EXPECT_EQ(thread->GetContextSize(2), 0u);
    EXPECT_EQ(thread->GetInstrSizes(), std::vector<std::uint8_t>{1});
    EXPECT_EQ(thread->AlignToInstruction(TargetAddress(0x100, 1)), TargetAddress());
    EXPECT_FALSE(thread->SupportsStepping());
    bool hardware = true;
    bool software = true;
    EXPECT_FALSE(thread->GetSingleStepSupport(hardware, software));
    EXPECT_FALSE(hardware);
    EXPECT_FALSE(software);
    EXPECT_EQ(thread->GetPCRegister().number, ThreadRegisterEntry::kNoNumber);
    const std::shared_ptr<CGenericDisassembler> disassembler = thread->CreateDisassembler();
    auto* dummy = dynamic_cast<Dummy_Dis*>(disassembler.get());
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->instructionSize(), 4u);
}

} // namespace
