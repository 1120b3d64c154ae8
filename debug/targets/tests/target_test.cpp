/*
 * Checks how CGenericTarget manages the threads of one processor core, using model comms and model
 * threads in place of hardware. A test describes a core with MipsCore and builds a target from it,
 * through the fixture's Make or directly when it needs board files, an environment or a registry.
 * It then reads the effects back from the target and from the recorders: the calls kept by the
 * comms, the threads listed by the models and the lines held by the logger. The recorders gather
 * from construction on, so a test clears them just before the step it measures.
 */
#include "debug/targets/target.h"
#include "debug/targets/trace_data_collector.h"
#include "symbols/symbol_table_maker.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "bsp/packages/ziz_context.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/comms/remote_comms.h"
#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/tests/support/object_file_kind.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/text/strings.h"
#include "library/processor_type_codes.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

namespace {

using xq_test::MipsCore;

// The identity under which most targets here are built. Thread ids are derived from it with
// STPID::ForThread, so an expected id matches only if the target was made for this same core; a
// second core of one SoC uses a different last number.
const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

// Records the threads the comms was told to drop, as the OS-awareness layers need to know.
class dropping_comms : public xq_test::model_comms {
public:
    // The flag is written into the recorded text as a trailing 1 or 0, so that a test can check
    // both which thread was dropped and how. The true result reports success to the target.
    bool RemoveThread(const STPID& target, bool flag) override {
        calls.push_back("RemoveThread " + FormatThreadName(target) + (flag ? " 1" : " 0"));
        return true;
    }
    // The result says that the question was answered; the answer itself goes out through the
    // reference. A test changes coreDebuggable to make the core look unreachable without making
    // the call fail.
    bool IsCoreDebuggable(const STPID& target, bool& debuggable) override {
        calls.push_back("IsCoreDebuggable " + FormatThreadName(target));
        debuggable = coreDebuggable;
        return true;
    }
    bool coreDebuggable = true;
};

// GoogleTest builds a fresh fixture for each test, so recorded calls and threads do not carry over
// between tests. Targets are locals of the test bodies and go before these members do, which
// matters because a target is handed the address of the shared settings and a reference to the
// logger.
class TargetTest : public ::testing::Test {
protected:
    std::unique_ptr<CGenericTarget> Make(const ConnectedCore& core) {
        return std::unique_ptr<CGenericTarget>(
            new CGenericTarget(kCore, core, comms, &shared, logger));
    }

    // Supplies the thread models for the MIPS processor types used below and records the threads
    // made and destroyed. A processor type without a model, such as 0x1800, makes the construction
    // of a target fail.
    xq_test::core_models models;
    boost::shared_ptr<dropping_comms> comms = boost::make_shared<dropping_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
};

TEST_F(TargetTest, HardwareThreadsAreListedByIdentifierWhateverTheirOrderOfCreation) {
    // The processors are given as 1 and then 0, so the checks below pass only if the list is
    // ordered by identifier: index 0 must hold thread 0.
    auto target = Make(MipsCore({1, 0}));
    ASSERT_EQ(target->GetThreadCount(), 2u);
    const STPID first = STPID::ForThread(kCore, 0);
    const STPID second = STPID::ForThread(kCore, 1);
    EXPECT_EQ(target->GetThread(0)->id(), first);
    EXPECT_EQ(target->GetThread(1)->id(), second);
    // An index equal to the thread count is answered with null rather than an error, so a caller
    // may probe past the end.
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
    // The three types differ in one respect at a time: 0x2001 moves to address class 2 and is no
    // longer MIPS32, while 0x2002 stays in class 1 but counts as a coherence manager and not as
    // MIPS32.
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
    // With no processors there is no first one to ask, and both questions must come back false
    // instead of reading an absent entry.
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
    // The target is a temporary that is gone by the end of this statement, so the expected lines
    // also show that taking a target down logs nothing. Two processors are given, yet one listing
    // is expected.
    Make(MipsCore({0, 1}, 0x2000, settings));
    // The value's type decides its form: a bool is written as a word, a 32-bit integer as eight
    // hex digits and a string unchanged. So 255 becomes 000000ff and -1 becomes ffffffff. A line
    // holding just a line break closes the listing.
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
        // Lines from the previous case have to go, because the check below compares the whole log
        // with a single line.
        logger.lines.clear();
        try {
            Make(c.core);
            // Reached only when construction wrongly succeeds; without it a case that throws
            // nothing would slip by the catch block.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The refusal is both thrown and logged with the same text. One line is all that may
        // appear: no configuration listing, and a single message although the first case has two
        // processors without a model.
        EXPECT_EQ(logger.lines, (std::vector<std::pair<int, std::string>>{{30, c.message}}));
    }
    // A core whose second thread fails releases the first one made.
    models.destroyed->clear();
    ConnectedCore mixed = MipsCore({0});
    // Joins a processor that has a model and one that has none into a single core, so that
    // construction fails with one thread already made. The destructor of an object whose
    // constructor throws is not run, so that thread must be released by whatever owns it at that
    // moment.
    mixed.processors.push_back(MipsCore({1}, 0x1800).processors.front());
    EXPECT_THROW(Make(mixed), std::runtime_error);
    EXPECT_EQ(*models.destroyed, (std::vector<STPID>{STPID::ForThread(kCore, 0)}));
}

// A collector whose source would read the core's threads: the stop that ends its thread records
// how many of them had gone by then.
class recording_collector : public CTraceDataCollector {
public:
    explicit recording_collector(std::shared_ptr<std::vector<STPID>> destroyed)
        : destroyed_(std::move(destroyed)) {}
    bool Start() override {
        running_ = true;
        return true;
    }
    // Notes how many threads were already destroyed when a running collector is stopped. A stop
    // while it is not running adds no entry, so repeated stops during one drop do not disturb the
    // expected single value.
    void Stop() noexcept override {
        if (running_) {
            stops.push_back(destroyed_->size());
        }
        running_ = false;
    }
    void Resume() override {}
    void Pause() override {}
    bool GetStatus(std::uint64_t& byteCount) override {
        byteCount = 0;
        return false;
    }
    void AppendHeader(const std::string&) override {}

    std::vector<std::size_t> stops;

private:
    // The same list that the thread models write to, held by shared ownership. Tests empty it in
    // place rather than replacing it, since a new list would leave the collector counting in the
    // old one.
    std::shared_ptr<std::vector<STPID>> destroyed_;
    bool running_ = false;
};

// Each way of losing threads must stop the collector while all of them still exist. For the third
// case the trace is: two threads made, the collector stopped with 0 destroyed, then thread 1
// removed, giving stops of {0} and a destroyed count of 1. Losing a single thread is therefore
// enough to stop collection.
TEST_F(TargetTest, TheCollectorStopsBeforeTheThreadsItReadsGo) {
    struct Drop {
        std::function<void(std::unique_ptr<CGenericTarget>&)> drop;
        std::size_t destroyed;
    };
    const Drop drops[] = {
        {[](std::unique_ptr<CGenericTarget>& target) { target.reset(); }, 2},
        {[](std::unique_ptr<CGenericTarget>& target) { target->RemoveAllThreads(); }, 2},
        {[](std::unique_ptr<CGenericTarget>& target) {
             target->RemoveThread(STPID::ForThread(kCore, 1));
         },
         1},
    };
    for (std::size_t drop = 0; drop < std::size(drops); ++drop) {
        auto target = Make(MipsCore({0, 1}));
        // The test keeps its own reference, so the recorded stops can still be read in the first
        // case, where the target itself is gone.
        auto collector = std::make_shared<recording_collector>(models.destroyed);
        target->SetTraceDataCollector(collector);
        collector->Start();
        // Threads of the target from the previous case are still listed here, and would make the
        // collector record a count other than 0.
        models.destroyed->clear();
        drops[drop].drop(target);
        EXPECT_EQ(collector->stops, (std::vector<std::size_t>{0})) << drop;
        EXPECT_EQ(models.destroyed->size(), drops[drop].destroyed) << drop;
        // The first case resets the pointer, so there is a target left to ask only in the other
        // two.
        if (target) {
            // It stays installed for the next start.
            EXPECT_EQ(target->GetTraceDataCollector(), collector);
        }
    }
}

TEST_F(TargetTest, FileServerSettingsSwitchBetweenSharedAndOwn) {
    auto target = Make(MipsCore({0}));
    // Addresses are compared, not contents: until it is switched, the target hands out the very
    // record it was given, so later edits to the shared settings show through it.
    EXPECT_EQ(&target->GetFileServerSettings(), &shared);
    EXPECT_EQ(&target->GetSharedLibrarySettings(), &shared);

    // The file server and the shared-library paths have separate switches. Turning on the first
    // leaves the second on the shared record.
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
    // Both switches lead to the same own record, so a root set for the file server is also the one
    // seen for shared libraries.
    EXPECT_EQ(&target->GetSharedLibrarySettings(), &own);
    target->UseTargetSpecificFileServer(false);
    target->UseTargetSpecificSharedLibraryPaths(false);
    EXPECT_EQ(&target->GetFileServerSettings(), &shared);
    // The root written above went into the own record; the shared one, which other targets may
    // use, must not have changed.
    EXPECT_TRUE(shared.root.empty());
    // The own record keeps its values for the next switch.
    target->UseTargetSpecificFileServer(true);
    EXPECT_EQ(target->GetFileServerSettings().root, "/srv/core1");
}

// The lookups alternate between a repeated hit, a miss and another thread, so that a remembered
// entry is used, passed over and replaced. An absent thread must give null rather than the thread
// remembered from the lookup before.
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
        // The last thread made is the second one of this round's target. It must be fetched anew
        // in each round, since the threads of the round before were destroyed with their target.
        xq_test::core_thread* second = models.made.back();
        // Leaves a register write pending in the thread, so that there is something to lose if the
        // thread is removed without a flush.
        second->DeferRegisterWrite(3, integer_variant(std::uint32_t(7)));
        comms->ClearCalls();
        models.destroyed->clear();

        target->RemoveThread(second->id());
        EXPECT_EQ(comms->CountOf("IsCoreDebuggable"), 1);
        // On a debuggable core the pending write reaches the comms once; otherwise it is dropped
        // with the thread. The core is asked exactly once either way, and the check after this one
        // shows that an unreachable core does not prevent the removal.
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
    // A child's id is its parent's id with a software thread number added, which is how the target
    // can tell which hardware thread it belongs to.
    childId.softwareThread = 5;

    CGenericThread* child =
        target->AddChildThread(childId, parent, CGenericTarget::kKernelThread, 0, "task", logger);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(target->GetThreadCount(), 3u);
    EXPECT_EQ(target->GetThread(2), child);
    EXPECT_EQ(target->FindThread(childId), child);
    EXPECT_EQ(child->parent(), &parent);
    // The processor type was passed as 0 and the separate-context flag was not set, so the child
    // takes 0x2000 from its parent.
    EXPECT_EQ(child->description().processorType, 0x2000u);
    EXPECT_EQ(child->osInfo().osKind, 3u);
    EXPECT_TRUE(child->osInfo().kernelThread);
    // An OS without a stub cannot say whether the thread runs: it is taken as stopped.
    EXPECT_EQ(child->runState(), 2u);
    // The connection made for the set-up is closed again.
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());
    // The child counts in the list of threads, now 3, but not among the hardware threads, which
    // are still 2.
    EXPECT_EQ(target->GetHardwareThreadIds().size(), 2u);
}

TEST_F(TargetTest, ASeparateContextChildFollowsTheGivenProcessorType) {
    auto target = Make(MipsCore({0}));
    CGenericThread& parent = *target->GetThread(0);
    STPID childId = parent.id();
    childId.softwareThread = 2;

    // With a separate context the given type 0x2001 is used although the parent is a 0x2000. The
    // started flag marks the parent as well as the child, and the child's OS kind and variant both
    // become 10 instead of following the parent.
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
    // The failure must come before the thread enters the list: the count stays at 2, the hardware
    // thread and the first child.
    EXPECT_THROW(target->AddChildThread(childId, parent, CGenericTarget::kSeparateContext, 0x1800,
                                        "other", logger),
                 std::runtime_error);
    EXPECT_EQ(target->GetThreadCount(), 2u);
}

TEST_F(TargetTest, ChildThreadsAreDroppedThroughTheirComms) {
    auto target = Make(MipsCore({0, 1}));
    CGenericThread& first = *target->GetThread(0);
    CGenericThread& second = *target->GetThread(1);
    // Adds a child with no flags, which therefore takes its parent's processor type, and returns
    // its id. The tests keep ids instead of pointers because the threads are about to be removed.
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
    // The thread is already gone, so the comms must not be told a second time; the count stays at
    // the one call from before.
    target->DropOSThread(b, true);
    EXPECT_EQ(comms->CountOf("RemoveThread"), 1);

    // Only the children of the named hardware thread go.
    comms->ClearCalls();
    // The second hardware thread is named, so its child c goes and a, a child of the first, stays.
    // The false is passed on to the comms and shows as the trailing 0 in the recorded call.
    target->RemoveChildThreads(second.id(), false);
    EXPECT_FALSE(target->HasThread(c));
    EXPECT_TRUE(target->HasThread(a));
    EXPECT_EQ(comms->CallsOf("RemoveThread"),
              (std::vector<std::string>{"RemoveThread " + FormatThreadName(c) + " 0"}));

    // The empty kind names every thread of the target; hardware threads stay.
    childOf(second, 4);
    // A default-made id is empty and matches both hardware threads. Four threads exist at this
    // point, the two hardware threads, a and the child just added, and the two children go.
    STPID anyKind;
    target->RemoveChildThreads(anyKind, false);
    EXPECT_EQ(target->GetThreadCount(), 2u);
    EXPECT_EQ(target->GetHardwareThreadIds().size(), 2u);

    // Unlike the removal of children, this takes the hardware threads too and leaves an empty
    // list.
    EXPECT_TRUE(target->RemoveAllThreads());
    EXPECT_EQ(target->GetThreadCount(), 0u);
}

TEST_F(TargetTest, TheConnectTestTriesEveryThread) {
    auto target = Make(MipsCore({0, 1}));
    EXPECT_TRUE(target->TestConnectAllThreads());
    models.made.front()->refuseConnect = true;
    // The successful test above has already counted attempts, so the counters start again from
    // zero before the failing one.
    for (auto* thread : models.made) {
        thread->connectAttempts = 0;
    }
    EXPECT_FALSE(target->TestConnectAllThreads());
    EXPECT_EQ(models.made.front()->connectAttempts, 1);
    // The first thread refuses, yet the second must still be tried. A test that stopped at the
    // first refusal would return the same false and be caught only here.
    EXPECT_GE(models.made.back()->connectAttempts, 1);
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());
    target->RemoveAllThreads();
    // With no threads left nothing can refuse, so the test succeeds on an empty target.
    EXPECT_TRUE(target->TestConnectAllThreads());
}

TEST_F(TargetTest, OSThreadEventsAreThoseOfOSAwareThreads) {
    auto target = Make(MipsCore({0}));
    CGenericThread& thread = *target->GetThread(0);
    // An event needs both a listed code and a listed kind. Code 0 is accepted for kind 2 but not
    // for kinds 0, 1, 10 or 12, and kind 2 is accepted with codes 0, 1, 2, 4, 5 and 8 taken
    // together with the other kinds, but not with 3, 6 or 9.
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
    // The cast gives null when the thread's comms is not an OS layer at all. Default is returned
    // for that too, so this helper cannot tell a plain comms from a layer of the default kind.
    const auto* os = dynamic_cast<const NoOSComms*>(thread.comms().get());
    return os ? os->kind() : OSCommsKind::Default;
}

// Changes just the software thread number of the parent's id. Children of one parent need
// different numbers within a test, or their ids would be equal.
STPID ChildOf(const CGenericThread& parent, std::uint16_t n) {
    STPID id = parent.id();
    id.softwareThread = n;
    return id;
}

// The mode is held by the target and copied to its threads. Setting it has to reach the two
// threads that exist, and the child added afterwards must start with the changed mode and not with
// the default of true.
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
    // The thread now works through an OS layer, while the second thread still holds the comms the
    // target was made with. Awareness thus belongs to one hardware thread and not to the whole
    // core.
    EXPECT_EQ(OSCommsKindOf(first), OSCommsKind::RTOSComms);
    EXPECT_EQ(second.osInfo().osKind, 0u);
    EXPECT_EQ(second.comms(), comms);

    // OS threads, unknown threads and stub addresses that cannot be reached are refused.
    EXPECT_FALSE(target->SetOSAwareness(child->id(), false, 5, ""));
    // The child was made while its parent had kind 0. It keeps 0 through both the parent's switch
    // to 6 and its own refused call, so existing children do not follow a later switch.
    EXPECT_EQ(child->osInfo().osKind, 0u);
    EXPECT_FALSE(target->SetOSAwareness(STPID::ForThread(kCore, 7), false, 5, ""));
    EXPECT_FALSE(target->SetOSAwareness(second.id(), true, 1, "127.0.0.1:0"));
    EXPECT_EQ(second.osInfo().osKind, 0u);

    // A gdbserver keeps the OS state of its threads itself.
    ConnectedCore remote = MipsCore({0});
    // Only the core's probe is altered; the target is still built under kCore. The kind of target
    // is therefore decided by the core's description and not by the identity it is filed under.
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
    // Reset works on hardware threads. Given a child's id it leaves the child in place and sends
    // nothing to the comms.
    target->ResetThread(mine);
    EXPECT_TRUE(target->HasThread(mine));
    EXPECT_EQ(comms->CountOf("ResetThreadState"), 0);

    // For the first thread this removes its child, sets its OS kind back to 0, returns it to
    // default comms and resets its state through the comms once. The second thread keeps its child
    // and its kind 5.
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
    // Two resets are counted although the first thread's awareness was already off: the empty id
    // goes through both hardware threads without asking whether there is anything to switch off.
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

    // On a gdbserver the named thread decides. Through the attached child nothing is removed and
    // the count stays 3, and resetting the hardware thread below removes nothing either. Naming
    // the started child removes both children and leaves the hardware thread alone.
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
    // Sharing memory follows from the share-breakpoints flag, with or without the kernel-thread
    // flag. The kernel-thread flag alone does not give it.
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
        // Without this the level 2 left on the parent by the third case would still be there in
        // the fourth, where the child shares nothing and 0 is expected.
        parent.ClearMemoryMapsDirty();
        child->MarkMemoryMapsDirty(2);
        // Marking a child's maps dirty reaches the parent only when the two share memory, since a
        // change seen by one then holds for the other.
        EXPECT_EQ(parent.MemoryMapsDirtyLevel(), c.sharesMemory ? 2u : 0u);
    }
}

// A board file of the tests that describes the test core, read through the board support.
TEST_F(TargetTest, LoadsTheBoardSupportNamedByTheCoresHead) {
    test_support::scratch_directory scratch;
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a target reads it. The name is joined without a separator, which means path() must
    // already end in one.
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
        // The board support object exists even when nothing was loaded. Whether there is a
        // description is told by its processor, which is null for the coherence manager and behind
        // a gdbserver.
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
    // The same file and type as in the second case above: what construction leaves out, an
    // explicit reload brings in.
    EXPECT_TRUE(target.ReloadBoardSupport(progress));
    ASSERT_NE(target.GetBoardSupport()->GetProcessor(), nullptr);

    // A loaded file touched on disk is reported until the new time is taken.
    EXPECT_FALSE(target.ZIZFilesChanged());
    // Sets a fixed, far-off modification time, so the difference does not depend on how fast the
    // test runs or how finely the file system keeps time.
    ASSERT_TRUE(test_support::run_program(
                    {"/usr/bin/touch", "-d", "2040-01-02 03:04:05", scratch.path() + "core.xml"})
                    .succeeded());
    EXPECT_TRUE(target.ZIZFilesChanged());
    // Accepts the file's new time without loading it again, after which the file counts as
    // unchanged.
    target.ResetZIZFilesChanged();
    EXPECT_FALSE(target.ZIZFilesChanged());
}

// Every thread takes up the board support each time it loads: its memory maps come from the
// board's memory blocks of their type, and each type's outcome is reported.
TEST_F(TargetTest, ThreadMemoryMapsFollowTheBoardSupport) {
    test_support::scratch_directory scratch;
    std::ofstream(scratch.path() + "mapped.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Processor N=\"test core\">\n"
           "<mt N=\"Ram\"><mtv>0</mtv>"
           "<mb N=\"ram\"><s>0x80000000</s><en>0x8000ffff</en><rw/><sw/></mb></mt>\n"
           "</Processor>\n</ioconfig>\n";
    std::ofstream(scratch.path() + "bare.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Processor N=\"test core\"/>\n</ioconfig>\n";
    bsp::CachedBspFileSystem files;
    const BoardSupportFiles board{files, {scratch.path()}};
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The expected ranges include their end address, as the board file gives it. The third case
    // keeps the whole address space and still reports the block as collected, so the report tells
    // what the board holds and not what the map ended up with.
    const struct {
        const char* file;
        bool allMemory;
        Ranges ranges;
        const char* report;
    } cases[] = {
        {"mapped.xml",
         false,
         {{0x80000000, 0x8000ffff}},
         "Collected info for memory type 'Ram'(0) of '%s' from ZIZ"},
        {"bare.xml",
         false,
         {},
         "No info for memory type 'Ram'(0) of '%s' found in ZIZ, memory will not be accessible."},
        // The board does not narrow a probe connected with all memory accessible.
        {"mapped.xml",
         true,
         {{0, 0xffffffff}},
         "Collected info for memory type 'Ram'(0) of '%s' from ZIZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.allMemory ? " all memory" : ""));
        ConnectedCore core = MipsCore({0, 1});
        core.headName = c.file;
        TargetEnvironment environment;
        environment.allMemory = c.allMemory;
        // The first and third cases expect the same text, so lines left from the first would push
        // the count above 2.
        logger.lines.clear();
        CGenericTarget target(kCore, core, comms, &shared, logger, nullptr, &board, &environment);
        ASSERT_NE(target.GetBoardSupport()->GetProcessor(), nullptr);
        // The placeholder takes the type name of the thread. Both hardware threads have the same
        // one, so the one text is expected twice, once for each thread.
        const std::string report =
            zel::format_text(c.report, target.GetThread(0)->GetThreadTypeName().c_str());
        EXPECT_EQ(std::count_if(logger.lines.begin(), logger.lines.end(),
                                [&](const std::pair<int, std::string>& line) {
                                    return line.second == report;
                                }),
                  2);
        for (std::size_t i = 0; i < target.GetThreadCount(); ++i) {
            Ranges ranges;
            for (const auto& range : target.GetThread(i)->GetMemoryMap(0)->ValidRanges()) {
                ranges.emplace_back(range.start.value, range.end.value);
            }
            EXPECT_EQ(ranges, c.ranges) << i;
        }
        // A reload builds the maps again from the board, not on top of what they held.
        if (!c.allMemory) {
            // Plants a range, 0x100 to 0x1ff, that the board does not have. If the reload merely
            // added to the map, this range would still be there and the comparison below would
            // fail. With all memory open it is skipped, as it would lie inside the existing range.
            target.GetThread(0)->GetMemoryMap(0)->AddValidRange(MemoryAccessRequest(
                kAccessReadWrite, TargetAddress(0x100, 1), TargetAddress(0x1ff, 1), 4, 0));
        }
        zel::null_progress progress;
        ASSERT_TRUE(target.ReloadBoardSupport(progress));
        Ranges reloaded;
        for (const auto& range : target.GetThread(0)->GetMemoryMap(0)->ValidRanges()) {
            reloaded.emplace_back(range.start.value, range.end.value);
        }
        EXPECT_EQ(reloaded, c.ranges);
    }
}

// The hardware items of the board support: groups, registers and fields, each named by its path
// below the processor, in the name matcher's order.
TEST_F(TargetTest, ListsTheMatchingHardwareItemsOfTheBoardSupport) {
    test_support::scratch_directory scratch;
    std::ofstream(scratch.path() + "core.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Processor N=\"test core\">\n"
           "<m N=\"uart0\"><r N=\"CTRL\"><s>0x0</s><f N=\"ENABLE\"/></r>"
           "<r N=\"uart_status\"><s>0x4</s></r></m>\n"
           "<m N=\"timer\"><r N=\"COUNT\"><s>0x0</s></r></m>\n"
           "</Processor>\n</ioconfig>\n";
    bsp::CachedBspFileSystem files;
    const BoardSupportFiles board{files, {scratch.path()}};
    ConnectedCore core = MipsCore({0});
    core.headName = "core.xml";
    CGenericTarget target(kCore, core, comms, &shared, logger, nullptr, &board);
    ASSERT_NE(target.GetBoardSupport()->GetProcessor(), nullptr)
        << target.GetBoardSupport()->lastError;
    using Paths = std::vector<std::vector<std::string>>;
    // With the empty pattern the order is that of each item's own name, the last element of its
    // path, with capitals before small letters: COUNT, CTRL, ENABLE, timer, uart0, uart_status.
    // The pattern also works on that last name alone: "uart" finds uart0 and uart_status but not
    // CTRL, though uart0 is in its path.
    const struct {
        const char* pattern;
        Paths paths;
    } cases[] = {
        // Every item, by the names of the register table in their order.
        {"",
         {{"timer", "COUNT"},
          {"uart0", "CTRL"},
          {"uart0", "CTRL", "ENABLE"},
          {"timer"},
          {"uart0"},
          {"uart0", "uart_status"}}},
        // Exact matches by position of the pattern, then those found ignoring case.
        {"uart", {{"uart0"}, {"uart0", "uart_status"}}},
        {"COUNT", {{"timer", "COUNT"}}},
        {"count", {{"timer", "COUNT"}}},
        {"qqq", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(target.GetMatchingHardwareItems(c.pattern), c.paths);
    }
    // Without a loaded description there is nothing to match.
    EXPECT_TRUE(Make(MipsCore({0}))->GetMatchingHardwareItems("").empty());
}

// The board support's description: the core, the description files and the memory map, from a
// SoC file of the tests that draws in a core file.
TEST_F(TargetTest, DescribesTheBoardSupport) {
    test_support::scratch_directory scratch;
    // Only core1 links to a core file; core0 has no link. The description must therefore start
    // with core1 and list core.xml as the file drawn in.
    std::ofstream(scratch.path() + "board.soc")
        << "<Board N=\"board\"><SoC N=\"soc\"><CoreInfo N=\"core0\"/><CoreInfo N=\"core1\">"
           "<ProcessorLink N=\"l\"><src>core.xml</src></ProcessorLink></CoreInfo></SoC></Board>";
    std::ofstream(scratch.path() + "core.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig><Processor N=\"test core\">"
           "<mt N=\"mem0\"><mtv>0</mtv><mb N=\"ram\"><s>0x80000000</s><en>0x8000ffff</en><rw/>"
           "<d>main RAM</d></mb></mt></Processor></ioconfig>\n";
    bsp::CachedBspFileSystem files;
    const BoardSupportFiles board{files, {scratch.path()}};
    // The block's part of the text: its name, then the start and end addresses, three numbers and
    // the description, separated by colons. It is shared by the two cases that load core.xml.
    const std::string ramBlock = "block:\nram\n0x80000000:0x8000ffff:2:2:0:main RAM\n";

    ConnectedCore core = MipsCore({0, 1});
    core.headName = "board.soc";
    CGenericTarget described(kCore, core, comms, &shared, logger, nullptr, &board);
    ASSERT_NE(described.GetBoardSupport()->GetProcessor(), nullptr)
        << described.GetBoardSupport()->lastError;
    // The layout is one line for the core, one for the SoC file and one for the files it draws in,
    // followed by the memory types. The type is printed as Ram although the board file calls it
    // mem0, so the name comes from the thread and the file's entry is tied to it by its number 0.
    EXPECT_EQ(described.DescribeBoardSupport(), "core1\n" + scratch.path() + "board.soc\n" +
                                                    scratch.path() + "core.xml\n" +
                                                    "mem:\nRam\n0x0\n" + ramBlock);

    // A core file named directly: no SoC description, so every file is listed on the third line.
    core.headName = "core.xml";
    CGenericTarget direct(kCore, core, comms, &shared, logger, nullptr, &board);
    EXPECT_EQ(direct.DescribeBoardSupport(),
              "test core\n\n" + scratch.path() + "core.xml\nmem:\nRam\n0x0\n" + ramBlock);

    // Without board support: the thread's own name and its memory types.
    auto bare = Make(MipsCore({0}));
    // The lines for the SoC file and the other files stay in place but empty, so a reader that
    // counts lines still finds the memory types where it expects them.
    EXPECT_EQ(bare->DescribeBoardSupport(),
              bare->GetThread(0)->GetThreadTypeName() + "\n\n\nmem:\nRam\n0x0\n");

    // Behind a gdbserver there is nothing to describe.
    core.probe = VrellSerialNum(VrellSerialNum::GdbServer, "", "localhost:2345");
    CGenericTarget remote(kCore, core, comms, &shared, logger, nullptr, &board);
    EXPECT_EQ(remote.DescribeBoardSupport(), "");
}

TEST_F(TargetTest, MapAllMemoryOpensTheWholeAddressSpaceOfEveryThread) {
    auto target = Make(MipsCore({0, 1}));
    target->MapAllMemory();
    for (std::size_t i = 0; i < target->GetThreadCount(); ++i) {
        SCOPED_TRACE(i);
        const MemoryMapPtr map = target->GetThread(i)->GetMemoryMap(0);
        ASSERT_TRUE(map->HasValidRanges());
        // The lowest address, one in the middle and the last word. A four-byte access at
        // 0xfffffffc ends exactly at 0xffffffff, which shows that the region includes its last
        // byte.
        for (const std::uint64_t address : {0x0ull, 0x80000000ull, 0xfffffffcull}) {
            // Zeroed for each address, so attributes written for the previous one cannot make the
            // check pass. The access fills one entry for each of the four bytes.
            std::uint8_t attributes[4] = {};
            ASSERT_TRUE(map->AccessMap(TargetAddress(address, 1), 4, attributes));
            EXPECT_EQ(std::vector<std::uint8_t>(attributes, attributes + 4),
                      std::vector<std::uint8_t>(4, kAccessReadWrite));
        }
    }
}

TEST_F(TargetTest, WarningsAboutAThreadGoToItsTargetsLogger) {
    auto target = Make(MipsCore({0}));
    // The cast is unchecked. It holds because the fixture's models make core_thread objects for
    // the MIPS types, and it would not for a thread made by another model.
    auto& thread = static_cast<xq_test::core_thread&>(*target->GetThread(0));
    ASSERT_EQ(thread.MessageLogger(), &target->GetLogger());
    logger.lines.clear();
    {
        ThreadConnection connection(thread, false);
        ASSERT_TRUE(connection.IsConnected());
        thread.DeferRegisterWrite(3, integer_variant(std::uint32_t{7}));
        // Makes the pending register write fail, so the flush has something to warn about. The
        // connection is given up at the end of the block, before the log is read, so the single
        // line also shows that closing adds no second warning.
        comms->Fail("WriteRegisters");
        EXPECT_FALSE(thread.FlushAllContexts());
    }
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].first, zel::log_level::warning);
    EXPECT_EQ(logger.lines[0].second.find("Registers 3 of "), 0u) << logger.lines[0].second;
    // A thread without a target has nowhere to say it.
    xq_test::model_thread alone(comms);
    // Code that logs through a thread has to allow for null here.
    EXPECT_EQ(alone.MessageLogger(), nullptr);
}

// Threads made for a probe connected with all memory accessible start with one read-write region
// over every address: hardware threads and child threads made later alike.
TEST_F(TargetTest, ThreadsOfAnAllMemoryProbeStartWithTheWholeAddressSpace) {
    for (const bool allMemory : {false, true}) {
        SCOPED_TRACE(allMemory);
        TargetEnvironment environment;
        environment.allMemory = allMemory;
        // No board support is passed, so whatever the maps hold comes from the option alone.
        CGenericTarget target(kCore, MipsCore({0, 1}), comms, &shared, logger, nullptr, nullptr,
                              &environment);
        EXPECT_EQ(target.AllMemoryOption(), allMemory);
        CGenericThread& parent = *target.GetThread(0);
        STPID childId = parent.id();
        childId.softwareThread = 4;
        // A separate context gives the child memory maps of its own. A child sharing its parent's
        // memory would show the parent's region and prove nothing about how new maps start.
        CGenericThread* child = target.AddChildThread(
            childId, parent, CGenericTarget::kSeparateContext, 0x2000, "own maps", logger);
        ASSERT_NE(child, nullptr);
        ASSERT_FALSE(child->SharesParentMemory());
        for (CGenericThread* thread : {target.GetThread(0), target.GetThread(1), child}) {
            const MemoryAccessRequests ranges = thread->GetMemoryMap(0)->ValidRanges();
            if (!allMemory) {
                EXPECT_TRUE(ranges.empty());
                continue;
            }
            ASSERT_EQ(ranges.size(), 1u);
            EXPECT_EQ(ranges[0].start.value, 0u);
            EXPECT_EQ(ranges[0].end.value, 0xffffffffu);
            EXPECT_EQ(ranges[0].properties.direction, kAccessReadWrite);
        }
    }
}

// Breakpoint managers of the cores of one SoC: MIPS32 cores share the first one's, and so do
// 64-bit MIPS cores next to a 64-bit MIPS first core; others get their own over the SoC's
// breakpoint indices.
TEST_F(TargetTest, MipsCoresOfASocShareOneBreakpointManager) {
    SocTargets soc;
    TargetEnvironment environment;
    environment.soc = &soc;
    auto first = std::make_unique<CGenericTarget>(kCore, MipsCore({0}), comms, &shared, logger,
                                                  nullptr, nullptr, &environment);
    ASSERT_NE(first->GetBreakpointManager(), nullptr);
    EXPECT_EQ(first->GetBreakpointManager()->indexMap(), soc.breakpointIndices);
    // The first target is entered in the SoC's list before the others are made, because they look
    // for a manager to share among the targets already there.
    soc.targets.push_back(first.get());

    const struct {
        const char* name;
        std::uint32_t processorType;
        bool shares;
    } cases[] = {
        {"MIPS32 next to MIPS32", 0x2000, true},
        {"MIPS64 next to MIPS32", 0x2001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A different core number gives the second target its own identity within the same SoC.
        // Whether or not it shares the manager, it must use the SoC's index map, so breakpoint
        // indices stay unique across the cores.
        CGenericTarget second(STPIDCore(xq_test::kTestProbe, 0, 2), MipsCore({0}, c.processorType),
                              comms, &shared, logger, nullptr, nullptr, &environment);
        ASSERT_NE(second.GetBreakpointManager(), nullptr);
        EXPECT_EQ(second.GetBreakpointManager() == first->GetBreakpointManager(), c.shares);
        EXPECT_EQ(second.GetBreakpointManager()->indexMap(), soc.breakpointIndices);
    }
    // Cores served as 64-bit MIPS threads share among themselves.
    SocTargets wide;
    // The cases are run again beside a 64-bit first core, in a separate SoC record so that the
    // MIPS32 target is not found. The outcome turns round: 0x2001 shares and 0x2000 does not,
    // which is why the table's own column is not used here.
    environment.soc = &wide;
    auto wideFirst = std::make_unique<CGenericTarget>(kCore, MipsCore({0}, 0x2001), comms, &shared,
                                                      logger, nullptr, nullptr, &environment);
    wide.targets.push_back(wideFirst.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("next to a 64-bit first core: ") + c.name);
        CGenericTarget second(STPIDCore(xq_test::kTestProbe, 0, 2), MipsCore({0}, c.processorType),
                              comms, &shared, logger, nullptr, nullptr, &environment);
        EXPECT_EQ(second.GetBreakpointManager() == wideFirst->GetBreakpointManager(),
                  c.processorType == 0x2001);
    }
    environment.soc = &soc;

    // A target made without its SoC has no manager until one is given.
    EXPECT_EQ(Make(MipsCore({0}))->GetBreakpointManager(), nullptr);
}

TEST_F(TargetTest, TeamsJoinTheirLaterThreadsToTheFirst) {
    SocTargets soc;
    TargetEnvironment environment;
    environment.soc = &soc;
    CGenericTarget target(kCore, MipsCore({0, 1, 2}), comms, &shared, logger, nullptr, nullptr,
                          &environment);
    const std::vector<STPID> ids = target.GetHardwareThreadIds();
    const BreakpointManager& manager = *target.GetBreakpointManager();

    target.JoinTeamBreakpoints({ids[1]});
    EXPECT_EQ(manager.TeamOf(ids[1]), ids[1]);
    // The first id in the list leads the team, not the lowest one: with {2, 0, 1} all three
    // threads report thread 2. Thread 1 was the leader of its own team a moment ago and has to
    // move over.
    target.JoinTeamBreakpoints({ids[2], ids[0], ids[1]});
    EXPECT_EQ(manager.TeamOf(ids[0]), ids[2]);
    EXPECT_EQ(manager.TeamOf(ids[1]), ids[2]);
    EXPECT_EQ(manager.TeamOf(ids[2]), ids[2]);
}

// Children that keep their parent's breakpoints are recorded in the breakpoint list and linked
// with their parent until they are removed.
TEST_F(TargetTest, TheBreakpointListKnowsWhichChildrenShareTheirParentsBreakpoints) {
    SocTargets soc;
    TargetEnvironment environment;
    environment.soc = &soc;
    auto target = std::make_unique<CGenericTarget>(kCore, MipsCore({0}), comms, &shared, logger,
                                                   nullptr, nullptr, &environment);
    CGenericThread& parent = *target->GetThread(0);
    STPID sharing = parent.id();
    sharing.softwareThread = 1;
    STPID own = parent.id();
    own.softwareThread = 2;
    target->AddChildThread(sharing, parent, CGenericTarget::kShareBreakpoints, 0, "a", logger);
    target->AddChildThread(own, parent, 0, 0, "b", logger);
    CBreakpointList& list = target->GetBreakpointList();
    EXPECT_TRUE(list.SharesParentBreakpoints(sharing));
    EXPECT_FALSE(list.SharesParentBreakpoints(own));
    // The sharing child is linked with its parent: a group breakpoint of the parent is gathered
    // for it, and not for the other child.
    CGenericThread& sharingChild = *target->FindThread(sharing);
    CGenericThread& ownChild = *target->FindThread(own);
    // The parent comes first in a linked group. A thread with no links still forms a group, made
    // up of itself.
    EXPECT_EQ(list.GetLinkedGroup(sharingChild),
              (std::vector<CGenericThread*>{&parent, &sharingChild}));
    EXPECT_EQ(list.GetLinkedGroup(ownChild), (std::vector<CGenericThread*>{&ownChild}));
    CBreakpointRequest request(1);
    request.location_expression = TargetAddress(0x2000, 1).ToString();
    BreakOpcode opcode;
    opcode.bytes = {0xde, 0xad, 0xbe, 0xef};
    // The breakpoint is added to the parent alone. If it turns up for the sharing child, that can
    // only be through the link between them.
    const BreakpointIdentifier made = list.AddBreakpoint(
        parent, std::make_shared<CBreakpointSoft>(parent, request, opcode, true, false), "");
    BreakpointManager& manager = *target->GetBreakpointManager();
    // Collects the numbers of the breakpoints that the manager finds for a thread, so they can be
    // compared with the number returned when the breakpoint was added.
    const auto gathered = [&manager](CGenericThread& thread) {
        std::vector<std::int32_t> numbers;
        for (const GatheredBreakpoint& found : manager.GatherBreakpoints(&thread, 0, false)) {
            numbers.push_back(static_cast<std::int32_t>(found.id));
        }
        return numbers;
    };
    EXPECT_EQ(gathered(sharingChild), (std::vector<std::int32_t>{made.number}));
    EXPECT_EQ(gathered(ownChild), (std::vector<std::int32_t>{}));
    // Destroys the sharing child, so sharingChild must not be used from here on. Its record and
    // its link go with it, while the breakpoint stays with the parent it was set on.
    target->RemoveThread(sharing);
    EXPECT_FALSE(list.SharesParentBreakpoints(sharing));
    EXPECT_EQ(list.GetLinkedGroup(parent), (std::vector<CGenericThread*>{&parent}));
    EXPECT_EQ(gathered(parent), (std::vector<std::int32_t>{made.number}));
}

// Hands out the multiplexers of the cores and keeps the address class each was made for.
class recording_program_files : public CObjFileManagerImpl {
public:
    recording_program_files() : CObjFileManagerImpl(symbols::TableMaker()) {}
    // Notes the address class and then lets the base class make a real multiplexer, since the
    // symbol table under test needs a working one. The check inside counts as a failure of
    // whichever test is running.
    std::shared_ptr<CObjFileMux> MakeMux(std::uint32_t addressClass, int first) override {
        made.push_back(addressClass);
        EXPECT_EQ(first, 0);
        return CObjFileManagerImpl::MakeMux(addressClass, first);
    }
    std::vector<std::uint32_t> made;
};

// The register symbol table: the register set of the core's family over a multiplexer of its
// address class, rebuilt with the register description whenever the board support loads.
TEST_F(TargetTest, TheRegisterSymbolTableFollowsTheCoreAndItsBoardSupport) {
    // The register set follows the processor family and the address class follows the width: the
    // three 0x20xx types share set 4, and 0x2001 alone among the cases moves to class 2.
    const struct {
        std::uint32_t processorType;
        std::uint32_t registerSet;
        std::uint32_t addressClass;
    } cases[] = {
        {0x2000, 4, 1}, {0x2001, 4, 2}, {0x2002, 4, 1}, {0x1800, 12, 1},
        {0x1300, 3, 1}, {0x1000, 3, 1}, {0x0801, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processorType);
        // The MIPS models are the fixture's; the others are registered for the case.
        const thread_factory::ThreadModel model =
            thread_factory::ModelForProcessorType(c.processorType);
        // Holds the extra model for the length of one case. It is declared before the target, so
        // the target and its threads are gone before the registration ends. This is also why
        // 0x1800, refused earlier in these tests, can be built here.
        std::unique_ptr<thread_factory::ScopedModel> other;
        if (ProcessorFamilyOf(c.processorType) != 5) {
            other.reset(new thread_factory::ScopedModel(
                model,
                [](const STPID& id, const CommsPtr& threadComms, const ProcessorEntry& processor,
                   CGenericTarget* owner, zel::logger&, CGenericThread* parent) {
                    return std::unique_ptr<CGenericThread>(
                        new xq_test::core_thread(id, threadComms, processor, owner, parent));
                }));
        }
        recording_program_files programFiles;
        TargetEnvironment environment;
        environment.programFiles = &programFiles;
        CGenericTarget target(kCore, MipsCore({0}, c.processorType), comms, &shared, logger,
                              nullptr, nullptr, &environment);
        EXPECT_EQ(target.GetSymbolTable().Abi(), c.registerSet);
        EXPECT_EQ(xq_test::AddressKindOf(target.GetSymbolTable().ObjectFile()),
                  static_cast<int>(c.addressClass));
        // Without board support the table has its register set and multiplexer but no register
        // description, so the root is null.
        EXPECT_EQ(target.GetSymbolTable().Root(), nullptr);
        EXPECT_EQ(programFiles.made, std::vector<std::uint32_t>{c.addressClass});
    }

    // A load installs a new table with the loaded register description; a coherence manager
    // has none until it is asked to load.
    test_support::scratch_directory scratch;
    std::ofstream(scratch.path() + "core.xml")
        << "<?xml version=\"1.0\"?>\n<ioconfig>\n<Processor N=\"test core\"/>\n</ioconfig>\n";
    bsp::CachedBspFileSystem files;
    const BoardSupportFiles board{files, {scratch.path()}};
    recording_program_files programFiles;
    TargetEnvironment environment;
    environment.programFiles = &programFiles;
    ConnectedCore manager = MipsCore({0}, 0x2002);
    manager.headName = "core.xml";
    CGenericTarget target(kCore, manager, comms, &shared, logger, nullptr, &board, &environment);
    EXPECT_EQ(target.GetSymbolTable().Root(), nullptr);
    // Kept for its address alone. The reload puts a different object in place, so a reference to
    // the table taken earlier must not be used after it.
    const CIOSymbolTable* before = &target.GetSymbolTable();
    zel::null_progress progress;
    ASSERT_TRUE(target.ReloadBoardSupport(progress));
    EXPECT_NE(&target.GetSymbolTable(), before);
    ASSERT_NE(target.GetSymbolTable().Root(), nullptr);
    // The table points at the processor held by the board support instead of a copy, so the two
    // have to be replaced together on a load.
    EXPECT_EQ(target.GetSymbolTable().Root(), target.GetBoardSupport()->GetProcessor());
    EXPECT_EQ(target.GetSymbolTable().Abi(), 4u);
    // One multiplexer from construction and one from the reload, both of class 1: a new table gets
    // a new multiplexer instead of taking over the old one.
    EXPECT_EQ(programFiles.made, (std::vector<std::uint32_t>{1, 1}));
}

// Records the breakpoint events the targets pass on.
class recording_notifier : public TargetNotifier {
public:
    // Keeps the target, the thread ids and the code of each event; the notice itself is ignored.
    // The target is stored as a pointer and serves only to compare identity.
    void NotifyBreakpointManager(CGenericTarget& target, const std::vector<STPID>& ids,
                                 std::uint32_t code, const BreakpointNotice&) override {
        events.push_back({&target, ids, code});
    }
    struct Event {
        CGenericTarget* target;
        std::vector<STPID> ids;
        std::uint32_t code;
    };
    std::vector<Event> events;
};

// Differs from the plain recording comms in its second base class alone, and that is enough for a
// target to count as a Linux remote one.
class linux_remote_comms : public dropping_comms, public LinuxRemoteComms {};

// A Linux system reached through its remote agent tells its breakpoint managers when a thread's
// OS awareness is switched off; a core on plain comms does not.
TEST_F(TargetTest, SwitchingOSAwarenessOffOnALinuxRemoteTargetIsABreakpointEvent) {
    const boost::shared_ptr<linux_remote_comms> remote = boost::make_shared<linux_remote_comms>();
    for (const bool linux : {true, false}) {
        SCOPED_TRACE(linux);
        // Declared before the target that is given its address, so it is still there while the
        // target is taken down.
        recording_notifier notifier;
        const CommsPtr used = linux ? CommsPtr(remote) : CommsPtr(comms);
        CGenericTarget target(kCore, MipsCore({0}), used, &shared, logger);
        EXPECT_EQ(target.IsLinuxRemoteTarget(), linux);
        target.SetNotifier(&notifier);
        const STPID id = target.GetThread(0)->id();

        // Awareness was not switched on beforehand, yet the Linux case expects one event, so the
        // event follows the reset itself and not a change of state.
        target.ResetThread(id);
        if (linux) {
            ASSERT_EQ(notifier.events.size(), 1u);
            EXPECT_EQ(notifier.events[0].target, &target);
            EXPECT_EQ(notifier.events[0].ids, std::vector<STPID>{id});
            EXPECT_EQ(notifier.events[0].code, 17u);
        } else {
            EXPECT_TRUE(notifier.events.empty());
        }
    }
    // Without a notifier the event goes nowhere.
    CGenericTarget unnotified(kCore, MipsCore({0}), remote, &shared, logger);
    EXPECT_NO_THROW(unnotified.ResetThread(unnotified.GetThread(0)->id()));
}

// A registry with its own logger and shared-library tracking.
class tracking_registry : public TargetLookup {
public:
    // The registry finds no threads or targets; the tests below use it for its logger and its
    // tracking state alone.
    CGenericThread* FindThreadOf(const STPID&) override { return nullptr; }
    CGenericTarget* FindTargetOf(const STPIDCore&) override { return nullptr; }
    zel::logger* Logger() override { return &log; }
    // Answers 1 for a thread whose library load is being followed and 0 for the others. It looks
    // in the set at each call, so a test can add a thread after the target is made.
    std::uint32_t SharedLibraryTrackingState(const STPID& id) override {
        return tracked.count(id) ? 1 : 0;
    }
    xq_test::recording_logger log;
    std::set<STPID> tracked;
};

// The registry's logger when it has one, else the one the target was made with.
TEST_F(TargetTest, LogsThroughTheRegistrysLogger) {
    tracking_registry registry;
    CGenericTarget withRegistry(kCore, MipsCore({0}), comms, &shared, logger, &registry);
    // Both loggers were given to the constructor, one directly and one through the registry, and
    // the registry's must win.
    EXPECT_EQ(&withRegistry.GetLogger(), &registry.log);
    EXPECT_EQ(&Make(MipsCore({0}))->GetLogger(), &logger);
}

// While the registry follows a library load on a thread, its OS awareness stays as it is.
TEST_F(TargetTest, OSAwarenessWaitsForASharedLibraryLoadBeingFollowed) {
    tracking_registry registry;
    CGenericTarget target(kCore, MipsCore({0, 1}), comms, &shared, logger, &registry);
    const STPID tracked = target.GetThread(0)->id();
    registry.tracked.insert(tracked);
    // The refused thread keeps kind 0. The same request then succeeds for thread 1, so a load
    // being followed holds back its own thread and not the whole core.
    EXPECT_FALSE(target.SetOSAwareness(tracked, false, 6, ""));
    EXPECT_EQ(target.GetThread(0)->osInfo().osKind, 0u);
    EXPECT_TRUE(target.SetOSAwareness(target.GetThread(1)->id(), false, 6, ""));
    EXPECT_EQ(target.GetThread(1)->osInfo().osKind, 6u);
}

} // namespace
