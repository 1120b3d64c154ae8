// The code side of a Korva thread over a comms with a whole target behind it: a QLV1 core that
// runs Vantle code in one region, its memory, registers and PC in the comms. The Vantle words are
// read back from the comms' memory, the break codes from the thread's pool, the loop registers
// from the core's control block.

#include "debug/threads/korva/korva_qlv1_thread.h"

#include "debug/breakpoints/breakpoint_request.h"

#include "debug/targets/target.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/korva/tests/support/vantle_memory_model.h"
#include "debug/threads/memory_view.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/thread_factory.h"
#include "library/korva_config.h"
#include "testing/korva_codec_stand_in/korva_codec_stand_in.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace korva_codec_stand_in;
using korva_vantle_test::At;
using korva_vantle_test::Bytes;
using korva_vantle_test::Words;

namespace {

constexpr std::uint64_t kRegion = 0x80000;
constexpr std::uint64_t kRegionEnd = 0x80100;
// Core-table row 0: the full DSP.
constexpr std::uint32_t kFullDspCore = 0x01000000;
constexpr std::uint32_t kNoDspCore = 0x01019000;

// A QLV1 core with Vantle code in [kRegion, kRegionEnd).
class VantleQlv1 : public CThreadQLV1 {
public:
    using CThreadQLV1::CThreadQLV1;

    bool HasVantle() override { return true; }
    bool IsVantleCodeAddress(const TargetAddress& address) override {
        return address.value >= kRegion && address.value < kRegionEnd;
    }
};

ProcessorEntry Processor(std::uint32_t idWord) {
    ProcessorEntry processor;
    processor.processorType = CThreadQLV1::kProcessorType;
    processor.cpuInfo = boost::make_shared<targets::korva::config>(idWord, 0, 0, 0, 4);
    return processor;
}

class KorvaThreadCodeTest : public ::testing::Test {
protected:
    template <class Model = VantleQlv1>
    std::unique_ptr<Model> Make(std::uint32_t idWord = kFullDspCore) {
        return std::make_unique<Model>(
            STPID::ForThread(xq_test::model_thread::DefaultId().corePart, 0), comms,
            Processor(idWord), nullptr, nullptr);
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
};

TEST_F(KorvaThreadCodeTest, LibraryCodecLeavesVantleCodeUnresolvedWithoutItsTables) {
    auto thread = Make();
    comms->PutBytes(kRegion, Bytes({0xFFFF8412, 0xFFFF3456}));
    std::vector<std::uint8_t> bytes = comms->GetBytes(kRegion, 8);
    bool incomplete = true;
    korva_vantle::CodeTranslationErrors errors;
    // With an error list the result tells whether errors were recorded: none here.
    EXPECT_FALSE(thread->TranslateCodeAccess(true, At(kRegion), 8, bytes.data(), incomplete,
                                             TargetAddress(), &errors));
    EXPECT_FALSE(incomplete);
    // The thread made the library's codec for its type; with no forms in its sets yet, every
    // unit decodes to the unresolved word.
    EXPECT_EQ(Words(bytes), (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(thread->codec());
    std::uint16_t units[2] = {0x8412, 0x3456};
    std::uint32_t word = 0;
    EXPECT_EQ(thread->codec()->Decode(units, 4, word), KorvaCoDec::kOneUnit);
    EXPECT_EQ(word, KorvaCoDec::kUnresolved);
}

TEST_F(KorvaThreadCodeTest, WritesAndReadsVantleCodeThroughTheCodec) {
    auto thread = Make();
    auto codec = std::make_shared<TableCodec>();
    thread->SetCodec(codec);
    // A write of the view: the upper halves go as 0xFFFF, as the hardware reads them.
    std::vector<std::uint8_t> bytes = Bytes({kMoveWord, korva_vantle::kExtendedMarker, kCallWord});
    bool incomplete = true;
    EXPECT_TRUE(thread->TranslateCodeAccess(false, At(kRegion), bytes.size(), bytes.data(),
                                            incomplete, TargetAddress(), nullptr));
    comms->PutBytes(kRegion, bytes);
    EXPECT_EQ(Words(comms->GetBytes(kRegion, 12)),
              (std::vector<std::uint32_t>{0xFFFF1002, 0xFFFF85AB, 0xFFFFCDEF}));
    EXPECT_EQ(thread->codec(), codec);

    // The word at the PC comes through the thread's memory and the view.
    const struct {
        std::uint64_t pc;
        std::uint32_t word;
    } cases[] = {{kRegion, kMoveWord}, {kRegion + 4, kCallWord}};
    for (const auto& c : cases) {
        comms->pc = c.pc;
        std::uint32_t word = 0;
        EXPECT_TRUE(thread->ReadInstructionAtPC(word)) << std::hex << c.pc;
        EXPECT_EQ(word, c.word) << std::hex << c.pc;
    }
    // Core code is read as it is.
    comms->PutBytes(0x1000, Bytes({0x12345678}));
    comms->pc = 0x1000;
    std::uint32_t word = 0;
    EXPECT_TRUE(thread->ReadInstructionAtPC(word));
    EXPECT_EQ(word, 0x12345678u);
}

TEST_F(KorvaThreadCodeTest, HostCallTrapsAndVantleRanges) {
    auto thread = Make();
    comms->PutBytes(kRegion, Bytes({0xFFFF3000}));
    comms->PutBytes(0x1000, Bytes({0x30000000, 0xFFFF3000}));
    EXPECT_TRUE(thread->IsHostCallTrapAt(At(kRegion)));
    EXPECT_TRUE(thread->IsHostCallTrapAt(At(0x1000)));
    EXPECT_FALSE(thread->IsHostCallTrapAt(At(0x1004)));
    EXPECT_TRUE(thread->IsVantleRange(At(kRegion - 0x10), 0x10));
    EXPECT_FALSE(thread->IsVantleRange(At(kRegion - 0x14), 0x10));
    // The plain Korva thread has no Vantle code at all.
    auto plain = Make<CThreadQLV1>();
    EXPECT_FALSE(plain->IsVantleRange(At(kRegion), 4));
    EXPECT_FALSE(plain->IsHostCallTrapAt(At(kRegion)));
    EXPECT_TRUE(plain->IsHostCallTrapAt(At(0x1000)));
    EXPECT_EQ(plain->AlignToInstruction(At(8)).value, 4u);
    EXPECT_THROW(plain->AlignToInstruction(At(2)), PreviousAddressWouldWrap);
}

TEST_F(KorvaThreadCodeTest, DownloadVerifyOfVantleCode) {
    auto thread = Make();
    const std::vector<std::uint8_t> file = Bytes({0x00001001, 0x00AB1002});
    const std::vector<std::uint8_t> readBack = Bytes({0xFFFF1001, 0xFFFF1002});
    const MemoryAccessResults results =
        thread->CompareMemory(readBack.data(), file.data(), 8, At(kRegion));
    MemoryAccessResults expected(At(kRegion), 8, 0);
    expected.AddResult(At(kRegion + 6), 1, 9,
                       "Detected loadable vantle code sections with data in parts of the values "
                       "that are masked out, data = 0xab");
    EXPECT_EQ(results, expected) << results.ToString();
    // Core code compares byte for byte, as every thread compares.
    EXPECT_EQ(thread->CompareMemory(readBack.data(), file.data(), 8, At(0)),
              CompareMemoryRuns(readBack.data(), file.data(), 8, At(0), 32));
}

TEST_F(KorvaThreadCodeTest, BreakInstructionsOfTheThread) {
    auto thread = Make();
    const BreakOpcode first = thread->SoftwareBreakOpcode(At(0x1000), 0);
    const BreakOpcode second = thread->SoftwareBreakOpcode(At(0x1004), 0);
    EXPECT_EQ(first.bytes, Bytes({0xAFFF0000}));
    EXPECT_EQ(second.bytes, Bytes({0xAFFF0001}));
    EXPECT_TRUE(first.token);
    EXPECT_EQ(thread->BreakCodes().at(0)->InUseCount(), 2u);
    EXPECT_EQ(thread->GetBreakpointInstructionSize(At(0x1000)), 4);
    EXPECT_TRUE(thread->IsBreakpointInstructionAt(At(0x1000), Bytes({0xAFFF1234})));
    EXPECT_FALSE(thread->IsBreakpointInstructionAt(At(0x1000), Bytes({0xFFFF9FFF})));
    // Without a Korva disassembler every instruction decodes as one data word: the one-word
    // Vantle break.
    const BreakOpcode vantle = thread->SoftwareBreakOpcode(At(kRegion), 0);
    EXPECT_EQ(vantle.bytes, Bytes({0xFFFF9FFF}));
    EXPECT_FALSE(vantle.token);
    EXPECT_TRUE(thread->IsBreakpointInstructionAt(At(kRegion), Bytes({0xFFFF9FFF})));
    EXPECT_EQ(thread->BreakCodes().at(0)->InUseCount(), 2u);
}

TEST_F(KorvaThreadCodeTest, HardwareLoopFromTheControlRegisters) {
    // The control block: CT.n at byte 4n.
    comms->registerBlocks[2] = std::vector<std::uint8_t>(392);
    comms->registerBlocks[2048] = std::vector<std::uint8_t>(152);
    comms->registerBlocks[512] = std::vector<std::uint8_t>(128);
    comms->registerBlocks[1024] = std::vector<std::uint8_t>(160);
    const std::pair<std::uint32_t, std::uint32_t> control[] = {
        {2, 0x100}, {5, 0x1000}, {6, 0x1040}, {7, 2}, {8, 0x2000}, {9, 0x2080}, {10, 3}};
    for (const auto& value : control) {
        std::memcpy(comms->registerBlocks[2048].data() + 4 * value.first, &value.second, 4);
    }
    auto thread = Make();
    TargetAddress target;
    EXPECT_TRUE(thread->GetHardwareLoopTarget(At(0x2080), target));
    EXPECT_EQ(target, At(0x2000));
    EXPECT_TRUE(thread->GetHardwareLoopTarget(At(0x1040), target));
    EXPECT_EQ(target, At(0x1000));
    EXPECT_FALSE(thread->GetHardwareLoopTarget(At(0x1044), target));
    // Without the full DSP there are no loops.
    auto noDsp = Make(kNoDspCore);
    EXPECT_FALSE(noDsp->GetHardwareLoopTarget(At(0x2080), target));
}

// Cores whose hardware breaks after execution, Oskelt with code and data triggers.
class BreakAfterQlv1 : public CThreadQLV1 {
public:
    using CThreadQLV1::CThreadQLV1;
    bool SupportsBreakAfterExecution() override { return true; }
};
class BreakAfterOskelt : public CThreadOskelt {
public:
    using CThreadOskelt::CThreadOskelt;
    bool SupportsBreakAfterExecution() override { return true; }
    std::uint32_t GetCodeTriggerCount() override { return 2; }
    std::uint32_t GetDataTriggerCount() override { return 2; }
};

TEST_F(KorvaThreadCodeTest, BreakAfterExecutionRequestsTheCoreCannotServe) {
    // QLV1 serves no breakpoint kind for them, Oskelt every one but code breakpoints.
    auto qlv1 = Make<CThreadQLV1>();
    auto afterQlv1 = Make<BreakAfterQlv1>();
    auto afterOskelt = Make<BreakAfterOskelt>();
    const struct {
        const char* name;
        CThreadKorva* thread;
        bool afterExecution;
        std::int32_t type;
        std::int32_t mechanism;
        std::int32_t placement;
        bool result;
        bool rejected;
    } cases[] = {
        // Requests that break before execution are the base's alone.
        {"software op-code", qlv1.get(), false, 1, 1, 1, true, false},
        {"hardware watch", qlv1.get(), false, 2, 2, 3, true, false},
        {"hardware code", afterOskelt.get(), false, 1, 2, 3, true, false},
        // The base refuses where the core cannot break after execution at all.
        {"no break after execution", qlv1.get(), true, 2, 2, 3, false, true},
        {"watch the core does not serve", afterQlv1.get(), true, 2, 2, 3, false, true},
        {"code breakpoint", afterOskelt.get(), true, 1, 2, 3, false, false},
        {"code breakpoint, any placement", afterQlv1.get(), true, 1, 0, 0, false, false},
        {"watch the core serves", afterOskelt.get(), true, 2, 2, 3, true, false},
    };
    for (const auto& c : cases) {
        CBreakpointRequest request(c.type);
        request.break_after_execution = c.afterExecution;
        request.mechanism = c.mechanism;
        request.creation_kind = c.placement;
        bool rejected = !c.rejected;
        EXPECT_EQ(c.thread->CheckBreakpointRequest(request, rejected, 1, false), c.result)
            << c.name;
        EXPECT_EQ(rejected, c.rejected) << c.name;
        // A breakpoint object asks the same before it is inserted.
        std::string reason = "unchanged";
        EXPECT_EQ(c.thread->CheckBreakpointSupport(request, reason, 3, false), c.result) << c.name;
        EXPECT_EQ(reason, c.result ? "unchanged" : "") << c.name;
    }
}

TEST_F(KorvaThreadCodeTest, InstructionBytesComeWithTheWordsAroundThem) {
    auto thread = Make();
    std::vector<std::uint32_t> words;
    for (std::uint32_t k = 0; k < 12; ++k) {
        words.push_back(0x11110000 + k);
    }
    comms->PutBytes(0, Bytes(words));
    // At 0x14 the window is the 32 bytes from 4, the instruction 16 bytes in.
    CGenericThread::InstructionBytes around;
    around.address = At(0x14);
    ASSERT_TRUE(thread->ReadInstructionBytes(around));
    EXPECT_TRUE(around.result);
    EXPECT_EQ(around.address, At(0x4));
    EXPECT_EQ(around.offset, 16u);
    EXPECT_EQ(Words(around.bytes),
              (std::vector<std::uint32_t>(words.begin() + 1, words.begin() + 9)));
    // Below 16 the thread reads the longest instruction at the address, as every thread does.
    CGenericThread::InstructionBytes low;
    low.address = At(0x8);
    low.offset = 5;
    ASSERT_TRUE(thread->ReadInstructionBytes(low));
    EXPECT_EQ(low.address, At(0x8));
    EXPECT_EQ(low.offset, 0u);
    EXPECT_EQ(Words(low.bytes), (std::vector<std::uint32_t>{0x11110002, 0x11110003}));
    // Where the window cannot be read, only the instruction is.
    comms->strictMemory = true;
    comms->PutBytes(0x2000, Bytes({0x22220000, 0x22220001}));
    CGenericThread::InstructionBytes edge;
    edge.address = At(0x2000);
    ASSERT_TRUE(thread->ReadInstructionBytes(edge));
    EXPECT_EQ(edge.address, At(0x2000));
    EXPECT_EQ(edge.offset, 0u);
    EXPECT_EQ(Words(edge.bytes), (std::vector<std::uint32_t>{0x22220000, 0x22220001}));
}

// A QLV1 core whose steps the step completion plans, and which takes every planned step as done.
class PlannedStepQlv1 : public CThreadQLV1 {
public:
    using CThreadQLV1::CThreadQLV1;

    bool SupportsStepping() override { return true; }
    bool IsStepFlagSet(std::uint32_t) override { return true; }
    std::int32_t GetStepResult(const StepRecord&, const ThreadStopState&, std::uint32_t) override {
        return 1;
    }
};

TEST_F(KorvaThreadCodeTest, StepsArePlannedFromTheFlowWordAndTheRequest) {
    const thread_factory::ScopedModel model(
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry&, CGenericTarget* target,
           zel::logger&, CGenericThread* parent) {
            return std::unique_ptr<CGenericThread>(
                new PlannedStepQlv1(id, comms, Processor(kFullDspCore), target, parent));
        });
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{STPIDCore(xq_test::kTestProbe, 0, 1), xq_test::MipsCore({0}), comms,
                          &shared, logger};
    CGenericThread& thread = *target.GetThread(0);
    ASSERT_NE(dynamic_cast<PlannedStepQlv1*>(&thread), nullptr);
    const std::uint64_t pc = 0x1000;
    // (request kind, flow word, the step's target addresses, whether the step completes, the
    // hit flag it leaves, where the step goes on).
    const struct {
        std::int32_t kind;
        std::uint32_t flow;
        std::vector<TargetAddress> targets;
        bool completes;
        int hit;
        std::uint64_t next;
    } cases[] = {
        // A transfer goes to its first target.
        {10, 0x20004, {At(0x3000), At(0x4000)}, true, 0, 0x3000},
        {12, 0x20004, {At(0x3000)}, true, 1, 0x3000},
        // No transfer: on to the next instruction; kinds 19 and 23 hit at 4- and 8-byte sizes.
        {19, 0x4, {}, true, 1, pc + 4},
        {23, 0x1, {}, true, 0, pc + 4},
        // Kinds the plan does not serve.
        {16, 0x20004, {At(0x3000)}, false, 0, 0},
        {26, 0x4, {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flow " << std::hex << c.flow);
        CGenericThread::StepRecord step;
        step.kind = static_cast<std::uint32_t>(c.kind);
        step.flags = c.flow;
        step.instruction.address = At(pc);
        step.instruction.length = 4;
        if (!c.targets.empty()) {
            step.ranges.push_back(CGenericThread::StepRange{At(pc), At(pc), c.targets});
        }
        ThreadStopState stop;
        stop.kind = c.kind;
        bool report = true;
        bool atBreakpoint = true;
        bool done = false;
        EXPECT_EQ(thread.CompleteStep(step, At(pc), stop, report, atBreakpoint, done), c.completes);
        if (!c.completes) {
            continue;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(stop.hit, c.hit == 1);
        EXPECT_EQ(step.next, At(c.next));
    }
}

} // namespace
