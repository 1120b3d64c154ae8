#include "debug/threads/thread_group_run.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

const STPIDCore kCore(xq_test::kTestProbe, 0, 1);

class ThreadGroupRunTest : public ::testing::Test {
protected:
    ThreadGroupRunTest() {
        comms->registerBlocks[2] = std::vector<std::uint8_t>(xq_test::model_thread::kMainSize);
        target.SetBreakpointManager(manager);
    }
    CGenericThread& Thread(std::size_t index) { return *target.GetThread(index); }

    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    std::shared_ptr<BreakpointManager> manager = std::make_shared<BreakpointManager>();
    CGenericTarget target{kCore, xq_test::MipsCore({0, 1, 2}), comms, &shared, logger};
};

TEST_F(ThreadGroupRunTest, AGroupResumesWithTheThreadsQueuedForIt) {
    // Nothing queued: nothing runs.
    thread_group_run::ResumeGroup(Thread(0));
    EXPECT_TRUE(comms->CallsOf("Run").empty());

    ParkedRecord& record = manager->ParkedRecordFor(Thread(0).id());
    record.first[Thread(1).id()] = Thread(1).id();
    record.first[Thread(2).id()] = Thread(2).id();
    record.second[Thread(2).id()] = Thread(2).id();
    Thread(0).SetResumeMode(6);
    comms->status = 2;
    thread_group_run::ResumeGroup(Thread(0));
    // One run of the thread with the two queued with it, deferred to go together.
    EXPECT_EQ(comms->CallsOf("Run"), std::vector<std::string>{"Run 2 6 1 2"});
    const ParkedRecord& after = manager->ParkedRecordFor(Thread(0).id());
    EXPECT_TRUE(after.first.empty());
    EXPECT_TRUE(after.second.empty());
}

TEST_F(ThreadGroupRunTest, AGroupStopSortsTheThreadsByWhatTheyAreDoing) {
    STPID software = STPID::ForThread(kCore, 1);
    software.softwareThread = 2;
    xq_test::core_thread os(software, comms, ProcessorEntry(), &target, nullptr);
    comms->status = 9;
    thread_group_run::RecordGroupStop(Thread(0), {&Thread(1), &Thread(1), &os});
    const ParkedRecord& record = manager->ParkedRecordFor(Thread(0).id());
    // A running hardware thread counts once; a software thread without a stub is passed over.
    EXPECT_EQ(record.first.size(), 1u);
    EXPECT_EQ(record.first.count(Thread(1).id()), 1u);
    EXPECT_TRUE(record.second.empty());
    // A stopped one waits to be reported.
    comms->status = 2;
    thread_group_run::RecordGroupStop(Thread(0), {&Thread(2)});
    EXPECT_EQ(manager->ParkedRecordFor(Thread(0).id()).second.count(Thread(2).id()), 1u);
}

TEST_F(ThreadGroupRunTest, ATemporaryBreakpointIsInstalledAndOwnedByTheThreadsRecord) {
    thread_group_run::AddTemporaryBreakpoint(Thread(0), nullptr);
    EXPECT_TRUE(manager->ParkedRecordFor(Thread(0).id()).objects.empty());

    CBreakpointRequest request;
    request.address = TargetAddress(0x80002000, TargetAddress::kind_32);
    BreakOpcode opcode;
    opcode.bytes = {0x3F, 0x00, 0x00, 0x70};
    CBreakpointSoft original(Thread(1), request, opcode, false, false);
    comms->ClearCalls();
    thread_group_run::AddTemporaryBreakpoint(Thread(0), &original);
    ASSERT_EQ(manager->ParkedRecordFor(Thread(0).id()).objects.size(), 1u);
    // Installed: the op-code is in memory.
    EXPECT_EQ(comms->GetBytes(0x80002000, 4), opcode.bytes);
}

} // namespace
