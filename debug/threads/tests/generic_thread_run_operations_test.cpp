#include "debug/threads/generic_thread.h"

#include "debug/tests/support/test_target.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using xq_test::fixed_size_thread;
using xq_test::model_comms;
using xq_test::model_thread;

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

TargetAddress Address(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// A thread whose stop processing keeps asking for another resynchronisation pass a given number
// of times, and whose register context can shrink.
class resync_thread : public model_thread {
public:
    using model_thread::model_thread;

    void OnConnect() override {
        model_thread::OnConnect();
        if (requests > 0) {
            --requests;
            SetResyncRequest(true);
        }
    }
    std::uint16_t GetContextSize(std::uint32_t contextClass) override {
        return contextClass == kMainContext ? mainSize : model_thread::GetContextSize(contextClass);
    }

    int requests = 0;
    std::uint16_t mainSize = kMainSize;
};

class ThreadRunOperationsTest : public ::testing::Test {
protected:
    ThreadRunOperationsTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(model_thread::kMainSize);
        thread.logger = &logger;
    }

    int Passes() const { return comms->CountOf("UpdateStatus"); }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    xq_test::recording_logger logger;
    resync_thread thread{comms};
};

TEST_F(ThreadRunOperationsTest, ResumingRunsTheThreadWithItsStatus) {
    thread.SetStopCount(5, 9);
    comms->status = 2;
    ASSERT_TRUE(thread.ResumeThread(6, true, {STPID(), STPID()}));
    EXPECT_EQ(comms->CallsOf("Run"), std::vector<std::string>{"Run 2 6 1 2"});
    EXPECT_EQ(thread.stopDetail(), 0u);
    EXPECT_EQ(thread.stopReason(), 5u);
}

TEST_F(ThreadRunOperationsTest, AFailedResumeStillForgetsWhatWasRead) {
    thread.SetStopCount(5, 9);
    thread.SetStatus(4);
    ThreadStopState refreshed;
    refreshed.osRefresh = true;
    thread.SetStopState(refreshed);
    comms->Fail("Run");
    EXPECT_FALSE(thread.ResumeThread(6, false, {}));
    EXPECT_EQ(thread.stopDetail(), 9u);
    EXPECT_FALSE(thread.stopState().osRefresh);
    ThreadRunSnapshot state;
    thread.SaveRunState(state);
    EXPECT_EQ(state.status, 0u);

    // Without a status there is no run at all.
    comms->Heal("Run");
    comms->Fail("GetTargetStatus");
    comms->ClearCalls();
    EXPECT_FALSE(thread.ResumeThread(6, false, {}));
    EXPECT_EQ(comms->CountOf("Run"), 0);
}

TEST_F(ThreadRunOperationsTest, ResumingWritesDeferredRegistersFirst) {
    thread.DeferRegisterWrite(3, integer_variant(std::uint32_t{7}));
    ASSERT_TRUE(thread.ResumeThread(6, false, {}));
    const auto& calls = comms->calls;
    auto first = [&](const std::string& prefix) {
        return std::find_if(calls.begin(), calls.end(),
                            [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    const auto write = first("WriteRegisters ");
    const auto run = first("Run ");
    EXPECT_EQ(thread.PendingRegisterWriteCount(), 0u);
    ASSERT_NE(write, calls.end());
    ASSERT_NE(run, calls.end());
    EXPECT_LT(write - calls.begin(), run - calls.begin());
}

TEST_F(ThreadRunOperationsTest, AThreadThatCannotBeConnectedIsNotResumed) {
    comms->available = false;
    comms->Fail("AcquireTarget");
    EXPECT_FALSE(thread.ResumeThread(6, false, {}));
    EXPECT_EQ(comms->CountOf("Run"), 0);
}

TEST_F(ThreadRunOperationsTest, ResynchronisationRepeatsWhileAThreadAsksForIt) {
    struct Case {
        int requests;
        int passes;
    };
    // The connection made for the operation asks once already; the passes ask the rest.
    const Case cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {16, 16}, {17, 16}, {1000, 16}};
    for (const Case& c : cases) {
        thread.requests = c.requests;
        comms->ClearCalls();
        thread.ResynchroniseThreads();
        EXPECT_EQ(Passes(), c.passes) << c.requests;
        EXPECT_FALSE(thread.ResyncRequested());
        EXPECT_FALSE(comms->IsCurrentTarget(thread.id()));
    }
}

TEST_F(ThreadRunOperationsTest, OnlyTheFirstPassOfItsOwnConnectionRefreshes) {
    thread.requests = 3;
    thread.ResynchroniseThreads();
    EXPECT_EQ(comms->CallsOf("UpdateStatus"),
              (std::vector<std::string>{"UpdateStatus 1", "UpdateStatus 0", "UpdateStatus 0"}));

    // Inside an outer connection every pass refreshes, and the thread is connected again after.
    ThreadConnection outer(thread, true);
    ASSERT_TRUE(outer.IsConnected());
    thread.requests = 1;
    comms->ClearCalls();
    thread.hooks.clear();
    thread.ResynchroniseThreads();
    EXPECT_EQ(comms->CallsOf("UpdateStatus"),
              (std::vector<std::string>{"UpdateStatus 1", "UpdateStatus 1", "UpdateStatus 1"}));
    EXPECT_EQ(std::count(thread.hooks.begin(), thread.hooks.end(), "OnConnect"), 3);
}

TEST_F(ThreadRunOperationsTest, ResynchronisingAnUnreachableThreadThrows) {
    comms->Fail("AcquireTarget");
    EXPECT_THROW(thread.ResynchroniseThreads(), Scripting::TargetDisconnected);
    EXPECT_EQ(Passes(), 0);
}

TEST_F(ThreadRunOperationsTest, SnapshotsSaveRegistersAndMemoryAndRestoreThem) {
    comms->registerBlocks[2][0] = 0x11;
    comms->PutBytes(0x1000, {1, 2, 3});
    comms->PutBytes(0x2000, std::vector<std::uint8_t>(253, 7));
    const std::vector<CGenericThread::SnapshotRegion> regions = {
        {{Address(0x1000), 3}, {Address(0x1800), 0}},
        {{Address(0x2000), 253}, {Address(0x3000), 254}},
    };
    ASSERT_TRUE(thread.TakeSnapshot(regions, Address(0x80001000), 10, 1));
    ASSERT_EQ(thread.GetHistory().size(), 1u);
    const auto& snapshot = thread.GetHistory().back();
    EXPECT_EQ(snapshot.address, Address(0x80001000));
    EXPECT_EQ(snapshot.word, 10u);
    EXPECT_EQ(snapshot.flag, 1u);
    EXPECT_EQ(snapshot.context.size(), model_thread::kMainSize);
    EXPECT_EQ(snapshot.context[0], 0x11);
    // Entries of size 0 and over 253 bytes are not saved.
    ASSERT_EQ(snapshot.blocks.size(), 2u);
    EXPECT_EQ(snapshot.blocks[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(snapshot.blocks[1].bytes.size(), 253u);
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 2);

    comms->registerBlocks[2][0] = 0x22;
    comms->PutBytes(0x1000, {9, 9, 9});
    comms->PutBytes(0x2000, std::vector<std::uint8_t>(253, 0));
    ASSERT_TRUE(thread.RestoreSnapshot());
    EXPECT_EQ(comms->registerBlocks[2][0], 0x11);
    EXPECT_EQ(comms->GetBytes(0x1000, 3), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(comms->GetBytes(0x2000, 253), std::vector<std::uint8_t>(253, 7));
}

TEST_F(ThreadRunOperationsTest, RestoringInsideAConnectionKeepsTheRestoredRegisters) {
    comms->registerBlocks[2][0] = 0x11;
    ASSERT_TRUE(thread.TakeSnapshot({}, Address(0), 0, 0));
    comms->registerBlocks[2][0] = 0x22;
    {
        ThreadConnection connection(thread, true);
        ASSERT_TRUE(thread.RestoreSnapshot());
        // A read in the same connection sees the restored registers, not the target's.
        ASSERT_TRUE(thread.FetchContext(0));
        EXPECT_EQ(thread.mainContext[0], 0x11);
    }
    EXPECT_EQ(comms->registerBlocks[2][0], 0x11);
}

TEST_F(ThreadRunOperationsTest, AFailedSnapshotSavesNothing) {
    comms->strictMemory = true;
    comms->PutBytes(0x1000, {1, 2});
    EXPECT_FALSE(
        thread.TakeSnapshot({{{Address(0x1000), 2}, {Address(0x5000), 4}}}, Address(0), 0, 0));
    comms->strictMemory = false;
    comms->Fail("ReadRegisterBuffer");
    EXPECT_FALSE(thread.TakeSnapshot({}, Address(0), 0, 0));
    EXPECT_TRUE(thread.GetHistory().empty());
}

TEST_F(ThreadRunOperationsTest, TheListKeepsFiftySnapshotsAndTrimsLinkedOnesTogether) {
    for (std::uint32_t i = 0; i < CGenericThread::kHistoryLimit; ++i) {
        ASSERT_TRUE(thread.TakeSnapshot({}, Address(i), i == 1 ? 2 : 0, 0));
    }
    ASSERT_EQ(thread.GetHistory().size(), 50u);
    // The 51st drops the oldest, and the one after it because it is linked to it.
    ASSERT_TRUE(thread.TakeSnapshot({}, Address(50), 0, 0));
    EXPECT_EQ(thread.GetHistory().size(), 49u);
    EXPECT_EQ(thread.GetHistory().front().address, Address(2));
    // Without a link only the oldest goes.
    ASSERT_TRUE(thread.TakeSnapshot({}, Address(51), 0, 0));
    ASSERT_TRUE(thread.TakeSnapshot({}, Address(52), 0, 0));
    EXPECT_EQ(thread.GetHistory().size(), 50u);
    EXPECT_EQ(thread.GetHistory().front().address, Address(3));
    EXPECT_EQ(thread.GetHistory().back().address, Address(52));

    EXPECT_TRUE(thread.ClearSnapshots());
    EXPECT_TRUE(thread.GetHistory().empty());
}

TEST_F(ThreadRunOperationsTest, RestoreFailuresAreReported) {
    EXPECT_FALSE(thread.RestoreSnapshot());
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].second, "No snapshot to restore");

    comms->PutBytes(0x1000, {1, 2});
    ASSERT_TRUE(thread.TakeSnapshot({{{Address(0x1000), 2}}}, Address(0), 0, 0));
    comms->Fail("WriteDataBuffer");
    EXPECT_FALSE(thread.RestoreSnapshot());
    ASSERT_EQ(logger.lines.size(), 2u);
    EXPECT_EQ(logger.lines[1].second, "Failed to restore memory at 0x00001000");

    // A context of another size is not written at all.
    comms->Heal("WriteDataBuffer");
    thread.mainSize = 32;
    comms->ClearCalls();
    EXPECT_FALSE(thread.RestoreSnapshot());
    EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
    EXPECT_EQ(comms->CountOf("WriteDataBuffer"), 0);
}

TEST_F(ThreadRunOperationsTest, SkippingAnInstructionNeedsOneInstructionSize) {
    comms->pc = 0x80001000;
    // The model has instructions of 2 and 4 bytes.
    EXPECT_FALSE(thread.SkipInstructionAtPC());
    EXPECT_EQ(comms->CountOf("WriteRegisters"), 0);
}

TEST_F(ThreadRunOperationsTest, SkippingAnInstructionMovesThePCPastIt) {
    fixed_size_thread fixed(comms);
    comms->pc = 0x80001000;
    ASSERT_TRUE(fixed.SkipInstructionAtPC());
    EXPECT_EQ(comms->registers.at(fixed_size_thread::kPC).to_uint64(), 0x80001004u);

    comms->Fail("GetStatusPC");
    EXPECT_FALSE(fixed.SkipInstructionAtPC());
}

class TargetThreadRunOperationsTest : public ::testing::Test {
protected:
    TargetThreadRunOperationsTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(model_thread::kMainSize);
    }

    xq_test::core_models models;
    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    CGenericTarget target{kCore, xq_test::MipsCore({0, 1}), comms, &shared, logger};
};

TEST_F(TargetThreadRunOperationsTest, ResynchronisationPassesOverTheSiblingHardwareThreads) {
    CGenericThread& first = *target.GetThread(0);
    models.made[1]->hooks.clear();
    models.made[1]->SetResyncPending(true);
    first.ResynchroniseThreads();
    // The sibling's pending change asked for a second pass, and was consumed by it.
    EXPECT_EQ(comms->CountOf("UpdateStatus"), 2);
    EXPECT_NE(std::count(models.made[1]->hooks.begin(), models.made[1]->hooks.end(), "OnConnect"),
              0);
    EXPECT_FALSE(models.made[1]->ResyncRequested());

    // A software thread is not a sibling: what it asks for waits for its own resynchronisation.
    STPID childId = first.id();
    childId.softwareThread = 3;
    CGenericThread* child = target.AddChildThread(childId, first, 0, 0, "worker", logger);
    ASSERT_NE(child, nullptr);
    child->SetResyncRequest(true);
    comms->ClearCalls();
    first.ResynchroniseThreads();
    EXPECT_EQ(comms->CountOf("UpdateStatus"), 1);
    EXPECT_TRUE(child->ResyncRequested());
}

TEST_F(TargetThreadRunOperationsTest, ChildThreadsAndTheirSharedLibraries) {
    CGenericThread& first = *target.GetThread(0);
    CGenericThread& second = *target.GetThread(1);
    STPID childId = first.id();
    childId.softwareThread = 5;
    CGenericThread* child = target.AddChildThread(childId, first, 0, 0, "worker", logger);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(first.ChildThreadIds(), std::vector<STPID>{childId});
    EXPECT_TRUE(second.ChildThreadIds().empty());

    SharedLibraryState state;
    state.SetLoaderDataAddress(TargetAddress(0x7fff0010, 1));
    state.Loaded().insert(
        SharedLibrary{"/lib/libc.so.6", "libc.so.6", TargetAddress(0x77000000, 1)});
    first.SetSharedLibraryState(state);
    first.CopySharedLibraryState(*child);
    EXPECT_EQ(child->GetSharedLibraryState().LoaderDataAddress(), TargetAddress(0x7fff0010, 1));
    ASSERT_EQ(child->GetSharedLibraryState().Loaded().size(), 1u);
    EXPECT_EQ(child->GetSharedLibraryState().Loaded().begin()->name, "libc.so.6");
    EXPECT_EQ(child->GetSharedLibraryState().Loaded().begin()->base, TargetAddress(0x77000000, 1));
}

} // namespace
