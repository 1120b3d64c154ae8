// The thread contexts of a MIPS MT core as threads, over a model comms that lists the core's TCs
// and records the events posted through it: the run states' table, the TCs announced after a
// stop (names, numbers, the running one), a single TC that shows none, the statuses and pcs of
// TCs that do not run, and the thread kind that makes a core thread's comms one of these.

#include "debug/osaware/mips_tc_comms.h"

#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "debug/threads/mips/tests/support/mips_entry.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct posted {
    STPID target;
    APPNOTIFY kind;
    CNotifyParmeter record;
};

class tc_list_comms : public xq_test::model_comms {
public:
    std::vector<std::uint32_t> GetTCs(const STPID&) override {
        calls.push_back("GetTCs");
        return tcs;
    }
    NOTIFICATION_STATUS Notify(const STPID& target, APPNOTIFY kind,
                               const CNotifyParmeter& record) override {
        events.push_back({target, kind, record});
        return 0;
    }
    bool IsBreakpointStop(const STPID&, std::uint32_t, StatusWords) override { return explained; }

    // The TC threads announced (event 15).
    std::vector<posted> Announced() const {
        std::vector<posted> announced;
        for (const posted& event : events) {
            if (event.kind == 15) {
                announced.push_back(event);
            }
        }
        return announced;
    }

    std::vector<std::uint32_t> tcs;
    std::vector<posted> events;
    bool explained = false;
};

struct mt_core {
    mt_core() : comms(boost::make_shared<tc_list_comms>()) {
        ProcessorEntry entry = xq_test::mips_entry(0x2000, {0x80000000u, 0x80000000u});
        thread = std::make_unique<CThreadMIPS32>(core, comms, entry, nullptr, nullptr);
        tcComms = boost::make_shared<MipsTcComms>(comms, *thread);
        thread->SetComms(tcComms);
    }
    STPID Tc(int number) const {
        STPID tc = core;
        tc.tc = static_cast<std::uint8_t>(number);
        return tc;
    }
    // A status query of the identifier as the thread makes it.
    std::uint32_t Status(const STPID& id) {
        std::uint32_t status = 0;
        std::uint32_t detail = 0;
        EXPECT_TRUE(tcComms->GetTargetStatus(id, status, detail));
        return status;
    }

    STPID core = STPID::ForCore(STPIDCore(VrellSerialNum("BusBlaster 00044"), 0, 0));
    boost::shared_ptr<tc_list_comms> comms;
    std::unique_ptr<CThreadMIPS32> thread;
    boost::shared_ptr<MipsTcComms> tcComms;
};

TEST(MipsTcComms, RunStatesFollowTheirTable) {
    struct row {
        std::uint32_t from;
        bool running;
        std::uint32_t to;
        bool marked;
    };
    const std::vector<row> rows = {
        {MipsTcComms::kUnknown, true, MipsTcComms::kRunning, false},
        {MipsTcComms::kUnknown, false, MipsTcComms::kStopped, true},
        {MipsTcComms::kStopped, true, MipsTcComms::kRunning, false},
        {MipsTcComms::kStopped, false, MipsTcComms::kStopped, false},
        {MipsTcComms::kRunning, true, MipsTcComms::kRunning, false},
        {MipsTcComms::kRunning, false, MipsTcComms::kStopped, true},
    };
    for (const row& r : rows) {
        mt_core on;
        if (r.from == MipsTcComms::kStopped) {
            on.tcComms->SetRunState(false);
            on.comms->tcs = {0, 1};
            on.tcComms->RefreshTCs(on.core, 6);
            ASSERT_FALSE(on.tcComms->refreshNeeded());
        } else if (r.from == MipsTcComms::kRunning) {
            on.tcComms->SetRunState(true);
        }
        ASSERT_EQ(on.tcComms->runState(), r.from);
        on.tcComms->SetRunState(r.running);
        EXPECT_EQ(on.tcComms->runState(), r.to) << r.from << " " << r.running;
        EXPECT_EQ(on.tcComms->refreshNeeded(), r.marked) << r.from << " " << r.running;
    }
}

TEST(MipsTcComms, AStopAnnouncesTheCoresTcs) {
    mt_core on;
    on.comms->tcs = {0, 1};
    on.comms->status = 6;
    // Before any stop the list is not valid.
    STPID running;
    EXPECT_FALSE(on.tcComms->GetActiveThread(on.core, running));
    // The first query of a stopped core moves the state; the next refreshes the list.
    on.thread->SetRunState(2);
    EXPECT_EQ(on.Status(on.core), 6u);
    EXPECT_EQ(on.tcComms->runState(), MipsTcComms::kStopped);
    EXPECT_TRUE(on.comms->Announced().empty());
    EXPECT_EQ(on.Status(on.core), 6u);
    const std::vector<posted> announced = on.comms->Announced();
    ASSERT_EQ(announced.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const posted& event = announced[i];
        EXPECT_EQ(event.target, on.Tc(static_cast<int>(i) + 1));
        EXPECT_EQ(event.kind, 15);
        EXPECT_EQ(event.record.text, "TC" + std::to_string(i));
        EXPECT_EQ(event.record.words, (std::array<std::uint32_t, 5>{1, 0, 0, 0, 0}));
        EXPECT_EQ(event.record.word, 1u);
    }
    ASSERT_TRUE(on.tcComms->GetActiveThread(on.core, running));
    EXPECT_EQ(running, on.Tc(1));
    EXPECT_TRUE(on.tcComms->IsRunningTc(on.Tc(1)));
    EXPECT_FALSE(on.tcComms->IsRunningTc(on.Tc(2)));
    EXPECT_FALSE(on.tcComms->IsRunningTc(on.core));
    // The running TC keeps the raw status and pc; the other reads stopped and has no pc.
    on.comms->status = 8;
    on.comms->pc = 0x80001234;
    EXPECT_EQ(on.Status(on.Tc(1)), 8u);
    EXPECT_EQ(on.Status(on.Tc(2)), 6u);
    integer_variant pc;
    EXPECT_TRUE(on.tcComms->GetStatusPC(on.Tc(1), pc));
    EXPECT_EQ(pc.to_uint64(), 0x80001234u);
    EXPECT_FALSE(on.tcComms->GetStatusPC(on.Tc(2), pc));
    // A stop the raw comms explains is not refined.
    on.comms->explained = true;
    EXPECT_EQ(on.Status(on.Tc(2)), 8u);
    on.comms->explained = false;
    // Running: every TC reads running, none has a pc, and no TC runs.
    EXPECT_TRUE(on.tcComms->Run(on.core, 0, 0, false, {}));
    EXPECT_EQ(on.tcComms->runState(), MipsTcComms::kRunning);
    on.comms->status = 9;
    EXPECT_EQ(on.Status(on.Tc(1)), 9u);
    EXPECT_EQ(on.Status(on.Tc(2)), 9u);
    EXPECT_FALSE(on.tcComms->GetStatusPC(on.Tc(1), pc));
    EXPECT_FALSE(on.tcComms->GetActiveThread(on.core, running));
}

TEST(MipsTcComms, ASingleTcShowsNoThreadsAndListsOnlyWhatChanged) {
    mt_core on;
    on.comms->tcs = {0};
    on.tcComms->SetRunState(false);
    on.tcComms->RefreshTCs(on.core, 6);
    EXPECT_TRUE(on.comms->Announced().empty());
    EXPECT_TRUE(on.tcComms->tcs().empty());
    EXPECT_FALSE(on.tcComms->refreshNeeded());
    // Three TCs, then two of them and a new one: only the new one is announced.
    on.comms->tcs = {0, 1, 2};
    on.tcComms->RefreshTCs(on.core, 6);
    EXPECT_EQ(on.comms->Announced().size(), 3u);
    on.comms->events.clear();
    on.comms->tcs = {2, 0, 4};
    on.tcComms->RefreshTCs(on.core, 6);
    ASSERT_EQ(on.comms->Announced().size(), 1u);
    EXPECT_EQ(on.comms->Announced()[0].target, on.Tc(5));
    EXPECT_EQ(on.comms->Announced()[0].record.text, "TC4");
    EXPECT_EQ(on.tcComms->tcs(), (std::vector<STPID>{on.Tc(3), on.Tc(1), on.Tc(5)}));
    STPID running;
    ASSERT_TRUE(on.tcComms->GetActiveThread(on.core, running));
    EXPECT_EQ(running, on.Tc(3));
    // A TC, and a running core, are not asked; status 3 empties the list.
    const int asked = on.comms->CountOf("GetTCs");
    on.tcComms->RefreshTCs(on.Tc(1), 6);
    on.tcComms->RefreshTCs(on.core, 9);
    EXPECT_EQ(on.comms->CountOf("GetTCs"), asked);
    on.tcComms->RefreshTCs(on.core, 3);
    EXPECT_EQ(on.comms->CountOf("GetTCs"), asked);
    EXPECT_TRUE(on.tcComms->tcs().empty());
}

TEST(MipsTcComms, RemovingATcLeavesTheStateUnknownWhenTheLastGoes) {
    mt_core on;
    on.comms->tcs = {0, 1};
    on.tcComms->SetRunState(false);
    on.tcComms->RefreshTCs(on.core, 6);
    EXPECT_FALSE(on.tcComms->RemoveThread(on.Tc(7), true));
    EXPECT_EQ(on.tcComms->runState(), MipsTcComms::kStopped);
    EXPECT_TRUE(on.tcComms->RemoveThread(on.Tc(1), true));
    EXPECT_EQ(on.tcComms->runState(), MipsTcComms::kStopped);
    EXPECT_TRUE(on.tcComms->RemoveThread(on.Tc(2), true));
    EXPECT_EQ(on.tcComms->runState(), MipsTcComms::kUnknown);
}

} // namespace
