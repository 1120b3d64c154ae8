#include "scripting/handler/trace/korva_real_time_trace_data.h"

#include "debug/facade/vorn.h"
#include "debug/facade/vorn_profiler_interface.h"
#include "debug/threads/generic_thread.h"
#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/trace/trace_buckets.h"
#include "scripting/handler/trace/trace_messages.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/script_error.h"

#include <algorithm>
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
const char* const no_setup_description =
    "The trace setup description needs the choice lists of the target's profiler.";
const char* const thread_name_format = "Thread %d";
const char* const idle_task = "Idle Task";
const char* const task_name_format = "Task 0x%08x";
const char* const process_name_format = "<pid %d>";

constexpr int counter_metrics = 8;
constexpr int packet_index_metric_number = 8;
constexpr std::uint32_t real_time_trace_profile_type = 9;
constexpr std::uint32_t no_program_counter = 0xFFFFFFFF;
// How far FIND_NEAREST_TO_METRIC looks for a sample of the requested task.
constexpr std::uint32_t task_scan_limit = 5000;
// Operating-system kinds of a thread.
constexpr int os_with_idle_task = 1;
constexpr int os_with_processes = 2;
// Trace control bits that put TAG information into the trace.
constexpr std::uint32_t tag_bits = (1u << 9) | (1u << 10);

Any List(std::vector<Any> values) {
    return Any(std::move(values));
}

[[noreturn]] void ThrowRange(const char* message, std::uint64_t a, std::uint64_t b) {
    throw InvalidArgError(message,
                          zel::format_text(range_values_format, static_cast<unsigned long long>(a),
                                           static_cast<unsigned long long>(b)));
}

bool IsTaskSwitch(const TraceTaskRecord& record) {
    const std::uint32_t kind = (record.kindWord >> 19) & 0x1FF;
    return (record.kindWord >> 28) == 2 && (kind == 1 || kind == 6);
}

std::int32_t SignExtend(std::uint32_t value, int bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    value &= mask;
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

} // namespace

KorvaRealTimeTraceDataImpl::KorvaRealTimeTraceDataImpl(CVORN& registry, const STPID& thread,
                                                       Handler& handler,
                                                       std::shared_ptr<RealTimeTraceEvents> events)
    : registry_(&registry), thread_(thread), handler_(&handler), events_(std::move(events)) {}

std::string KorvaRealTimeTraceDataImpl::LoadAndProcessEventData(const std::string& file,
                                                                const Any& progress) {
    configuration_.reset();
    events_->SetFileName(file);
    std::string message;
    events_->LoadAndProcessEventData(configuration_, MakeProgress(handler_, progress), 0, 100,
                                     message);
    return message;
}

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
    metrics.push_back(List({Any::FromInt32(packet_index_metric_number),
                            Any(TraceMetricName(packet_index_metric_number)),
                            Any::FromUInt32(events_->PacketCount())}));
    std::vector<std::uint32_t> types;
    {
        auto held = registry_->threadView.LockThread(thread_).Acquire();
        types = held->GetProfilerTarget()->GetSupportedProfileTypes();
    }
    const bool supported =
        std::find(types.begin(), types.end(), real_time_trace_profile_type) != types.end();
    // The destination comes from the profiler's trace configuration; without one it is 0 with
    // no choices.
    return List({Any::FromInt32(selected), Any::FromUInt64(events_->MetricMaximum(selected)),
                 Any::FromUInt32(tasks), Any::FromInt32(resolution_), List(std::move(metrics)),
                 Any::FromUInt32(0), List({}), Any::FromBool(supported)});
}

void KorvaRealTimeTraceDataImpl::SetTraceSettings(int metric, int resolution, const Any& progress) {
    if (TraceMetricName(metric).empty()) {
        throw InvalidArgError(invalid_metric);
    }
    const std::uint32_t threads = events_->ThreadCount();
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(handler_, progress);
    bool rebuilding = false;
    for (std::uint32_t t = 0; t < threads; ++t) {
        TraceMetricCache& cache = events_->MetricCache(t);
        const int previous = cache.Metric();
        cache.SetMetric(metric);
        const bool metricChanged = previous != metric;
        const bool countsChanged =
            cache.SetCounts(events_->SampleCount(t), events_->PacketCount(), resolution);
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
            rebuilding = events_->MetricCache(t).RebuildStep() || rebuilding;
        }
    }
    for (std::uint32_t t = 0; t < threads; ++t) {
        events_->MetricCache(t).ClearWindow();
    }
    resolution_ = resolution;
    events_->SelectMetric(metric);
}

Any KorvaRealTimeTraceDataImpl::TaskList() {
    std::vector<Any> entries;
    for (std::uint32_t t = 0; t < events_->ThreadCount(); ++t) {
        const std::uint32_t number = events_->ThreadNumber(t);
        const std::uint32_t tasks = events_->TaskCount(t);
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
                entries.push_back(List({Any::FromInt32(static_cast<std::int32_t>(number)),
                                        Any::FromInt32(record.task), Any::FromUInt32(k),
                                        Any::FromUInt64(value)}));
            }
        }
    }
    return List(std::move(entries));
}

Any KorvaRealTimeTraceDataImpl::Samples(std::uint32_t thread, std::uint32_t record,
                                        std::uint64_t start, std::uint64_t end) {
    CheckThread(thread);
    TraceTaskRecord taken;
    if (record < events_->TaskRecordCount(thread)) {
        taken = events_->TaskRecord(thread, record);
    }
    std::vector<Any> entries;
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
        TaskRunMerger merger(start, end, Buckets());
        for (std::uint32_t k = 0; k < events_->TaskRecordCount(t); ++k) {
            const TraceTaskRecord record = events_->TaskRecord(t, k);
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

Any KorvaRealTimeTraceDataImpl::CachedSamples(std::uint32_t thread, std::uint64_t start,
                                              std::uint64_t end) {
    CheckRange(start, end);
    CheckThread(thread);
    const std::uint32_t records = events_->TaskRecordCount(thread);
    std::uint32_t current = 0;
    std::uint32_t next = 1;
    std::int32_t task = 0;
    const std::int32_t lowest = events_->LowestLevel(thread);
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
        std::uint32_t state = window.status >> 28;
        const std::int32_t base = SignExtend(window.level, 24);
        const std::int32_t change = SignExtend(window.level >> 24, 8);
        if (i == 0 && tags && (state & 7) == 0) {
            state = (state & 8) + (base - adjustment > 0 ? 3 : 0);
        }
        const std::int32_t level = tags ? change + base - adjustment : 0;
        buckets.push_back(List({Any::FromUInt32(state), Any::FromInt32(level)}));
        std::set<std::int32_t> tasks;
        std::uint32_t u = window.firstSample;
        while (u < window.endSample) {
            bool found = false;
            while (current < records) {
                const TraceTaskRecord record = events_->TaskRecord(thread, current);
                if (u < record.firstSample) {
                    break;
                }
                if (u < record.endSample) {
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
            if (!found) {
                break;
            }
            u = events_->TaskRecord(thread, current).endSample;
        }
        lower = upper;
    }
    return List({List(std::move(samples)), List(std::move(buckets))});
}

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

Any KorvaRealTimeTraceDataImpl::SampleSearch(std::uint32_t operation, std::uint32_t thread,
                                             int task, std::uint32_t sample,
                                             std::uint32_t metricValue) {
    CheckThread(thread);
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
            return SampleSearch(FIND_NEAREST_TO_METRIC, NeighbourThread(operation, thread, threads),
                                task, 0, metricValue);
        }
        break;
    }
    case FIND_NEAREST_TO_METRIC: {
        const TraceWindow window = events_->MetricCache(thread).Window(
            metricValue, events_->MetricMaximum(events_->SelectedMetric()));
        chosen = window.firstSample;
        if (task >= 0) {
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

Any KorvaRealTimeTraceDataImpl::GetSetupConfigurationDescription() {
    throw Error(no_setup_description);
}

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

std::uint64_t KorvaRealTimeTraceDataImpl::SampleValue(std::uint32_t thread,
                                                      std::uint32_t sample) const {
    const TraceSample taken = events_->Sample(thread, sample);
    const int metric = events_->SelectedMetric();
    if (metric == packet_index_metric_number) {
        return taken.packetIndex;
    }
    return events_->PacketCounters(taken.packet)[static_cast<std::size_t>(metric)];
}

std::uint64_t KorvaRealTimeTraceDataImpl::RecordValue(std::uint32_t thread,
                                                      const TraceTaskRecord& record) const {
    const int metric = events_->SelectedMetric();
    if (metric == packet_index_metric_number) {
        return events_->Sample(thread, record.firstSample).packetIndex;
    }
    return events_->PacketCounters(record.packet)[static_cast<std::size_t>(metric)];
}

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
    if (low + 1 >= records || events_->TaskRecord(thread, low).firstSample > sample) {
        return 0;
    }
    return events_->TaskRecord(thread, low + 1).task;
}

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

bool KorvaRealTimeTraceDataImpl::HasTagInformation(std::uint32_t thread) const {
    return thread < 4 && (events_->TraceControlWord(thread) & tag_bits) != 0;
}

Any KorvaRealTimeTraceDataImpl::SearchResult(std::uint32_t thread, std::uint32_t sample) const {
    const TraceSample taken = events_->Sample(thread, sample);
    const std::uint32_t programCounter =
        taken.hasProgramCounter ? taken.programCounter & ~3u : no_program_counter;
    return List({Any::FromUInt32(thread), Any::FromInt32(TaskAtSample(thread, sample)),
                 Any::FromUInt32(sample), Any::FromUInt64(SampleValue(thread, sample)),
                 Any(events_->DescribeSample(thread, sample)), Any::FromUInt32(programCounter),
                 Any(std::string()), Any::FromUInt32(no_program_counter)});
}

std::uint32_t KorvaRealTimeTraceDataImpl::Buckets() const {
    return resolution_ > 0 ? static_cast<std::uint32_t>(resolution_) : 0;
}

} // namespace Scripting
