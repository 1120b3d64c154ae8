#include "debug/targets/target.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "bsp/packages/ziz_context.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/os_comms.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <fstream>
#include <stdexcept>

namespace {

using xq_test::MipsCore;

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

// Records the threads the comms was told to drop, as the OS-awareness layers need to know.
class dropping_comms : public xq_test::model_comms {
public:
    bool RemoveThread(const STPID& target, bool flag) override {
        calls.push_back("RemoveThread " + FormatThreadName(target) + (flag ? " 1" : " 0"));
        return true;
    }
    bool IsCoreDebuggable(const STPID& target, bool& debuggable) override {
        calls.push_back("IsCoreDebuggable " + FormatThreadName(target));
        debuggable = coreDebuggable;
        return true;
    }
    bool coreDebuggable = true;
};

class TargetTest : public ::testing::Test {
protected:
    std::unique_ptr<CGenericTarget> Make(const ConnectedCore& core) {
        return std::unique_ptr<CGenericTarget>(
            new CGenericTarget(kCore, core, comms, &shared, logger));
    }

    xq_test::core_models models;
    boost::shared_ptr<dropping_comms> comms = boost::make_shared<dropping_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
};

TEST_F(TargetTest, HardwareThreadsAreListedByIdentifierWhateverTheirOrderOfCreation) {
    auto target = Make(MipsCore({1, 0}));
    ASSERT_EQ(target->GetThreadCount(), 2u);
    const STPID first = STPID::ForThread(kCore, 0);
    const STPID second = STPID::ForThread(kCore, 1);
    EXPECT_EQ(target->GetThread(0)->id(), first);
    EXPECT_EQ(target->GetThread(1)->id(), second);
    EXPECT_EQ(target->GetThread(2), nullptr);
    EXPECT_EQ(target->GetHardwareThreadIds(), (std::vector<STPID>{first, second}));
    // Each thread knows its target and has no parent.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(target->GetThread(i)->target(), target.get());
        EXPECT_EQ(target->GetThread(i)->parent(), nullptr);
        EXPECT_EQ(target->GetThread(i)->comms(), comms);
    }
    // The target keeps its own copy of the core.
    EXPECT_EQ(target->core().processors.size(), 2u);
    EXPECT_TRUE(target->GetAllStopMode());
    EXPECT_TRUE(target->GetSourceStepFlag());
}

TEST_F(TargetTest, TheFirstProcessorDecidesAddressClassAndCoreKind) {
    const struct {
        std::uint32_t type;
        std::uint32_t addressClass;
        bool mips32;
        bool coherenceManager;
    } cases[] = {
        {0x2000, 1, true, false},
        {0x2001, 2, false, false},
        {0x2002, 1, false, true},
    };
    for (const auto& c : cases) {
        auto target = Make(MipsCore({0}, c.type));
        EXPECT_EQ(target->GetAddressClass(), c.addressClass) << std::hex << c.type;
        EXPECT_EQ(target->core().IsMips32(), c.mips32) << std::hex << c.type;
        EXPECT_EQ(target->core().IsCoherenceManager(), c.coherenceManager) << std::hex << c.type;
    }
    const ConnectedCore empty;
    EXPECT_FALSE(empty.IsMips32());
    EXPECT_FALSE(empty.IsCoherenceManager());
}

TEST_F(TargetTest, LogsTheFirstProcessorsConfiguration) {
    const targets::property_list settings = {
        {"big_endian", false},
        {"ways", std::int32_t(255)},
        {"config", std::int32_t(-1)},
        {"isa", std::string("MIPS32r6")},
    };
    Make(MipsCore({0, 1}, 0x2000, settings));
    const std::vector<std::pair<int, std::string>> expected = {
        {20, "CPU configuration for test core :"},
        {20, "  big_endian = false"},
        {20, "  ways = 000000ff"},
        {20, "  config = ffffffff"},
        {20, "  isa = MIPS32r6"},
        {20, "\n"},
    };
    EXPECT_EQ(logger.lines, expected);

    logger.lines.clear();
    Make(MipsCore({0}));
    EXPECT_EQ(logger.lines, (std::vector<std::pair<int, std::string>>{
                                {20, "No CPU configuration available for test core"}}));
}

TEST_F(TargetTest, ACoreThatCannotBeModelledIsRefusedAndLogged) {
    const struct {
        ConnectedCore core;
        const char* message;
    } cases[] = {
        {MipsCore({0, 1}, 0x1800), "Processor type not recognised"},
        {ConnectedCore(), "The core has no hardware threads"},
    };
    for (const auto& c : cases) {
        logger.lines.clear();
        try {
            Make(c.core);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(logger.lines, (std::vector<std::pair<int, std::string>>{{30, c.message}}));
    }
    // A core whose second thread fails releases the first one made.
    models.destroyed->clear();
    ConnectedCore mixed = MipsCore({0});
    mixed.processors.push_back(MipsCore({1}, 0x1800).processors.front());
    EXPECT_THROW(Make(mixed), std::runtime_error);
    EXPECT_EQ(*models.destroyed, (std::vector<STPID>{STPID::ForThread(kCore, 0)}));
}

TEST_F(TargetTest, FileServerSettingsSwitchBetweenSharedAndOwn) {
    auto target = Make(MipsCore({0}));
    EXPECT_EQ(&target->GetFileServerSettings(), &shared);
    EXPECT_EQ(&target->GetSharedLibrarySettings(), &shared);

    target->UseTargetSpecificFileServer(true);
    EXPECT_TRUE(target->IsUsingTargetSpecificFileServer());
    EXPECT_FALSE(target->IsUsingTargetSpecificSharedLibraryPaths());
    FileServerSettings& own = target->GetFileServerSettings();
    EXPECT_EQ(own.currentDirectory, "/");
    EXPECT_TRUE(own.root.empty());
    EXPECT_TRUE(own.searchPaths.empty());
    EXPECT_TRUE(own.output);
    EXPECT_FALSE(own.verbose);
    own.root = "/srv/core1";

    target->UseTargetSpecificSharedLibraryPaths(true);
    EXPECT_EQ(&target->GetSharedLibrarySettings(), &own);
    target->UseTargetSpecificFileServer(false);
    target->UseTargetSpecificSharedLibraryPaths(false);
    EXPECT_EQ(&target->GetFileServerSettings(), &shared);
    EXPECT_TRUE(shared.root.empty());
    // The own record keeps its values for the next switch.
    target->UseTargetSpecificFileServer(true);
    EXPECT_EQ(target->GetFileServerSettings().root, "/srv/core1");
}

TEST_F(TargetTest, LookupsUseAOneEntryCacheThatRemovalClears) {
    auto target = Make(MipsCore({0, 1}));
    const STPID first = STPID::ForThread(kCore, 0);
    const STPID second = STPID::ForThread(kCore, 1);
    const STPID absent = STPID::ForThread(kCore, 5);

    CGenericThread* found = target->FindThread(second);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id(), second);
    EXPECT_EQ(target->FindThread(second), found);
    EXPECT_EQ(target->FindThread(absent), nullptr);
    EXPECT_FALSE(target->HasThread(absent));
    EXPECT_TRUE(target->HasThread(first));
    EXPECT_EQ(target->FindThread(second), found);

    // Removing the cached thread leaves no stale answer.
    EXPECT_EQ(target->RemoveThread(second), 1u);
    EXPECT_EQ(target->FindThread(second), nullptr);
    EXPECT_EQ(target->RemoveThread(second), target->GetThreadCount());
    EXPECT_EQ(target->FindThread(first)->id(), first);
}

TEST_F(TargetTest, RemovingAThreadFlushesItOnlyOnADebuggableCore) {
    for (bool debuggable : {true, false}) {
        auto target = Make(MipsCore({0, 1}));
        comms->coreDebuggable = debuggable;
        xq_test::core_thread* second = models.made.back();
        second->DeferRegisterWrite(3, integer_variant(std::uint32_t(7)));
        comms->ClearCalls();
        models.destroyed->clear();

        target->RemoveThread(second->id());
        EXPECT_EQ(comms->CountOf("IsCoreDebuggable"), 1);
        EXPECT_EQ(comms->CountOf("WriteRegisters"), debuggable ? 1 : 0) << debuggable;
        EXPECT_EQ(*models.destroyed, (std::vector<STPID>{STPID::ForThread(kCore, 1)}));
    }
}

TEST_F(TargetTest, ChildThreadsTakeTheParentsOSInformation) {
    auto target = Make(MipsCore({0, 1}));
    CGenericThread& parent = *target->GetThread(1);
    parent.osInfo().osKind = 3;
    parent.osInfo().hasStub = false;
    STPID childId = parent.id();
    childId.softwareThread = 5;

    CGenericThread* child =
        target->AddChildThread(childId, parent, CGenericTarget::kKernelThread, 0, "task", logger);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(target->GetThreadCount(), 3u);
    EXPECT_EQ(target->GetThread(2), child);
    EXPECT_EQ(target->FindThread(childId), child);
    EXPECT_EQ(child->parent(), &parent);
    EXPECT_EQ(child->description().processorType, 0x2000u);
    EXPECT_EQ(child->osInfo().osKind, 3u);
    EXPECT_TRUE(child->osInfo().kernelThread);
    // An OS without a stub cannot say whether the thread runs: it is taken as stopped.
    EXPECT_EQ(child->runState(), 2u);
    // The connection made for the set-up is closed again.
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());
    EXPECT_EQ(target->GetHardwareThreadIds().size(), 2u);
}

TEST_F(TargetTest, ASeparateContextChildFollowsTheGivenProcessorType) {
    auto target = Make(MipsCore({0}));
    CGenericThread& parent = *target->GetThread(0);
    STPID childId = parent.id();
    childId.softwareThread = 2;

    const std::uint32_t flags = CGenericTarget::kSeparateContext | CGenericTarget::kStartedThread;
    CGenericThread* child = target->AddChildThread(childId, parent, flags, 0x2001, "guest", logger);
    EXPECT_EQ(child->description().processorType, 0x2001u);
    EXPECT_EQ(child->osInfo().osKind, 10u);
    EXPECT_EQ(child->osInfo().osVariant, 10u);
    EXPECT_TRUE(child->osInfo().startedThread);
    EXPECT_FALSE(child->osInfo().kernelThread);
    EXPECT_TRUE(parent.osInfo().startedThread);
    EXPECT_EQ(child->runState(), 0u);

    // A processor type no model serves leaves the list as it was.
    childId.softwareThread = 3;
    EXPECT_THROW(target->AddChildThread(childId, parent, CGenericTarget::kSeparateContext, 0x1800,
                                        "other", logger),
                 std::runtime_error);
    EXPECT_EQ(target->GetThreadCount(), 2u);
}

TEST_F(TargetTest, ChildThreadsAreDroppedThroughTheirComms) {
    auto target = Make(MipsCore({0, 1}));
    CGenericThread& first = *target->GetThread(0);
    CGenericThread& second = *target->GetThread(1);
    auto childOf = [&](CGenericThread& parent, std::uint16_t n) {
        STPID id = parent.id();
        id.softwareThread = n;
        target->AddChildThread(id, parent, 0, 0, "t", logger);
        return id;
    };
    const STPID a = childOf(first, 1);
    const STPID b = childOf(first, 2);
    const STPID c = childOf(second, 1);
    EXPECT_EQ(target->GetThreadCount(), 5u);
    comms->ClearCalls();

    target->DropOSThread(b, true);
    EXPECT_FALSE(target->HasThread(b));
    EXPECT_EQ(comms->CallsOf("RemoveThread"),
              (std::vector<std::string>{"RemoveThread " + FormatThreadName(b) + " 1"}));
    target->DropOSThread(b, true);
    EXPECT_EQ(comms->CountOf("RemoveThread"), 1);

    // Only the children of the named hardware thread go.
    comms->ClearCalls();
    target->RemoveChildThreads(second.id(), false);
    EXPECT_FALSE(target->HasThread(c));
    EXPECT_TRUE(target->HasThread(a));
    EXPECT_EQ(comms->CallsOf("RemoveThread"),
              (std::vector<std::string>{"RemoveThread " + FormatThreadName(c) + " 0"}));

    // The empty kind names every thread of the target; hardware threads stay.
    childOf(second, 4);
    STPID anyKind;
    target->RemoveChildThreads(anyKind, false);
    EXPECT_EQ(target->GetThreadCount(), 2u);
    EXPECT_EQ(target->GetHardwareThreadIds().size(), 2u);

    EXPECT_TRUE(target->RemoveAllThreads());
    EXPECT_EQ(target->GetThreadCount(), 0u);
}

TEST_F(TargetTest, TheConnectTestTriesEveryThread) {
    auto target = Make(MipsCore({0, 1}));
    EXPECT_TRUE(target->TestConnectAllThreads());
    models.made.front()->refuseConnect = true;
    for (auto* thread : models.made) {
        thread->connectAttempts = 0;
    }
    EXPECT_FALSE(target->TestConnectAllThreads());
    EXPECT_EQ(models.made.front()->connectAttempts, 1);
    EXPECT_GE(models.made.back()->connectAttempts, 1);
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());
    target->RemoveAllThreads();
    EXPECT_TRUE(target->TestConnectAllThreads());
}

TEST_F(TargetTest, OSThreadEventsAreThoseOfOSAwareThreads) {
    auto target = Make(MipsCore({0}));
    CGenericThread& thread = *target->GetThread(0);
    const struct {
        std::uint32_t code;
        std::uint32_t osKind;
        bool expected;
    } cases[] = {
        {0, 2, true},  {1, 9, true},   {2, 11, true},  {4, 5, true},  {5, 2, true},
        {8, 2, true},  {3, 2, false},  {6, 2, false},  {9, 2, false}, {0, 0, false},
        {0, 1, false}, {0, 10, false}, {0, 12, false},
    };
    for (const auto& c : cases) {
        thread.osInfo().osKind = c.osKind;
        EXPECT_EQ(target->IsOSThreadEvent(thread.id(), c.code), c.expected)
            << "code " << c.code << " kind " << c.osKind;
    }
    EXPECT_FALSE(target->IsOSThreadEvent(STPID::ForThread(kCore, 7), 0));
}

// The kind of OS comms a thread works through; Default also for a thread never made OS-aware.
OSCommsKind OSCommsKindOf(const CGenericThread& thread) {
    const auto* os = dynamic_cast<const NoOSComms*>(thread.comms().get());
    return os ? os->kind() : OSCommsKind::Default;
}

STPID ChildOf(const CGenericThread& parent, std::uint16_t n) {
    STPID id = parent.id();
    id.softwareThread = n;
    return id;
}

TEST_F(TargetTest, AllStopModeReachesEveryThreadAndThoseMadeLater) {
    auto target = Make(MipsCore({0, 1}));
    EXPECT_TRUE(target->GetAllStopMode());
    EXPECT_TRUE(target->SetAllStopMode(false));
    EXPECT_FALSE(target->GetAllStopMode());
    for (std::size_t i = 0; i < target->GetThreadCount(); ++i) {
        EXPECT_FALSE(target->GetThread(i)->GetAllStopMode());
    }
    CGenericThread& parent = *target->GetThread(0);
    CGenericThread* child = target->AddChildThread(ChildOf(parent, 1), parent, 0, 0, "t", logger);
    EXPECT_FALSE(child->GetAllStopMode());
}

TEST_F(TargetTest, OSAwarenessIsSwitchedOnPerHardwareThread) {
    auto target = Make(MipsCore({0, 1}));
    CGenericThread& first = *target->GetThread(0);
    CGenericThread& second = *target->GetThread(1);
    CGenericThread* child = target->AddChildThread(ChildOf(first, 1), first, 0, 0, "t", logger);

    EXPECT_TRUE(target->SetOSAwareness(first.id(), false, 6, ""));
    EXPECT_EQ(first.osInfo().osKind, 6u);
    EXPECT_EQ(OSCommsKindOf(first), OSCommsKind::RTOSComms);
    EXPECT_EQ(second.osInfo().osKind, 0u);
    EXPECT_EQ(second.comms(), comms);

    // OS threads, unknown threads and stubs that do not answer are refused.
    EXPECT_FALSE(target->SetOSAwareness(child->id(), false, 5, ""));
    EXPECT_EQ(child->osInfo().osKind, 0u);
    EXPECT_FALSE(target->SetOSAwareness(STPID::ForThread(kCore, 7), false, 5, ""));
    EXPECT_FALSE(target->SetOSAwareness(second.id(), true, 1, "10.0.0.2:2159"));
    EXPECT_EQ(second.osInfo().osKind, 0u);

    // A gdbserver keeps the OS state of its threads itself.
    ConnectedCore remote = MipsCore({0});
    remote.probe.type = VrellSerialNum::GdbServer;
    auto gdbTarget = Make(remote);
    EXPECT_TRUE(gdbTarget->IsGdbServerTarget());
    EXPECT_FALSE(target->IsGdbServerTarget());
    EXPECT_FALSE(gdbTarget->SetOSAwareness(gdbTarget->GetThread(0)->id(), false, 6, ""));
    EXPECT_EQ(gdbTarget->GetThread(0)->osInfo().osKind, 0u);
}

TEST_F(TargetTest, ResettingAThreadDropsItsChildrenAndItsAwareness) {
    auto target = Make(MipsCore({0, 1}));
    CGenericThread& first = *target->GetThread(0);
    CGenericThread& second = *target->GetThread(1);
    ASSERT_TRUE(target->SetOSAwareness(first.id(), false, 5, ""));
    ASSERT_TRUE(target->SetOSAwareness(second.id(), false, 5, ""));
    const STPID mine = ChildOf(first, 1);
    const STPID theirs = ChildOf(second, 1);
    target->AddChildThread(mine, first, 0, 0, "t", logger);
    target->AddChildThread(theirs, second, 0, 0, "t", logger);

    // Naming a child resets nothing.
    comms->ClearCalls();
    target->ResetThread(mine);
    EXPECT_TRUE(target->HasThread(mine));
    EXPECT_EQ(comms->CountOf("ResetThreadState"), 0);

    target->ResetThread(first.id());
    EXPECT_FALSE(target->HasThread(mine));
    EXPECT_TRUE(target->HasThread(theirs));
    EXPECT_EQ(first.osInfo().osKind, 0u);
    EXPECT_EQ(OSCommsKindOf(first), OSCommsKind::Default);
    EXPECT_EQ(second.osInfo().osKind, 5u);
    EXPECT_EQ(comms->CallsOf("ResetThreadState"),
              (std::vector<std::string>{"ResetThreadState " + first.id().ToString()}));

    // Removing the children of every kind switches every hardware thread's awareness off.
    comms->ClearCalls();
    target->RemoveChildThreads(STPID(), false);
    EXPECT_FALSE(target->HasThread(theirs));
    EXPECT_EQ(second.osInfo().osKind, 0u);
    EXPECT_EQ(OSCommsKindOf(second), OSCommsKind::Default);
    EXPECT_EQ(comms->CountOf("ResetThreadState"), 2);
}

TEST_F(TargetTest, AGdbServerKeepsTheProcessesItDidNotStart) {
    ConnectedCore remote = MipsCore({0});
    remote.probe.type = VrellSerialNum::GdbServer;
    auto target = Make(remote);
    CGenericThread& parent = *target->GetThread(0);
    const STPID attached = ChildOf(parent, 1);
    const STPID started = ChildOf(parent, 2);
    target->AddChildThread(attached, parent, 0, 0, "t", logger);
    target->AddChildThread(started, parent,
                           CGenericTarget::kSeparateContext | CGenericTarget::kStartedThread,
                           0x2000, "t", logger);
    ASSERT_TRUE(target->FindThread(started)->osInfo().startedThread);

    target->RemoveChildThreads(attached, false);
    EXPECT_EQ(target->GetThreadCount(), 3u);
    target->ResetThread(parent.id());
    EXPECT_EQ(target->GetThreadCount(), 3u);
    target->RemoveChildThreads(started, false);
    EXPECT_EQ(target->GetThreadCount(), 1u);
}

TEST_F(TargetTest, ChildrenTakeTheirFlagsAndTheParentsStubTransport) {
    auto target = Make(MipsCore({0}));
    CGenericThread& parent = *target->GetThread(0);
    const struct {
        std::uint32_t flags;
        bool sharesMemory;
    } cases[] = {
        {0, false},
        {CGenericTarget::kShareBreakpoints, true},
        {CGenericTarget::kShareBreakpoints | CGenericTarget::kKernelThread, true},
        {CGenericTarget::kKernelThread, false},
    };
    std::uint16_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        CGenericThread* child =
            target->AddChildThread(ChildOf(parent, ++n), parent, c.flags, 0, "t", logger);
        EXPECT_EQ(child->description().flags, c.flags);
        EXPECT_EQ(child->SharesParentMemory(), c.sharesMemory);
        EXPECT_EQ(child->GetOSTransport(), parent.GetOSTransport());
        parent.ClearMemoryMapsDirty();
        child->MarkMemoryMapsDirty(2);
        EXPECT_EQ(parent.MemoryMapsDirtyLevel(), c.sharesMemory ? 2u : 0u);
    }
}

// A board file of the tests that describes the test core, read through the board support.
TEST_F(TargetTest, LoadsTheBoardSupportNamedByTheCoresHead) {
    test_support::scratch_directory scratch;
    std::ofstream(scratch.path() + "core.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Processor N=\"test core\"/>\n</ioconfig>\n";
    bsp::CachedBspFileSystem files;
    const BoardSupportFiles board{files, {scratch.path()}};

    const struct {
        const char* name;
        std::uint32_t processorType;
        VrellSerialNum probe;
        bool loaded;
    } cases[] = {
        {"MIPS32 core", 0x2000, xq_test::kTestProbe, true},
        {"coherence manager: not loaded at construction", 0x2002, xq_test::kTestProbe, false},
        {"behind a gdbserver: nothing to load", 0x2000,
         VrellSerialNum(VrellSerialNum::GdbServer, "", "localhost:2345"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedCore core = MipsCore({0}, c.processorType);
        core.headName = "core.xml";
        core.probe = c.probe;
        CGenericTarget target(kCore, core, comms, &shared, logger, nullptr, &board);
        ASSERT_NE(target.GetBoardSupport(), nullptr);
        const bsp::ZizContext& support = *target.GetBoardSupport();
        ASSERT_EQ(support.GetProcessor() != nullptr, c.loaded);
        if (c.loaded) {
            EXPECT_EQ(support.GetProcessor()->GetName(), "test core");
            EXPECT_EQ(support.GetLoadedFileNames(),
                      std::vector<std::string>{scratch.path() + "core.xml"});
        }
        EXPECT_FALSE(target.ZIZFilesChanged());
    }

    // A coherence manager loads when asked to.
    ConnectedCore manager = MipsCore({0}, 0x2002);
    manager.headName = "core.xml";
    CGenericTarget target(kCore, manager, comms, &shared, logger, nullptr, &board);
    zel::null_progress progress;
    EXPECT_TRUE(target.ReloadBoardSupport(progress));
    ASSERT_NE(target.GetBoardSupport()->GetProcessor(), nullptr);

    // A loaded file touched on disk is reported until the new time is taken.
    EXPECT_FALSE(target.ZIZFilesChanged());
    ASSERT_TRUE(test_support::run_program(
                    {"/usr/bin/touch", "-d", "2040-01-02 03:04:05", scratch.path() + "core.xml"})
                    .succeeded());
    EXPECT_TRUE(target.ZIZFilesChanged());
    target.ResetZIZFilesChanged();
    EXPECT_FALSE(target.ZIZFilesChanged());
}

} // namespace
