// Target validation over a facade with one demonstration target: texts and identifiers the
// registry does not know, the script exception a failed connection becomes for each state the
// target's comms record, the reset check while a reset of the probe is unacknowledged, and the
// run-status queries.

#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/registry/global_target.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Handler;

class HandlerTargetsTest : public ::testing::Test {
protected:
    HandlerTargetsTest() {
        facade.registry().SetLockDirectory(scratch.path());
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
    }

    // The class and text of what RaiseTargetUnavailable raises for the target.
    std::string Unavailable(const STPID& target) {
        try {
            handler.RaiseTargetUnavailable(target);
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.what();
        }
        return "nothing raised";
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32,
                                     handler_test::ModelMaker()};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
};

TEST_F(HandlerTargetsTest, UnknownTargetsAreInvalid) {
    EXPECT_EQ(handler.CheckTarget(thread, true), thread);
    EXPECT_EQ(handler.ResolveTarget(thread.ToString(), false), thread);
    struct text_case {
        std::string text;
        std::string expected;
    };
    for (const text_case& c :
         {text_case{"demo mips s0c1t0", "Invalid Target"}, text_case{"", "Invalid Target"},
          text_case{"nonsense", "Badly formatted thread identifier : nonsense"}}) {
        try {
            handler.ResolveTarget(c.text, false);
            ADD_FAILURE() << c.text;
        } catch (const Scripting::TargetInvalid& e) {
            EXPECT_STREQ(e.what(), c.expected.c_str());
        }
    }
}

TEST_F(HandlerTargetsTest, FailedConnectionsBecomeTheExceptionOfTheRecordedState) {
    CGenericComms* comms = CreateComms(facade.comms(), VrellSerialNum::Demo);
    struct state_case {
        std::int32_t session;
        std::int32_t state;
        std::int32_t lockedUp;
        std::string expected;
    };
    const state_case cases[] = {
        {0, 0, 1,
         "UnrecoverableMemoryFault: An unrecoverable memory fault has been detected.\n\n    The "
         "target will be soft reset to allow inspection of the postmortem state."},
        {-1, 2, 0, "CoreOffline: The core is offline."},
        {-1, 2, 5, "CoreOffline: The core is offline."},
        {1, 2, 0, "TargetDisconnected: The target is not connected."},
        {0, 0, 0, "TargetDisconnected: The target is not connected."},
        {-1, 1, 0, "TargetDisconnected: The target is not connected."},
        {1, 0, 1, "TargetDisconnected: The target is not connected."},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.expected);
        comms->SetSessionState(c.session, 0);
        comms->SetTargetState(c.state, c.lockedUp);
        EXPECT_EQ(Unavailable(thread), c.expected);
    }
    // Without a target the facade reports nothing.
    EXPECT_EQ(Unavailable(STPID::ForThread(STPIDCore(probe, 0, 3), 0)),
              "TargetDisconnected: The target is not connected.");

    // A connection that can be made is handed back open.
    comms->SetSessionState(1, 0);
    comms->SetTargetState(1, 0);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    handler.ConnectOrRaise(connection, thread);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->Succeeded());
}

// The core that locked up is soft reset before the fault is reported, so that its state after
// the fault can be inspected; the other states leave the target alone.
TEST_F(HandlerTargetsTest, AMemoryFaultResetsTheTarget) {
    CGenericComms* comms = CreateComms(facade.comms(), VrellSerialNum::Demo);
    auto requestText = [this] {
        std::string request;
        std::string status;
        facade.threadView.GetStopText(thread, request, status);
        return request;
    };
    const std::string before = requestText();
    comms->SetSessionState(-1, 0);
    comms->SetTargetState(2, 0);
    EXPECT_THROW(handler.RaiseTargetUnavailable(thread), Scripting::CoreOffline);
    EXPECT_EQ(requestText(), before);
    comms->SetSessionState(0, 0);
    comms->SetTargetState(0, 1);
    EXPECT_THROW(handler.RaiseTargetUnavailable(thread), Scripting::UnrecoverableMemoryFault);
    EXPECT_NE(requestText(), before);
}

// The reset check reports a pending reset only once a script turned it on, and fails the call
// only on a target whose board names a reset script; other targets hear event 40 and go on.
TEST_F(HandlerTargetsTest, UnacknowledgedResetsFailCheckedCallsOnBoardsWithAResetScript) {
    // A second demonstration probe whose core is described by a board naming a reset script.
    const VrellSerialNum scripted(VrellSerialNum::Demo, "mips scripted");
    facade_board::scan_answers ui;
    facade_board::connect_probe_on_board(
        facade, scripted,
        facade_board::write_board_with_setting(scratch.path() + "/", "on_reset_script", "reset.py"),
        ui);
    const STPID board = STPID::ForThread(STPIDCore(scripted, 0, 0), 0);
    ASSERT_TRUE(facade.IsValidThread(board));

    auto reset = [this](const STPID& target) {
        const VornLockHolder lock = facade.LockRegistry();
        facade.NotifyTarget(target, 12, CNotifyParmeter());
    };
    auto eventKinds = [this](const STPID& target) {
        std::vector<std::int32_t> kinds;
        for (const TargetEvent& event : handler.environment().TakeThreadEvents(target)) {
            kinds.push_back(event.kind);
        }
        return kinds;
    };
    const std::string occurred =
        "At least one core on demo mips scripted has been reset and AcknowledgeReset has not yet "
        "been called";

    reset(thread);
    reset(board);
    EXPECT_EQ(eventKinds(thread), std::vector<std::int32_t>{12});
    EXPECT_EQ(eventKinds(board), std::vector<std::int32_t>{12});
    // Off: nothing is reported, whatever the board says.
    EXPECT_FALSE(handler.ResetCheckEnabled());
    EXPECT_EQ(handler.CheckTarget(board, true), board);
    EXPECT_EQ(handler.CheckTarget(thread, true), thread);
    EXPECT_TRUE(eventKinds(thread).empty());

    handler.SetResetCheckEnabled(true);
    // Pending work of the next call does not clear the reset.
    handler.BeginCall();
    try {
        handler.ResolveTarget(board.ToString(), true);
        ADD_FAILURE() << "no failure";
    } catch (const Scripting::ResetOccurred& e) {
        EXPECT_EQ(e.what(), occurred);
        EXPECT_EQ(e.argument_name(), "");
    }
    EXPECT_THROW(handler.ValidateTarget(board), Scripting::ResetOccurred);
    // Unchecked calls go on.
    EXPECT_EQ(handler.CheckTarget(board, false), board);

    // Without a reset script each checked call tells the target and goes on.
    EXPECT_EQ(handler.CheckTarget(thread, true), thread);
    handler.ValidateTarget(thread);
    handler.CheckTarget(thread, false);
    EXPECT_EQ(eventKinds(thread), (std::vector<std::int32_t>{40, 40}));

    // Lists are resolved in order with the check; the first failure ends them.
    EXPECT_EQ(handler.ResolveTargetList(
                  Scripting::Any(std::vector<std::string>{thread.ToString(), thread.ToString()})),
              (std::vector<STPID>{thread, thread}));
    EXPECT_THROW(handler.ResolveTargetList(Scripting::Any(
                     std::vector<std::string>{thread.ToString(), board.ToString(), "nonsense"})),
                 Scripting::ResetOccurred);
    EXPECT_THROW(handler.ResolveTargetList(Scripting::Any(std::vector<std::string>{"nonsense"})),
                 Scripting::TargetInvalid);
    // A plain text is one identifier, with the same check.
    EXPECT_EQ(handler.ResolveTargetList(Scripting::Any(thread.ToString())),
              (std::vector<STPID>{thread}));
    EXPECT_THROW(handler.ResolveTargetList(Scripting::Any(board.ToString())),
                 Scripting::ResetOccurred);

    // Acknowledging one probe leaves the other pending.
    handler.environment().AcknowledgeReset(scripted);
    eventKinds(thread);
    EXPECT_EQ(handler.CheckTarget(board, true), board);
    handler.CheckTarget(thread, true);
    EXPECT_EQ(eventKinds(thread), std::vector<std::int32_t>{40});
    handler.environment().AcknowledgeReset(probe);
    handler.CheckTarget(thread, true);
    EXPECT_TRUE(eventKinds(thread).empty());
    EXPECT_TRUE(eventKinds(board).empty());
}

TEST_F(HandlerTargetsTest, RunningIsTheStatusOrTheLastStopEvent) {
    auto stopWith = [this](std::uint32_t reason) {
        const VornLockHolder lock = facade.LockRegistry();
        CGenericThread::ApplyStopReasons(*facade.FindTarget(thread.corePart),
                                         {{thread, {reason, 0}}});
    };
    struct running_case {
        std::uint32_t reason;
        bool running;
    };
    for (const running_case& c :
         {running_case{9, false}, running_case{11, true}, running_case{12, true},
          running_case{13, true}, running_case{0, false}, running_case{10, false},
          running_case{17, false}}) {
        SCOPED_TRACE(c.reason);
        stopWith(c.reason);
        EXPECT_EQ(handler.QueryRunning(thread, false), c.running);
        EXPECT_EQ(handler.QueryRunning(thread, true), c.running);
    }
    const STPID missing = STPID::ForThread(STPIDCore(probe, 0, 2), 0);
    try {
        handler.QueryRunning(missing, true);
        ADD_FAILURE() << "no failure";
    } catch (const Scripting::Error& e) {
        EXPECT_EQ(e.ScriptClassName(), "Error");
        EXPECT_EQ(e.what(), "Unable to read target status on " + missing.ToString());
        EXPECT_EQ(e.argument_name(), "");
    }
}

// The demonstration comms give every thread a context of its own.
TEST_F(HandlerTargetsTest, StatusRefreshesTheHardwareThreadBeforeItsSoftwareThreads) {
    STPID software = thread;
    software.softwareThread = 3;
    STPID context = thread;
    context.tc = 2;
    STPID both = software;
    both.tc = 2;
    struct refresh_case {
        STPID target;
        std::vector<STPID> refreshed;
    };
    const refresh_case cases[] = {
        {thread, {thread}},
        {software, {thread, software}},
        {context, {context}},
        {both, {both}},
    };
    for (const refresh_case& c : cases) {
        SCOPED_TRACE(c.target.ToString());
        EXPECT_EQ(handler.StatusRefreshList(c.target, false), c.refreshed);
        EXPECT_EQ(handler.StatusRefreshList(c.target, true), c.refreshed);
        handler.RefreshStatus(c.target, false);
    }
}

} // namespace
