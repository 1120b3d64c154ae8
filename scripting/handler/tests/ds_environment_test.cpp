// The module environment over a real facade: identity and version texts, and Disconnect, which
// tells the thread callbacks of every target before its probe goes.

#include "scripting/handler/ds_environment.h"

#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using handler_test::ModelMaker;
using handler_test::RemovedTargets;

class DSEnvironmentTest : public ::testing::Test {
protected:
    DSEnvironmentTest() { facade.registry().SetLockDirectory(scratch.path()); }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32, ModelMaker()};
    CVORN facade;
    DSEnvironment environment{&facade, LoadedModuleVersion()};
};

TEST_F(DSEnvironmentTest, IdentityAndVersion) {
    EXPECT_EQ(environment.GetVersion(), "8.6.5");
    EXPECT_EQ(environment.GetName(), "RE-dadozi");
    EXPECT_EQ(environment.Registry(), &facade);
    EXPECT_TRUE(environment.CurrentTarget().IsEmpty());
    EXPECT_EQ(LoadedModuleVersion().banner, "$ZELVersion: 8.6.5.1513346799 zelkin Release Build $");

    struct failure_case {
        void (DSEnvironment::*operation)();
        const char* text;
    };
    for (const failure_case& c :
         {failure_case{&DSEnvironment::GetProfiler, "RE-dadozi does not have a profiler"},
          failure_case{&DSEnvironment::GetInternalSimulator,
                       "RE-dadozi does not have an internal simulator"}}) {
        try {
            (environment.*c.operation)();
        } catch (const Scripting::Error& e) {
            EXPECT_EQ(e.ScriptClassName(), "Error");
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(DSEnvironmentTest, DisconnectRemovesEveryProbeAndTellsTheCallbacksOfEachTarget) {
    RemovedTargets callbacks;
    environment.RegisterThreadCallbacks(&callbacks);
    facade_board::scan_answers ui;
    const VrellSerialNum first(VrellSerialNum::Demo, "mips");
    const VrellSerialNum second(VrellSerialNum::Demo, "mips two");
    facade_board::connect_probe(facade, first, Nail::OptionMap(), ui);
    facade_board::connect_probe(facade, second, Nail::OptionMap(), ui);
    ASSERT_EQ(facade.GetConnectedProbes().size(), 2u);

    environment.Disconnect();
    EXPECT_TRUE(facade.GetConnectedProbes().empty());
    EXPECT_FALSE(facade.IsValidThread(STPID::ForThread(STPIDCore(first, 0, 0), 0)));
    EXPECT_EQ(callbacks.removed.size(), 2u);
    for (const VrellSerialNum& probe : {first, second}) {
        const std::string core = STPID::ForThread(STPIDCore(probe, 0, 0), 0).ToString();
        EXPECT_NE(std::find(callbacks.removed.begin(), callbacks.removed.end(), core),
                  callbacks.removed.end())
            << core;
    }

    // Nothing left to disconnect; a probe connected afterwards works.
    environment.Disconnect();
    EXPECT_EQ(callbacks.removed.size(), 2u);
    facade_board::connect_probe(facade, first, Nail::OptionMap(), ui);
    EXPECT_TRUE(facade.IsValidThread(STPID::ForThread(STPIDCore(first, 0, 0), 0)));
}

} // namespace
