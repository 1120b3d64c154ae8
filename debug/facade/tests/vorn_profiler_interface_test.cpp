// The profiler target kinds on a thread of a registered probe: what each answers, and PC sampling
// started and stopped through the thread down to the comms, whose calls are read back.

#include "debug/facade/tests/view_operations_fixture.h"

#include "debug/facade/vorn_profiler_interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class profiler_target_test : public fops_test::view_fixture {
protected:
    std::vector<std::string> SamplingCalls() const {
        std::vector<std::string> found;
        for (const std::string& call : comms->calls) {
            if (call.rfind("ConfigureSampling", 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }
    static ProfileControlRequest Request(bool enable, eTypeOfProfile type, std::uint32_t first,
                                         std::uint32_t second) {
        ProfileControlRequest request;
        request.enable = enable;
        request.type = type;
        request.first = first;
        request.second = second;
        return request;
    }
};

struct kind_answers {
    const char* name;
    std::vector<eTypeOfProfile> types;
    // Query of 0, 1, 2, 9 and 0xFFFFFFFF.
    std::vector<std::uint32_t> queries;
};

TEST_F(profiler_target_test, each_kind_answers_its_table) {
    CGenericThread* thread = &Made(1);
    std::unique_ptr<CVornProfilerInterface> kinds[] = {
        std::make_unique<CProfilerTargetNoProfiler>(thread),
        std::make_unique<CProfilerTarget_Statistical>(thread),
        std::make_unique<CProfilerTarget_StatisticalWithoutFullStub>(thread)};
    const kind_answers expected[] = {
        {"No Profiler Interface", {}, {0, 0, 0, 0, 0}},
        {"Statistical Profiler", {eProfileStatistical}, {0, 0, 0, 0, 0}},
        {"Statistical Profiler - works without Full Stub", {eProfileStatistical}, {1, 0, 0, 0, 0}},
    };
    const auto configuration = std::shared_ptr<CRealTimeTraceConfiguration>();
    for (std::size_t k = 0; k < 3; ++k) {
        CVornProfilerInterface& kind = *kinds[k];
        comms->ClearCalls();
        EXPECT_EQ(kind.GetName(), expected[k].name);
        EXPECT_EQ(kind.GetSupportedTypes().Types(), expected[k].types) << expected[k].name;
        std::vector<std::uint32_t> answers;
        for (const std::uint32_t question : {0u, 1u, 2u, 9u, 0xFFFFFFFFu}) {
            answers.push_back(kind.Query(question));
        }
        EXPECT_EQ(answers, expected[k].queries) << expected[k].name;
        EXPECT_FALSE(kind.IsCollecting());
        EXPECT_EQ(kind.GetConfiguration(), nullptr);
        EXPECT_FALSE(kind.ApplyConfiguration(boost::shared_ptr<CRealTimeTraceConfiguration>()));
        EXPECT_FALSE(kind.LoadHeader("trace.hdr"));
        EXPECT_FALSE(kind.SaveHeader("trace.hdr"));
        // The real-time trace kind is no control of these kinds: refused with code 0.
        std::uint32_t error = 77;
        EXPECT_FALSE(kind.Control(Request(true, eProfileKorvaTraceMechanism, 10, 1), error));
        EXPECT_EQ(error, 0u) << expected[k].name;
        error = 77;
        EXPECT_FALSE(kind.Control(Request(true, eProfileKorvaIP, 10, 1), error));
        EXPECT_EQ(error, 0u) << expected[k].name;
        // None of it reached the probe.
        EXPECT_EQ(comms->calls, std::vector<std::string>()) << expected[k].name;
        const LockedThread locked = kind.GetLockedThread();
        EXPECT_EQ(locked.found(), thread);
        EXPECT_EQ(locked.Acquire().object, thread);
    }
    std::uint32_t error = 77;
    EXPECT_FALSE(kinds[0]->Control(Request(true, eProfileStatistical, 10, 1), error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(SamplingCalls(), std::vector<std::string>());
}

TEST_F(profiler_target_test, sampling_starts_and_stops_through_the_thread) {
    CProfilerTarget_Statistical target(&Made(1));
    std::uint32_t error = 55;
    EXPECT_TRUE(target.Control(Request(true, eProfileStatistical, 500, 3), error));
    // Stopping hands over duration 0 whatever the first word holds.
    EXPECT_TRUE(target.Control(Request(false, eProfileStatistical, 777, 6), error));
    EXPECT_EQ(error, 55u);
    EXPECT_EQ(SamplingCalls(),
              (std::vector<std::string>{"ConfigureSampling 500 3 0", "ConfigureSampling 0 6 0"}));
    comms->ClearCalls();
    comms->Fail("ConfigureSampling");
    EXPECT_FALSE(target.Control(Request(true, eProfileStatistical, 500, 3), error));
    EXPECT_EQ(error, 1u);
    EXPECT_FALSE(target.Control(Request(false, eProfileStatistical, 500, 3), error));
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(SamplingCalls(),
              (std::vector<std::string>{"ConfigureSampling 500 3 0", "ConfigureSampling 0 3 0"}));
}

// A thread without a profiler of its own answers the one it embeds, the same at every call.
TEST_F(profiler_target_test, the_base_thread_answers_its_embedded_target) {
    CVornProfilerInterface* profiler = facade.threadView.GetRealTimeTrace(Thread(1));
    EXPECT_EQ(profiler, Made(1).GetProfilerInterface());
    EXPECT_EQ(profiler->GetName(), "No Profiler Interface");
    EXPECT_NE(facade.threadView.GetRealTimeTrace(Thread(0)), profiler);
}

} // namespace
