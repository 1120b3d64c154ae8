#include "debug/threads/generic_thread.h"

#include "debug/targets/target.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/test_target.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <utility>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

ThreadStopState Request(std::int32_t kind, std::int32_t status, const std::string& text) {
    ThreadStopState request;
    request.kind = kind;
    request.status = status;
    request.text = text;
    request.deferred = true;
    return request;
}

class RunStateTest : public ::testing::Test {
protected:
    RunStateTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(model_thread::kMainSize);
    }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    model_thread thread{comms};
};

TEST_F(RunStateTest, StopStatesKeepTheirPredecessor) {
    thread.SetStopState(Request(8, 3, "main"));
    thread.SetStopState(Request(2, 0, ""));
    EXPECT_EQ(thread.stopState().kind, 2);
    EXPECT_EQ(thread.previousStopState().kind, 8);
    EXPECT_EQ(thread.previousStopState().text, "main");
}

TEST_F(RunStateTest, ARestoredSnapshotUndoesEveryChange) {
    thread.SetRunState(2);
    thread.SetStatus(8);
    thread.SetStopCount(11, 4);
    thread.SetStopState(Request(8, 6, "main"));
    ThreadRunSnapshot saved;
    thread.SaveRunState(saved);

    thread.SetRunState(9);
    thread.SetStatus(9);
    thread.SetStopCount(3, 1);
    thread.SetStopCount(3, 1);
    thread.SetStopState(Request(7, 3, ""));
    thread.RestoreRunState(saved);

    ThreadRunSnapshot restored;
    thread.SaveRunState(restored);
    EXPECT_EQ(restored.runState, 2u);
    EXPECT_EQ(restored.status, 8u);
    EXPECT_EQ(restored.stopReason, 11u);
    EXPECT_EQ(restored.stopDetail, 4u);
    EXPECT_EQ(restored.stopCount, 1u);
    EXPECT_EQ(restored.stopState.kind, 8);
    EXPECT_EQ(restored.stopState.text, "main");
    // Restoring stores a stop state like any other: the one it replaced is kept as previous.
    EXPECT_EQ(thread.previousStopState().kind, 7);
}

TEST_F(RunStateTest, StopSendsTheDeferFlagAndEndsTheDeferral) {
    thread.SetStopState(Request(7, 3, "kept"));
    EXPECT_TRUE(thread.Stop(true));
    EXPECT_EQ(comms->CallsOf("Stop"), std::vector<std::string>{"Stop 1"});
    EXPECT_FALSE(thread.stopState().deferred);
    EXPECT_EQ(thread.stopState().text, "kept");

    // Without a connection nothing is sent and the request stays deferred.
    thread.SetStopState(Request(7, 3, ""));
    comms->available = false;
    EXPECT_FALSE(thread.Stop(false));
    EXPECT_EQ(comms->CountOf("Stop"), 1);
    EXPECT_TRUE(thread.stopState().deferred);
}

TEST_F(RunStateTest, ForgettingTheContextsTellsTheCommsOwner) {
    {
        ThreadConnection connection(thread, true);
        ASSERT_TRUE(thread.FetchContext(2));
    }
    thread.InvalidateContext();
    EXPECT_EQ(thread.ValidContexts(), 0u);
    EXPECT_EQ(comms->notifications, std::vector<std::string>{thread.id().ToString() + " 34 0 0"});
}

TEST_F(RunStateTest, AnUnavailableTargetLeavesItsStatusAsTheStopState) {
    struct Case {
        std::uint32_t commsStatus;
        std::uint32_t runStatus;
        std::int32_t stopStatus;
    };
    // Offline (3) is a stop state of status 1; any other answer one of status 2.
    const Case cases[] = {{3, 3, 1}, {9, 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commsStatus);
        comms->available = true;
        {
            // Leave the session naming this thread, then let the target become unreachable.
            ThreadConnection connection(thread, true);
            ASSERT_TRUE(connection.IsConnected());
            comms->SetTargetState(2, 0);
        }
        comms->stateOnCheck = 2;
        comms->available = false;
        comms->status = c.commsStatus;
        thread.SetStopState(Request(8, 3, "before"));
        std::uint32_t status = 0;
        EXPECT_TRUE(thread.QueryStatus(status));
        EXPECT_EQ(status, c.runStatus);
        EXPECT_EQ(thread.stopState().kind, 1);
        EXPECT_EQ(thread.stopState().status, c.stopStatus);
        EXPECT_TRUE(thread.stopState().text.empty());
        EXPECT_EQ(thread.previousStopState().text, "before");
        comms->stateOnCheck = 1;
    }
}

TEST_F(RunStateTest, AnUnreachableThreadKeepsItsStopState) {
    comms->available = false;
    thread.SetStopState(Request(8, 3, "before"));
    std::uint32_t status = 0;
    EXPECT_FALSE(thread.QueryStatus(status));
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(thread.stopState().text, "before");
}

class TargetRunStateTest : public ::testing::Test {
protected:
    xq_test::core_models models;
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{STPIDCore(xq_test::kTestProbe, 0, 1), xq_test::MipsCore({0, 1}), comms,
                          &shared, logger};
};

TEST_F(TargetRunStateTest, OtherThreadsAreMarkedRunning) {
    ASSERT_EQ(target.GetThreadCount(), 2u);
    CGenericThread& first = *target.GetThread(0);
    CGenericThread& second = *target.GetThread(1);
    first.SetStopState(Request(8, 6, "first"));
    second.SetStopState(Request(8, 6, "second"));

    first.MarkOtherThreadsRunning();
    EXPECT_EQ(first.stopCount(), 0u);
    EXPECT_EQ(first.stopState().kind, 8);
    EXPECT_EQ(second.stopCount(), 1u);
    EXPECT_EQ(second.stopState().kind, 7);
    EXPECT_EQ(second.stopState().status, 3);
    // The rest of the thread's own request is kept.
    EXPECT_EQ(second.stopState().text, "second");
    EXPECT_TRUE(second.stopState().deferred);
    EXPECT_EQ(second.previousStopState().kind, 8);
}

TEST_F(TargetRunStateTest, StopReasonsReachOnlyTheThreadsTheTargetKnows) {
    CGenericThread& first = *target.GetThread(0);
    CGenericThread& second = *target.GetThread(1);
    const STPID unknown = STPID::ForThread(STPIDCore(xq_test::kTestProbe, 0, 1), 7);
    CGenericThread::StopReasons reasons{{second.id(), {11, 4}}, {unknown, {3, 1}}};

    CGenericThread::ApplyStopReasons(target, reasons);
    EXPECT_EQ(first.stopCount(), 0u);
    EXPECT_EQ(second.stopCount(), 1u);
    EXPECT_EQ(second.stopReason(), 11u);
    EXPECT_EQ(second.stopDetail(), 4u);
}

} // namespace
