// The real-time trace object of targets without a trace system, the metric names, and the
// references scripts hold, which raise once the handler's table let the object go.

#include "scripting/handler/trace/real_time_trace_data.h"

#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/tests/support/typed_shape.h"
#include "scripting/handler/trace/trace_references.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;

std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::InvalidArgError& e) {
        return "InvalidArgError " + e.message() + "|" + e.argument_name();
    } catch (const Scripting::Error& e) {
        return "Error " + e.message() + "|" + e.argument_name();
    }
    return "nothing raised";
}

using handler_test::TypedShape;

class NoTraceTest : public ::testing::Test {
protected:
    NoTraceTest()
        : object(std::make_shared<Scripting::NoRealTimeTraceDataImpl>(demo.facade, demo.thread,
                                                                      demo.handler)),
          reference(object) {}

    handler_test::DemoHandler demo;
    std::shared_ptr<Scripting::RealTimeTraceData> object;
    Scripting::RealTimeTraceDataReference reference;
};

TEST(TraceMetricNameTest, NamesTheNineMetrics) {
    const std::vector<std::string> names = {
        "Timer",           "Performance Counter 0", "Performance Counter 1",
        "Issues",          "Issues Thread 0",       "Issues Thread 1",
        "Issues Thread 2", "Issues Thread 3",       "Event Packet Index"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Scripting::TraceMetricName(i), names[i]);
    }
    for (const int none : {-1, 9, 100}) {
        EXPECT_EQ(Scripting::TraceMetricName(none), "") << none;
    }
}

TEST_F(NoTraceTest, AnswersEmptyResults) {
    EXPECT_EQ(TypedShape(reference.GetTraceSettings()),
              "[28204:0, 28204:0, 28204:0, 28204:0, [[28204:0, 50500:None, 28204:0]], 28204:0, [], "
              "10101:false]");
    for (const Any& empty :
         {reference.TaskList(), reference.TaskActivity(0, 1), reference.Samples(0, 0, 0, 1),
          reference.CachedTaskActivity(0, 1), reference.CachedSamples(0, 0, 1),
          reference.PerformanceCounters(0, 1)}) {
        EXPECT_EQ(TypedShape(empty), "[]");
    }
    EXPECT_EQ(TypedShape(reference.GetSetupConfigurationDescription()), "[[], []]");
    reference.SetTraceSettings(99, 10);
}

TEST_F(NoTraceTest, RefusesLoadsAndSearches) {
    EXPECT_EQ(RaisedText([&] { reference.LoadAndProcessEventData("run.trace"); }),
              "Error Cannot load real time trace data 'run.trace' as no trace system defined for "
              "this processor type.|");
    EXPECT_EQ(RaisedText([&] { reference.SampleSearch(0, 0, -1, 0, 0); }),
              "InvalidArgError Real Time Trace SampleSearch(): not supported on this target|");
}

TEST_F(NoTraceTest, ReferencesShareTheCountAndRaiseOnceTheObjectIsGone) {
    Scripting::RealTimeTraceDataReference second(object);
    EXPECT_TRUE(second.SameObject(reference));
    reference.SetAccessCount(2);
    EXPECT_EQ(second.GetAccessCount(), 2);

    object.reset();
    const std::string gone = "Error The real time trace object has been destroyed.|";
    EXPECT_EQ(RaisedText([&] { reference.TaskList(); }), gone);
    EXPECT_EQ(RaisedText([&] { second.GetAccessCount(); }), gone);
    EXPECT_EQ(RaisedText([&] { second.SetAccessCount(1); }), gone);
}

} // namespace
