// The real-time trace object of MIPS targets over the recorded trace of the demonstration
// comms: two threads with interleaved frames, three counters (one never counting) and three
// tasks, so that each result shows every element with its kind, the counter rows leave out the
// silent counter, and the values that need 64 bits or a sign keep them.

#include "scripting/handler/trace/mips_real_time_trace_data.h"

#include "debug/comms/demo_trace_store.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/tests/support/raised_text.h"
#include "scripting/handler/tests/support/typed_shape.h"
#include "scripting/handler/trace/trace_references.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using handler_test::RaisedText;
using handler_test::TypedShape;
using Scripting::RealTimeTraceData;

// Every test gets a new object with its own store, so a metric or bucket count selected in one
// test does not reach the next. The tests call through the reference, as a script would, and
// compare the text that TypedShape makes of each result: a number for the element's kind, a colon,
// then its value.
class MipsTraceTest : public ::testing::Test {
protected:
    MipsTraceTest()
        : object(std::make_shared<Scripting::MipsRealTimeTraceDataImpl>(
              demo.thread, demo.handler, std::make_unique<CDemoMipsTraceStore>())),
          trace(object) {}

    // Declared before the object because members are built in declaration order and the object's
    // constructor takes the thread and the handler from here.
    handler_test::DemoHandler demo;
    std::shared_ptr<RealTimeTraceData> object;
    Scripting::RealTimeTraceDataReference trace;
};

// The idle task's key as the cached and search results give it, in a signed element: 2147483649 is
// 0x80000001, which reads as -2147483647 in 32 signed bits. TaskList gives the same key unsigned.
const std::string idle = "28204:-2147483647";

TEST_F(MipsTraceTest, SettingsListTheCountingCountersAndTheFrameIndex) {
    // The second element is the maximum of the selected metric, 7 for the frame index, and the
    // fourth is the bucket count, 0 until one is set. Counter 0 ends at 4294967301, which is 2^32
    // + 5, so a result cut to 32 bits would show 5.
    EXPECT_EQ(TypedShape(trace.GetTraceSettings()),
              "[28204:255, 20208:7, 20204:3, 28204:0, [[20208:0, 50500:counter 0, "
              "20208:4294967301], [20208:2, 50500:counter 2, 20208:7], [28204:255, 50500:frame "
              "index, 20208:7]], 28204:0, [], 10101:false]");
    trace.SetTraceSettings(2, 16);
    EXPECT_EQ(TypedShape(trace.GetTraceSettings()),
              "[28204:2, 20208:7, 20204:3, 28204:16, [[20208:0, 50500:counter 0, "
              "20208:4294967301], [20208:2, 50500:counter 2, 20208:7], [28204:255, 50500:frame "
              "index, 20208:7]], 28204:0, [], 10101:false]");
    // A counter that never counted can still be selected; numbers past the counters cannot.
    trace.SetTraceSettings(1, 4);
    // The maximum follows the selection: counter 1 stayed at zero, so its range is empty.
    EXPECT_EQ(TypedShape(trace.GetTraceSettings().get_element(1)), "20208:0");
    // The accepted numbers are 0 to 2 and 255, the frame index; 254 and 256 test both sides of
    // that special number.
    for (const int metric : {3, -1, 8, 254, 256}) {
        EXPECT_EQ(RaisedText([&] { trace.SetTraceSettings(metric, 4); }),
                  "InvalidArgError: The specified performance metric is not valid")
            << metric;
    }
    // A refused call leaves the earlier selection in place, here counter 1.
    EXPECT_EQ(TypedShape(trace.GetTraceSettings().get_element(0)), "28204:1");
}

TEST_F(MipsTraceTest, TasksComeInKeyOrder) {
    // The order is that of the unsigned keys: 5, 9, 2147483649. Compared as signed numbers, idle
    // would come first.
    EXPECT_EQ(TypedShape(trace.TaskList()),
              "[[20204:5, 28204:-1, 50500:worker], [20204:9, 28204:1, 50500:logger], "
              "[20204:2147483649, 28204:0, 50500:idle]]");
    // Task runs come from CachedTaskActivity; this call answers an empty list for the same range.
    EXPECT_EQ(TypedShape(trace.TaskActivity(0, 7)), "[]");
    EXPECT_EQ(TypedShape(trace.GetSetupConfigurationDescription()), "[[], []]");
}

TEST_F(MipsTraceTest, SamplesFollowTheSelectedMetric) {
    // The range takes in its start and leaves out its end, both in units of the selected metric;
    // `first` is the index of the thread's sample to begin at. With frames 2 to 6, thread 0 gives
    // its samples at 2 and 4 but not the one at 6.
    struct Case {
        int metric;
        std::uint32_t thread;
        std::uint32_t first;
        std::uint64_t start;
        std::uint64_t end;
        std::string samples;
    };
    const std::vector<Case> cases = {
        {255, 0, 0, 2, 6, "[[20208:2, 20204:1], [20208:4, 20204:2]]"},
        {255, 0, 2, 0, 7, "[[20208:4, 20204:2], [20208:6, 20204:3]]"},
        {255, 1, 0, 0, 100, "[[20208:1, 20204:0], [20208:3, 20204:1], [20208:5, 20204:2]]"},
        {255, 1, 3, 0, 100, "[]"},
        {0, 0, 0, 0x100000002ull, 0x100000004ull,
         "[[20208:4294967298, 20204:1], [20208:4294967299, 20204:2]]"},
        {2, 1, 0, 2, 5, "[[20208:2, 20204:1]]"},
    };
    for (const Case& c : cases) {
        // The metric has to be selected before the call, since it decides what start and end
        // measure: 2 is a frame under 255 but a counter value under 2.
        trace.SetTraceSettings(c.metric, 4);
        EXPECT_EQ(TypedShape(trace.Samples(c.thread, c.first, c.start, c.end)), c.samples)
            << c.metric << " " << c.thread << " " << c.start;
    }
    // The trace has threads 0 and 1, so 2 is the first number refused.
    EXPECT_EQ(RaisedText([&] { trace.Samples(2, 0, 0, 7); }),
              "InvalidArgError: The thread number specified is not valid");
}

TEST_F(MipsTraceTest, CachedResultsCutTheRangeIntoBuckets) {
    // The first list has one row per sample shown: metric value, task key, kind of access (0
    // instruction, 1 load, 2 store), index in the thread, bucket. The second has one row per
    // bucket: its number of samples and the task running at its end.
    trace.SetTraceSettings(255, 4);
    // Buckets [0, 2), [2, 4), [4, 6), [6, 8): one sample of thread 0 in each.
    EXPECT_EQ(TypedShape(trace.CachedSamples(0, 0, 8)),
              "[[[20208:0, " + idle + ", 20204:0, 28204:0, 28204:0], [20208:2, " + idle +
                  ", 20204:1, 28204:1, 28204:1], [20208:4, 28204:5, 20204:2, 28204:2, 28204:2], "
                  "[20208:6, " +
                  idle + ", 20204:0, 28204:3, 28204:3]], [[20204:1, " + idle + "], [20204:1, " +
                  idle + "], [20204:1, 28204:5], [20204:1, " + idle + "]]]");
    // One bucket over thread 1: each task with its first sample, the bucket ends in the worker.
    trace.SetTraceSettings(255, 1);
    // The logger's second sample, at frame 3, has no row of its own, but the bucket still counts
    // it: three samples, two rows.
    EXPECT_EQ(TypedShape(trace.CachedSamples(1, 0, 7)),
              "[[[20208:1, 28204:9, 20204:0, 28204:0, 28204:0], [20208:5, 28204:5, 20204:2, "
              "28204:2, 28204:0]], [[20204:3, 28204:5]]]");
    // A range that starts after a sample counts from the task that sample ran.
    trace.SetTraceSettings(255, 2);
    // The buckets are [4, 5) and [5, 6). The first holds no sample, yet it names task 9, the
    // logger, which has run since frame 3.
    EXPECT_EQ(TypedShape(trace.CachedSamples(1, 4, 6)),
              "[[[20208:5, 28204:5, 20204:2, 28204:2, 28204:1]], [[20204:0, 28204:9], "
              "[20204:1, 28204:5]]]");
    EXPECT_EQ(RaisedText([&] { trace.CachedSamples(2, 0, 7); }),
              "InvalidArgError: The thread number specified is not valid");

    // Seven buckets over frames 0 to 7 are one frame wide, narrower than the gap of two frames
    // between the idle runs. Each row is thread, task key, first frame, last frame.
    trace.SetTraceSettings(255, 7);
    // Thread 0: idle over frames 0 to 4, the worker 4 to 6, idle again at 6 (too far from its
    // first run to merge); thread 1: the logger 1 to 5, the worker at 5. Runs still open
    // at the end come in task order.
    EXPECT_EQ(TypedShape(trace.CachedTaskActivity(0, 7)),
              "[[20204:0, " + idle + ", 20208:0, 20208:4], [20204:0, " + idle +
                  ", 20208:6, 20208:6], [20204:0, 28204:5, 20208:4, 20208:6], [20204:1, "
                  "28204:5, 20208:5, 20208:5], [20204:1, 28204:9, 20208:1, 20208:5]]");
    // Two buckets: the idle runs merge over the worker's.
    trace.SetTraceSettings(255, 2);
    // A bucket is now about three frames wide, so the gap from 4 to 6 no longer separates the idle
    // runs and they become one from 0 to 6.
    EXPECT_EQ(TypedShape(trace.CachedTaskActivity(0, 7)),
              "[[20204:0, " + idle +
                  ", 20208:0, 20208:6], [20204:0, 28204:5, 20208:4, 20208:6], [20204:1, "
                  "28204:5, 20208:5, 20208:5], [20204:1, 28204:9, 20208:1, 20208:5]]");
    // An empty range gives an empty list, not an error.
    EXPECT_EQ(TypedShape(trace.CachedTaskActivity(3, 3)), "[]");
}

TEST_F(MipsTraceTest, PerformanceCountersAtEachBucketEnd) {
    // Two buckets over 0 to 7 end at 3, the half rounded down, and at 7. A row holds the bucket
    // end and then all three counters, so the silent one keeps its column as 0, unlike in the
    // settings.
    trace.SetTraceSettings(255, 2);
    // At frame 3 the latest sample is thread 1's second; at 7 thread 0's last.
    EXPECT_EQ(TypedShape(trace.PerformanceCounters(0, 7)),
              "[[20208:3, 20208:4294967298, 20208:0, 20208:2], [20208:7, 20208:4294967301, "
              "20208:0, 20208:7]]");
    // With counter 2 selected, the end 4 is a value of that counter, and the row shows the
    // counters of the sample that reached it.
    trace.SetTraceSettings(2, 1);
    EXPECT_EQ(TypedShape(trace.PerformanceCounters(0, 4)),
              "[[20208:4, 20208:4294967299, 20208:0, 20208:4]]");
    EXPECT_EQ(TypedShape(trace.PerformanceCounters(4, 4)), "[]");
}

TEST_F(MipsTraceTest, SearchesFindTheSampleAndDescribeIt) {
    // Thread 0's first sample: thread, task key, sample index, metric value, description, address,
    // task name, kind of access. Its address has the upper 32 bits set and must keep them; the
    // other samples' addresses fit in 32 bits.
    const std::string first = "[20204:0, " + idle +
                              ", 28204:0, 20208:0, 50500:instruction at 0xffffffff80001000, "
                              "20208:18446744071562072064, 50500:idle, 20204:0]";
    struct Case {
        std::uint32_t operation;
        std::uint32_t thread;
        int task;
        std::uint32_t sample;
        // A position in the selected metric, here the frame index, except for
        // FIND_BY_PACKET_INDEX, which reads it as a packet number.
        std::uint32_t metric;
        std::string found;
    };
    // Stepping wraps at both ends: forward from sample 3 of thread 0 gives sample 0, and backward
    // from 0 gives 3. A task of -1 accepts any task, while task 5 skips the logger's samples and
    // finds the worker at frame 5. From frame 3, PREVIOUS_THREAD has thread 0's samples at 2 and 4
    // equally near and takes the later one.
    const std::vector<Case> cases = {
        {RealTimeTraceData::INITIALISE, 0, -1, 2, 0, first},
        {RealTimeTraceData::SEARCH_FORWARD, 0, -1, 3, 0, first},
        {RealTimeTraceData::SEARCH_FORWARD, 1, -1, 0, 0,
         "[20204:1, 28204:9, 28204:1, 20208:3, 50500:load at 0x80003004, 20208:2147495940, "
         "50500:logger, 20204:1]"},
        {RealTimeTraceData::SEARCH_BACKWARD, 0, -1, 0, 0,
         "[20204:0, " + idle + ", 28204:3, 20208:6, 50500:instruction at 0x80002008, " +
             "20208:2147491848, 50500:idle, 20204:0]"},
        {RealTimeTraceData::NEXT_THREAD, 0, -1, 0, 3,
         "[20204:1, 28204:9, 28204:1, 20208:3, 50500:load at 0x80003004, 20208:2147495940, "
         "50500:logger, 20204:1]"},
        {RealTimeTraceData::PREVIOUS_THREAD, 1, -1, 0, 3,
         "[20204:0, 28204:5, 28204:2, 20208:4, 50500:store at 0x80002000, 20208:2147491840, "
         "50500:worker, 20204:2]"},
        {RealTimeTraceData::FIND_NEAREST_TO_METRIC, 1, 5, 0, 0,
         "[20204:1, 28204:5, 28204:2, 20208:5, 50500:store at 0x80003008, 20208:2147495944, "
         "50500:worker, 20204:2]"},
        {RealTimeTraceData::FIND_NEAREST_TO_METRIC, 0, -1, 0, 100,
         "[20204:0, " + idle + ", 28204:3, 20208:6, 50500:instruction at 0x80002008, " +
             "20208:2147491848, 50500:idle, 20204:0]"},
        {RealTimeTraceData::FIND_BY_PACKET_INDEX, 1, -1, 0, 4,
         "[20204:1, 28204:5, 28204:2, 20208:5, 50500:store at 0x80003008, 20208:2147495944, "
         "50500:worker, 20204:2]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypedShape(trace.SampleSearch(c.operation, c.thread, c.task, c.sample, c.metric)),
                  c.found)
            << c.operation << " " << c.thread;
    }
    // The trace has seven packets, 0 to 6, so packet 7 is the first one refused.
    const std::vector<std::pair<std::function<void()>, std::string>> refused = {
        {[&] { trace.SampleSearch(7, 0, -1, 0, 0); },
         "InvalidArgError: Real Time Trace SampleSearch(): Unknown operation specified"},
        {[&] { trace.SampleSearch(0, 2, -1, 0, 0); },
         "InvalidArgError: The thread number specified is not valid"},
        {[&] { trace.SampleSearch(RealTimeTraceData::FIND_BY_PACKET_INDEX, 0, -1, 0, 7); },
         "InvalidArgError: The sample number specified is not valid"},
    };
    for (const auto& [call, text] : refused) {
        EXPECT_EQ(RaisedText(call), text);
    }
}

TEST_F(MipsTraceTest, LoadingGoesToTheStore) {
    EXPECT_EQ(trace.LoadAndProcessEventData("capture.rtt"),
              "The demonstration target serves its recorded trace; 'capture.rtt' was not loaded.");
}

} // namespace
