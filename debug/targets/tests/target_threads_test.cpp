#include "debug/targets/target_threads.h"

#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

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
