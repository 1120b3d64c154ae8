#include "debug/facade/tests/view_operations_fixture.h"

#include "bsp/model/reg_map.h"
#include "bsp/packages/ziz_context.h"
#include "debug/facade/real_time_trace_events.h"
#include "testing/korva_trace/korva_history_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using fops_test::text_of;
using test_support::message_of;

class target_view_more_test : public fops_test::view_fixture {
protected:
    CVORN::TargetView& view = facade.targetView;

    test_support::scratch_directory scratch;
};

TEST_F(target_view_more_test, unknown_targets_answer_neutral_values_or_raise) {
    for (const STPIDCore& core : MissingCores()) {
        const STPID id = STPID::ForThread(core, 0);
        SCOPED_TRACE(text_of(id));
        view.HandleAssert(id, 0);
        EXPECT_EQ(view.SetStdinput(id, "text", true), 0u);
        EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetBoardRegisterInfo(core); }),
                  TargetInvalid(core));
        EXPECT_EQ(
            message_of<Scripting::TargetInvalid>([&] { view.CreateRealTimeTraceEvents(core); }),
            "Invalid Target Identifier: " + text_of(core));
    }
    EXPECT_TRUE(comms->probeCalls.empty());
    // Nothing stays locked after the throws.
    std::thread other([&] { EXPECT_TRUE(view.IsCoreEnabled(Thread(0), comms->coreEnabled)); });
    other.join();
}

TEST_F(target_view_more_test, file_server_answers_reach_a_target_without_a_server) {
    // The registered target has no file server of its own: it takes the answers, and no
    // standard-input request takes the text.
    view.HandleAssert(Thread(0), 2);
    EXPECT_EQ(view.SetStdinput(Thread(0), "input\n", true), 0u);
}

TEST_F(target_view_more_test, register_information_is_shared_and_outlives_its_target) {
    const STPIDCore board = ConnectDescribedBoard(scratch.path(), "ZA-zez 00078");
    std::shared_ptr<const bsp::RegMap> expected;
    {
        VornLockHolder lock = facade.LockRegistry();
        CGenericTarget* target = facade.FindTarget(board);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target->GetBoardSupport(), nullptr);
        expected = target->GetBoardSupport()->registerMap;
    }
    const std::shared_ptr<const bsp::RegMap> info = view.GetBoardRegisterInfo(board);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, expected);
    facade.RemoveProbe(board.probe);
    // The caller's share keeps it.
    expected.reset();
    EXPECT_THROW(info->GetRegisterNames(12345), std::runtime_error);
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetBoardRegisterInfo(board); }),
              TargetInvalid(board));
}

TEST_F(target_view_more_test, real_time_trace_events_follow_the_core_s_target) {
    const LockedRef<CRealTimeTraceEvents> events = view.CreateRealTimeTraceEvents(Core());
    {
        auto held = events.Acquire();
        ASSERT_NE(held.object, nullptr);
        EXPECT_EQ(text_of(held->core()), text_of(Core()));
        EXPECT_EQ(held->registry(), &facade.registry());
    }
    // Refused while the core has no target, and served again once it has one.
    facade.RemoveProbe(Core().probe);
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { events.Acquire(); }),
              "Invalid Target Identifier: " + text_of(Core()));
    facade.ConnectTargets(Description(), log);
    EXPECT_EQ(text_of(events.Acquire()->core()), text_of(Core()));
}

// The core's events process a raw trace into the cache directory beside it: the packets of
// the encoder's model, the cache reopened on the next load, and a missing file refused.
TEST_F(target_view_more_test, real_time_trace_events_process_a_raw_trace) {
    korva_trace_stand_in::Encoder encoder;
    encoder.OSStart(0, 1, {});
    encoder.CreateThread(0, 5, "worker");
    encoder.ContextSwitch(0, 100, 5);
    encoder.Call(0, 0x80000100, true);
    encoder.Call(2, 0x80000200, false);
    const korva_trace_stand_in::HistoryModel model(encoder);
    const std::string raw = scratch.path() + "capture.raw";
    ASSERT_TRUE(encoder.Write(raw));
    const LockedRef<CRealTimeTraceEvents> events = view.CreateRealTimeTraceEvents(Core());
    auto held = events.Acquire();
    EXPECT_EQ(held->TraceRegisters().words[0], KorvaTraceRegisterSnapshot::kNoVersion);
    for (bool reused : {false, true}) {
        std::unique_ptr<CRealTimeTraceConfiguration> holder;
        held->SetRawTracePath(raw);
        std::string error;
        ASSERT_TRUE(held->LoadAndProcess(holder, nullptr, 0, 0, error, false)) << error;
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->FileName(), raw);
        EXPECT_EQ(held->Reused(), reused);
        EXPECT_EQ(held->TraceRegisters().words[KorvaTraceRegisterSnapshot::TTCTRL_T0],
                  encoder.registers[KorvaTraceRegisterSnapshot::TTCTRL_T0]);
        EXPECT_EQ(held->History().PacketCount(), model.PacketCount());
        ASSERT_EQ(held->History().Threads().size(), 2u);
        const auto& entries = held->History().Threads().at(0)->Entries();
        ASSERT_EQ(entries.size(), model.Threads()[0].entries.size());
        EXPECT_EQ(entries.at(0).name, "worker");
        struct stat st {};
        EXPECT_EQ(::stat((scratch.path() + "capture/file_info.txt").c_str(), &st), 0);
    }
    std::unique_ptr<CRealTimeTraceConfiguration> holder;
    held->SetRawTracePath(scratch.path() + "missing.raw");
    std::string error;
    EXPECT_FALSE(held->LoadAndProcess(holder, nullptr, 0, 0, error, false));
    EXPECT_EQ(error, "failed to load event data '" + scratch.path() + "missing.raw'");
}

} // namespace
