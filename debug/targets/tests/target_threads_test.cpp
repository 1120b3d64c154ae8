#include "debug/targets/target_threads.h"

#include "debug/comms/comms_factory.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

class TargetSelectionTest : public ::testing::Test {
protected:
    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kCore, xq_test::MipsCore({0, 1}), comms, &shared, logger};
    const STPID coreContext = STPID::ForCoreContext(kCore);
};

TEST_F(TargetSelectionTest, SelectingTwiceSelectsOnce) {
    bool selectedNow = false;
    ASSERT_TRUE(target.Select(selectedNow));
    EXPECT_TRUE(selectedNow);
    EXPECT_TRUE(comms->IsCurrentTarget(coreContext));

    // Already current: nothing new is selected.
    comms->ClearCalls();
    ASSERT_TRUE(target.Select(selectedNow));
    EXPECT_FALSE(selectedNow);
    EXPECT_EQ(comms->CountOf("AcquireTarget"), 0);

    target.Deselect();
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());
    // Deselecting a core that is not current leaves the comms alone.
    comms->ClearCalls();
    target.Deselect();
    EXPECT_EQ(comms->CountOf("ReleaseTarget"), 0);
}

TEST_F(TargetSelectionTest, AScopedSelectionUndoesOnlyWhatItDid) {
    {
        TargetSelection selection(target);
        EXPECT_TRUE(selection.IsSelected());
        EXPECT_TRUE(comms->IsCurrentTarget(coreContext));
    }
    EXPECT_TRUE(comms->GetCurrentSTPID().IsEmpty());

    bool selectedNow = false;
    ASSERT_TRUE(target.Select(selectedNow));
    {
        TargetSelection selection(target);
        EXPECT_TRUE(selection.IsSelected());
    }
    // The outer selection stays in place.
    EXPECT_TRUE(comms->IsCurrentTarget(coreContext));

    target.Deselect();
    comms->ClearCalls();
    comms->Fail("AcquireTarget");
    {
        TargetSelection selection(target);
        EXPECT_FALSE(selection.IsSelected());
    }
    EXPECT_EQ(comms->CountOf("ReleaseTarget"), 0);
}

TEST_F(TargetSelectionTest, SelectingTheCoreReleasesTheThreadThatHeldTheComms) {
    CGenericThread& thread = *target.GetThread(1);
    ThreadConnection connection(thread, false);
    ASSERT_TRUE(connection.IsConnected());
    ASSERT_TRUE(comms->IsCurrentTarget(thread.id()));
    models.disconnected->clear();

    bool selectedNow = false;
    ASSERT_TRUE(target.Select(selectedNow));
    EXPECT_TRUE(selectedNow);
    EXPECT_EQ(*models.disconnected, (std::vector<STPID>{thread.id()}));
    EXPECT_TRUE(comms->IsCurrentTarget(coreContext));
}

// A registry of the tests that knows one target and counts what selection asked of it.
class one_target_registry : public TargetLookup {
public:
    explicit one_target_registry(CGenericTarget& target) : target(target) {}
    CGenericThread* FindThreadOf(const STPID& id) override {
        ++threadLookups;
        return target.FindThread(id);
    }
    CGenericTarget* FindTargetOf(const STPIDCore& core) override {
        ++targetLookups;
        return core.core == target.id().core ? &target : nullptr;
    }
    CGenericTarget& target;
    int threadLookups = 0;
    int targetLookups = 0;
};

TEST_F(TargetSelectionTest, SelectingAThreadReleasesTheCoreThatHeldTheComms) {
    bool selectedNow = false;
    ASSERT_TRUE(target.Select(selectedNow));
    one_target_registry registry(target);
    const STPID thread = target.GetThread(0)->id();

    ASSERT_TRUE(SelectTarget(registry, thread, *comms, selectedNow));
    EXPECT_TRUE(selectedNow);
    EXPECT_EQ(registry.targetLookups, 1);
    EXPECT_TRUE(comms->IsCurrentTarget(thread));
    EXPECT_EQ(comms->CountOf("ReleaseTarget"), 1);

    // A failed selection reports failure and nothing as selected.
    comms->Fail("AcquireTarget");
    EXPECT_FALSE(SelectTarget(registry, target.GetThread(1)->id(), *comms, selectedNow));
    EXPECT_FALSE(selectedNow);
}

} // namespace

namespace {

// What the gdbserver attach maker of the tests was asked for, and the comms it hands out.
struct attach_record {
    std::vector<std::string> asked;
    CommsPtr below;
    boost::shared_ptr<xq_test::model_comms> made = boost::make_shared<xq_test::model_comms>();
};

TEST_F(TargetSelectionTest, AttachingAGdbServerGivesTheThreadItsOwnComms) {
    CGenericThread& thread = *target.GetThread(1);
    const CommsPtr before = thread.comms();

    // The GDB remote comms attach only over the comms of a target reached through a gdbserver;
    // without a maker at all attaching is refused. Each says why.
    EXPECT_FALSE(target.AttachGdbServer(thread.id(), "localhost:2345"));
    EXPECT_EQ(thread.comms(), before);
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines.back().second, "Invalid transport mechanism.");
    {
        comms_factory::ScopedGdbServerAttachMaker none{GdbServerAttachMaker()};
        EXPECT_FALSE(target.AttachGdbServer(thread.id(), "localhost:2345"));
        EXPECT_EQ(thread.comms(), before);
        EXPECT_EQ(logger.lines.back().second,
                  "AttachGdbServer is not supported by this comms type");
    }

    attach_record record;
    comms_factory::ScopedGdbServerAttachMaker maker(
        [&record](const CommsPtr& below, CGenericThread& attached, const std::string& options) {
            record.asked.push_back(attached.id().ToString() + " " + options);
            record.below = below;
            return CommsPtr(record.made);
        });
    STPID osThread = thread.id();
    osThread.softwareThread = 3;
    STPID tc = thread.id();
    tc.tc = 2;
    // Unknown threads, OS threads and TCs are refused without making anything.
    for (const STPID& refused : {STPID::ForThread(kCore, 7), osThread, tc}) {
        SCOPED_TRACE(refused.ToString());
        EXPECT_FALSE(target.AttachGdbServer(refused, "x"));
    }
    EXPECT_TRUE(record.asked.empty());

    ASSERT_TRUE(target.AttachGdbServer(thread.id(), "localhost:2345"));
    EXPECT_EQ(record.asked, (std::vector<std::string>{thread.id().ToString() + " localhost:2345"}));
    // Made over the target's own comms, not over the thread's OS layer.
    EXPECT_EQ(record.below, target.comms());
    EXPECT_EQ(thread.comms(), record.made);
    EXPECT_NE(target.GetThread(0)->comms(), record.made);

    // The thread's operations now reach the target through the new comms.
    record.made->registers[5] = integer_variant(std::uint32_t{0x1234});
    comms->ClearCalls();
    EXPECT_EQ(thread.ReadRegistersByIndex({5}).at(0).to_uint32(), 0x1234u);
    EXPECT_EQ(record.made->CountOf("ReadRegisters"), 1);
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 0);
}

TEST_F(TargetSelectionTest, AFailedGdbServerAttachLeavesTheThreadsComms) {
    CGenericThread& thread = *target.GetThread(0);
    const CommsPtr before = thread.comms();
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        comms_factory::ScopedGdbServerAttachMaker maker(
            [throws](const CommsPtr&, CGenericThread&, const std::string&) -> CommsPtr {
                if (throws) {
                    throw std::runtime_error("no gdbserver at nowhere:1");
                }
                return CommsPtr();
            });
        EXPECT_FALSE(target.AttachGdbServer(thread.id(), "nowhere:1"));
        EXPECT_EQ(thread.comms(), before);
        EXPECT_EQ(logger.lines.back().second,
                  throws ? "no gdbserver at nowhere:1"
                         : "AttachGdbServer is not supported by this comms type");
    }
}

} // namespace
