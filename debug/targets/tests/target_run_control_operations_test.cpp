// The target's run control over the tests' model comms: the state a connection with state
// processing finds (probe statuses scripted on the comms), the requests a release starts, step
// progress, and the reset of a core. Every case checks the thread's reason and detail, the
// request's status text, the run state and the events the facade's notifier hears.

#include "debug/targets/target.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/download/program_file_state.h"
#include "debug/osaware/linux_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/os_stub_transports.h"
#include "debug/targets/run_control_events.h"
#include "debug/targets/target_disassembly.h"
#include "debug/tests/support/record_file_server.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/run_requests.h"
#include "debug/threads/thread_memory.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace run_requests;

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);
constexpr std::uint64_t kPC = 0x80001000;

TargetAddress Address(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

class RunControlTest : public ::testing::Test {
protected:
    RunControlTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
        comms->pc = kPC;
        notifier.SetCallback([this](const STPID&, APPNOTIFY kind, const CNotifyParmeter& p) {
            events.push_back(std::to_string(kind) + ":" + std::to_string(p.words[1]) + "," +
                             std::to_string(p.words[2]));
            return NOTIFICATION_STATUS(0);
        });
        target.SetNotifier(&notifier);
    }

    CGenericThread& Thread(std::size_t index = 0) { return *target.GetThread(index); }
    // A record on thread 0 as the release or the connection finds it.
    void Give(std::int32_t kind, std::int32_t status, std::uint32_t reason = 7,
              std::uint32_t runState = 2) {
        ThreadStopState request;
        request.kind = kind;
        request.status = status;
        Thread().SetStopState(request);
        Thread().SetStopCount(reason, 0);
        Thread().SetRunState(runState);
    }
    std::string Pair() {
        return std::to_string(Thread().stopReason()) + "," + std::to_string(Thread().stopDetail());
    }
    std::string Status() { return StatusText(Thread().stopState().status); }
    std::string RequestTextOf(CGenericThread& thread) {
        return RequestText(thread, thread.stopState());
    }
    // Connects thread 0 with state processing and disconnects it without release processing.
    bool ConnectOnce() {
        bool made = false;
        const bool connected = Thread().Connect(true, made);
        if (made) {
            Thread().ForceDisconnect();
        }
        return connected;
    }
    // Runs the release processing inside a connection that does not run it again.
    bool Release() {
        ThreadConnection connection(Thread(), false);
        return target.OnThreadDisconnecting(Thread());
    }
    std::vector<std::string> RunAndStopCalls() const {
        std::vector<std::string> commands = comms->CallsOf("Stop");
        for (const std::string& run : comms->CallsOf("Run")) {
            commands.push_back(run);
        }
        return commands;
    }

    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    TargetNotifier notifier;
    std::vector<std::string> events;
    CGenericTarget target{kCore, xq_test::MipsCore({0, 1}), comms, &shared, logger};
};

TEST_F(RunControlTest, TheProbeStatusBecomesTheStopReasonAndTheRequestsOutcome) {
    struct Case {
        const char* label;
        std::uint32_t status;
        StatusWords words;
        std::int32_t kind;
        std::int32_t requestStatus;
        std::uint32_t reason;
        std::uint32_t runState;
        bool usable;
        const char* pair;
        const char* outcome;
        std::uint32_t newRunState;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // A stop under way completes at the stop; a run seeing a stop was aborted.
        {"stop completes",
         2,
         {0, 0},
         kStop,
         kInProgress,
         11,
         3,
         true,
         "7,0",
         "COMPLETED",
         2,
         {"2:7,0"}},
        {"run aborted", 2, {0, 0}, kRun, kInProgress, 12, 3, true, "7,0", "ABORTED", 2, {"2:7,0"}},
        {"run interrupted",
         2,
         {0, 0},
         kRun,
         kInProgress,
         11,
         3,
         true,
         "7,0",
         "INTERRUPTED",
         2,
         {"2:7,0"}},
        {"still running", 9, {0, 0}, kRun, kInProgress, 11, 3, true, "11,0", "IN PROGRESS", 3, {}},
        {"soft reset", 5, {0, 0}, kRun, kInProgress, 11, 3, true, "6,0", "UNKNOWN STATUS", 3, {}},
        {"offline",
         3,
         {0, 0},
         kStop,
         kInProgress,
         11,
         3,
         false,
         "3,0",
         "IN PROGRESS",
         3,
         {"4:3,0"}},
        {"unknown status",
         19,
         {0, 0},
         kStop,
         kInProgress,
         7,
         2,
         false,
         "1,0",
         "ERROR",
         1,
         {"5:2,0"}},
        {"status words say traced",
         2,
         {0, 252},
         kSingleStep,
         kInProgress,
         12,
         3,
         true,
         "8,0",
         "COMPLETED",
         2,
         {"2:8,0"}},
        {"error status",
         1,
         {0, 0},
         kRun,
         kNotSubmitted,
         11,
         3,
         false,
         "1,0",
         "UNKNOWN STATUS",
         3,
         {}},
        {"suspended",
         14,
         {0, 0},
         kRun,
         kInProgress,
         11,
         3,
         true,
         "15,0",
         "IN PROGRESS",
         4,
         {"4:15,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Give(c.kind, c.requestStatus, c.reason, c.runState);
        comms->status = c.status;
        comms->statusWords = c.words;
        events.clear();
        EXPECT_EQ(ConnectOnce(), c.usable);
        EXPECT_EQ(Pair(), c.pair);
        EXPECT_EQ(Status(), c.outcome);
        EXPECT_EQ(Thread().runState(), c.newRunState);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(RunControlTest, AThreadFoundRunningOrResetGetsTheMatchingRequest) {
    // Found running without a request under way: it runs quietly.
    Give(0, kNotSubmitted, 7);
    comms->status = 9;
    EXPECT_TRUE(ConnectOnce());
    EXPECT_EQ(Thread().stopState().kind, kRunQuiet);
    EXPECT_EQ(Pair(), "11,0");
    // Found reset: it has to initialise, and nothing replaces that request before it completed.
    comms->status = 4;
    EXPECT_TRUE(ConnectOnce());
    EXPECT_EQ(Pair(), "5,0");
    EXPECT_EQ(RequestTextOf(Thread()), "INITIALISE");
    EXPECT_FALSE(SetStopState(target, Thread().id(), kRun, TargetAddress(), "", false));
    // The release completes it.
    comms->status = 2;
    comms->ClearCalls();
    events.clear();
    EXPECT_TRUE(Release());
    EXPECT_EQ(Status(), "COMPLETED");
    EXPECT_EQ(Pair(), "4,0");
    EXPECT_EQ(events, (std::vector<std::string>{"3:5,0", "2:4,0"}));
}

TEST_F(RunControlTest, AReleaseStartsTheStoredRequest) {
    struct Case {
        std::int32_t kind;
        bool deferred;
        std::uint32_t runState;
        const char* failing;
        std::vector<std::string> calls;
        const char* status;
        const char* pair;
        bool handled;
    };
    const Case cases[] = {
        // A thread not known to run stops at once; a running one is stopped and judged later.
        {kStop, false, 2, "", {"Stop 0"}, "COMPLETED", "7,0", true},
        {kStop, false, 3, "", {"Stop 0"}, "IN PROGRESS", "7,0", true},
        {kStop, true, 3, "", {"Stop 1"}, "IN PROGRESS", "7,0", true},
        // A quiet stop is the thread's own: nothing is sent, and it completes.
        {kStopQuiet, true, 3, "", {}, "COMPLETED", "7,0", true},
        // A refused stop leaves the thread offline.
        {kStop, false, 3, "Stop", {"Stop 0"}, "OFFLINE", "3,0", false},
        {kRun, false, 2, "", {"Run 2 6 0 0"}, "IN PROGRESS", "11,0", true},
        {kRunWithoutSymbols, false, 2, "", {"Run 2 6 0 0"}, "IN PROGRESS", "11,0", true},
        // A run the comms refuses leaves a plain hardware thread offline.
        {kRun, false, 2, "Run", {"Run 2 6 0 0"}, "OFFLINE", "3,0", false},
        // A quiet run records that the thread runs; nothing is sent.
        {kRunQuiet, true, 2, "", {}, "IN PROGRESS", "11,0", true},
        // Toggles: a stopped thread runs, a running one stops.
        {kToggleRunStop, false, 2, "", {"Run 2 6 0 0"}, "IN PROGRESS", "11,0", true},
        {kToggleRunStop, false, 3, "", {"Stop 0"}, "IN PROGRESS", "7,0", true},
        // The model cannot single-step.
        {kSingleStep, false, 2, "", {}, "ERROR", "1,0", false},
        // An unknown request fails.
        {kBusyWait, false, 2, "", {}, "ERROR", "1,0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " in run state " + std::to_string(c.runState) +
                     (c.failing[0] ? std::string(", failing ") + c.failing : std::string()));
        ThreadStopState request;
        request.kind = c.kind;
        request.deferred = c.deferred;
        Thread().SetStopState(request);
        Thread().SetStopCount(7, 0);
        Thread().SetRunState(c.runState);
        comms->status = 2;
        comms->ClearCalls();
        comms->failing = {c.failing};
        EXPECT_EQ(Release(), c.handled);
        EXPECT_EQ(RunAndStopCalls(), c.calls);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Pair(), c.pair);
        EXPECT_EQ(Thread().stopState().kind,
                  c.kind == kToggleRunStop ? (c.runState == 3 ? kStop : kRun) : c.kind);
    }
    comms->failing.clear();
    EXPECT_EQ(logger.lines.back().second, "This thread does not support single step");

    // A request under way is not started again.
    Give(kStop, kInProgress, 7, 3);
    comms->ClearCalls();
    EXPECT_TRUE(Release());
    EXPECT_TRUE(RunAndStopCalls().empty());
}

// A start is announced once the comms set the thread going: one they refuse leaves the thread
// as it was, not running and with no start told to the scripts.
TEST_F(RunControlTest, AStartIsAnnouncedOnlyWhenTheResumeSucceeded) {
    struct Case {
        const char* failing;
        const char* raising;
        std::vector<std::string> events;
        const char* status;
        std::uint32_t runState;
    };
    const Case cases[] = {
        {"", "", {"3:7,0", "1:11,0"}, "IN PROGRESS", 3},
        // Refused with an answer: the plain hardware thread is offline.
        {"Run", "", {"3:7,0"}, "OFFLINE", 2},
        // Refused outright: the request failed.
        {"", "Run", {"3:7,0", "5:1,0"}, "ERROR", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + "/" + c.raising);
        Give(kRun, kNotSubmitted, 7, 2);
        comms->status = 2;
        comms->ClearCalls();
        comms->failing = {c.failing};
        comms->raising.clear();
        if (c.raising[0] != 0) {
            comms->raising[c.raising] = "refused";
        }
        events.clear();
        Release();
        EXPECT_EQ(comms->CountOf("Run"), 1);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Thread().runState(), c.runState);
    }
}

// A release after a look at a thread whose run is under way (a status query) leaves it running
// as it is: the comms are not asked to run it again.
TEST_F(RunControlTest, AReleaseOfARunningThreadDoesNotRunItAgain) {
    Give(kRun, kNotSubmitted, 7, 2);
    comms->status = 2;
    Release();
    ASSERT_EQ(comms->CountOf("Run"), 1);
    comms->status = 9;
    for (int query = 0; query < 3; ++query) {
        {
            ThreadConnection connection(Thread(), true);
            ASSERT_TRUE(connection.IsConnected());
        }
        EXPECT_EQ(comms->CountOf("Run"), 1) << "query " << query;
        EXPECT_EQ(Pair(), "11,0");
        EXPECT_EQ(Status(), "IN PROGRESS");
        EXPECT_EQ(Thread().runState(), 3u);
    }
}

TEST_F(RunControlTest, ARunRequestIsCarriedOutAtTheOutermostRelease) {
    Give(0, kNotSubmitted, 7);
    comms->status = 2;
    {
        ThreadConnection outer(Thread(), true);
        ASSERT_TRUE(SetStopState(target, Thread().id(), kRun, TargetAddress(), "", false));
        EXPECT_TRUE(comms->CallsOf("Run").empty());
    }
    EXPECT_EQ(comms->CallsOf("Run"), std::vector<std::string>{"Run 2 6 0 0"});
    EXPECT_EQ(Thread().runState(), 3u);
    // The next connection finds it stopped by itself: the run was interrupted by a stop.
    comms->status = 2;
    EXPECT_TRUE(ConnectOnce());
    EXPECT_EQ(Status(), "INTERRUPTED");
}

TEST_F(RunControlTest, StepProgressByRequestKind) {
    struct Case {
        std::int32_t kind;
        std::uint64_t address;
        bool implied;
        std::uint32_t reason;
        const char* pair;
        const char* status;
        // A completed step or run to an address brings the program's view up to date: the
        // overlays the manager made active are selected again.
        bool refreshed;
    };
    const Case cases[] = {
        // A step reaches its address, or any halt when its address was implied.
        {kSingleStep, kPC, false, 12, "8,0", "IN PROGRESS", true},
        {kSingleStep, 0, true, 12, "8,0", "IN PROGRESS", true},
        {kForceStep, kPC + 4, false, 12, "12,0", "IN PROGRESS", false},
        // Not there yet after a step over a breakpoint: it keeps going.
        {kSingleStep, kPC + 4, false, 13, "13,0", "IN PROGRESS", false},
        // A run to an address stops there, else it runs on.
        {kRunToAddress, kPC, false, 11, "10,0", "IN PROGRESS", true},
        {kRunToAddress, kPC + 8, false, 11, "11,0", "IN PROGRESS", false},
        // A stop at a halt: the thread stopped.
        {kStop, 0, false, 7, "7,0", "IN PROGRESS", false},
        // Requests that are no steps run on.
        {kRun, 0, false, 7, "11,0", "IN PROGRESS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ThreadStopState request;
        request.kind = c.kind;
        request.status = kInProgress;
        request.address = Address(c.address);
        request.addressImplied = c.implied;
        Thread().SetStopState(request);
        Thread().SetStopCount(c.reason, 0);
        ProgramFileContext& context = *Thread().GetProgramFileContext();
        context.overlaySelectionCurrent = false;
        ThreadConnection connection(Thread(), false);
        const CGenericTarget::StopPair pair =
            target.CheckStepProgress(Thread(), {c.reason, 0}, request, 12);
        EXPECT_EQ(context.overlaySelectionCurrent, c.refreshed);
        EXPECT_EQ(std::to_string(pair.reason) + "," + std::to_string(pair.detail), c.pair);
        EXPECT_EQ(StatusText(request.status),
                  c.reason == 13 && c.kind != kStop && c.kind != kRun ? "IN PROGRESS" : c.status);
    }
}

TEST_F(RunControlTest, AHeldThreadIsNotAskedAndNotResumed) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    manager->ParkedRecordFor(Thread(1).id()).first[Thread().id()] = Thread().id();
    ASSERT_TRUE(manager->IsThreadHeld(Thread().id()));

    Give(kRun, kInProgress, 11, 3);
    comms->ClearCalls();
    events.clear();
    EXPECT_TRUE(ConnectOnce());
    // The probe is asked only for the run status refresh that ends every connection.
    EXPECT_EQ(comms->CountOf("GetTargetStatus"), 1);
    EXPECT_EQ(Pair(), "16,0");
    EXPECT_EQ(Thread().runState(), 3u);
    // A held thread's release starts nothing.
    comms->ClearCalls();
    EXPECT_TRUE(Release());
    EXPECT_TRUE(RunAndStopCalls().empty());

    // A pending hold is released instead of resuming the thread.
    manager->ClearHolds();
    manager->ParkedRecordFor(Thread(1).id()).second[Thread().id()] = Thread().id();
    ThreadStopState request;
    request.kind = kRun;
    Thread().SetStopState(request);
    {
        ThreadConnection connection(Thread(), false);
        EXPECT_FALSE(target.StartRunning(Thread(), 6, request, kNotSubmitted));
    }
    EXPECT_FALSE(manager->IsThreadHoldPending(Thread().id()));
    EXPECT_TRUE(comms->CallsOf("Run").empty());
}

TEST_F(RunControlTest, ResetsStoreAnInitialiseRequestOnEveryThread) {
    for (std::uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        for (std::size_t i = 0; i < 2; ++i) {
            Give(kRun, kCompleted);
            ThreadStopState done;
            done.kind = kRun;
            done.status = kCompleted;
            Thread(i).SetStopState(done);
        }
        comms->ClearCalls();
        EXPECT_TRUE(target.Reset(kind, false));
        EXPECT_EQ(comms->CallsOf("Reset"),
                  std::vector<std::string>{"Reset " + std::to_string(kind)});
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(RequestTextOf(Thread(i)), "INITIALISE") << i;
        }
    }
    // Without symbols: kind 26, the same text.
    EXPECT_TRUE(target.Reset(0, true));
    EXPECT_EQ(Thread(1).stopState().kind, kInitialiseWithoutSymbols);

    // A soft reset keeps the OS threads; a hard one removes them and switches OS awareness off.
    CGenericThread& parent = Thread(1);
    parent.osInfo().osKind = 3;
    STPID childId = parent.id();
    childId.softwareThread = 5;
    ASSERT_NE(target.AddChildThread(childId, parent, 0, 0, "task", logger), nullptr);
    EXPECT_TRUE(target.Reset(0, false));
    EXPECT_TRUE(target.HasThread(childId));
    EXPECT_TRUE(target.Reset(1, false));
    EXPECT_FALSE(target.HasThread(childId));
    EXPECT_EQ(target.GetThreadCount(), 2u);
    EXPECT_EQ(Thread(1).osInfo().osKind, COSInfo::kNoOS);

    // A refused reset stores nothing.
    ThreadStopState done;
    done.kind = kRun;
    done.status = kCompleted;
    Thread(0).SetStopState(done);
    Thread(1).SetStopState(done);
    comms->Fail("Reset");
    EXPECT_FALSE(target.Reset(1, false));
    EXPECT_EQ(RequestTextOf(Thread(0)), "RUN");
    EXPECT_EQ(RequestTextOf(Thread(1)), "RUN");
}

// Halts judged against the breakpoints of the core; the breakpoint objects are the breakpoint
// subsystem's, planted in the model comms' memory.
TEST_F(RunControlTest, AHaltIsExplainedByTheBreakpointThatCausedIt) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    const BreakOpcode opcode{{0x3F, 0x00, 0x00, 0x70}, nullptr};
    const auto plant = [&](std::uint64_t address, std::int32_t origin) {
        CBreakpointRequest request;
        request.address = Address(address);
        request.origin = origin;
        auto breakpoint = std::make_shared<CBreakpointSoft>(Thread(), request, opcode, true, false);
        return target.GetBreakpointList().AddBreakpoint(Thread(), breakpoint, "");
    };
    struct Case {
        const char* label;
        std::uint32_t status;
        std::int32_t origin; // 0: no breakpoint at the PC
        std::int32_t kind;
        std::uint32_t reason;
        const char* pair;
        const char* outcome;
        bool triggered;
    };
    const Case cases[] = {
        // A user breakpoint stops a run: the run was interrupted at it.
        {"user breakpoint", 10, breakpoint_origins::kUser, kRun, 11, "9,0", "INTERRUPTED", true},
        // A run to an address reaches its one-shot breakpoint: completed.
        {"run-to", 10, breakpoint_origins::kOneShot, kRunToAddress, 11, "10,0", "COMPLETED", true},
        // A breakpoint that never halts lets the thread go on.
        {"never halts", 10, breakpoint_origins::kNeverHalts, kRun, 11, "9,0", "INTERRUPTED", true},
        // A software break nobody owns, on an instruction the thread does not know as one.
        {"unclaimed", 10, 0, kRun, 11, "14,5", "ERROR", false},
        // A hardware break without a trigger.
        {"no trigger", 11, 0, kRun, 11, "14,5", "ERROR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Thread().ClearAllBreakpoints(0);
        BreakpointIdentifier planted;
        if (c.origin != 0) {
            planted = plant(kPC, c.origin);
        }
        Give(c.kind, kInProgress, c.reason, 3);
        ThreadStopState request = Thread().stopState();
        request.address = Address(kPC);
        Thread().SetStopState(request);
        comms->status = c.status;
        EXPECT_TRUE(ConnectOnce());
        EXPECT_EQ(Pair(), c.pair);
        EXPECT_EQ(Status(), c.outcome);
        BreakpointIdentifier found;
        std::uint32_t stopCount = 0;
        EXPECT_EQ(target.GetTriggeredBreakpoint(Thread().id(), found, stopCount), c.triggered);
        if (c.triggered) {
            EXPECT_EQ(FormatBreakpointName(found), FormatBreakpointName(planted));
        }
    }
    // An unknown thread has no triggered breakpoint.
    BreakpointIdentifier none;
    std::uint32_t count = 7;
    EXPECT_FALSE(target.GetTriggeredBreakpoint(STPID::ForThread(kCore, 9), none, count));
    EXPECT_EQ(count, 0u);
}

TEST_F(RunControlTest, AHaltAtAnOverlayBreakpointGoesToTheProgramFileContext) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    ProgramFileContext& context = *Thread().GetProgramFileContext();
    context.overlayHandlingMode = 1;
    const BreakOpcode opcode{{0x3F, 0x00, 0x00, 0x70}, nullptr};
    const auto plant = [&](std::uint64_t address, bool deferred) {
        CBreakpointRequest request;
        request.address = Address(address);
        request.origin = breakpoint_origins::kNeverHalts;
        request.overlay_event = deferred ? ProgramFileContext::kDeferredOverlayActivation
                                         : ProgramFileContext::kOverlayManagerEntry;
        request.overlay_deferred = deferred;
        auto breakpoint = std::make_shared<CBreakpointSoft>(Thread(), request, opcode, true, false);
        return target.GetBreakpointList().AddBreakpoint(Thread(), breakpoint, "");
    };
    const auto haltAt = [&] {
        Give(kRun, kInProgress, 11, 3);
        ThreadStopState request = Thread().stopState();
        request.address = Address(kPC);
        Thread().SetStopState(request);
        comms->status = 10;
        EXPECT_TRUE(ConnectOnce());
    };
    // The deferred activation's stop makes its overlay (here none) active, the thread goes on,
    // and the breakpoint has done its work.
    plant(kPC, true);
    haltAt();
    EXPECT_EQ(Pair(), "9,0");
    handles::OverlayHandle active = handles::AnyOverlayHandle();
    EXPECT_TRUE(context.ActiveOverlay(handles::NullOverlayAreaHandle(), active));
    EXPECT_EQ(active, handles::NullOverlayHandle());
    EXPECT_TRUE(Thread().BreakpointsRaw(0, 0, 0).empty());
    // The manager's entry breakpoint stays; its stop's registers cannot be read here, so nothing
    // is activated.
    context.State()->ActiveOverlays().clear();
    plant(kPC, false);
    haltAt();
    EXPECT_EQ(Pair(), "9,0");
    EXPECT_FALSE(context.ActiveOverlay(handles::NullOverlayAreaHandle(), active));
    EXPECT_EQ(Thread().BreakpointsRaw(0, 0, 0).size(), 1u);
}

// The loader's breakpoint hands the stop to the thread, which reads the loader's list through
// its comms (here those of a Linux application, over the stub stand-in) and takes its objects.
TEST_F(RunControlTest, AHaltAtTheLoadersBreakpointUpdatesTheThreadsLibraries) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    xq_test::linux_stub_stand_in stub;
    stub.MapObject("/lib/libz.so.1", 0x77000000);
    Thread().SetComms(CommsPtr(
        new xq::debug::LinuxAppComms(comms, xq::debug::ConnectOSStubAt(stub.AddressText()))));
    Thread().SetSharedLibraryLoaderAddress(TargetAddress(0x10203040, 1));
    const BreakOpcode opcode{{0x3F, 0x00, 0x00, 0x70}, nullptr};
    CBreakpointRequest request;
    request.address = Address(kPC);
    request.trigger_callback = true;
    request.trigger_start = false;
    auto breakpoint = std::make_shared<CBreakpointSoft>(Thread(), request, opcode, true, false);
    target.GetBreakpointList().AddBreakpoint(Thread(), breakpoint, "");
    Give(kRun, kInProgress, 11, 3);
    ThreadStopState stop = Thread().stopState();
    stop.address = Address(kPC);
    Thread().SetStopState(stop);
    comms->status = 10;
    EXPECT_TRUE(ConnectOnce());
    EXPECT_EQ(stub.ListRequests(), std::vector<std::uint32_t>{0x10203040});
    const SharedLibraryState state = Thread().GetSharedLibraryState();
    ASSERT_EQ(state.Loaded().size(), 1u);
    EXPECT_EQ(state.Loaded().begin()->name, "/lib/libz.so.1");
    EXPECT_EQ(state.Loaded().begin()->base, TargetAddress(0x77000000, 1));
}

// A thread found gone (status 16) has its breakpoints taken off and the user's deleted; the
// loader's breakpoint, which the thread needs to follow its shared libraries, is planted again
// when the thread comes back.
TEST_F(RunControlTest, TheLoadersBreakpointIsPlantedAgainWhenTheThreadComesBack) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    constexpr std::uint64_t kLoader = 0x80002000;
    constexpr std::uint64_t kUser = 0x80003000;
    const std::vector<std::uint8_t> loaderCode{0x11, 0x22, 0x33, 0x44};
    const std::vector<std::uint8_t> userCode{0x55, 0x66, 0x77, 0x88};
    const std::vector<std::uint8_t> opcode{0x3F, 0x00, 0x00, 0x70};
    comms->PutBytes(kLoader, loaderCode);
    comms->PutBytes(kUser, userCode);
    // The loader's breakpoint as the thread plants it: a user-origin one whose stop is handed to
    // the thread.
    CBreakpointRequest loader;
    loader.address = Address(kLoader);
    loader.trigger_callback = true;
    loader.trigger_start = false;
    CBreakpointRequest user;
    user.address = Address(kUser);
    for (const CBreakpointRequest& request : {loader, user}) {
        target.GetBreakpointList().AddBreakpoint(
            Thread(),
            std::make_shared<CBreakpointSoft>(Thread(), request, BreakOpcode{opcode, nullptr}, true,
                                              false),
            "");
    }
    Thread().ActivateAllBreakpoints(0, 0);
    ASSERT_EQ(Thread().GatherThreadBreakpoints(false, 0, 0).size(), 2u);
    ASSERT_EQ(comms->GetBytes(kLoader, 4), opcode);
    ASSERT_EQ(comms->GetBytes(kUser, 4), opcode);

    Give(kRun, kInProgress, 11, 3);
    comms->status = 16;
    ConnectOnce();
    EXPECT_EQ(comms->GetBytes(kLoader, 4), loaderCode);
    EXPECT_EQ(comms->GetBytes(kUser, 4), userCode);
    const auto left = Thread().GatherThreadBreakpoints(false, 0, 0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].breakpoint->GetDetails(true).IsSharedLibraryNotifier());
    // Asked again while it is away, the thread keeps it off.
    ConnectOnce();
    EXPECT_EQ(comms->GetBytes(kLoader, 4), loaderCode);

    comms->status = 2;
    ConnectOnce();
    EXPECT_EQ(comms->GetBytes(kLoader, 4), opcode);
    EXPECT_EQ(comms->GetBytes(kUser, 4), userCode);
    EXPECT_EQ(Thread().GatherThreadBreakpoints(false, 0, 0).size(), 1u);
}

// A halt that no breakpoint explains is first offered to the file server: a request it
// answers lets the run go on, one it cannot serve stops the thread, and without a request the
// halt stays the unclaimed break it was.
TEST_F(RunControlTest, AnUnexplainedHaltIsOfferedToTheFileServerFirst) {
    FileServerFileSystem files;
    auto made = std::make_unique<xq_test::record_file_server>(Thread(), &files, Address(0x100));
    xq_test::record_file_server& server = *made;
    Thread().SetFileServer(std::move(made));
    const struct {
        const char* label;
        std::uint32_t pending;
        std::uint32_t operation;
        const char* pair;
        std::int32_t error;
    } cases[] = {
        // getcwd into a buffer of 16 bytes: answered, and the run goes on.
        {"served", 1, 6, "11,2", 0},
        // An operation number the server does not know: answered, and the thread stops.
        {"unknown operation", 1, 40, "9,2", EINVAL},
        {"no request", 0, 6, "14,5", 0xDEAD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            ThreadConnection connection(Thread(), false);
            std::vector<std::uint32_t> words(xq_test::record_file_server::kWordCount, 0);
            words[xq_test::record_file_server::kPending] = c.pending;
            words[xq_test::record_file_server::kMarker] = 0xFFFF00;
            words[xq_test::record_file_server::kOperation] = c.operation;
            words[xq_test::record_file_server::kAddress] = 0x200;
            words[xq_test::record_file_server::kLength] = 16;
            words[xq_test::record_file_server::kError] = 0xDEAD;
            server.WriteRecord(words);
        }
        Give(kRun, kInProgress, 11, 3);
        comms->status = 10;
        EXPECT_TRUE(ConnectOnce());
        EXPECT_EQ(Pair(), c.pair);
        ThreadConnection connection(Thread(), false);
        const std::vector<std::uint32_t> back = server.ReadRecord();
        EXPECT_EQ(static_cast<std::int32_t>(back[xq_test::record_file_server::kError]), c.error);
        EXPECT_EQ(back[xq_test::record_file_server::kPending], 0u);
    }
    EXPECT_EQ(server.completed, 2);
    ThreadConnection connection(Thread(), false);
    std::vector<std::uint8_t> directory(2, 0xEE);
    ASSERT_FALSE(Thread()
                     .ReadMemoryChecked(Address(0x200), 2, directory.data(), MemoryAccessOptions())
                     .AnyFailed());
    EXPECT_EQ(directory, (std::vector<std::uint8_t>{'/', 0}));
}

TEST_F(RunControlTest, AHeldThreadKeepsItsPairAtAHalt) {
    auto manager = std::make_shared<BreakpointManager>();
    target.SetBreakpointManager(manager);
    manager->ParkedRecordFor(Thread(1).id()).first[Thread().id()] = Thread().id();
    ThreadStopState request;
    request.kind = kRun;
    request.status = kInProgress;
    Thread().SetStopCount(11, 0);
    CGenericTarget::StopPair pair{11, 0};
    ThreadConnection connection(Thread(), false);
    target.AnalyseHalt(Thread(), 10, request, pair);
    EXPECT_EQ(Pair(), "11,0");
}

TEST_F(RunControlTest, StopStatusAndReasonClassification) {
    for (std::uint32_t v = 0; v < 20; ++v) {
        EXPECT_EQ(CGenericTarget::IsHaltStatus(v),
                  v == 8 || v == 10 || v == 11 || v == 12 || v == 13)
            << v;
        EXPECT_EQ(CGenericTarget::IsStoppedReason(v), v == 8 || v == 9 || v == 10 || v == 14) << v;
    }
    EXPECT_TRUE(CGenericTarget::HaltedNow(10, 11));
    EXPECT_FALSE(CGenericTarget::HaltedNow(10, 10));
    EXPECT_FALSE(CGenericTarget::HaltedNow(9, 11));
}

} // namespace

namespace {

// A core whose step analysis completes every step without running the core: the step goes on
// eight bytes further.
class completing_thread : public xq_test::model_thread {
public:
    static constexpr std::uint32_t kPCNumber = 37;

    completing_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                      CGenericTarget* target)
        : model_thread(comms, id, processor) {
        target_ = target;
        ThreadRegisterEntry pc;
        pc.number = kPCNumber;
        pc.size = 4;
        pc.name = "pc";
        registerList().Add(pc);
    }
    bool SupportsStepping() override { return true; }
    TargetAddress AdvanceAddress(const TargetAddress& address, const InstructionBytes&) override {
        return TargetAddress(address.value + 8, address.kind);
    }
    bool AnalyseStep(std::uint32_t, const StepRecord&, const TargetAddress&, TargetAddress&,
                     ThreadStopState&, bool&) override {
        return true;
    }
    std::int32_t GetStepResult(const StepRecord&, const ThreadStopState&, std::uint32_t) override {
        return 1;
    }
    bool IsStepFlagSet(std::uint32_t) override { return true; }
    RegisterSpecification GetPCRegister() override {
        return RegisterSpecification{kPCNumber, 0, 0};
    }
};

TEST(StepCompletedByTheThread, MovesThePCAndDoesNotRunTheCore) {
    const thread_factory::ScopedModel model(
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(
                new completing_thread(id, comms, processor, target));
        });
    const boost::shared_ptr<xq_test::model_comms> comms =
        boost::make_shared<xq_test::model_comms>();
    comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
    comms->pc = kPC;
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kCore, xq_test::MipsCore({0}), comms, &shared, logger};
    CGenericThread& thread = *target.GetThread(0);
    ThreadStopState request;
    request.kind = kStepOver;
    thread.SetStopState(request);
    thread.SetStopCount(7, 0);
    thread.SetRunState(2);
    comms->ClearCalls();
    {
        ThreadConnection connection(thread, false);
        EXPECT_TRUE(target.OnThreadDisconnecting(thread));
    }
    ASSERT_EQ(comms->registers.count(completing_thread::kPCNumber), 1u);
    EXPECT_EQ(comms->registers[completing_thread::kPCNumber],
              integer_variant(static_cast<std::uint32_t>(kPC + 8)));
    EXPECT_TRUE(comms->CallsOf("Run").empty());
    EXPECT_EQ(thread.stopReason(), 9u);
    EXPECT_FALSE(thread.SingleStepRequested());
}

// Every instruction decodes as one with a delay slot; the decodes are counted.
class delay_slot_disassembler : public Dummy_Dis {
public:
    delay_slot_disassembler(CGenericThread& thread, int& decodes)
        : Dummy_Dis(thread, 4), decodes_(decodes) {}
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override {
        ++decodes_;
        const bool decoded = Dummy_Dis::Disassemble(request, result);
        result.flowFlags = 0x10000;
        return decoded;
    }

private:
    int& decodes_;
};

// A core whose PC counts code units of 4 bytes, each one 4-byte instruction with a delay slot,
// and whose breakpoints are planted at a unit's bytes.
class unit_addressed_thread : public completing_thread {
public:
    using completing_thread::completing_thread;
    std::uint8_t GetMinInstrSize() override { return 4; }
    std::uint8_t GetMaxInstrSize() override { return 4; }
    std::uint8_t GetBytesPerAddressUnit() override { return 4; }
    TargetAddress AdvanceAddress(const TargetAddress& address,
                                 const InstructionBytes& instruction) override {
        return TargetAddress(address.value + instruction.length / 4, address.kind);
    }
    TargetAddress TranslateAddress(const TargetAddress& address) override {
        return TargetAddress(address.value * 4, address.kind);
    }
    TargetAddress TranslateMatchAddress(const TargetAddress& address) override {
        return TargetAddress(address.value / 4, address.kind);
    }
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override {
        return std::make_shared<delay_slot_disassembler>(*this, decodes);
    }
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress&,
                                                       std::uint32_t) override {
        return kBreak;
    }
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override {
        return static_cast<std::int32_t>(kBreak.size());
    }
    bool IsBreakpointInstructionAt(const TargetAddress&,
                                   const std::vector<std::uint8_t>& bytes) override {
        return bytes == kBreak;
    }
    bool KeepsStopHistory() override { return true; }
    const std::vector<std::uint8_t> kBreak{0xFF, 0xFF, 0xFF, 0xFF};
    int decodes = 0;
};

constexpr std::uint64_t kUnitPC = 0x100;

boost::shared_ptr<xq_test::model_comms> UnitAddressedComms() {
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
    comms->pc = kUnitPC;
    // Code memory for the breakpoints a run plants.
    comms->PutBytes(0, std::vector<std::uint8_t>(0x1000));
    return comms;
}

// A target of one unit-addressed thread, stopped at kUnitPC, whose release starts a request.
struct unit_addressed_bench {
    unit_addressed_bench() { target.SetBreakpointManager(std::make_shared<BreakpointManager>()); }

    unit_addressed_thread& Thread() {
        return static_cast<unit_addressed_thread&>(*target.GetThread(0));
    }
    void Release(std::int32_t kind, std::uint64_t address) {
        ThreadStopState request;
        request.kind = kind;
        request.address = Address(address);
        Thread().SetStopState(request);
        Thread().SetStopCount(7, 0);
        Thread().SetRunState(2);
        ThreadConnection connection(Thread(), false);
        target.OnThreadDisconnecting(Thread());
    }
    std::string Pair() {
        return std::to_string(Thread().stopReason()) + "," + std::to_string(Thread().stopDetail());
    }

    thread_factory::ScopedModel model{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(
                new unit_addressed_thread(id, comms, processor, target));
        }};
    boost::shared_ptr<xq_test::model_comms> comms = UnitAddressedComms();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kCore, xq_test::MipsCore({0}), comms, &shared, logger};
};

TEST(RunToAddressOnUnitAddressedCode, OnlyTheNextUnitIsTheDelaySlot) {
    // (run to, whether the instruction at the PC is decoded, the pair the release leaves).
    const struct {
        std::uint64_t to;
        bool decoded;
        const char* pair;
    } cases[] = {
        // The unit after the PC is the delay slot of the instruction there: the run steps first.
        {kUnitPC + 1, true, "13,0"},
        // The unit whose bytes' address is the PC plus an instruction's size, and a unit four on,
        // are no delay slot: the core just runs.
        {kUnitPC / 4 + 1, false, "11,0"},
        {kUnitPC + 4, false, "11,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        unit_addressed_bench bench;
        bench.Release(kRunToAddress, c.to);
        EXPECT_EQ(bench.Thread().decodes != 0, c.decoded);
        EXPECT_EQ(bench.Pair(), c.pair);
    }
}

TEST(StepOnUnitAddressedCode, TheDelaySlotSnapshotIsTakenAtTheNextUnit) {
    unit_addressed_bench bench;
    bench.Release(kSingleStep, 0);
    // The instruction's snapshot, then its delay slot's, one unit on.
    const auto& history = bench.Thread().GetHistory();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history.front().address.value, kUnitPC);
    EXPECT_EQ(history.back().address.value, kUnitPC + 1);
    EXPECT_EQ(history.back().word, CGenericThread::kLinkedSnapshot);
}

} // namespace
