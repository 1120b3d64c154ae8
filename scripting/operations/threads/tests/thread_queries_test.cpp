// The thread and core operations over a facade with one demonstration target: the child threads
// a target makes, the threads that count as loaded, and a connection held from ConnectThread to
// DisconnectThread with the registry's lock kept meanwhile.

#include "scripting/operations/threads/thread_queries.h"

#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/module_version.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using operations_test::DemoHandlerSession;
using namespace Scripting;

class no_overlays : public ProgramFileContainer {
public:
    handles::OverlayAreaHandle OverlayAreaOf(const TargetAddress&) override {
        return handles::NullOverlayAreaHandle();
    }
    handles::OverlayHandle LoadedOverlayIn(const handles::OverlayAreaHandle&) override {
        return handles::NullOverlayHandle();
    }
};

std::vector<std::string> Texts(const std::vector<STPID>& ids) {
    std::vector<std::string> texts;
    for (const STPID& id : ids) {
        texts.push_back(id.ToString());
    }
    return texts;
}

std::vector<std::string> Texts(const Scripting::Any& list) {
    return list.ToStringVector();
}

class ThreadOperationsTest : public ::testing::Test {
protected:
    // A software thread of the hardware thread, made as the target makes OS threads.
    STPID AddChild(std::uint32_t number, std::uint32_t flags = 0) {
        STPID child = session.Thread();
        child.softwareThread = static_cast<std::uint16_t>(number);
        zel::null_progress quiet;
        session.facade.targetView.AddChildThread(session.Thread(), child, flags, 0, "child", quiet);
        return child;
    }

    CGenericTarget& Target() { return *session.facade.FindTarget(session.Thread().corePart); }

    DemoHandlerSession session;
    Scripting::Handler& handler = session.handler;
    CVORN& facade = session.facade;
};

TEST_F(ThreadOperationsTest, ChildThreadsAreTheOnesTheThreadParents) {
    EXPECT_EQ(Texts(handler.GetChildThreads()), std::vector<std::string>{});
    const STPID first = AddChild(7);
    const STPID second = AddChild(9);
    const std::vector<std::string> both{first.ToString(), second.ToString()};
    EXPECT_EQ(Texts(ChildThreadsOf(facade, session.Thread())), both);
    EXPECT_EQ(Texts(handler.GetChildThreads()), both);
    EXPECT_TRUE(handler.IsChildThread(first.ToString()));
    EXPECT_FALSE(handler.IsChildThread(session.Thread().ToString()));
    // A child parents nothing; an identifier nobody registered has no children.
    EXPECT_EQ(Texts(ChildThreadsOf(facade, first)), std::vector<std::string>{});
    EXPECT_EQ(Texts(ChildThreadsOf(facade, STPID::ForThread(STPIDCore(session.probe, 0, 5), 0))),
              std::vector<std::string>{});
}

TEST_F(ThreadOperationsTest, LoadedThreadsHaveAProgramFile) {
    const std::vector<STPID> walked{session.Thread()};
    EXPECT_EQ(Texts(LoadedThreads(facade, walked)), std::vector<std::string>{});
    EXPECT_EQ(Texts(handler.GetLoadedThreads()), std::vector<std::string>{});

    // A Linux kernel without a program file stands for its processes, which share the target's
    // program files here: none is listed.
    COSInfo& info = facade.FindThread(session.Thread())->osInfo();
    info.osKind = COSInfo::kLinux;
    info.kernelThread = true;
    AddChild(3);
    EXPECT_TRUE(IsLinuxThread(facade, session.Thread(), true));
    EXPECT_FALSE(IsLinuxThread(facade, session.Thread(), false));
    EXPECT_EQ(Texts(LoadedThreads(facade, walked)), std::vector<std::string>{});

    // A program container set on the target alone names no program of the thread's.
    no_overlays program;
    Target().SetProgramFile(&program);
    EXPECT_FALSE(HasProgramFile(facade, session.Thread()));
    EXPECT_EQ(Texts(LoadedThreads(facade, walked)), std::vector<std::string>{});
    Target().SetProgramFile(nullptr);
    info.osKind = COSInfo::kNoOS;
    info.kernelThread = false;

    // The board program's symbols loaded alone (nothing is written to the target) give the
    // thread a program file, and it is listed.
    if (!facade_board::programs_available())
        GTEST_FAIL() << "the board programs are not built here";
    handler.LoadProgramFileEx(facade_board::program(true), true, 0x2);
    ProgramFileContext* loaded = facade.FindThread(session.Thread())->GetProgramFileContext();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ProgramFileName(), facade_board::program(true));
    EXPECT_TRUE(HasProgramFile(facade, session.Thread()));
    const std::vector<std::string> listed{session.Thread().ToString()};
    EXPECT_EQ(Texts(LoadedThreads(facade, walked)), listed);
    EXPECT_EQ(Texts(handler.GetLoadedThreads()), listed);
}

TEST_F(ThreadOperationsTest, ConnectionKeepsTheRegistryLockedUntilDisconnected) {
    using Call = void (Scripting::Handler::*)();
    struct pair_case {
        const char* name;
        Call connect;
        Call disconnect;
    };
    const pair_case cases[] = {
        {"connect", &Scripting::Handler::ConnectThread, &Scripting::Handler::DisconnectThread},
        {"lock", &Scripting::Handler::LockThread, &Scripting::Handler::UnlockThread},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(facade.HoldsKeptLock());
        (handler.*c.connect)();
        EXPECT_TRUE(facade.HoldsKeptLock());
        for (const Call again : {c.connect, cases[0].connect}) {
            try {
                (handler.*again)();
                ADD_FAILURE() << "connected twice";
            } catch (const Scripting::TargetAlreadyConnected& e) {
                EXPECT_STREQ(e.what(), "The target is already connected, an earlier ConnectThread "
                                       "call was not \n    matched with a corresponding "
                                       "DisconnectThread.");
            }
        }
        EXPECT_TRUE(facade.HoldsKeptLock());
        (handler.*c.disconnect)();
        EXPECT_FALSE(facade.HoldsKeptLock());
    }
    // A connection for the length of the call only.
    handler.Reconnect();
    EXPECT_FALSE(facade.HoldsKeptLock());
}

// The module's environment with a chosen current target, so that a target the registry connected
// by itself can be the one the operations act on.
class ChosenTargetEnvironment : public DSEnvironment {
public:
    using DSEnvironment::DSEnvironment;
    STPID CurrentTarget() override { return current; }
    STPID current;
};

// A reset the script has not acknowledged fails the target check on a board that names a reset
// script; the held connection can still be given up, by force, and the reset stays pending.
TEST(ThreadDisconnectionTest, AnUnacknowledgedResetDisconnectsByForce) {
    test_support::scratch_directory scratch;
    facade_board::mips_models models;
    CVORN facade;
    facade.registry().SetLockDirectory(scratch.path());
    auto* environment = new ChosenTargetEnvironment(&facade, LoadedModuleVersion());
    Scripting::Handler handler(environment);
    const VrellSerialNum probe(VrellSerialNum::Demo, "mips scripted");
    facade_board::scan_answers ui;
    facade_board::connect_probe_on_board(
        facade, probe,
        facade_board::write_board_with_setting(scratch.path() + "/", "on_reset_script", "reset.py"),
        ui);
    environment->current = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
    handler.SetResetCheckEnabled(true);

    handler.ConnectThread();
    ASSERT_TRUE(facade.HoldsKeptLock());
    {
        const VornLockHolder lock = facade.LockRegistry();
        facade.NotifyTarget(environment->current, 12, CNotifyParmeter());
    }
    EXPECT_THROW(handler.Reconnect(), Scripting::ResetOccurred);
    handler.DisconnectThread();
    EXPECT_FALSE(facade.HoldsKeptLock());
    EXPECT_THROW(handler.ConnectThread(), Scripting::ResetOccurred);
    EXPECT_FALSE(facade.HoldsKeptLock());

    // Once acknowledged, connections are held and given up as before.
    handler.environment().AcknowledgeReset(probe);
    handler.ConnectThread();
    EXPECT_TRUE(facade.HoldsKeptLock());
    handler.DisconnectThread();
    EXPECT_FALSE(facade.HoldsKeptLock());
}

TEST_F(ThreadOperationsTest, CoreAnswersOfTheDemonstrationComms) {
    EXPECT_TRUE(handler.IsCoreEnabled());
    for (const bool enable : {true, false}) {
        try {
            handler.EnableCore(enable);
            ADD_FAILURE() << "switched";
        } catch (const Scripting::Error& e) {
            EXPECT_EQ(e.ScriptClassName(), "Error");
            EXPECT_STREQ(e.what(), "Failed to enable/disable core");
        }
    }
}

} // namespace
