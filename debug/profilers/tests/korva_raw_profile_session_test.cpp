// A RAW trace file profiled through the Korva IP thread of a Korva 2.1 core that XQ-sim serves:
// the thread hands its own hardware thread to the profiler, and a progress that cancels once
// abandons the rest of the interval it cancels in while the next interval is profiled.

#include "debug/interfaces/download_progress.h"
#include "debug/profilers/tests/korva_chain_session.h"
#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using korva_chain_session::Core;
using korva_chain_session::KorvaChainSession;

class CancelOnce : public CProgress {
public:
    void Message(const std::string&) override {}
    bool Cancelled() override {
        ++queries;
        return queries == 1;
    }
    void SetRange(std::int32_t, std::int32_t) override {}
    bool SetPosition(std::int32_t) override { return true; }
    void BeginLoad(const CDownLoadRequest&) override {}
    void Refresh() override {}
    std::int32_t Adjust(std::int32_t value) override { return value; }

    int queries = 0;
};

class KorvaRawProfile : public KorvaChainSession {};

TEST_P(KorvaRawProfile, TheThreadProfilesItsRecordsAndACancelAbandonsOneInterval) {
    auto* thread = dynamic_cast<CThreadKorvaIP*>(thread_);
    ASSERT_NE(thread, nullptr);
    const unsigned t = thread->GetHardwareThreadNumber();
    korva_trace_stand_in::Encoder e;
    e.registers[8 + 2 * t] |= 2;
    e.OSStart(t, 1, {});
    e.CreateThread(t, 0x11, "alpha");
    e.CreateThread(t, 0x22, "beta");
    e.ContextSwitch(t, 1, 0x11);
    e.Call(t, 0x1000, true);
    for (int i = 0; i < 5010; ++i) {
        e.All(t, 0x1010, false, 0);
    }
    // Past the cancellation: not seen.
    e.Call(t, 0x1100, true);
    e.ContextSwitch(t, 2, 0x22);
    e.Call(t, 0x2000, true);
    // A record of another thread: none of this thread's.
    e.Call((t + 1) % 4, 0x3000, true);
    const std::string path = scratch_.path() + "session.raw";
    ASSERT_TRUE(e.Write(path));

    CProfilerTraceProfile profile;
    std::array<std::uint32_t, 16> header{};
    CancelOnce progress;
    ASSERT_EQ(thread->ProfileRawTrace(profile, header, path, &progress), 0);
    EXPECT_EQ(header[8 + 2 * t], e.registers[8 + 2 * t]);
    EXPECT_EQ(progress.queries, 1);
    // The check after 5,002 records of the interval: a record of its switch, the call and 5,000
    // samples.
    EXPECT_EQ(profile.hits.HitCounter(0x1010), 5000u);
    EXPECT_EQ(profile.functions.FindFunction(0x1100), nullptr);
    ASSERT_NE(profile.functions.FindFunction(0x2000), nullptr);
    EXPECT_EQ(profile.functions.FindFunction(0x2000)->CallCount(), 1u);
    EXPECT_EQ(profile.functions.FindFunction(0x3000), nullptr);
    std::vector<std::string> names;
    for (const auto& context : profile.tasks.All()) {
        ASSERT_NE(context.second->taskFunction, nullptr);
        names.push_back(context.second->taskFunction->name);
        EXPECT_TRUE(context.second->stack.Frames().empty());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
}

INSTANTIATE_TEST_SUITE_P(Cores, KorvaRawProfile, ::testing::Values(korva_chain_session::cores[0]),
                         [](const ::testing::TestParamInfo<Core>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
