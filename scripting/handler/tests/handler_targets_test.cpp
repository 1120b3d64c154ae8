// Target validation over a facade with one demonstration target: texts and identifiers the
// registry does not know, and the script exception a failed connection becomes for each state
// the target's comms record.

#include "debug/comms/comms_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

} // namespace
