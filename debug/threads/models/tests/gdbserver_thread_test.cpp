#include "debug/threads/models/gdbserver_thread.h"

#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/model_breakpoints.h"
#include "debug/threads/models/thread_models.h"
#include "debug/threads/thread_factory.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

// A process of the tests that names its boot mode after its processor type.
class process_thread : public xq_test::core_thread {
public:
    using core_thread::core_thread;
    std::vector<BootMode> GetBootModes() override {
        // The value repeats the processor type, so a child made with type 0x2000 answers "normal"
        // with 0x2000.
        return {BootMode{GetProcessorType() == CThreadGdbServer::kShaderType ? "shader" : "normal",
                         GetProcessorType(), 0}};
    }
};

// The maker passes the parent on, which makes the new thread a child of the server, and ignores
// the logger.
ThreadMaker ProcessMaker() {
    return [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
              CGenericTarget* target, zel::logger&, CGenericThread* parent) {
        return std::unique_ptr<CGenericThread>(
            new process_thread(id, comms, processor, target, parent));
    };
}

// Members are destroyed in reverse order, so the target goes before the comms, settings and logger
// it was built from, and the scoped models go last.
class GdbServerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scoped models are already in place here, as members are built before SetUp; this
        // call registers neither shader nor mips32, so it does not replace them.
        thread_models::RegisterSmallModels();
        target = std::make_unique<CGenericTarget>(
            kCore, xq_test::MipsCore({0}, CThreadGdbServer::kProcessorType), comms, &shared,
            logger);
        server = dynamic_cast<CThreadGdbServer*>(target->GetThread(0));
        ASSERT_NE(server, nullptr);
    }

    // The child's id is the server's with only the software thread number changed.
    CGenericThread* AddProcess(std::uint16_t number, std::uint32_t processorType) {
        STPID id = server->id();
        id.softwareThread = number;
        return target->AddChildThread(id, *server, CGenericTarget::kSeparateContext, processorType,
                                      "process", logger);
    }

    // Both models share one maker, so either kind of child is a process_thread.
    thread_factory::ScopedModel shader{thread_factory::ThreadModel::shader, ProcessMaker()};
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, ProcessMaker()};
    xq_test::recording_logger logger;
    boost::shared_ptr<xq_test::GdbServerComms> comms =
        boost::make_shared<xq_test::GdbServerComms>(logger, CommsNotifier());
    FileServerSettings shared;
    std::unique_ptr<CGenericTarget> target;
    CThreadGdbServer* server = nullptr;
};

// The shader is added first to show that it is passed over: the answer stays "None" until process
// 2 arrives, and then comes from that process.
TEST_F(GdbServerThreadTest, BootModesComeFromTheFirstProcessThatIsNoShader) {
    ASSERT_EQ(server->GetBootModes().size(), 1u);
    EXPECT_EQ(server->GetBootModes()[0].name, "None");

    AddProcess(1, CThreadGdbServer::kShaderType);
    EXPECT_EQ(server->GetBootModes()[0].name, "None");
    AddProcess(2, 0x2000);
    const auto modes = server->GetBootModes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].name, "normal");
    EXPECT_EQ(modes[0].value, 0x2000u);
}

TEST_F(GdbServerThreadTest, AGdbServerThreadWithAParentAnswersTheBaseBootModes) {
    AddProcess(2, 0x2000);
    STPID id = server->id();
    id.softwareThread = 3;
    // Built directly with the server as its parent. Process 2 is there to be found, so "None"
    // shows that a child does not look for it.
    CThreadGdbServer child(id, comms, server->description(), target.get(), server);
    const auto modes = child.GetBootModes();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].name, "None");
}

TEST_F(GdbServerThreadTest, AnswersEveryProcessorQuestionNeutrally) {
    EXPECT_EQ(server->stopReason(), 11u);
    EXPECT_EQ(server->stopCount(), 1u);
    EXPECT_EQ(server->GetMinInstrSize(), 2);
    EXPECT_EQ(server->GetMaxInstrSize(), 2);
    EXPECT_EQ(server->GetInstrSizes(), std::vector<std::uint8_t>{4});
    // Each of these context classes is answered with the same one-byte context buffer.
    for (std::uint32_t contextClass : {0u, 2u, 4u}) {
        EXPECT_EQ(server->GetContextSize(contextClass), 1u);
        EXPECT_EQ(server->GetContext(contextClass), server->context.data());
    }
    // The answer is a default address, not 0x1000 rounded to an instruction.
    EXPECT_EQ(server->AlignToInstruction(TargetAddress(0x1000, 1)), TargetAddress());
    EXPECT_EQ(server->GetPCRegister().number, ThreadRegisterEntry::kNoNumber);
    EXPECT_EQ(server->GetSPRegister().number, ThreadRegisterEntry::kNoNumber);
    EXPECT_EQ(server->GetFramePointerRegister().number, ThreadRegisterEntry::kNoNumber);
    EXPECT_EQ(server->DecodeRunStatus(), 0u);
    EXPECT_FALSE(server->SupportsStepping());

    CBreakpointRequest request;
    std::shared_ptr<CBreakpoint> made;
    EXPECT_FALSE(server->CreateBreakpoint(made, request));
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(server->SupportsPlainCodeBreakpoints());
    EXPECT_FALSE(server->SupportsBreakpointKind(1, 1, 0));
    EXPECT_TRUE(server->GetBreakpointInstruction(TargetAddress(0, 1), 0).empty());
    // The size is 1 although the instruction above is empty, so it cannot serve as the length of
    // those bytes.
    EXPECT_EQ(server->GetBreakpointInstructionSize(TargetAddress(0, 1)), 1);
    EXPECT_FALSE(server->IsBreakpointInstructionAt(TargetAddress(0, 1), {0xcc}));

    const std::shared_ptr<CGenericDisassembler> disassembler = server->CreateDisassembler();
    auto* dummy = dynamic_cast<Dummy_Dis*>(disassembler.get());
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->instructionSize(), 4u);
}

} // namespace
