// The trace event store over a core's event history: encoder scenarios written as raw files,
// loaded through the registry's events of the core, and every answer of the store compared
// with the history model of the same scenario; windows against a scan of the model's packet
// indexes; failed and cancelled loads.

#include "scripting/handler/trace/history_trace_events.h"

#include "debug/facade/real_time_trace_events.h"
#include "debug/facade/tests/view_operations_fixture.h"
#include "debug/targets/target.h"
#include "debug/trace/real_time_trace_event_helpers.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"
#include "testing/korva_trace/korva_counter_model.h"
#include "testing/korva_trace/korva_history_model.h"
#include "testing/korva_trace/korva_trace_scenarios.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

using korva_trace_stand_in::CounterModel;
using korva_trace_stand_in::Encoder;
using korva_trace_stand_in::HistoryModel;
using korva_trace_stand_in::ModelThread;
using Scripting::HistoryTraceEvents;
using Scripting::TraceWindow;

// Keeps the messages and percentages it is given; refuses to go on from the call numbered
// refuseFrom (counted from 1) when that is set.
class kept_progress : public zel::progress {
public:
    bool should_continue() const override {
        ++calls;
        return refuseFrom == 0 || calls < refuseFrom;
    }
    void set_percentage(double percent) override { percentages.push_back(percent); }
    void enable_progress(bool) override {}

    mutable int calls = 0;
    int refuseFrom = 0;
    std::vector<std::string> messages;
    std::vector<double> percentages;

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        messages.push_back(text);
    }
};

// How the event line of a packet of each event type starts.
std::string LineStartOf(unsigned eventType) {
    switch (eventType) {
    case kFunctionCallEvent:
        return "Function Call";
    case kFunctionReturnEvent:
        return "Function Return";
    case kOSStartEvent:
        return "Start OS (";
    case kContextSwitchEvent:
        return "OS Context Switch, ";
    case kCreateThreadEvent:
        return "OS Create Thread";
    case kDeleteThreadEvent:
        return "OS Destroy Thread";
    case kForkEvent:
        return "OS Fork";
    case kExecEvent:
        return "OS Exec";
    case kIRQEvent:
        return "OS IRQ";
    case kSyscallEvent:
        return "OS syscall";
    case kSignalEvent:
        return "OS signal";
    case kMemoryFaultEvent:
        return "Memory fault";
    case kTraceAllEvent:
        return "ZELTRACE ALL Event";
    case kTTCTRLEvent:
        return "TTCTRL Event";
    case kTTMARKEvent:
        return "TTMARK Event";
    case kTTMOVEvent:
        return "TTMOV Event";
    case kTTRECEvent:
        return "TTREC Event";
    case kTTRECLEvent:
        return "TTREC_L Event";
    default:
        return "OS Semaphore";
    }
}

// A minute ahead: the raw file's time stamp changes.
constexpr long kLater = 60;

class history_trace_events_test : public fops_test::view_fixture {
protected:
    history_trace_events_test()
        : events(facade.targetView.CreateRealTimeTraceEvents(Core())), store(events) {}

    // Loads the raw file; the store's message.
    std::string Load(const std::string& raw,
                     const boost::shared_ptr<zel::progress>& progress = nullptr) {
        store.SetFileName(raw);
        std::string message = "not set";
        store.LoadAndProcessEventData(nullptr, progress, 0, 100, message);
        return message;
    }

    std::string Write(const Encoder& encoder, const std::string& name = "trace.raw") {
        const std::string raw = scratch.path() + name;
        EXPECT_TRUE(encoder.Write(raw)) << raw;
        return raw;
    }

    // The trace threads with data, ascending.
    static std::vector<unsigned> SeenThreads(const HistoryModel& model) {
        std::vector<unsigned> seen;
        for (unsigned t = 0; t < 4; ++t) {
            if (model.Threads()[t].seen) {
                seen.push_back(t);
            }
        }
        return seen;
    }

    void ExpectStoreEqualsModel(const Encoder& encoder, const HistoryModel& model) {
        EXPECT_EQ(store.PacketCount(), model.PacketCount());
        EXPECT_EQ(store.MetricMaximum(8), model.PacketCount());
        const CounterModel counters(encoder);
        for (int metric = 0; metric < 8; ++metric) {
            EXPECT_EQ(store.MetricMaximum(metric), counters.Samples().back()[metric]) << metric;
        }
        for (std::uint32_t k = 0; k < counters.Samples().size(); ++k) {
            ASSERT_EQ(store.PacketCounters(k), counters.Samples()[k]) << k;
        }
        for (std::uint32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(store.TraceControlWord(t), encoder.registers[8 + 2 * t]) << t;
        }
        const std::vector<unsigned> seen = SeenThreads(model);
        const std::size_t threadObjects = events.Acquire()->Target()->GetThreadCount();
        EXPECT_GT(threadObjects, 0u);
        ASSERT_EQ(store.ThreadCount(), seen.size());
        for (std::uint32_t i = 0; i < seen.size(); ++i) {
            const ModelThread& m = model.Threads()[seen[i]];
            SCOPED_TRACE("thread " + std::to_string(seen[i]));
            EXPECT_EQ(store.ThreadNumber(i), seen[i]);
            EXPECT_EQ(store.OperatingSystemKind(i), static_cast<int>(m.osKind));
            ASSERT_EQ(store.SampleCount(i), m.packets.size());
            int highest = m.packets.empty() ? 0 : INT_MIN;
            for (std::uint32_t s = 0; s < m.packets.size(); ++s) {
                const auto& record = encoder.Records().at(m.packets[s].record);
                const Scripting::TraceSample sample = store.Sample(i, s);
                EXPECT_EQ(sample.packet, counters.SampleOfRecord(m.packets[s].record)) << s;
                EXPECT_EQ(sample.packetIndex, m.packets[s].index) << s;
                EXPECT_EQ(sample.kind, record.eventType) << s;
                EXPECT_EQ(sample.hasProgramCounter, record.hasPC) << s;
                EXPECT_EQ(sample.programCounter, m.packets[s].pc) << s;
                // The whole line is the script tests' to compare with the texts' rules; here
                // its start names the kind the encoder wrote.
                // A thread the target has no thread object for has no line.
                const std::string line = store.DescribeSample(i, s);
                const std::string kind =
                    seen[i] < threadObjects ? LineStartOf(record.eventType) : std::string();
                EXPECT_EQ(line.substr(0, std::max(kind.size(), std::size_t{1})), kind) << s;
                highest = std::max(highest, m.packets[s].level);
            }
            EXPECT_EQ(store.HighestLevel(i), highest);
            ASSERT_EQ(store.TaskRecordCount(i), m.contexts.size());
            for (std::uint32_t k = 0; k < m.contexts.size(); ++k) {
                const Scripting::TraceTaskRecord record = store.TaskRecord(i, k);
                EXPECT_EQ(record.firstSample, m.contexts[k].firstPacket) << k;
                EXPECT_EQ(record.endSample, m.contexts[k].endPacket) << k;
                EXPECT_EQ(record.task, static_cast<std::int32_t>(m.contexts[k].threadEntry)) << k;
                EXPECT_EQ(record.kindWord, m.contexts[k].eventWord) << k;
                const std::uint32_t first = m.contexts[k].firstPacket;
                EXPECT_EQ(record.packet, first < m.packets.size()
                                             ? counters.SampleOfRecord(m.packets[first].record)
                                             : 0u)
                    << k;
            }
            ASSERT_EQ(store.TaskCount(i), m.entries.size());
            for (std::uint32_t e = 0; e < m.entries.size(); ++e) {
                const Scripting::TraceTask task = store.Task(i, e);
                EXPECT_EQ(task.name, m.entries[e].name) << e;
                EXPECT_EQ(task.nameKnown, !m.entries[e].name.empty()) << e;
                EXPECT_EQ(task.identifier, static_cast<std::int32_t>(m.entries[e].handle)) << e;
            }
            ExpectPastTheEndIsEmpty(i, static_cast<std::uint32_t>(m.packets.size()),
                                    static_cast<std::uint32_t>(m.contexts.size()),
                                    static_cast<std::uint32_t>(m.entries.size()));
        }
        // A thread past the end has nothing.
        const auto past = static_cast<std::uint32_t>(seen.size());
        for (const std::uint32_t t : {past, past + 1, 0xFFFFFFFFu}) {
            EXPECT_EQ(store.ThreadNumber(t), 0u);
            EXPECT_EQ(store.SampleCount(t), 0u);
            EXPECT_EQ(store.TaskRecordCount(t), 0u);
            EXPECT_EQ(store.TaskCount(t), 0u);
            EXPECT_EQ(store.OperatingSystemKind(t), 0);
            EXPECT_EQ(store.LowestLevel(t), 0);
            EXPECT_EQ(store.HighestLevel(t), 0);
            ExpectPastTheEndIsEmpty(t, 0, 0, 0);
            const TraceWindow window = store.MetricCache(t).Window(0, 0xFFFFFFFF);
            EXPECT_EQ(std::make_pair(window.firstSample, window.endSample), std::make_pair(0u, 0u));
        }
        EXPECT_EQ(store.TraceControlWord(4), 0u);
    }

    void ExpectPastTheEndIsEmpty(std::uint32_t thread, std::uint32_t samples, std::uint32_t records,
                                 std::uint32_t tasks) {
        const Scripting::TraceSample sample = store.Sample(thread, samples);
        EXPECT_EQ(std::make_tuple(sample.packet, sample.packetIndex, sample.kind,
                                  sample.hasProgramCounter, sample.programCounter),
                  std::make_tuple(0u, std::uint64_t{0}, 0u, false, 0u));
        EXPECT_EQ(store.DescribeSample(thread, samples), "");
        const Scripting::TraceTaskRecord record = store.TaskRecord(thread, records);
        EXPECT_EQ(std::make_tuple(record.firstSample, record.endSample, record.task,
                                  record.kindWord, record.packet),
                  std::make_tuple(0u, 0u, 0, 0u, 0u));
        const Scripting::TraceTask task = store.Task(thread, tasks);
        EXPECT_EQ(std::make_tuple(task.name, task.nameKnown, task.identifier),
                  std::make_tuple(std::string(), false, 0));
    }

    test_support::scratch_directory scratch;
    LockedRef<CRealTimeTraceEvents> events;
    HistoryTraceEvents store;
};

TEST_F(history_trace_events_test, every_scenario_reads_as_the_model_has_it) {
    for (const auto& scenario : korva_trace_stand_in::ScriptScenarios()) {
        SCOPED_TRACE(scenario.name);
        const Encoder encoder = scenario.make();
        const HistoryModel model(encoder);
        const std::string raw = Write(encoder, std::string(scenario.name) + ".raw");
        EXPECT_EQ(Load(raw), "");
        EXPECT_FALSE(events.Acquire()->Reused());
        ExpectStoreEqualsModel(encoder, model);
        // The second load reopens the cache and reads the same.
        EXPECT_EQ(Load(raw), "");
        EXPECT_TRUE(events.Acquire()->Reused());
        ExpectStoreEqualsModel(encoder, model);
    }
}

// The windows of metric 8 against a scan of the model's packet indexes, for ranges that start
// and end before, on, between and after them; those of counter 3, which moves once, against a
// scan of the counter model's samples.
TEST_F(history_trace_events_test, windows_cover_the_samples_of_a_metric_range) {
    const Encoder encoder = korva_trace_stand_in::InterleavedThreads();
    const HistoryModel model(encoder);
    ASSERT_EQ(Load(Write(encoder)), "");
    const std::vector<unsigned> seen = SeenThreads(model);
    ASSERT_EQ(store.ThreadCount(), seen.size());
    const std::uint64_t last = model.PacketCount();
    for (std::uint32_t i = 0; i < seen.size(); ++i) {
        const ModelThread& m = model.Threads()[seen[i]];
        const auto count = static_cast<std::uint32_t>(m.packets.size());
        const auto firstAtOrAbove = [&](std::uint64_t value) {
            std::uint32_t s = 0;
            while (s < count && m.packets[s].index < value) {
                ++s;
            }
            return s;
        };
        Scripting::TraceMetricCache& cache = store.MetricCache(i);
        EXPECT_EQ(&cache, &store.MetricCache(i));
        cache.SetMetric(8);
        EXPECT_TRUE(cache.SetCounts(count, store.PacketCount(), 4));
        EXPECT_FALSE(cache.SetCounts(count, store.PacketCount(), 8));
        // Before the cache is built the windows are those of the scan, with state and level 0;
        // after it, a window of packets carries the level its last packet reached.
        for (const bool built : {false, true}) {
            if (built) {
                cache.StartRebuild(nullptr);
                while (cache.RebuildStep()) {
                }
                cache.ClearWindow();
            }
            for (std::uint64_t from = 0; from <= last + 1; ++from) {
                for (std::uint64_t to = 0; to <= last + 1; ++to) {
                    const TraceWindow window = cache.Window(from, to);
                    const std::uint32_t first = firstAtOrAbove(from);
                    const std::uint32_t end = std::max(first, firstAtOrAbove(to));
                    EXPECT_EQ(window.firstSample, first) << from << " " << to;
                    EXPECT_EQ(window.endSample, end) << from << " " << to;
                    if (!built || first == end) {
                        EXPECT_EQ(window.status, 0u);
                        EXPECT_EQ(window.level, 0u);
                    } else {
                        const int base = static_cast<int>(window.level << 8) >> 8;
                        const int change = static_cast<int>(window.level) >> 24;
                        EXPECT_EQ(base + change, m.packets[end - 1].level) << from << " " << to;
                    }
                }
            }
        }
        // Counter 3 of each packet's sample: 0 before the tag record, 4 after it.
        cache.SwitchMetric(3);
        EXPECT_EQ(cache.Metric(), 3);
        const CounterModel counters(encoder);
        const auto counterAtOrAbove = [&](std::uint64_t value) {
            std::uint32_t s = 0;
            while (s < count &&
                   counters.Samples()[counters.SampleOfRecord(m.packets[s].record)][3] < value) {
                ++s;
            }
            return s;
        };
        for (std::uint64_t from = 0; from <= 6; ++from) {
            for (std::uint64_t to = 0; to <= 6; ++to) {
                const TraceWindow window = cache.Window(from, to);
                const std::uint32_t first = counterAtOrAbove(from);
                EXPECT_EQ(window.firstSample, first) << from << " " << to;
                EXPECT_EQ(window.endSample, std::max(first, counterAtOrAbove(to)))
                    << from << " " << to;
            }
        }
    }
    EXPECT_EQ(store.MetricMaximum(3), 4u);
}

// A missing file gives its message and leaves nothing of the earlier load to read (its
// registers are unknown by then); the next load of a file reads it again.
TEST_F(history_trace_events_test, a_missing_file_gives_its_message_and_leaves_no_trace) {
    const Encoder encoder = korva_trace_stand_in::LinuxProcesses();
    const HistoryModel model(encoder);
    const std::string raw = Write(encoder);
    ASSERT_EQ(Load(raw), "");
    const std::string missing = scratch.path() + "missing.raw";
    EXPECT_EQ(Load(missing), "failed to load event data '" + missing + "'");
    EXPECT_FALSE(test_support::path_exists(scratch.path() + "missing"));
    EXPECT_EQ(store.ThreadCount(), 0u);
    EXPECT_EQ(store.PacketCount(), 0u);
    EXPECT_EQ(store.MetricMaximum(8), 0u);
    EXPECT_EQ(store.TraceControlWord(1), 0u);
    EXPECT_EQ(store.HighestLevel(0), 0);
    ASSERT_EQ(Load(raw), "");
    ExpectStoreEqualsModel(encoder, model);
}

// A load that the progress refuses inside the build raises the cancellation, over the index of
// an earlier build of the same file too: no index is left and the store reads no threads. The
// next load builds again.
TEST_F(history_trace_events_test, a_cancelled_load_raises_and_leaves_no_index) {
    const Encoder encoder = korva_trace_stand_in::UlvixTasks();
    const HistoryModel model(encoder);
    const std::string raw = Write(encoder);
    const std::string index = scratch.path() + "trace/file_info.txt";
    const auto complete = boost::make_shared<kept_progress>();
    ASSERT_EQ(Load(raw, complete), "");
    EXPECT_EQ(complete->messages, (std::vector<std::string>{"Initialising raw trace data access",
                                                            "Creating event history"}));
    ASSERT_GT(complete->calls, 2);
    EXPECT_EQ(complete->percentages.front(), 0.0);
    ASSERT_TRUE(test_support::path_exists(index));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test_support::advance_modification_time(raw, kLater));
        const auto refusing = boost::make_shared<kept_progress>();
        // The first two positions are the load's own steps, the third the build's first.
        refusing->refuseFrom = 3;
        EXPECT_EQ(test_support::message_of<Scripting::Error>([&] { Load(raw, refusing); }),
                  "Load cancelled.");
        EXPECT_EQ(refusing->calls, 3);
        EXPECT_FALSE(test_support::path_exists(index));
        EXPECT_EQ(store.ThreadCount(), 0u);
        EXPECT_EQ(store.PacketCount(), 0u);
        EXPECT_EQ(store.HighestLevel(0), 0);
        ASSERT_EQ(Load(raw), "");
        EXPECT_TRUE(test_support::path_exists(index));
        ExpectStoreEqualsModel(encoder, model);
    }
}

TEST_F(history_trace_events_test, a_failing_build_raises_its_text) {
    const std::string raw = Write(Encoder(), "empty.raw");
    EXPECT_EQ(test_support::message_of<Scripting::Error>([&] { Load(raw); }),
              "No samples where found to be processed");
    EXPECT_EQ(store.ThreadCount(), 0u);
}

TEST_F(history_trace_events_test, the_selected_metric_is_the_store_s) {
    EXPECT_EQ(store.SelectedMetric(), 0);
    store.SelectMetric(8);
    EXPECT_EQ(store.SelectedMetric(), 8);
    // Nothing loaded yet: no threads, no packets, the registers unknown.
    EXPECT_EQ(store.ThreadCount(), 0u);
    EXPECT_EQ(store.MetricMaximum(8), 0u);
    EXPECT_EQ(store.TraceControlWord(0), 0u);
}

// The store uses the core's events under the registry lock: once the core's target is gone it
// raises, as the registry's look-up does.
TEST_F(history_trace_events_test, a_store_of_a_removed_target_raises) {
    facade.RemoveProbe(Core().probe);
    EXPECT_EQ(test_support::message_of<Scripting::TargetInvalid>([&] { store.ThreadCount(); }),
              "Invalid Target Identifier: " + fops_test::text_of(Core()));
}

} // namespace
