// The Korva real-time trace object over a trace event store of the tests' own: the store keeps
// its threads, packets and per-thread metric caches as a loaded trace does, the packets'
// counters in a performance counter store that it answers from as a loaded trace does, and the
// caches count their rebuild steps, so that the tests see which settings changes rebuild them.

#include "scripting/handler/trace/korva_real_time_trace_data.h"

#include "debug/facade/vorn_profiler_interface.h"
#include "debug/tests/support/model_thread.h"
#include "debug/trace/korva_performance_counter_store.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/handler/tests/support/typed_shape.h"
#include "scripting/handler/trace/korva_trace_counters.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::RealTimeTraceData;
using Scripting::TraceCounters;
using Scripting::TraceSample;
using Scripting::TraceTask;
using Scripting::TraceTaskRecord;
using Scripting::TraceWindow;

constexpr std::uint32_t task_switch = 0x20000000u | (1u << 19);
constexpr std::uint32_t task_switch_6 = 0x20000000u | (6u << 19);
constexpr std::uint32_t other_record = 0x30000000u | (1u << 19);

struct StoreThread;

// What the store computes the metric of a sample with.
using SampleMetric = std::function<std::uint64_t(const StoreThread&, std::uint32_t)>;

class KeptCache : public Scripting::TraceMetricCache {
public:
    explicit KeptCache(SampleMetric metricOf, const StoreThread& thread)
        : metricOf_(std::move(metricOf)), thread_(&thread) {}

    int Metric() const override { return metric; }
    void SetMetric(int value) override { metric = value; }
    bool SetCounts(std::uint32_t sampleCount, std::uint32_t packetCount,
                   std::int32_t resolutionValue) override {
        const bool changed = sampleCount != samples || packetCount != packets;
        samples = sampleCount;
        packets = packetCount;
        resolution = resolutionValue;
        return changed;
    }
    void StartRebuild(const boost::shared_ptr<zel::progress>&) override {
        ++rebuilds;
        stepsLeft = 2;
    }
    bool RebuildStep() override {
        if (stepsLeft > 0) {
            --stepsLeft;
            ++steps;
        }
        return stepsLeft > 0;
    }
    void SwitchMetric(int) override { ++switches; }
    TraceWindow Window(std::uint64_t from, std::uint64_t to) override;
    void ClearWindow() override { ++clears; }

    int metric = 0;
    std::uint32_t samples = 0;
    std::uint32_t packets = 0;
    std::int32_t resolution = 0;
    int rebuilds = 0;
    int steps = 0;
    int stepsLeft = 0;
    int switches = 0;
    int clears = 0;
    // The state and level word every window answers.
    std::uint32_t status = 0;
    std::uint32_t level = 0;

private:
    SampleMetric metricOf_;
    const StoreThread* thread_;
};

struct StoreThread {
    std::uint32_t number = 0;
    std::vector<TraceSample> samples;
    std::vector<TraceTaskRecord> records;
    std::vector<TraceTask> tasks;
    int osKind = 1;
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    std::unique_ptr<KeptCache> cache;
};

TraceWindow KeptCache::Window(std::uint64_t from, std::uint64_t to) {
    TraceWindow window;
    const auto count = static_cast<std::uint32_t>(thread_->samples.size());
    window.firstSample = count;
    window.endSample = count;
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::uint64_t value = metricOf_(*thread_, s);
        if (value >= from && window.firstSample == count) {
            window.firstSample = s;
        }
        if (value >= to) {
            window.endSample = s;
            break;
        }
    }
    window.endSample = std::max(window.endSample, window.firstSample);
    window.status = status;
    window.level = level;
    return window;
}

class KeptStore : public Scripting::RealTimeTraceEvents {
public:
    void SetFileName(const std::string& file) override { fileName = file; }
    void LoadAndProcessEventData(std::shared_ptr<Scripting::RealTimeTraceConfiguration> config,
                                 const boost::shared_ptr<zel::progress>&, int from, int to,
                                 std::string& message) override {
        loadedWithConfiguration = config != nullptr;
        progressRange = {from, to};
        if (fileName != loadable) {
            message = "failed to load event data '" + fileName + "'";
        }
    }
    int SelectedMetric() const override { return selected; }
    void SelectMetric(int metric) override {
        selected = metric;
        applied = true;
    }
    // The counter answers come from the store's performance counter store.
    std::uint64_t MetricMaximum(int metric) const override {
        return packetCounters.MetricMaximum(metric);
    }
    std::uint32_t PacketCount() const override { return packetCounters.PacketCount(); }
    TraceCounters PacketCounters(std::uint32_t packet) const override {
        return packetCounters.PacketCounters(packet);
    }
    TraceCounters CountersAt(std::uint64_t value) const override {
        return packetCounters.CountersAt(selected, value);
    }
    std::uint32_t TraceControlWord(std::uint32_t thread) const override {
        return controlWords.at(thread);
    }
    std::uint32_t ThreadCount() const override {
        return static_cast<std::uint32_t>(threads.size());
    }
    std::uint32_t ThreadNumber(std::uint32_t thread) const override {
        return threads.at(thread)->number;
    }
    std::uint32_t SampleCount(std::uint32_t thread) const override {
        return static_cast<std::uint32_t>(threads.at(thread)->samples.size());
    }
    TraceSample Sample(std::uint32_t thread, std::uint32_t sample) const override {
        return threads.at(thread)->samples.at(sample);
    }
    std::string DescribeSample(std::uint32_t thread, std::uint32_t sample) const override {
        return "sample " + std::to_string(thread) + "." + std::to_string(sample);
    }
    std::uint32_t TaskRecordCount(std::uint32_t thread) const override {
        return static_cast<std::uint32_t>(threads.at(thread)->records.size());
    }
    TraceTaskRecord TaskRecord(std::uint32_t thread, std::uint32_t record) const override {
        return threads.at(thread)->records.at(record);
    }
    std::uint32_t TaskCount(std::uint32_t thread) const override {
        return static_cast<std::uint32_t>(threads.at(thread)->tasks.size());
    }
    TraceTask Task(std::uint32_t thread, std::uint32_t task) const override {
        return threads.at(thread)->tasks.at(task);
    }
    int OperatingSystemKind(std::uint32_t thread) const override {
        return threads.at(thread)->osKind;
    }
    std::int32_t LowestLevel(std::uint32_t thread) const override {
        return threads.at(thread)->lowest;
    }
    std::int32_t HighestLevel(std::uint32_t thread) const override {
        return threads.at(thread)->highest;
    }
    Scripting::TraceMetricCache& MetricCache(std::uint32_t thread) override {
        return *threads.at(thread)->cache;
    }

    // A thread of the given number with `count` samples, sample s in packet s.
    StoreThread& AddThread(std::uint32_t number, std::uint32_t count) {
        threads.push_back(std::make_unique<StoreThread>());
        StoreThread& thread = *threads.back();
        thread.number = number;
        for (std::uint32_t s = 0; s < count; ++s) {
            TraceSample sample;
            sample.packet = s;
            sample.packetIndex = s;
            sample.kind = 0x10 + s;
            sample.hasProgramCounter = s % 2 == 1;
            sample.programCounter = 0x80001003 + 4 * s;
            thread.samples.push_back(sample);
        }
        thread.cache = std::make_unique<KeptCache>(
            [this](const StoreThread& t, std::uint32_t s) {
                const TraceSample& sample = t.samples.at(s);
                return selected == 8
                           ? sample.packetIndex
                           : PacketCounters(sample.packet)[static_cast<std::size_t>(selected)];
            },
            thread);
        return thread;
    }

    std::string fileName;
    std::string loadable = "good.rtt";
    bool loadedWithConfiguration = true;
    std::pair<int, int> progressRange;
    int selected = 0;
    bool applied = false;
    CKorvaPerformanceCounterCache counters;
    Scripting::KorvaTraceCounters packetCounters{counters};
    std::vector<std::uint32_t> controlWords = {0, 0, 0, 0};
    std::vector<std::unique_ptr<StoreThread>> threads;
};

using handler_test::Shape;

std::string Raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const Scripting::InvalidArgError& e) {
        return e.message() + "|" + e.argument_name();
    } catch (const Scripting::Error& e) {
        return "Error " + e.message();
    }
    return "nothing raised";
}

// Ten packets whose timer counts 0, 10, ... 90, whose counter 1 counts 0, 1, ... 9 and whose
// counter 7 counts 100 to 109, kept in a performance counter store; thread 0
// with ten samples in three task switch records (tasks 1, 2, 3 from samples 0, 3 and 6) and a
// record of another kind; thread 5 without samples.
class KorvaTraceTest : public ::testing::Test {
protected:
    KorvaTraceTest() {
        // The last counter counts from a base of 100.
        store->counters.AddBase({{0, 0, 0, 0, 0, 0, 0, 100}});
        store->counters.AddBaseIndex(0, 0);
        for (unsigned p = 0; p < 10; ++p) {
            store->counters.AddDelta({{10 * p, p, 0, 0, 0, 0, 0, p}});
        }
        StoreThread& first = store->AddThread(0, 10);
        first.records = {{0, 3, 1, task_switch, 0},
                         {3, 6, 2, task_switch_6, 3},
                         {6, 8, 9, other_record, 6},
                         {8, 10, 3, task_switch, 8}};
        first.tasks = {{"main", true, 1}, {"", false, 0}, {"lost", false, 0x1234}};
        store->AddThread(5, 0);
    }

    handler_test::DemoHandler demo;
    // The counter store's lists live in temporary files of the scratch directory.
    test_support::working_directory here{demo.scratch.path()};
    std::shared_ptr<KeptStore> store = std::make_shared<KeptStore>();
    Scripting::KorvaRealTimeTraceDataImpl trace{demo.facade, demo.thread, demo.handler, store};
};

TEST_F(KorvaTraceTest, RangesAreCheckedAgainstEachOtherAndTheMaximum) {
    const struct {
        std::uint64_t start, end;
        const char* raised;
    } cases[] = {
        {5, 3, "The start is greater than the end in the specified range|(5 > 3)"},
        {91, 95, "The start is greater than the maximum performance metric value|(91 > 90)"},
        {10, 91, "The end is greater than the maximum performance metric value|(91 > 90)"},
        {0, 90, "nothing raised"},
    };
    const std::function<void(std::uint64_t, std::uint64_t)> operations[] = {
        [&](std::uint64_t s, std::uint64_t e) { trace.TaskActivity(s, e); },
        [&](std::uint64_t s, std::uint64_t e) { trace.CachedTaskActivity(s, e); },
        [&](std::uint64_t s, std::uint64_t e) { trace.CachedSamples(0, s, e); },
        [&](std::uint64_t s, std::uint64_t e) { trace.PerformanceCounters(s, e); },
    };
    for (const auto& c : cases) {
        for (const auto& operation : operations) {
            EXPECT_EQ(Raised([&] { operation(c.start, c.end); }), c.raised) << c.start;
        }
    }
    EXPECT_EQ(Raised([&] { trace.CachedSamples(2, 0, 1); }),
              "The thread number specified is not valid|");
}

TEST_F(KorvaTraceTest, TaskListNamesTasksByTheirThreadsSystem) {
    EXPECT_EQ(
        Shape(trace.TaskList()),
        "[[0, 0, 'main'], [0, 1, 'Idle Task'], [0, 2, 'Task 0x00001234'], [5, 0, 'Thread 5']]");
    store->threads[0]->osKind = 2;
    EXPECT_EQ(Shape(trace.TaskList()),
              "[[0, 0, 'main'], [0, 1, '<pid 0>'], [0, 2, '<pid 4660>'], [5, 0, 'Thread 5']]");
    store->threads[0]->osKind = 7;
    EXPECT_EQ(Shape(trace.TaskList()),
              "[[0, 0, 'main'], [0, 1, 'Task 0x00000000'], [0, 2, 'Task 0x00001234'], [5, 0, "
              "'Thread 5']]");
}

TEST_F(KorvaTraceTest, TaskActivityAndSamplesKeepToTheRange) {
    // Start included, end excluded; the record of another kind takes no part.
    EXPECT_EQ(Shape(trace.TaskActivity(0, 80)), "[[0, 1, 0, 0], [0, 2, 1, 30]]");
    EXPECT_EQ(Shape(trace.TaskActivity(30, 90)), "[[0, 2, 1, 30], [0, 3, 3, 80]]");
    EXPECT_EQ(Shape(trace.Samples(0, 1, 40, 60)), "[[40, 4], [50, 5]]");
    // The record's last sample lies below the start.
    EXPECT_EQ(Shape(trace.Samples(0, 0, 25, 90)), "[]");
    // A record past the last has no samples.
    EXPECT_EQ(Shape(trace.Samples(0, 9, 0, 90)), "[]");
    EXPECT_EQ(Raised([&] { trace.Samples(2, 0, 0, 1); }),
              "The thread number specified is not valid|");
}

TEST_F(KorvaTraceTest, CachedOperationsFollowTheResolution) {
    // No buckets yet: every switch merges, and there are neither points nor buckets.
    EXPECT_EQ(Shape(trace.CachedTaskActivity(0, 90)), "[[0, 2, 0, 30], [0, 3, 30, 80]]");
    EXPECT_EQ(Shape(trace.PerformanceCounters(0, 90)), "[]");
    EXPECT_EQ(Shape(trace.CachedSamples(0, 0, 90)), "[[], []]");

    trace.SetTraceSettings(0, 3, Any());
    EXPECT_EQ(Shape(trace.PerformanceCounters(0, 90)),
              "[[30, 30, 3, 0, 0, 0, 0, 0, 103], [60, 60, 6, 0, 0, 0, 0, 0, 106], "
              "[90, 90, 9, 0, 0, 0, 0, 0, 109]]");
    EXPECT_EQ(Shape(trace.PerformanceCounters(40, 40)), "[]");
    EXPECT_EQ(Shape(trace.CachedTaskActivity(40, 40)), "[]");
    // One sample per task and bucket: buckets [0, 30), [30, 60), [60, 90); the task at a sample is
    // that of the record after the sample's record (the record of another kind counts here).
    EXPECT_EQ(Shape(trace.CachedSamples(0, 0, 90)),
              "[[[0, 2, 16, 0, 0], [30, 9, 19, 3, 1], [60, 3, 22, 6, 2], [80, 0, 24, 8, 2]], "
              "[[0, 0], [0, 0], [0, 0]]]");
}

TEST_F(KorvaTraceTest, BucketsCarryStateAndLevelWithTagInformation) {
    store->controlWords[0] = 1u << 9;
    store->threads[0]->lowest = 2;
    store->threads[0]->highest = 6;
    KeptCache& cache = *store->threads[0]->cache;
    // State 8 with no low bits, base level 5, change -1.
    cache.status = 0x80000000u;
    cache.level = 0xFF000005u;
    trace.SetTraceSettings(0, 2, Any());
    const Any buckets = trace.CachedSamples(0, 0, 90).get_element(1);
    // The first bucket gains 3 as the base lies above the lowest level; levels are 5 - 1 - 2.
    EXPECT_EQ(Shape(buckets), "[[11, 2], [8, 2]]");
}

TEST_F(KorvaTraceTest, SettingsRebuildOnlyChangedCaches) {
    KeptCache& cache = *store->threads[0]->cache;
    EXPECT_EQ(Raised([&] { trace.SetTraceSettings(9, 4, Any()); }),
              "The specified performance metric is not valid|");
    EXPECT_FALSE(store->applied);
    EXPECT_EQ(trace.resolution(), 0);

    trace.SetTraceSettings(0, 4, Any());
    EXPECT_EQ(cache.rebuilds, 1);
    EXPECT_EQ(cache.steps, 2);
    EXPECT_EQ(cache.clears, 1);
    EXPECT_TRUE(store->applied);
    EXPECT_EQ(trace.resolution(), 4);

    // Another resolution alone, then another counter metric: no rebuild.
    trace.SetTraceSettings(0, 8, Any());
    trace.SetTraceSettings(1, 8, Any());
    EXPECT_EQ(cache.rebuilds, 1);
    EXPECT_EQ(cache.switches, 1);
    EXPECT_EQ(cache.resolution, 8);
    EXPECT_EQ(store->selected, 1);
    // To and from the packet index: rebuilds.
    trace.SetTraceSettings(8, 8, Any());
    trace.SetTraceSettings(2, 8, Any());
    EXPECT_EQ(cache.rebuilds, 3);
    EXPECT_EQ(cache.clears, 5);
}

TEST_F(KorvaTraceTest, SearchesMoveThroughSamplesAndThreads) {
    const struct {
        std::uint32_t operation, thread;
        int task;
        std::uint32_t sample, metric;
        const char* result;
    } cases[] = {
        {RealTimeTraceData::INITIALISE, 0, -1, 7, 0,
         "[0, 2, 0, 0, 'sample 0.0', 4294967295, '', 4294967295]"},
        {RealTimeTraceData::SEARCH_FORWARD, 0, -1, 9, 0,
         "[0, 2, 0, 0, 'sample 0.0', 4294967295, '', 4294967295]"},
        {RealTimeTraceData::SEARCH_FORWARD, 0, -1, 4, 0,
         "[0, 9, 5, 50, 'sample 0.5', 2147487764, '', 4294967295]"},
        {RealTimeTraceData::SEARCH_BACKWARD, 0, -1, 0, 0,
         "[0, 0, 9, 90, 'sample 0.9', 2147487780, '', 4294967295]"},
        {RealTimeTraceData::FIND_NEAREST_TO_METRIC, 0, -1, 0, 25,
         "[0, 9, 3, 30, 'sample 0.3', 2147487756, '', 4294967295]"},
        // The first sample at or above 0 whose task is 3.
        {RealTimeTraceData::FIND_NEAREST_TO_METRIC, 0, 3, 0, 0,
         "[0, 3, 6, 60, 'sample 0.6', 4294967295, '', 4294967295]"},
        // No sample of task 7: the window's first sample.
        {RealTimeTraceData::FIND_NEAREST_TO_METRIC, 0, 7, 0, 41,
         "[0, 9, 5, 50, 'sample 0.5', 2147487764, '', 4294967295]"},
        {RealTimeTraceData::FIND_BY_PACKET_INDEX, 0, -1, 6, 0,
         "[0, 3, 6, 60, 'sample 0.6', 4294967295, '', 4294967295]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shape(trace.SampleSearch(c.operation, c.thread, c.task, c.sample, c.metric)),
                  c.result)
            << c.operation << " " << c.sample;
    }
    EXPECT_EQ(Raised([&] { trace.SampleSearch(7, 0, -1, 0, 0); }),
              "Real Time Trace SampleSearch(): Unknown operation specified|");
    EXPECT_EQ(Raised([&] { trace.SampleSearch(0, 2, -1, 0, 0); }),
              "The thread number specified is not valid|");
    // Samples the thread does not have: past its end, or on a thread without samples.
    EXPECT_EQ(
        Raised([&] { trace.SampleSearch(RealTimeTraceData::FIND_BY_PACKET_INDEX, 0, -1, 10, 0); }),
        "The sample number specified is not valid|");
    EXPECT_EQ(Raised([&] { trace.SampleSearch(RealTimeTraceData::INITIALISE, 1, -1, 0, 0); }),
              "The sample number specified is not valid|");
    // The next thread of thread 1 is thread 0, searched from the metric value.
    EXPECT_EQ(Shape(trace.SampleSearch(RealTimeTraceData::NEXT_THREAD, 1, -1, 0, 35)),
              "[0, 9, 4, 40, 'sample 0.4', 4294967295, '', 4294967295]");
    EXPECT_EQ(Shape(trace.SampleSearch(RealTimeTraceData::PREVIOUS_THREAD, 1, -1, 0, 35)),
              "[0, 9, 4, 40, 'sample 0.4', 4294967295, '', 4294967295]");
    store->threads.pop_back();
    // With one thread the given sample stays.
    EXPECT_EQ(Shape(trace.SampleSearch(RealTimeTraceData::NEXT_THREAD, 0, -1, 8, 35)),
              "[0, 0, 8, 80, 'sample 0.8', 4294967295, '', 4294967295]");
}

TEST_F(KorvaTraceTest, LoadsReportTheStoresMessage) {
    store->SetFileName("old.rtt");
    EXPECT_EQ(trace.LoadAndProcessEventData("good.rtt", Any()), "");
    EXPECT_EQ(store->fileName, "good.rtt");
    EXPECT_FALSE(store->loadedWithConfiguration);
    EXPECT_EQ(store->progressRange, std::make_pair(0, 100));
    EXPECT_EQ(trace.LoadAndProcessEventData("missing.rtt", Any()),
              "failed to load event data 'missing.rtt'");
}

TEST_F(KorvaTraceTest, SettingsListTheMetrics) {
    EXPECT_EQ(Shape(trace.GetTraceSettings()),
              "[0, 90, 3, 0, [[0, 'Timer', 90], [1, 'Performance Counter 0', 9], [2, 'Performance "
              "Counter 1', 0], [3, 'Issues', 0], [4, 'Issues Thread 0', 0], [5, 'Issues Thread 1', "
              "0], [6, 'Issues Thread 2', 0], [7, 'Issues Thread 3', 109], [8, 'Event Packet "
              "Index', 10]], 0, [], false]");
}

TEST_F(KorvaTraceTest, EveryResultKeepsItsElementKinds) {
    trace.SetTraceSettings(0, 2, Any());
    const struct {
        const char* operation;
        Any result;
        const char* shape;
    } cases[] = {
        {"GetTraceSettings", trace.GetTraceSettings(),
         "[28204:0, 20208:90, 20204:3, 28204:2, [[28204:0, 50500:Timer, 20208:90], [28204:1, "
         "50500:Performance Counter 0, 20208:9], [28204:2, 50500:Performance Counter 1, 20208:0], "
         "[28204:3, 50500:Issues, 20208:0], [28204:4, 50500:Issues Thread 0, 20208:0], [28204:5, "
         "50500:Issues Thread 1, 20208:0], [28204:6, 50500:Issues Thread 2, 20208:0], [28204:7, "
         "50500:Issues Thread 3, 20208:109], [28204:8, 50500:Event Packet Index, 20204:10]], "
         "20204:0, [], 10101:false]"},
        {"TaskList", trace.TaskList(),
         "[[20204:0, 20204:0, 50500:main], [20204:0, 20204:1, 50500:Idle Task], [20204:0, "
         "20204:2, 50500:Task 0x00001234], [20204:5, 28204:0, 50500:Thread 5]]"},
        {"TaskActivity", trace.TaskActivity(0, 90),
         "[[28204:0, 28204:1, 20204:0, 20208:0], [28204:0, 28204:2, 20204:1, 20208:30], "
         "[28204:0, 28204:3, 20204:3, 20208:80]]"},
        {"Samples", trace.Samples(0, 1, 0, 90),
         "[[20208:30, 20204:3], [20208:40, 20204:4], [20208:50, 20204:5]]"},
        {"CachedTaskActivity", trace.CachedTaskActivity(0, 90),
         "[[28204:0, 28204:2, 20208:0, 20208:30], [28204:0, 28204:3, 20208:30, 20208:80]]"},
        {"CachedSamples", trace.CachedSamples(0, 0, 90),
         "[[[20208:0, 28204:2, 20204:16, 20204:0, 28204:0], [20208:30, 28204:9, 20204:19, "
         "20204:3, 28204:0], [20208:50, 28204:9, 20204:21, 20204:5, 28204:1], [20208:60, "
         "28204:3, 20204:22, 20204:6, 28204:1], [20208:80, 28204:0, 20204:24, 20204:8, "
         "28204:1]], [[20204:0, 28204:0], [20204:0, 28204:0]]]"},
        // The last counter is its sample added to the store's base.
        {"PerformanceCounters", trace.PerformanceCounters(0, 90),
         "[[20208:45, 20208:40, 20208:4, 20208:0, 20208:0, 20208:0, 20208:0, 20208:0, "
         "20208:104], [20208:90, 20208:90, 20208:9, 20208:0, 20208:0, 20208:0, 20208:0, "
         "20208:0, 20208:109]]"},
        {"SampleSearch", trace.SampleSearch(RealTimeTraceData::INITIALISE, 0, -1, 0, 0),
         "[20204:0, 28204:2, 20204:0, 20208:0, 50500:sample 0.0, 20204:4294967295, 50500:, "
         "20204:4294967295]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handler_test::TypedShape(c.result), c.shape) << c.operation;
    }
}

// A model thread whose profiler answers one feature query, as a core with the extended counter
// set answers one of its two.
class FeatureProfiler : public CProfilerTargetNoProfiler {
public:
    FeatureProfiler(CGenericThread& thread, std::uint32_t feature)
        : CProfilerTargetNoProfiler(&thread), feature_(feature) {}
    std::uint32_t Query(std::uint32_t feature) override { return feature == feature_; }

private:
    std::uint32_t feature_;
};

class FeatureThread : public xq_test::model_thread {
public:
    FeatureThread(const CommsPtr& comms, const STPID& id, const ProcessorEntry& processor,
                  std::uint32_t feature)
        : model_thread(comms, id, processor), profiler_(*this, feature) {}
    CVornProfilerInterface* GetProfilerInterface() override { return &profiler_; }

private:
    FeatureProfiler profiler_;
};

ThreadMaker FeatureMaker(std::uint32_t feature) {
    return [feature](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                     CGenericTarget*, zel::logger&, CGenericThread*) {
        return std::unique_ptr<CGenericThread>(new FeatureThread(comms, id, processor, feature));
    };
}

TEST(KorvaTraceSetupTest, DescriptionFollowsTheCountersOfTheCore) {
    const std::string counterRegisters = "perf_count0:perf_icore0:perf_chan0";
    const struct {
        std::uint32_t feature;
        bool extended;
    } cases[] = {{0, false}, {3, true}, {4, true}, {5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        handler_test::DemoHandler demo(FeatureMaker(c.feature));
        test_support::working_directory here{demo.scratch.path()};
        Scripting::KorvaRealTimeTraceDataImpl trace{demo.facade, demo.thread, demo.handler,
                                                    std::make_shared<KeptStore>()};
        const Any description = trace.GetSetupConfigurationDescription();
        ASSERT_EQ(description.size(), 2u);
        const Any registers = description.get_element(0);
        const Any fields = description.get_element(1);
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < registers.size(); ++i) {
            names.push_back(
                Any::ToString(registers.get_element(static_cast<int>(i)).get_element(1)));
        }
        const std::vector<std::string> always = {"gtexec", "perf_count0", "perf_count1", "ttctrl",
                                                 "ttexec"};
        const std::vector<std::string> withExtendedSet = {
            "gtexec",      "perf_count0", "perf_count1", "perf_chan0", "perf_chan1",
            "perf_icore0", "perf_icore1", "ttctrl",      "ttexec"};
        EXPECT_EQ(names, c.extended ? withExtendedSet : always);
        EXPECT_EQ(handler_test::TypedShape(registers.get_element(1)),
                  "[20204:327681, 50500:perf_count0, 50500:0x0480ffe0, 50500:PERF_CNT_0, "
                  "50500:int]");
        // One entry per choice of each field, one for a field without choices.
        std::map<std::string, std::vector<std::string>> byKey;
        for (std::uint32_t i = 0; i < fields.size(); ++i) {
            const Any entry = fields.get_element(static_cast<int>(i));
            byKey[Any::ToString(entry.get_element(0))].push_back(handler_test::TypedShape(entry));
        }
        EXPECT_EQ(fields.size(), c.extended ? 109u : 58u);
        EXPECT_EQ(byKey.size(), 29u);
        EXPECT_EQ(byKey["reference_metric"].back(),
                  "[50500:reference_metric, 20204:65553, 50500:gtexec, 50500:Reference Metric, "
                  "50500:61440, 50500:0, 50500:Issue counter, 20204:53248]");
        EXPECT_EQ(byKey["metric_threshold"],
                  std::vector<std::string>{
                      "[50500:metric_threshold, 20204:65569, 50500:gtexec, 50500:Metric "
                      "Threshold, 50500:2047, 50500:0, 50500:, 20204:0]"});
        EXPECT_EQ(byKey["issue_mode"].size(), 4u);
        EXPECT_EQ(byKey["thread_issue_counter"].size(), 3u);
        EXPECT_EQ(byKey["timer_mode"].size(), c.extended ? 3u : 2u);
        EXPECT_EQ(byKey["performance_counter1"].size(), c.extended ? 34u : 9u);
        EXPECT_EQ(byKey["performance_counter0"].front(),
                  c.extended
                      ? "[50500:performance_counter0, 20204:65553, 50500:" + counterRegisters +
                            ", 50500:Performance Counter 0, 50500:4026531840:15:15, "
                            "50500:0:0:4294967284, 50500:Cycles with SuperThreads, 20204:0]"
                      : std::string("[50500:performance_counter0, 20204:65553, "
                                    "50500:perf_count0, 50500:Performance Counter 0, "
                                    "50500:4026531840, 50500:0, 50500:Cycles with "
                                    "SuperThreads, 20204:0]"));
        EXPECT_EQ(byKey["performance_counter1"].back(),
                  c.extended ? "[50500:performance_counter1, 20204:65553, "
                               "50500:perf_count1:perf_icore1:perf_chan1, 50500:Performance "
                               "Counter 1, 50500:4026531840:15:15, 50500:0:0:4294967284, "
                               "50500:Instruction Cache Read, Single Word Fetch, "
                               "20204:3489660939]"
                             : "[50500:performance_counter1, 20204:65553, 50500:perf_count1, "
                               "50500:Performance Counter 1, 50500:4026531840, 50500:0, "
                               "50500:Instruction Cache Stalls in MMU, 20204:3221225472]");
        EXPECT_EQ(byKey["output_tag_info_on_istat_change"].front(),
                  std::string("[50500:output_tag_info_on_istat_change, 20204:") +
                      (c.extended ? "65602" : "66") +
                      ", 50500:ttctrl, 50500:Output TAG for Samples when ISTAT Changes, "
                      "50500:1024, 50500:0, 50500:, 20204:0]");
        EXPECT_EQ(byKey["trigger_and_mask"].front(),
                  "[50500:trigger_and_mask, 20204:65570, 50500:ttexec, 50500:AND Mask, "
                  "50500:2130706432, 50500:24, 50500:, 20204:0]");
        // The fields keep their order.
        EXPECT_EQ(Any::ToString(fields.get_element(0).get_element(0)), "reference_metric");
        EXPECT_EQ(
            Any::ToString(fields.get_element(static_cast<int>(fields.size() - 1)).get_element(0)),
            "trigger_match_value");
    }
}

} // namespace
