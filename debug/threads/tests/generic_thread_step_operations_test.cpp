#include "debug/threads/generic_thread.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/tests/support/breakpoint_thread.h"
#include "debug/tests/support/stand_in_program_file.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/no_file_server.h"
#include "debug/threads/run_requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::breakpoint_thread;
using xq_test::CodeRequest;

// A server with a request of the program waiting at the PC.
class pending_file_server : public NoFileServer {
public:
    pending_file_server() : NoFileServer(nullptr) {}
    bool IsInitialised() override { return true; }
    bool DecodeRequest(FileServerRequest&) override { return true; }
};

// Records the breakpoint-manager events by code.
class event_recorder : public TargetNotifier {
public:
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>& ids, std::uint32_t code,
                                 const BreakpointNotice&) override {
        EXPECT_EQ(ids.size(), 1u);
        events.push_back(code);
    }
    std::vector<std::uint32_t> events;
};

// A model whose step analysis answers what the test sets, and which records the passes.
class step_thread : public breakpoint_thread {
public:
    using breakpoint_thread::breakpoint_thread;

    bool SupportsStepping() override { return true; }
    TargetAddress AdvanceAddress(const TargetAddress& address, const InstructionBytes&) override {
        return TargetAddress(address.value + advance, address.kind);
    }
    bool IsInDelaySlot(const TargetAddress&, const TargetAddress&) override { return delaySlot; }
    bool AnalyseStep(std::uint32_t flags, const StepRecord&, const TargetAddress& address,
                     TargetAddress&, ThreadStopState&, bool&) override {
        analysed.push_back(address.value);
        analysedFlags.push_back(flags);
        return analyses;
    }
    std::int32_t GetStepResult(const StepRecord&, const ThreadStopState&, std::uint32_t) override {
        return done ? 1 : 0;
    }
    bool IsStepFlagSet(std::uint32_t) override { return flagSet; }
    bool IsStepFlagClear(std::uint32_t) override { return flagClear; }
    bool PrefersSingleStep() override { return singleStep; }
    bool GetSingleStepSupport(bool& hardware, bool& software) override {
        hardware = canSingleStep;
        software = false;
        return canSingleStep;
    }
    bool SupportsBreakAfterExecution() override { return breakAfter; }

    std::uint64_t advance = 4;
    bool delaySlot = false;
    bool analyses = true;
    bool done = false;
    bool flagSet = true;
    bool flagClear = false;
    bool singleStep = true;
    bool canSingleStep = true;
    bool breakAfter = false;
    std::vector<std::uint64_t> analysed;
    std::vector<std::uint32_t> analysedFlags;
};

class StepCompletionTest : public ::testing::Test {
protected:
    StepCompletionTest() {
        context.breakpointManager = manager;
        made.target.SetBreakpointManager(manager);
        made.target.SetNotifier(&notifier);
        thread.SetTarget(&made.target);
        thread.pc = At(0x1000);
        thread.hasPC = true;
    }

    static TargetAddress At(std::uint64_t address) {
        return TargetAddress(address, TargetAddress::kind_32);
    }
    // A breakpoint of the thread at the address, kept by the manager.
    CGenericBreakpoint* Add(CBreakpointRequest request) {
        auto breakpoint = std::make_shared<CBreakpointSoft>(
            thread, request, thread.SoftwareBreakOpcode(request.address, 0), false, false);
        manager->Add(&thread, breakpoint, 0);
        return breakpoint.get();
    }
    bool Complete(std::uint32_t kind = run_requests::kStepOver) {
        step.kind = kind;
        return thread.CompleteStep(step, At(0x1000), stop, report, atBreakpoint, done);
    }
    static std::vector<std::string> Texts(const xqtiny_test::RecordingLogger& logger) {
        std::vector<std::string> texts;
        for (const auto& line : logger.lines) {
            texts.push_back(line.second);
        }
        return texts;
    }
    std::vector<std::string> Warnings() const { return Texts(thread.warnings); }

    xq_test::one_core_target made;
    std::shared_ptr<BreakpointManager> manager = std::make_shared<BreakpointManager>();
    TargetThreadContext context;
    event_recorder notifier;
    step_thread thread{made.comms, context, 0};
    CGenericThread::StepRecord step;
    ThreadStopState stop;
    bool report = false;
    bool atBreakpoint = true;
    bool done = true;
};

TEST_F(StepCompletionTest, AStepTheModelCompletesEndsInOnePass) {
    thread.done = true;
    ASSERT_TRUE(Complete());
    EXPECT_TRUE(done);
    EXPECT_TRUE(report);
    EXPECT_FALSE(atBreakpoint);
    EXPECT_EQ(thread.analysed, std::vector<std::uint64_t>{0x1000});
    EXPECT_EQ(step.next.value, 0x1004u);
    EXPECT_FALSE(thread.SingleStepRequested());
}

TEST_F(StepCompletionTest, WithoutATargetNothingIsStepped) {
    thread.SetTarget(nullptr);
    EXPECT_FALSE(Complete());
    EXPECT_TRUE(thread.analysed.empty());
}

TEST_F(StepCompletionTest, AModelWithoutStepAnalysisSingleStepsOnce) {
    struct plain_thread : breakpoint_thread {
        using breakpoint_thread::breakpoint_thread;
        bool GetSingleStepSupport(bool& hardware, bool& software) override {
            hardware = supported;
            software = false;
            return supported;
        }
        bool supported = true;
    };
    for (const bool supported : {true, false}) {
        plain_thread plain(made.comms, context, 0);
        plain.SetTarget(&made.target);
        plain.supported = supported;
        ThreadStopState request;
        request.address = At(0x2000);
        EXPECT_EQ(plain.CompleteStep(step, At(0x1000), request, report, atBreakpoint, done),
                  supported);
        EXPECT_FALSE(done);
        EXPECT_EQ(plain.SingleStepRequested(), supported);
        if (supported) {
            EXPECT_TRUE(request.addressImplied);
            EXPECT_EQ(request.address.kind, 0u);
        }
    }
}

TEST_F(StepCompletionTest, ADelaySlotRedirectIsRefusedOnlyWithTheOptionBit) {
    for (const std::uint8_t options : {std::uint8_t{0}, CGenericThread::kRefuseDelaySlotRedirect}) {
        SCOPED_TRACE(int{options});
        step = CGenericThread::StepRecord();
        step.options = options;
        step.flags = 0x10;
        thread.analysed.clear();
        thread.analysedFlags.clear();
        thread.warnings.lines.clear();
        thread.delaySlot = true;
        thread.done = true;
        const bool refused = options != 0;
        EXPECT_EQ(Complete(), !refused);
        if (refused) {
            ASSERT_EQ(Warnings().size(), 1u);
            EXPECT_NE(Warnings()[0].find("0x1000"), std::string::npos);
            EXPECT_TRUE(thread.analysed.empty());
            continue;
        }
        EXPECT_TRUE(Warnings().empty());
        EXPECT_EQ(thread.analysedFlags, std::vector<std::uint32_t>{0x20000});
        ASSERT_EQ(step.ranges.size(), 1u);
        ASSERT_EQ(step.ranges[0].addresses.size(), 1u);
        EXPECT_EQ(step.ranges[0].addresses[0].value, 0x1004u);
    }
}

TEST_F(StepCompletionTest, AnUnfinishedStepRunsToAOneShotBreakpointAtItsNextAddress) {
    // (advance of the instruction, whether the step can be made, the events)
    const struct {
        std::uint64_t advance;
        bool result;
        std::vector<std::uint32_t> events;
    } cases[] = {{4, true, {}}, {0, false, {36}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advance);
        notifier.events.clear();
        stop = ThreadStopState();
        thread.advance = c.advance;
        const TargetAddress next = At(0x1000 + c.advance);
        EXPECT_EQ(Complete(run_requests::kSingleStep), c.result);
        EXPECT_FALSE(done);
        EXPECT_EQ(notifier.events, c.events);
        const auto planted = thread.BreakpointsAt(next, 0, 0, 0);
        if (!c.result) {
            EXPECT_TRUE(planted.empty());
            continue;
        }
        EXPECT_EQ(stop.address, next);
        EXPECT_FALSE(thread.SingleStepRequested());
        ASSERT_EQ(planted.size(), 1u);
        const CBreakpointRequest request = planted[0].breakpoint->GetRequest(false);
        EXPECT_EQ(request.origin, breakpoint_origins::kOneShot);
        EXPECT_EQ(request.address, next);
        // The target removes it once the thread has stopped.
        EXPECT_TRUE(thread.ClearAllBreakpoints(breakpoint_origins::kOneShot));
        EXPECT_TRUE(thread.BreakpointsAt(next, 0, 0, 0).empty());
    }
}

TEST_F(StepCompletionTest, AStepFromABreakpointRunsWithTheBreakpointTakenOut) {
    CGenericBreakpoint* atStart = Add(CodeRequest(0x1000));
    CGenericBreakpoint* further = Add(CodeRequest(0x1008));
    ASSERT_TRUE(atStart->Activate(thread));
    ASSERT_TRUE(further->Activate(thread));
    EXPECT_TRUE(Complete(run_requests::kSingleStep));
    EXPECT_FALSE(atStart->IsActive());
    EXPECT_TRUE(further->IsActive());
    EXPECT_EQ(thread.BreakpointsAt(At(0x1004), 0, 0, 0).size(), 1u);
}

TEST_F(StepCompletionTest, AFailedAnalysisFailsTheStep) {
    thread.analyses = false;
    EXPECT_FALSE(Complete());
    EXPECT_FALSE(done);
}

TEST_F(StepCompletionTest, ASourceStepOverRepeatsThroughABreakpointOnTheSameLine) {
    auto program = std::make_unique<xq_test::stand_in_program_file>();
    xq_test::stand_in_program_file& lines = *program;
    thread.SetProgramFileContext(std::move(program));
    lines.AddLine(0x1004, 1, 10);
    lines.AddLine(0x1008, 1, 10);
    lines.AddLine(0x100c, 1, 11);
    stop.sourcePosition = lines.Line(1, 10);
    Add(CodeRequest(0x1004));
    CGenericBreakpoint* last = Add(CodeRequest(0x1008));
    // Not done: the step over goes on through every breakpoint of line 10 until the line changes.
    thread.done = false;
    EXPECT_TRUE(Complete(run_requests::kSourceStepOver));
    EXPECT_EQ(thread.analysed, (std::vector<std::uint64_t>{0x1000, 0x1004, 0x1008}));
    EXPECT_FALSE(report);
    EXPECT_EQ(step.description, last->GetRequest(false).location_text);
    EXPECT_EQ(step.ranges.size(), 2u);
    EXPECT_EQ(stop.address.value, 0x100cu);

    // A plain step over does not repeat.
    thread.analysed.clear();
    step = CGenericThread::StepRecord();
    EXPECT_TRUE(Complete(run_requests::kStepOver));
    EXPECT_EQ(thread.analysed, std::vector<std::uint64_t>{0x1000});
}

TEST_F(StepCompletionTest, AFileServerRequestDecidesAStepTheModelCannotAccept) {
    struct Case {
        const char* name;
        bool flagSet;
        std::uint32_t flags;
        bool pending;
        bool singleStep;
        bool canSingleStep;
        bool result;
        bool stepped;
        std::vector<std::uint32_t> events;
    };
    const Case cases[] = {
        {"single step past the request", false, 0, true, true, true, true, true, {}},
        {"no single step wanted", false, 0, true, false, true, false, false, {35}},
        {"single step refused", false, 0, true, true, false, false, false, {}},
        {"no request", false, 0, false, true, true, false, false, {36}},
        // A step over whose flags word says step over is not the model's to finish either.
        {"accepted step-over flags", true, 0x20002, false, true, true, false, false, {36}},
        {"accepted other flags", true, 0x20000, false, true, true, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.events.clear();
        stop = ThreadStopState();
        thread.SetSingleStep(false);
        if (c.pending) {
            thread.SetFileServer(std::make_unique<pending_file_server>());
        } else {
            thread.SetFileServer(std::make_unique<NoFileServer>(nullptr));
        }
        thread.flagSet = c.flagSet;
        step.flags = c.flags;
        thread.singleStep = c.singleStep;
        thread.canSingleStep = c.canSingleStep;
        EXPECT_EQ(Complete(), c.result);
        EXPECT_EQ(notifier.events, c.events);
        EXPECT_EQ(stop.stepped, c.stepped);
        EXPECT_EQ(thread.SingleStepRequested(), c.stepped);
        if (c.stepped) {
            EXPECT_EQ(stop.address.value, 0x1004u);
        }
    }
}

TEST_F(StepCompletionTest, AnUnfinishedFirstPassSingleStepsPastAPendingRequest) {
    thread.SetFileServer(std::make_unique<pending_file_server>());
    thread.flagClear = true;
    EXPECT_TRUE(Complete(run_requests::kSourceStep));
    EXPECT_FALSE(done);
    EXPECT_TRUE(stop.stepped);
    EXPECT_TRUE(thread.SingleStepRequested());

    // Without the model's agreement the stop handling decides, and no single step starts.
    thread.flagClear = false;
    thread.SetFileServer(std::make_unique<NoFileServer>(nullptr));
    stop = ThreadStopState();
    EXPECT_TRUE(Complete(run_requests::kSourceStep));
    EXPECT_FALSE(stop.stepped);
    EXPECT_FALSE(thread.SingleStepRequested());
    EXPECT_EQ(stop.address.value, 0x1004u);
}

TEST_F(StepCompletionTest, AStopAtABreakpointStandsOrIsSetAgain) {
    struct Case {
        const char* name;
        bool hasBreakpoint;
        bool breakAfterRequest;
        bool enabled;
        bool threadSupportsBreakAfter;
        std::uint32_t osKind;
        std::uint8_t tc;
        bool result;
        bool warned;
        bool reset;
    };
    const Case cases[] = {
        {"no breakpoint", false, false, true, false, 0, 0, true, false, false},
        {"break after execution, supported", true, true, true, true, 0, 0, true, false, false},
        {"break after execution, unsupported", true, true, true, false, 0, 0, false, true, false},
        {"disabled plain breakpoint", true, false, false, false, 0, 0, true, false, true},
        {"plain breakpoint", true, false, true, false, 0, 0, true, false, true},
        {"thread context with its TC", true, false, true, false, 11, 2, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_shared<BreakpointManager>();
        context.breakpointManager = manager;
        made.target.SetBreakpointManager(manager);
        step_thread probe(made.comms, context, breakpoint_thread::ThreadId(0, 0, c.tc));
        probe.SetTarget(&made.target);
        probe.pc = At(0x1000);
        probe.hasPC = true;
        probe.breakAfter = c.threadSupportsBreakAfter;
        probe.osInfo().osKind = c.osKind;
        CGenericBreakpoint* breakpoint = nullptr;
        if (c.hasBreakpoint) {
            CBreakpointRequest request = CodeRequest(0x1000);
            request.break_after_execution = c.breakAfterRequest;
            request.enabled = c.enabled;
            request.count = 5;
            auto made_breakpoint = std::make_shared<CBreakpointSoft>(
                probe, request, probe.SoftwareBreakOpcode(request.address, 0), false, false);
            manager->Add(&probe, made_breakpoint, 0);
            breakpoint = made_breakpoint.get();
        }
        EXPECT_EQ(probe.HandleBreakpointStop(stop), c.result);
        const std::vector<std::string> warnings = Texts(probe.warnings);
        EXPECT_EQ(!warnings.empty(), c.warned) << (warnings.empty() ? "" : warnings[0]);
        if (c.warned) {
            EXPECT_NE(warnings[0].find("0x00001000"), std::string::npos) << warnings[0];
        }
        if (breakpoint != nullptr) {
            EXPECT_EQ(breakpoint->GetRequest(false).count == 0, c.reset);
        }
        manager->ThreadDestroyed(&probe);
    }
}

} // namespace
