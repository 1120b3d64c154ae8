/*
 * Turns the records and samples of a trace event store into nested lists that a script reads by
 * position. Loading comes first, then SetTraceSettings, which brings each thread's cache into line
 * and stores the selected metric and the resolution. From then on, range checks, sample values and
 * cache windows are all in units of that metric. Plain queries walk task records and samples,
 * while the cached ones divide the range into as many buckets as the resolution. The resolution
 * starts at 0, so CachedSamples and PerformanceCounters yield no buckets or points until it is
 * set.
 */
#include "scripting/handler/trace/korva_real_time_trace_data.h"

#include "debug/facade/vorn.h"
#include "debug/facade/vorn_profiler_interface.h"
#include "debug/threads/generic_thread.h"
#include "debug/trace/korva_trace_setup_choices.h"
#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/trace/trace_buckets.h"
#include "scripting/handler/trace/trace_messages.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

using namespace trace_messages;

const char* const start_after_end = "The start is greater than the end in the specified range";
const char* const start_after_maximum =
    "The start is greater than the maximum performance metric value";
const char* const end_after_maximum =
    "The end is greater than the maximum performance metric value";
const char* const range_values_format = "(%llu > %llu)";
const char* const thread_name_format = "Thread %d";
const char* const idle_task = "Idle Task";
const char* const task_name_format = "Task 0x%08x";
const char* const process_name_format = "<pid %d>";

constexpr int counter_metrics = 8;
// Metrics 0 to 7 index the counters of a packet; this one is read from the sample itself, so code
// that looks up a value has to branch on it first.
constexpr int packet_index_metric_number = 8;
// Stands for an absent address in search results. Real ones have their two low bits cleared there,
// so they cannot equal it.
constexpr std::uint32_t no_program_counter = 0xFFFFFFFF;
// How far FIND_NEAREST_TO_METRIC looks for a sample of the requested task.
constexpr std::uint32_t task_scan_limit = 5000;
// Operating-system kinds of a thread.
constexpr int os_with_idle_task = 1;
constexpr int os_with_processes = 2;
// Trace control bits that put TAG information into the trace.
constexpr std::uint32_t tag_bits = (1u << 9) | (1u << 10);

// The trace setup registers: the core-wide ones, the two performance counters, their channel
// and core selections on cores with the extended counter set, and the thread's own.
struct SetupRegister {
    std::uint32_t kind;
    const char* identifier;
    const char* address;
    const char* name;
    // True for rows that are left out of the description when the profiler answers zero to both
    // feature queries.
    bool extendedOnly;
};

const SetupRegister setup_registers[] = {
    {0x30001, "gtexec", "GTEXEC", "GTEXEC", false},
    {0x50001, "perf_count0", "0x0480ffe0", "PERF_CNT_0", false},
    {0x50001, "perf_count1", "0x0480ffe8", "PERF_CNT_1", false},
    {0x50001, "perf_chan0", "0x04830150", "PERF_CHAN_0", true},
    {0x50001, "perf_chan1", "0x04830158", "PERF_CHAN_1", true},
    {0x50001, "perf_icore0", "0x0480ffd0", "PERF_ICORE_0", true},
    {0x50001, "perf_icore1", "0x0480ffd8", "PERF_ICORE_1", true},
    {0x30002, "ttctrl", "TTCTRL", "TTCTRL", false},
    {0x30002, "ttexec", "TTEXEC", "TTEXEC", false},
};
const char* const setup_value_type = "int";

enum SetupChoices {
    no_choices,
    reference_metrics,
    core_issue_modes,
    timer_modes,
    counter_events,
    thread_issue_modes
};

// A field of the setup; a counter's event field (counter 0 or 1) spans its counter register
// and, with the extended set, the counter's core and channel selections.
struct SetupField {
    std::string key;
    std::uint32_t kind;
    std::string registerName;
    std::string label;
    // Covers the field's bits in the register, such as 0x7F000000 with shift 24 for seven bits
    // from bit 24. The shift is not always the mask's lowest bit: the reference metric has mask
    // 0xF000 and shift 0.
    std::uint32_t mask;
    std::uint32_t shift;
    SetupChoices choices;
    // With -1, the row's own register name, mask and shift are reported. With 0 or 1,
    // GetSetupConfigurationDescription builds all three itself and ignores those in the row.
    int counter;
};

// The fields in the order a setup dialogue shows them: the core's, each counter's, the
// thread's.
std::vector<SetupField> MakeSetupFields() {
    std::vector<SetupField> fields = {
        {"reference_metric", 0x10011, "gtexec", "Reference Metric", 61440u, 0u, reference_metrics,
         -1},
        {"metric_threshold", 0x10021, "gtexec", "Metric Threshold", 2047u, 0u, no_choices, -1},
        {"issue_mode", 0x10011, "gtexec", "Issue Mode", 201326592u, 0u, core_issue_modes, -1},
        {"timer_mode", 0x10011, "gtexec", "Timer Mode", 50331648u, 0u, timer_modes, -1},
    };
    // Each counter adds its sample switch in gtexec (bit 16 for counter 0, bit 18 for counter 1),
    // then four thread switches at bits 24 to 27 of its own register, then its event field.
    for (int counter = 0; counter < 2; ++counter) {
        const std::string n = std::to_string(counter);
        fields.push_back({"enable_performance_counter_" + n, 0x10041, "gtexec",
                          "Generate Samples for Performance Counter " + n, 1u << (16 + 2 * counter),
                          0u, no_choices, -1});
        for (int thread = 0; thread < 4; ++thread) {
            const std::string t = std::to_string(thread);
            fields.push_back({"enable_perf_cnt_" + n + "_thread_" + t, 0x10041, "perf_count" + n,
                              "Collect Data for Thread " + t, 1u << (24 + thread), 0u, no_choices,
                              -1});
        }
        fields.push_back({"performance_counter" + n, 0x10011, std::string(),
                          "Performance Counter " + n, 0u, 0u, counter_events, counter});
    }
    // The trace control register's switches: one bit each.
    const std::pair<const char*, const char*> controlSwitches[] = {
        {"enable_trace_collection", "Enable Trace Data Collection on this Thread"},
        {"output_samples_for_all_instructions", "Output Samples for ALL Instructions"},
        {"output_samples_when_ttcrl_changes", "Output Samples when Trace Control Register Changes"},
        {"output_pc_for_all_samples", "Output PC for ALL Samples"},
        {"output_pc_for_ttmovs", "Output PC for TTMOV Samples (e.g. Call / Returns)"},
        {"output_pc_ttmarks", "Output PC for TTMARK Samples (e.g. OS Instrumentation)"},
        {"output_sample_whilst_istat_enabled", "Output Samples when ISTAT Enabled"},
        {"output_tag_info", "Output TAG for ALL Samples"},
        {"output_tag_info_on_istat_change", "Output TAG for Samples when ISTAT Changes"},
    };
    // Matched to controlSwitches by index. The loop is bounded by that array, so a switch added
    // there needs its bit at the same place here, or the loop reads past the end.
    const std::uint32_t controlBits[] = {8u, 8192u, 32768u, 2u, 128u, 32u, 4u, 512u, 1024u};
    for (std::size_t i = 0; i < std::size(controlSwitches); ++i) {
        fields.push_back({controlSwitches[i].first, 0x10042, "ttctrl", controlSwitches[i].second,
                          controlBits[i], 0u, no_choices, -1});
    }
    const SetupField executionFields[] = {
        {"thread_issue_counter", 0x10012, "ttexec", "Issue Mode", 3u, 0u, thread_issue_modes, -1},
        {"enable_trigger_match", 0x10042, "ttexec", "Filter Samples Based on Trigger Mask", 32768u,
         0u, no_choices, -1},
        {"trigger_and_mask", 0x10022, "ttexec", "AND Mask", 2130706432u, 24u, no_choices, -1},
        {"trigger_match_value", 0x10022, "ttexec", "Match Value", 32512u, 8u, no_choices, -1},
    };
    fields.insert(fields.end(), std::begin(executionFields), std::end(executionFields));
    return fields;
}

// The field whose kind tells whether the core has the extended set.
const char* const istat_tag_field = "output_tag_info_on_istat_change";
constexpr std::uint32_t istat_tag_kind_without_extended_set = 0x42;
// The profiler's feature queries that answer whether the core has the extended counter set.
constexpr std::uint32_t extended_counters_feature = 3;
constexpr std::uint32_t extended_counters_other_feature = 4;
constexpr std::uint32_t counter_event_mask = 0xF0000000u;
constexpr std::uint32_t counter_selection_mask = 0xF;
// The conversion wraps to 4294967284, and that is the number written into the shift text. A reader
// gets -12 back only by taking it as a signed 32-bit value.
constexpr std::uint32_t channel_selection_shift = static_cast<std::uint32_t>(-12);

// A field without choices still gets one unnamed choice of value 0. The description emits one row
// per choice, so an empty list would make the field vanish from it.
std::vector<NamedFieldValue> ChoicesOf(SetupChoices choices, bool extended) {
    switch (choices) {
    case reference_metrics:
        return KorvaReferenceMetricChoices();
    case core_issue_modes:
        return KorvaIssueModeChoices();
    case timer_modes:
        return KorvaTimerModeChoices(extended);
    case counter_events:
        return KorvaCounterEventNames(extended);
    case thread_issue_modes:
        return KorvaThreadIssueModeChoices();
    default:
        return {{"", 0}};
    }
}

Any List(std::vector<Any> values) {
    return Any(std::move(values));
}

// Adds the two offending values as detail, such as "(20 > 10)". The casts make the arguments match
// %llu whatever type std::uint64_t is on the platform.
[[noreturn]] void ThrowRange(const char* message, std::uint64_t a, std::uint64_t b) {
    throw InvalidArgError(message,
                          zel::format_text(range_values_format, static_cast<unsigned long long>(a),
                                           static_cast<unsigned long long>(b)));
}

// The top four bits must be 2, and the nine bits from bit 19 must be 1 or 6. For example,
// 0x20080000 gives 2 and 1 and counts, as does 0x20300000 with 2 and 6.
bool IsTaskSwitch(const TraceTaskRecord& record) {
    const std::uint32_t kind = (record.kindWord >> 19) & 0x1FF;
    return (record.kindWord >> 28) == 2 && (kind == 1 || kind == 6);
}

// Flipping the sign bit and then subtracting it extends the sign: for 8 bits, 0xFE becomes 0x7E
// and then -2, while 0x05 becomes 0x85 and then 5. The width must be 1 to 32; 32 has its own mask
// because shifting a 32-bit value by 32 is undefined.
std::int32_t SignExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    value &= mask;
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

} // namespace

// Keeps only the addresses of the registry and the handler, so both must outlive this object;
// ownership of the event store is shared.
KorvaRealTimeTraceDataImpl::KorvaRealTimeTraceDataImpl(CVORN& registry, const STPID& thread,
                                                       Handler& handler,
                                                       std::shared_ptr<RealTimeTraceEvents> events)
    : registry_(&registry), thread_(thread), handler_(&handler), events_(std::move(events)) {}

std::string KorvaRealTimeTraceDataImpl::LoadAndProcessEventData(const std::string& file,
                                                                const Any& progress) {
    configuration_.reset();
    // The load call below does not carry the file name, so it has to be set before it.
    events_->SetFileName(file);
    std::string message;
    events_->LoadAndProcessEventData(configuration_, MakeProgress(handler_, progress), 0, 100,
                                     message);
    return message;
}

// The answer is positional: selected metric, its maximum, number of tasks over all threads,
// resolution, one row per metric, destination, destination choices, and whether the trace
// mechanism is supported.
Any KorvaRealTimeTraceDataImpl::GetTraceSettings() {
    const int selected = events_->SelectedMetric();
    std::uint32_t tasks = 0;
    for (std::uint32_t t = 0; t < events_->ThreadCount(); ++t) {
        tasks += events_->TaskCount(t);
    }
    std::vector<Any> metrics;
    for (int metric = 0; metric < counter_metrics; ++metric) {
        metrics.push_back(List({Any::FromInt32(metric), Any(TraceMetricName(metric)),
                                Any::FromUInt64(events_->MetricMaximum(metric))}));
    }
    // The ninth row takes its maximum from the packet count instead of asking the store for a
    // metric maximum.
    metrics.push_back(List({Any::FromInt32(packet_index_metric_number),
                            Any(TraceMetricName(packet_index_metric_number)),
                            Any::FromUInt32(events_->PacketCount())}));
    bool supported = false;
    {
        // Held only within this block, so the thread is released before the answer is put
        // together.
        auto held = registry_->threadView.LockThread(thread_).Acquire();
        supported =
            held->GetProfilerInterface()->GetSupportedTypes().Contains(eProfileKorvaTraceMechanism);
    }
    // The destination comes from the profiler's trace configuration; without one it is 0 with
    // no choices.
    return List({Any::FromInt32(selected), Any::FromUInt64(events_->MetricMaximum(selected)),
                 Any::FromUInt32(tasks), Any::FromInt32(resolution_), List(std::move(metrics)),
                 Any::FromUInt32(0), List({}), Any::FromBool(supported)});
}

// Works in three passes over the threads: update each cache and decide what it needs, run the
// rebuilds to their end, then clear the windows. The metric is checked first, so a bad number
// changes nothing.
void KorvaRealTimeTraceDataImpl::SetTraceSettings(int metric, int resolution, const Any& progress) {
    if (TraceMetricName(metric).empty()) {
        throw InvalidArgError(invalid_metric);
    }
    const std::uint32_t threads = events_->ThreadCount();
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(handler_, progress);
    bool rebuilding = false;
    for (std::uint32_t t = 0; t < threads; ++t) {
        TraceMetricCache& cache = events_->MetricCache(t);
        // Read before SetMetric replaces it, since the choice between rebuilding and switching
        // depends on the old metric.
        const int previous = cache.Metric();
        cache.SetMetric(metric);
        const bool metricChanged = previous != metric;
        // Evaluated outside the condition below, so that every thread's cache receives its counts
        // and no short circuit can skip the call.
        const bool countsChanged =
            cache.SetCounts(events_->SampleCount(t), events_->PacketCount(), resolution);
        // Moving between two counter metrics, say 2 to 5, only switches the cache. Moving to or
        // from the packet index, say 2 to 8, rebuilds it, as does any change of counts.
        if (countsChanged || (metricChanged && (previous == packet_index_metric_number ||
                                                metric == packet_index_metric_number))) {
            cache.StartRebuild(reporter);
            rebuilding = true;
        } else if (metricChanged) {
            cache.SwitchMetric(metric);
        }
    }
    while (rebuilding) {
        rebuilding = false;
        for (std::uint32_t t = 0; t < threads; ++t) {
            // RebuildStep stands left of the || so that each thread advances in every round, even
            // after another has reported more work. The outer loop ends after a round in which no
            // cache reports any.
            rebuilding = events_->MetricCache(t).RebuildStep() || rebuilding;
        }
    }
    for (std::uint32_t t = 0; t < threads; ++t) {
        events_->MetricCache(t).ClearWindow();
    }
    // Resolution and selected metric are stored only once the rebuilds have finished, so an
    // exception thrown from them leaves both at their former values.
    resolution_ = resolution;
    events_->SelectMetric(metric);
}

Any KorvaRealTimeTraceDataImpl::TaskList() {
    std::vector<Any> entries;
    for (std::uint32_t t = 0; t < events_->ThreadCount(); ++t) {
        const std::uint32_t number = events_->ThreadNumber(t);
        const std::uint32_t tasks = events_->TaskCount(t);
        // A thread without tasks still gets one entry, with task index 0 and a name such as
        // "Thread 2", so that it shows up in the list.
        if (tasks == 0) {
            entries.push_back(
                List({Any::FromUInt32(number), Any::FromInt32(0),
                      Any(zel::format_text(thread_name_format, static_cast<int>(number)))}));
            continue;
        }
        for (std::uint32_t i = 0; i < tasks; ++i) {
            entries.push_back(
                List({Any::FromUInt32(number), Any::FromUInt32(i), Any(TaskName(t, i))}));
        }
    }
    return List(std::move(entries));
}

// Lists single task switches, unmerged. The range is half open: with 100 to 200, a switch at 100
// is listed and one at 200 is not, and equal bounds list nothing.
Any KorvaRealTimeTraceDataImpl::TaskActivity(std::uint64_t start, std::uint64_t end) {
    CheckRange(start, end);
    std::vector<Any> entries;
    for (std::uint32_t t = 0; t < events_->ThreadCount(); ++t) {
        const std::uint32_t number = events_->ThreadNumber(t);
        for (std::uint32_t k = 0; k < events_->TaskRecordCount(t); ++k) {
            const TraceTaskRecord record = events_->TaskRecord(t, k);
            if (!IsTaskSwitch(record)) {
                continue;
            }
            const std::uint64_t value = RecordValue(t, record);
            if (value >= start && value < end) {
                // k counts all of the thread's records, skipped ones included, so it can be passed
                // to Samples as its record. The first value is the thread's number, whereas
                // Samples takes the thread's index.
                entries.push_back(List({Any::FromInt32(static_cast<std::int32_t>(number)),
                                        Any::FromInt32(record.task), Any::FromUInt32(k),
                                        Any::FromUInt64(value)}));
            }
        }
    }
    return List(std::move(entries));
}

// A record index past the thread's records is not refused; the loop then runs over the bounds of a
// default-constructed record.
Any KorvaRealTimeTraceDataImpl::Samples(std::uint32_t thread, std::uint32_t record,
                                        std::uint64_t start, std::uint64_t end) {
    CheckThread(thread);
    TraceTaskRecord taken;
    if (record < events_->TaskRecordCount(thread)) {
        taken = events_->TaskRecord(thread, record);
    }
    std::vector<Any> entries;
    // Leaves early when even the last sample lies before the range. This and the break below rely
    // on values not falling as the sample index rises. The first comparison keeps endSample - 1
    // from being evaluated for an empty record.
    if (taken.firstSample < taken.endSample && SampleValue(thread, taken.endSample - 1) < start) {
        return List(std::move(entries));
    }
    for (std::uint32_t s = taken.firstSample; s < taken.endSample; ++s) {
        const std::uint64_t value = SampleValue(thread, s);
        if (value >= end) {
            break;
        }
        if (value >= start) {
            entries.push_back(List({Any::FromUInt64(value), Any::FromUInt32(s)}));
        }
    }
    return List(std::move(entries));
}

Any KorvaRealTimeTraceDataImpl::CachedTaskActivity(std::uint64_t start, std::uint64_t end) {
    CheckRange(start, end);
    std::vector<Any> entries;
    for (std::uint32_t t = 0; t < events_->ThreadCount(); ++t) {
        const auto number = static_cast<std::int32_t>(events_->ThreadNumber(t));
        // One merger per thread, so runs never join across threads.
        TaskRunMerger merger(start, end, Buckets());
        for (std::uint32_t k = 0; k < events_->TaskRecordCount(t); ++k) {
            const TraceTaskRecord record = events_->TaskRecord(t, k);
            // Records that are no task switch are passed over without ending the loop; only a
            // false answer from Add ends it. Finish is called either way and yields the runs
            // gathered so far.
            if (IsTaskSwitch(record) && !merger.Add({record.task, RecordValue(t, record)})) {
                break;
            }
        }
        for (const TaskRun& run : merger.Finish()) {
            entries.push_back(List({Any::FromInt32(number), Any::FromInt32(run.task),
                                    Any::FromUInt64(run.first), Any::FromUInt64(run.last)}));
        }
    }
    return List(std::move(entries));
}

// Returns two lists: the first sample of each task found in each bucket, and one pair of state and
// level per bucket. Each sample entry ends with its bucket's index, which ties the two together.
Any KorvaRealTimeTraceDataImpl::CachedSamples(std::uint32_t thread, std::uint64_t start,
                                              std::uint64_t end) {
    CheckRange(start, end);
    CheckThread(thread);
    const std::uint32_t records = events_->TaskRecordCount(thread);
    // The record cursor is kept across buckets and only moves forward. Because windows follow each
    // other in ascending order, the records are walked once for the whole range and not once per
    // bucket.
    std::uint32_t current = 0;
    std::uint32_t next = 1;
    std::int32_t task = 0;
    const std::int32_t lowest = events_->LowestLevel(thread);
    // Levels are counted from the thread's lowest. When highest and lowest are equal, one less is
    // used, so a flat thread at level 3 is reported as 1 and not 0; with levels 3 to 7 the results
    // start at 0.
    const std::int32_t adjustment = events_->HighestLevel(thread) == lowest ? lowest - 1 : lowest;
    const bool tags = HasTagInformation(thread);
    TraceMetricCache& cache = events_->MetricCache(thread);
    std::vector<Any> samples;
    std::vector<Any> buckets;
    std::uint64_t lower = start;
    for (std::int32_t i = 0; i < resolution_; ++i) {
        const std::uint64_t upper =
            BucketBoundary(start, end, static_cast<std::uint32_t>(i + 1), Buckets());
        const TraceWindow window = cache.Window(lower, upper);
        // The top four bits of the status are the state. The level word packs a signed 24-bit base
        // under a signed 8-bit change: 0xFF000005 gives base 5 and change -1.
        std::uint32_t state = window.status >> 28;
        const std::int32_t base = SignExtend(window.level, 24);
        const std::int32_t change = SignExtend(window.level >> 24, 8);
        // Only the first bucket is adjusted, and only if its low three state bits are empty. They
        // become 3 when the base lies above the adjustment, and bit 3 is kept: state 8 with base 5
        // and adjustment 3 becomes 11.
        if (i == 0 && tags && (state & 7) == 0) {
            state = (state & 8) + (base - adjustment > 0 ? 3 : 0);
        }
        const std::int32_t level = tags ? change + base - adjustment : 0;
        buckets.push_back(List({Any::FromUInt32(state), Any::FromInt32(level)}));
        // Limits each task to one entry per bucket: records belonging to tasks 2, 5 and 2 give two
        // entries, not three.
        std::set<std::int32_t> tasks;
        std::uint32_t u = window.firstSample;
        while (u < window.endSample) {
            bool found = false;
            while (current < records) {
                const TraceTaskRecord record = events_->TaskRecord(thread, current);
                // The sample lies before the current record, so no record covers it. The cursor
                // stays where it is and the task last determined is kept.
                if (u < record.firstSample) {
                    break;
                }
                if (u < record.endSample) {
                    // The task of a record's samples is named by the record after it, as in
                    // TaskAtSample. The last record has no successor and gives 0.
                    task = next < records ? events_->TaskRecord(thread, next).task : 0;
                    found = true;
                    break;
                }
                current = next;
                ++next;
                if (current >= records) {
                    task = 0;
                }
            }
            if (tasks.insert(task).second) {
                samples.push_back(
                    List({Any::FromUInt64(SampleValue(thread, u)), Any::FromInt32(task),
                          Any::FromUInt32(events_->Sample(thread, u).kind), Any::FromUInt32(u),
                          Any::FromInt32(i)}));
            }
            // Without a covering record there is no end to jump to, so the bucket is finished.
            if (!found) {
                break;
            }
            // Jumps past the whole record, so the loop runs once per record instead of once per
            // sample. From sample 12 in a record ending at 50, it goes on at 50. The record covers
            // u, so this always moves forward.
            u = events_->TaskRecord(thread, current).endSample;
        }
        lower = upper;
    }
    return List({List(std::move(samples)), List(std::move(buckets))});
}

// Reads the counters at the upper boundary of each bucket; the start of the range is not itself a
// point. Each entry is the point followed by the counters' values there.
Any KorvaRealTimeTraceDataImpl::PerformanceCounters(std::uint64_t start, std::uint64_t end) {
    CheckRange(start, end);
    std::vector<Any> points;
    if (end == start) {
        return List(std::move(points));
    }
    for (std::int32_t i = 1; i <= resolution_; ++i) {
        const std::uint64_t point =
            BucketBoundary(start, end, static_cast<std::uint32_t>(i), Buckets());
        std::vector<Any> entry{Any::FromUInt64(point)};
        for (const std::uint64_t counter : events_->CountersAt(point)) {
            entry.push_back(Any::FromUInt64(counter));
        }
        points.push_back(List(std::move(entry)));
    }
    return List(std::move(points));
}

// Settles on one sample index by stepping, by changing thread or by metric value, and describes it
// through SearchResult. The final check against the sample count covers all of these paths.
Any KorvaRealTimeTraceDataImpl::SampleSearch(std::uint32_t operation, std::uint32_t thread,
                                             int task, std::uint32_t sample,
                                             std::uint32_t metricValue) {
    CheckThread(thread);
    // Depends on FIND_BY_PACKET_INDEX being the highest operation; one added after it would be
    // refused here.
    if (operation > FIND_BY_PACKET_INDEX) {
        throw InvalidArgError(unknown_search);
    }
    const std::uint32_t count = events_->SampleCount(thread);
    std::uint32_t chosen = SteppedSample(operation, sample, count);
    switch (operation) {
    case NEXT_THREAD:
    case PREVIOUS_THREAD: {
        const std::uint32_t threads = events_->ThreadCount();
        if (threads > 1) {
            // Repeats the search on the neighbouring thread by metric value. It goes one level
            // deep, since that operation never calls back, and the sample argument of 0 has no
            // effect because the window's first sample replaces it. With a single thread, the
            // result of SteppedSample stands.
            return SampleSearch(FIND_NEAREST_TO_METRIC, NeighbourThread(operation, thread, threads),
                                task, 0, metricValue);
        }
        break;
    }
    case FIND_NEAREST_TO_METRIC: {
        const TraceWindow window = events_->MetricCache(thread).Window(
            metricValue, events_->MetricMaximum(events_->SelectedMetric()));
        // The fallback when no particular task is asked for, signalled by a negative number, or
        // when the scan below finds none.
        chosen = window.firstSample;
        if (task >= 0) {
            // The sum is made in 64 bits so that it cannot wrap near the end of the 32-bit range.
            // A window from 100 to 20000 is scanned from 100 up to and including 5099.
            const std::uint64_t limit = std::min<std::uint64_t>(
                window.endSample, static_cast<std::uint64_t>(window.firstSample) + task_scan_limit);
            for (std::uint64_t u = window.firstSample; u < limit; ++u) {
                if (TaskAtSample(thread, static_cast<std::uint32_t>(u)) == task) {
                    chosen = static_cast<std::uint32_t>(u);
                    break;
                }
            }
        }
        break;
    }
    default:
        break;
    }
    // An empty thread, or a sample past the end, has no sample to describe.
    if (chosen >= count) {
        throw InvalidArgError(invalid_sample);
    }
    return SearchResult(thread, chosen);
}

// Field rows are flat: a field with several choices appears once per choice, with its key, kind,
// place, label, mask and shift repeated.
Any KorvaRealTimeTraceDataImpl::GetSetupConfigurationDescription() {
    bool extended = false;
    {
        auto held = registry_->threadView.LockThread(thread_).Acquire();
        CVornProfilerInterface* profiler = held->GetProfilerInterface();
        extended = profiler->Query(extended_counters_feature) != 0 ||
                   profiler->Query(extended_counters_other_feature) != 0;
    }
    std::vector<Any> registers;
    for (const SetupRegister& entry : setup_registers) {
        if (entry.extendedOnly && !extended) {
            continue;
        }
        registers.push_back(List({Any::FromUInt32(entry.kind), Any(entry.identifier),
                                  Any(entry.address), Any(entry.name), Any(setup_value_type)}));
    }
    std::vector<Any> fields;
    // Built on the first call and shared by all objects. It must therefore stay independent of the
    // thread; whatever depends on the extended set is worked out on copies inside the loop.
    static const std::vector<SetupField> setup_fields = MakeSetupFields();
    for (const SetupField& field : setup_fields) {
        std::string place = field.registerName;
        std::string mask = std::to_string(field.mask);
        std::string shift = std::to_string(field.shift);
        if (field.counter >= 0) {
            const std::string n = std::to_string(field.counter);
            place = "perf_count" + n;
            mask = std::to_string(counter_event_mask);
            shift = "0";
            // The parts are joined by colons and matched by position. For counter 1 the place is
            // "perf_count1:perf_icore1:perf_chan1", the mask "4026531840:15:15" and the shift
            // "0:0:4294967284".
            if (extended) {
                place += ":perf_icore" + n + ":perf_chan" + n;
                mask += ":" + std::to_string(counter_selection_mask) + ":" +
                        std::to_string(counter_selection_mask);
                shift += ":0:" + std::to_string(channel_selection_shift);
            }
        }
        const std::uint32_t kind = !extended && field.key == istat_tag_field
                                       ? istat_tag_kind_without_extended_set
                                       : field.kind;
        for (const NamedFieldValue& choice : ChoicesOf(field.choices, extended)) {
            fields.push_back(
                List({Any(field.key), Any::FromUInt32(kind), Any(place), Any(field.label),
                      Any(mask), Any(shift), Any(choice.name), Any::FromUInt32(choice.value)}));
        }
    }
    return List({List(std::move(registers)), List(std::move(fields))});
}

// The order of checks decides which message appears: a start above the end is reported before
// either is compared with the maximum. Bounds equal to the maximum pass.
void KorvaRealTimeTraceDataImpl::CheckRange(std::uint64_t start, std::uint64_t end) const {
    if (start > end) {
        ThrowRange(start_after_end, start, end);
    }
    const std::uint64_t maximum = events_->MetricMaximum(events_->SelectedMetric());
    if (start > maximum) {
        ThrowRange(start_after_maximum, start, maximum);
    }
    if (end > maximum) {
        ThrowRange(end_after_maximum, end, maximum);
    }
}

void KorvaRealTimeTraceDataImpl::CheckThread(std::uint32_t thread) const {
    if (thread >= events_->ThreadCount()) {
        throw InvalidArgError(invalid_thread);
    }
}

// Counters belong to the packet, so samples of the same packet share a counter value, while the
// packet index is stored with the sample. The selected metric is used directly as an index, so it
// must lie within the packet's counters.
std::uint64_t KorvaRealTimeTraceDataImpl::SampleValue(std::uint32_t thread,
                                                      std::uint32_t sample) const {
    const TraceSample taken = events_->Sample(thread, sample);
    const int metric = events_->SelectedMetric();
    if (metric == packet_index_metric_number) {
        return taken.packetIndex;
    }
    return events_->PacketCounters(taken.packet)[static_cast<std::size_t>(metric)];
}

// A record holds its packet but no packet index, so for that metric its first sample supplies the
// value.
std::uint64_t KorvaRealTimeTraceDataImpl::RecordValue(std::uint32_t thread,
                                                      const TraceTaskRecord& record) const {
    const int metric = events_->SelectedMetric();
    if (metric == packet_index_metric_number) {
        return events_->Sample(thread, record.firstSample).packetIndex;
    }
    return events_->PacketCounters(record.packet)[static_cast<std::size_t>(metric)];
}

// Finds the covering record by binary search, which needs end samples in ascending order, then
// returns the task named by the record after it. With records ending at 10, 30 and 50, sample 12
// falls in the second and gets the third's task; sample 35 falls in the last and gets 0.
std::int32_t KorvaRealTimeTraceDataImpl::TaskAtSample(std::uint32_t thread,
                                                      std::uint32_t sample) const {
    const std::uint32_t records = events_->TaskRecordCount(thread);
    if (records < 2) {
        return 0;
    }
    // The first record whose end sample lies above the sample.
    std::uint32_t low = 0;
    std::uint32_t high = records;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (events_->TaskRecord(thread, middle).endSample <= sample) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // Answers 0 if the sample is past all records, in the last one, or in a gap before the record
    // found.
    if (low + 1 >= records || events_->TaskRecord(thread, low).firstSample > sample) {
        return 0;
    }
    return events_->TaskRecord(thread, low + 1).task;
}

// The stored name is used only if it is both non-empty and marked as known. Otherwise a name is
// made from the identifier: 0x1234 gives "Task 0x00001234", or "<pid 4660>" on a system with
// processes.
std::string KorvaRealTimeTraceDataImpl::TaskName(std::uint32_t thread, std::uint32_t task) const {
    const TraceTask entry = events_->Task(thread, task);
    if (!entry.name.empty() && entry.nameKnown) {
        return entry.name;
    }
    const unsigned identifier = static_cast<unsigned>(entry.identifier);
    switch (events_->OperatingSystemKind(thread)) {
    case os_with_idle_task:
        return entry.identifier == 0 ? idle_task : zel::format_text(task_name_format, identifier);
    case os_with_processes:
        return zel::format_text(process_name_format, entry.identifier);
    default:
        return zel::format_text(task_name_format, identifier);
    }
}

// Either tag bit is enough. The control word is asked for only for thread indexes 0 to 3; higher
// ones count as having no tags.
bool KorvaRealTimeTraceDataImpl::HasTagInformation(std::uint32_t thread) const {
    return thread < 4 && (events_->TraceControlWord(thread) & tag_bits) != 0;
}

// Expects a thread and sample already checked by the caller. The last two values are constant: an
// empty text and the marker for no address.
Any KorvaRealTimeTraceDataImpl::SearchResult(std::uint32_t thread, std::uint32_t sample) const {
    const TraceSample taken = events_->Sample(thread, sample);
    // Clears the two low bits, so 0x1003 is reported as 0x1000.
    const std::uint32_t programCounter =
        taken.hasProgramCounter ? taken.programCounter & ~3u : no_program_counter;
    return List({Any::FromUInt32(thread), Any::FromInt32(TaskAtSample(thread, sample)),
                 Any::FromUInt32(sample), Any::FromUInt64(SampleValue(thread, sample)),
                 Any(events_->DescribeSample(thread, sample)), Any::FromUInt32(programCounter),
                 Any(std::string()), Any::FromUInt32(no_program_counter)});
}

// A negative resolution becomes 0, since a plain cast would turn -1 into 4294967295 buckets.
std::uint32_t KorvaRealTimeTraceDataImpl::Buckets() const {
    return resolution_ > 0 ? static_cast<std::uint32_t>(resolution_) : 0;
}

} // namespace Scripting
