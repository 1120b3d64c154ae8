// XQ's real-time trace objects, statistical profilers and real-time trace collection on a
// demonstration MIPS target, whose comms hold a recorded trace and whose profiler target lists PC
// sampling but no real-time trace: the objects' lifetimes through the handler's tables, and the
// refusals. On a demonstration Korva core (a small thread model of the tests serves its processor
// code), the Korva object reads the comms' recorded Korva trace.

#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/tests/support/typed_shape.h"
#include "scripting/handler/trace/trace_references.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Scripting::Any;

std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::ProfilerError& e) {
        return "ProfilerError " + e.message();
    } catch (const Scripting::InvalidArgError& e) {
        return "InvalidArgError " + e.message();
    } catch (const Scripting::Error& e) {
        return "Error " + e.message();
    }
    return "nothing raised";
}

class ProfilerOperationsTest : public ::testing::Test {
protected:
    operations_test::DemoHandlerSession session;
    Scripting::Handler& xq = session.handler;
    const Any threadName = Any(session.Thread().ToString());
};

TEST_F(ProfilerOperationsTest, RealTimeTraceLivesUntilEveryCreateIsMatched) {
    std::unique_ptr<Scripting::RealTimeTraceDataReference> first(xq.CreateRealTimeTrace());
    std::unique_ptr<Scripting::RealTimeTraceDataReference> second(xq.CreateRealTimeTrace());
    EXPECT_TRUE(first->SameObject(*second));
    EXPECT_EQ(first->GetAccessCount(), 1);
    // The demonstration comms hold a recorded trace for the MIPS core: the MIPS object reads it.
    EXPECT_EQ(Any::ToString(first->SampleSearch(0, 0, -1, 0, 0).get_element(4)),
              "instruction at 0xffffffff80001000");

    xq.DestroyRealTimeTrace(threadName);
    EXPECT_EQ(second->GetAccessCount(), 0);
    xq.DestroyRealTimeTrace(threadName);
    const std::string gone = "Error The real time trace object has been destroyed.";
    EXPECT_EQ(RaisedText([&] { first->TaskList(); }), gone);
    EXPECT_EQ(RaisedText([&] { second->GetAccessCount(); }), gone);
    EXPECT_EQ(RaisedText([&] { xq.DestroyRealTimeTrace(threadName); }),
              "Error Cannot DestroyRealTimeTrace() as no real time trace profiler defined for "
              "specified thread.");

    // A new object after the old one went: a fresh count, and the old references stay dead.
    std::unique_ptr<Scripting::RealTimeTraceDataReference> third(xq.CreateRealTimeTrace());
    EXPECT_EQ(third->GetAccessCount(), 0);
    EXPECT_FALSE(third->SameObject(*first));
    EXPECT_EQ(RaisedText([&] { first->TaskList(); }), gone);
}

TEST_F(ProfilerOperationsTest, TargetsWithoutProfilesAreRefused) {
    // The MIPS core's profiler target lists PC sampling: the thread gets one profiler, idle
    // until started, until it is destroyed.
    std::unique_ptr<Scripting::StatisticalProfilerReference> profiler(
        xq.CreateStatisticalProfiler());
    EXPECT_FALSE(profiler->Collecting());
    EXPECT_EQ(profiler->NumberOfSamplesCollected(), 0);
    EXPECT_EQ(RaisedText([&] { delete xq.CreateStatisticalProfiler(); }),
              "Error Cannot create two statistical profiler collectors on the same hardware "
              "thread.");
    xq.DestroyStatisticalProfiler(threadName);
    EXPECT_EQ(RaisedText([&] { profiler->Collecting(); }),
              "Error The statistical profiler has been destroyed.");
    EXPECT_EQ(RaisedText([&] { xq.DestroyStatisticalProfiler(threadName); }),
              "Error Cannot DestroyStatisticalProfiler() as no profiler defined for specified "
              "thread.");
    EXPECT_FALSE(xq.IsStatisticalProfilerCollectingOnThisProbe(session.Thread()));

    const std::string noProfiler = "ProfilerError No profiler available";
    const std::function<void()> calls[] = {
        [&] { xq.RTTStartCollection("raw.rtt"); },
        [&] { xq.RTTStartCollection("raw.rtt", "out.rtt", true, 5); },
        [&] { xq.RTTStopCollection(); },
        [&] { xq.RTTDownloadData("raw.rtt", "", 100); },
        [&] { xq.RTTGetProgress(); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(RaisedText(call), noProfiler);
    }
}

// The temporary list files in the current directory.
int LargeFilesHere() {
    int count = 0;
    DIR* directory = ::opendir(".");
    while (const dirent* entry = directory != nullptr ? ::readdir(directory) : nullptr) {
        count += std::string(entry->d_name).rfind("LargeFile_", 0) == 0 ? 1 : 0;
    }
    if (directory != nullptr) {
        ::closedir(directory);
    }
    return count;
}

using handler_test::Shape;

// The demonstration probe "demo qlv1 trace", whose core is of the Korva family: until the
// product has a Korva thread model, the tests' model thread serves the core's code.
class KorvaTraceOperationsTest : public ::testing::Test {
protected:
    thread_factory::ScopedModel korvaModel{
        thread_factory::ThreadModel::qlv1,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) -> std::unique_ptr<CGenericThread> {
            return std::make_unique<xq_test::model_thread>(comms, id, processor);
        }};
    operations_test::DemoHandlerSession session{"qlv1 trace"};
    // The recording's counter lists are temporary files of the current directory.
    test_support::working_directory here{session.scratch.path()};
    Scripting::Handler& xq = session.handler;
    const Any threadName = Any(session.Thread().ToString());
};

TEST_F(KorvaTraceOperationsTest, TheKorvaObjectReadsTheRecordingOfTheComms) {
    std::unique_ptr<Scripting::RealTimeTraceDataReference> trace(xq.CreateRealTimeTrace());
    EXPECT_GT(LargeFilesHere(), 0);
    EXPECT_EQ(Shape(trace->TaskList()),
              "[[0, 0, 'main'], [0, 1, 'Idle Task'], [0, 2, 'Task 0x00001234'], [3, 0, 'Thread "
              "3']]");
    const Any settings = trace->GetTraceSettings();
    ASSERT_EQ(settings.size(), 8u);
    // Metric 0, the timer, is selected: its last value passes 2^32.
    EXPECT_EQ(Shape(settings.get_element(1)), "4294967346");
    EXPECT_EQ(Shape(settings.get_element(2)), "3");
    const Any counters = settings.get_element(4);
    ASSERT_EQ(counters.size(), 9u);
    const std::uint64_t maxima[] = {4294967346u, 5, 0, 0, 0, 0, 0, 10, 6};
    for (std::int32_t metric = 0; metric < 9; ++metric) {
        EXPECT_EQ(Shape(counters.get_element(metric).get_element(2)),
                  std::to_string(maxima[metric]))
            << metric;
    }
    // The second task switch covers samples 2 and 3, 20 and 30 past the timer's base.
    EXPECT_EQ(Shape(trace->Samples(0, 1, 0x100000000ull, 0x100000032ull)),
              "[[4294967316, 2], [4294967326, 3]]");
    trace->SetTraceSettings(8, 3, Any());
    EXPECT_EQ(Shape(trace->Samples(0, 2, 0, 6)), "[[4, 4], [5, 5]]");
    // The first sample at packet index 3 reports its program counter with the two low bits
    // cleared.
    const Any found =
        trace->SampleSearch(Scripting::RealTimeTraceData::FIND_NEAREST_TO_METRIC, 0, -1, 0, 3);
    EXPECT_EQ(Shape(found.get_element(2)), "3");
    EXPECT_EQ(Shape(found.get_element(4)), "'event 3 of thread 0'");
    EXPECT_EQ(Shape(found.get_element(5)), std::to_string(0x8000100Cu));
    EXPECT_EQ(Shape(found.get_element(6)), "''");
    EXPECT_EQ(Shape(found.get_element(7)), "4294967295");
    EXPECT_EQ(trace->LoadAndProcessEventData("capture.rtt"),
              "The demonstration target serves its recorded trace; 'capture.rtt' was not loaded.");

    // The recording, its list files included, goes with the object.
    xq.DestroyRealTimeTrace(threadName);
    EXPECT_EQ(LargeFilesHere(), 0);
    EXPECT_EQ(RaisedText([&] { trace->TaskList(); }),
              "Error The real time trace object has been destroyed.");
}

} // namespace
