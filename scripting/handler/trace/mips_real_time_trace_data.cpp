/*
 * Turns the samples of a MIPS trace store, kept per thread, into nested tuples for scripts.
 * SetTraceSettings chooses the metric and the resolution; SampleValue then gives a sample's
 * position in that metric, and the bucketed queries divide their range by that resolution.
 * Changing the settings therefore changes what the same range means in later calls. Value searches
 * go through FirstSampleFrom, which needs positions that never fall along a thread. The object
 * owns its store, and LoadAndProcessEventData passes the trace file on to it.
 */
#include "scripting/handler/trace/mips_real_time_trace_data.h"

#include "foundation/log/logger.h"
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

const char* const counter_name_format = "counter %d";
const char* const frame_index_name = "frame index";

// A bucket of CachedSamples before the thread's first sample runs no task.
constexpr std::int32_t no_task = -1;
// A search for the sample nearest to a metric value that may be of any task.
constexpr int any_task = -1;

Any Tuple(std::vector<Any> values) {
    return Any(std::move(values));
}

} // namespace

MipsRealTimeTraceDataImpl::MipsRealTimeTraceDataImpl(const STPID& thread, Handler& handler,
                                                     std::unique_ptr<MipsTraceStore> store)
    : handler_(&handler), thread_(thread), store_(std::move(store)) {}

MipsRealTimeTraceDataImpl::~MipsRealTimeTraceDataImpl() = default;

std::string MipsRealTimeTraceDataImpl::LoadAndProcessEventData(const std::string& file,
                                                               const Any& progress) {
    // The store receives a plain reference, so this local pointer keeps the reporter alive until
    // loading returns.
    const boost::shared_ptr<zel::progress> reporter = MakeProgress(handler_, progress);
    return store_->LoadAndProcessEventData(file, *reporter);
}

Any MipsRealTimeTraceDataImpl::GetTraceSettings() {
    std::vector<Any> counters;
    for (std::uint32_t c = 0; c < store_->CounterCount(); ++c) {
        const std::uint64_t count = store_->CounterTotal(c);
        // Counters with a total of 0 are left out, so the number in an entry counts, not its place
        // in the list: totals of 7, 0 and 3 list counters 0 and 2, then the frame index.
        if (count != 0) {
            counters.push_back(
                Tuple({Any::FromUInt64(c), Any(zel::format_text(counter_name_format, int(c))),
                       Any::FromUInt64(count)}));
        }
    }
    const std::uint64_t current = MetricValue();
    counters.push_back(Tuple(
        {Any::FromInt32(frame_index_metric), Any(frame_index_name), Any::FromUInt64(current)}));
    return Tuple({Any::FromInt32(metric_), Any::FromUInt64(current),
                  Any::FromUInt32(static_cast<std::uint32_t>(store_->Tasks().size())),
                  Any::FromInt32(resolution_), Tuple(std::move(counters)), Any::FromInt32(0),
                  Tuple({}), Any::FromBool(false)});
}

void MipsRealTimeTraceDataImpl::SetTraceSettings(int metric, int resolution, const Any&) {
    const bool counter = metric >= 0 && static_cast<std::uint32_t>(metric) < store_->CounterCount();
    // Both settings are assigned only after this check, so a refused metric leaves the earlier
    // pair in force. The resolution is taken as it is; Buckets turns a zero or negative one into
    // no buckets.
    if (!counter && metric != frame_index_metric) {
        throw InvalidArgError(invalid_metric);
    }
    metric_ = metric;
    resolution_ = resolution;
}

Any MipsRealTimeTraceDataImpl::TaskList() {
    std::vector<Any> entries;
    for (const auto& [key, task] : store_->Tasks()) {
        // The key is the task number that samples carry, by which SearchResult finds the name.
        entries.push_back(
            Tuple({Any::FromUInt32(key), Any::FromInt32(task.thread), Any(task.name)}));
    }
    return Tuple(std::move(entries));
}

Any MipsRealTimeTraceDataImpl::TaskActivity(std::uint64_t, std::uint64_t) {
    return Tuple({});
}

Any MipsRealTimeTraceDataImpl::Samples(std::uint32_t thread, std::uint32_t firstSample,
                                       std::uint64_t start, std::uint64_t end) {
    CheckThread(thread);
    std::vector<Any> entries;
    for (std::uint32_t s = firstSample; s < store_->SampleCount(thread); ++s) {
        const std::uint64_t value = SampleValue(thread, s);
        // Values only grow along the thread, so nothing later can fall inside the range. With
        // values 2, 5, 5, 9, a start of 5 and an end of 9, samples 1 and 2 are returned.
        if (value >= end) {
            break;
        }
        if (value >= start) {
            entries.push_back(Tuple({Any::FromUInt64(value), Any::FromUInt32(s)}));
        }
    }
    return Tuple(std::move(entries));
}

Any MipsRealTimeTraceDataImpl::CachedTaskActivity(std::uint64_t start, std::uint64_t end) {
    std::vector<Any> entries;
    if (start >= end) {
        return Tuple(std::move(entries));
    }
    for (std::uint32_t t = 0; t < store_->ThreadCount(); ++t) {
        // A task runs from the sample where it took over to the sample where the next one
        // did; the last task runs to the last sample.
        TaskRunMerger merger(start, end, Buckets());
        const std::uint32_t count = store_->SampleCount(t);
        // The time before the first sample is entered as task 0. Tasks 1, 1, 2 at values 10, 20,
        // 30 are added as 0 up to 10, 1 up to 30 and 2 up to 30. Once Add returns false, no
        // further run of this thread is offered.
        bool more = count > 0 && merger.Add({0, SampleValue(t, 0)});
        for (std::uint32_t s = 1; more && s < count; ++s) {
            const std::uint32_t before = store_->Sample(t, s - 1).task;
            if (store_->Sample(t, s).task != before) {
                more = merger.Add({static_cast<std::int32_t>(before), SampleValue(t, s)});
            }
        }
        if (more) {
            merger.Add({static_cast<std::int32_t>(store_->Sample(t, count - 1).task),
                        SampleValue(t, count - 1)});
        }
        for (const TaskRun& run : merger.Finish()) {
            entries.push_back(Tuple({Any::FromUInt32(t), Any::FromInt32(run.task),
                                     Any::FromUInt64(run.first), Any::FromUInt64(run.last)}));
        }
    }
    return Tuple(std::move(entries));
}

Any MipsRealTimeTraceDataImpl::CachedSamples(std::uint32_t thread, std::uint64_t start,
                                             std::uint64_t end) {
    CheckThread(thread);
    std::vector<Any> samples;
    std::vector<Any> buckets;
    const std::uint32_t count = store_->SampleCount(thread);
    std::uint32_t s = FirstSampleFrom(thread, start);
    // The task of the sample just before the range is carried in, so that leading buckets without
    // samples still show what was running.
    std::int32_t running =
        s > 0 ? static_cast<std::int32_t>(store_->Sample(thread, s - 1).task) : no_task;
    for (std::uint32_t i = 0; start < end && i < Buckets(); ++i) {
        const std::uint64_t upper = BucketBoundary(start, end, i + 1, Buckets());
        // Each task of the bucket shows with its first sample there.
        std::set<std::int32_t> tasks;
        std::uint32_t inBucket = 0;
        // The sample index carries on from bucket to bucket, so a sample is counted in one bucket
        // only. Tasks 3, 3, 5 in a bucket give two sample entries, a count of 3 and 5 as the
        // running task.
        for (; s < count && SampleValue(thread, s) < upper; ++s) {
            const MipsTraceSampleRecord record = store_->Sample(thread, s);
            running = static_cast<std::int32_t>(record.task);
            ++inBucket;
            if (tasks.insert(running).second) {
                samples.push_back(Tuple({Any::FromUInt64(SampleValue(thread, s)),
                                         Any::FromInt32(running), Any::FromUInt32(record.kind),
                                         Any::FromInt32(static_cast<std::int32_t>(s)),
                                         Any::FromInt32(static_cast<std::int32_t>(i))}));
            }
        }
        // A bucket without samples has a count of 0 and repeats the task that ran last.
        buckets.push_back(Tuple({Any::FromUInt32(inBucket), Any::FromInt32(running)}));
    }
    return Tuple({Tuple(std::move(samples)), Tuple(std::move(buckets))});
}

Any MipsRealTimeTraceDataImpl::PerformanceCounters(std::uint64_t start, std::uint64_t end) {
    std::vector<Any> points;
    if (start >= end) {
        return Tuple(std::move(points));
    }
    for (std::uint32_t i = 1; i <= Buckets(); ++i) {
        const std::uint64_t point = BucketBoundary(start, end, i, Buckets());
        // The counters of the latest sample of any thread at or below the point.
        bool found = false;
        std::uint32_t bestThread = 0;
        std::uint32_t bestSample = 0;
        std::uint64_t bestValue = 0;
        for (std::uint32_t t = 0; t < store_->ThreadCount(); ++t) {
            // The index of the first sample beyond the point equals the number of samples at or
            // below it: values 4, 8, 8, 11 and the point 8 give 3, so sample 2 is the latest. At
            // the largest 64-bit point, adding 1 would wrap to 0 and find nothing, hence the
            // separate case.
            const std::uint32_t above =
                point == ~std::uint64_t{0} ? store_->SampleCount(t) : FirstSampleFrom(t, point + 1);
            if (above == 0) {
                continue;
            }
            const std::uint64_t value = SampleValue(t, above - 1);
            // On equal values the thread with the higher number wins.
            if (!found || value >= bestValue) {
                found = true;
                bestThread = t;
                bestSample = above - 1;
                bestValue = value;
            }
        }
        std::vector<Any> entry{Any::FromUInt64(point)};
        for (std::uint32_t c = 0; c < store_->CounterCount(); ++c) {
            // A point that lies before the first sample of all threads still gets its entry, with
            // zeros for the counters.
            entry.push_back(
                Any::FromUInt64(found ? store_->CounterAt(bestThread, bestSample, c) : 0));
        }
        points.push_back(Tuple(std::move(entry)));
    }
    return Tuple(std::move(points));
}

Any MipsRealTimeTraceDataImpl::SampleSearch(std::uint32_t operation, std::uint32_t thread, int task,
                                            std::uint32_t sample, std::uint32_t metricValue) {
    CheckThread(thread);
    if (operation > FIND_BY_PACKET_INDEX) {
        throw InvalidArgError(unknown_search);
    }
    const std::uint32_t count = store_->SampleCount(thread);
    // This result stands for the operations that reach the default case; the searches below
    // replace it.
    std::uint32_t chosen = SteppedSample(operation, sample, count);
    switch (operation) {
    case NEXT_THREAD:
    case PREVIOUS_THREAD:
        // Calls itself just once, because the inner call is a metric search. The sample passed is
        // 0, as that search does not use it, and the result names the neighbouring thread.
        return SampleSearch(FIND_NEAREST_TO_METRIC,
                            NeighbourThread(operation, thread, store_->ThreadCount()), task, 0,
                            metricValue);
    case FIND_NEAREST_TO_METRIC:
        chosen = NearestSample(thread, task, metricValue);
        break;
    case FIND_BY_PACKET_INDEX:
        // The frame index is the trace's packet index.
        chosen = count;
        // Compares frames even when another metric is set. Frames 0, 2, 5 and the value 3 choose
        // sample 2; if no frame is high enough, chosen stays at count and is refused below.
        for (std::uint32_t s = 0; s < count; ++s) {
            if (store_->Sample(thread, s).frame >= metricValue) {
                chosen = s;
                break;
            }
        }
        break;
    default:
        break;
    }
    // Also catches a thread without samples, since both searches then return the count, 0.
    if (chosen >= count) {
        throw InvalidArgError(invalid_sample);
    }
    return SearchResult(thread, chosen);
}

Any MipsRealTimeTraceDataImpl::GetSetupConfigurationDescription() {
    return Tuple({Tuple({}), Tuple({})});
}

void MipsRealTimeTraceDataImpl::CheckThread(std::uint32_t thread) const {
    if (thread >= store_->ThreadCount()) {
        throw InvalidArgError(invalid_thread);
    }
}

// Checks neither index, so callers must stay below the thread's sample count. A metric other than
// the frame index is used as a counter number, which SetTraceSettings has checked for the values
// it stores.
std::uint64_t MipsRealTimeTraceDataImpl::SampleValue(std::uint32_t thread,
                                                     std::uint32_t sample) const {
    if (metric_ == frame_index_metric) {
        return store_->Sample(thread, sample).frame;
    }
    return store_->CounterAt(thread, sample, static_cast<std::uint32_t>(metric_));
}

std::uint64_t MipsRealTimeTraceDataImpl::MetricValue() const {
    return metric_ == frame_index_metric
               ? store_->FrameCount()
               : store_->CounterTotal(static_cast<std::uint32_t>(metric_));
}

std::uint32_t MipsRealTimeTraceDataImpl::Buckets() const {
    // Without the test, a resolution of -1 would convert to 4294967295 buckets.
    return resolution_ > 0 ? static_cast<std::uint32_t>(resolution_) : 0;
}

// Returns the first of equal values, and the sample count when all lie below: for 3, 7, 7, 9 the
// value 7 gives 1 and 10 gives 4.
std::uint32_t MipsRealTimeTraceDataImpl::FirstSampleFrom(std::uint32_t thread,
                                                         std::uint64_t value) const {
    // The metric only grows along a thread's samples.
    std::uint32_t low = 0;
    std::uint32_t high = store_->SampleCount(thread);
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (SampleValue(thread, middle) < value) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

std::uint32_t MipsRealTimeTraceDataImpl::NearestSample(std::uint32_t thread, int task,
                                                       std::uint64_t value) const {
    const std::uint32_t count = store_->SampleCount(thread);
    // Takes the first sample at or above the value, not the closest: with 10 and 20, the value 11
    // chooses 20. A value above them all is held to the last sample, and the subtraction leaves 0
    // for an empty thread instead of wrapping.
    std::uint32_t chosen = std::min(FirstSampleFrom(thread, value), count - (count > 0));
    if (task != any_task) {
        // The task's first sample from there on, when it has one.
        for (std::uint32_t s = chosen; s < count; ++s) {
            if (store_->Sample(thread, s).task == static_cast<std::uint32_t>(task)) {
                return s;
            }
        }
    }
    return count == 0 ? count : chosen;
}

Any MipsRealTimeTraceDataImpl::SearchResult(std::uint32_t thread, std::uint32_t sample) const {
    const MipsTraceSampleRecord record = store_->Sample(thread, sample);
    const auto& tasks = store_->Tasks();
    const auto task = tasks.find(record.task);
    return Tuple({Any::FromUInt32(thread), Any::FromInt32(static_cast<std::int32_t>(record.task)),
                  Any::FromInt32(static_cast<std::int32_t>(sample)),
                  Any::FromUInt64(SampleValue(thread, sample)),
                  Any(store_->DescribeSample(thread, sample)),
                  Any::FromUInt64(record.programCounter),
                  Any(task == tasks.end() ? std::string() : task->second.name),
                  Any::FromUInt32(record.kind)});
}

} // namespace Scripting
