#pragma once

// The real-time trace object of a Korva target: it reads the trace of its thread through the
// thread's trace event store and condenses ranges of the selected metric into buckets.

#include "debug/targets/stpid.h"
#include "scripting/handler/trace/real_time_trace_data.h"
#include "scripting/handler/trace/real_time_trace_events.h"

#include <cstdint>
#include <memory>
#include <string>

class CVORN;

namespace Scripting {

class KorvaRealTimeTraceDataImpl : public RealTimeTraceData {
public:
    KorvaRealTimeTraceDataImpl(CVORN& registry, const STPID& thread, Handler& handler,
                               std::shared_ptr<RealTimeTraceEvents> events);

    std::string LoadAndProcessEventData(const std::string& file, const Any& progress) override;
    Any GetTraceSettings() override;
    // InvalidArgError for a number that is no metric; caches rebuild only where their inputs
    // changed.
    void SetTraceSettings(int metric, int resolution, const Any& progress) override;
    Any TaskList() override;
    Any TaskActivity(std::uint64_t start, std::uint64_t end) override;
    Any Samples(std::uint32_t thread, std::uint32_t record, std::uint64_t start,
                std::uint64_t end) override;
    Any CachedTaskActivity(std::uint64_t start, std::uint64_t end) override;
    Any CachedSamples(std::uint32_t thread, std::uint64_t start, std::uint64_t end) override;
    Any PerformanceCounters(std::uint64_t start, std::uint64_t end) override;
    // InvalidArgError for an unknown operation, a thread index not present, or a chosen sample
    // the thread does not have.
    Any SampleSearch(std::uint32_t operation, std::uint32_t thread, int task, std::uint32_t sample,
                     std::uint32_t metricValue) override;
    // The trace setup registers and fields with the choices of the thread's profiler; the
    // extended counter set adds registers, timer modes and counter events.
    Any GetSetupConfigurationDescription() override;

    std::int32_t resolution() const { return resolution_; }

private:
    // InvalidArgError unless start <= end <= the metric maximum.
    void CheckRange(std::uint64_t start, std::uint64_t end) const;
    // InvalidArgError for an index past the threads.
    void CheckThread(std::uint32_t thread) const;
    std::uint64_t SampleValue(std::uint32_t thread, std::uint32_t sample) const;
    std::uint64_t RecordValue(std::uint32_t thread, const TraceTaskRecord& record) const;
    std::int32_t TaskAtSample(std::uint32_t thread, std::uint32_t sample) const;
    std::string TaskName(std::uint32_t thread, std::uint32_t task) const;
    bool HasTagInformation(std::uint32_t thread) const;
    Any SearchResult(std::uint32_t thread, std::uint32_t sample) const;
    std::uint32_t Buckets() const;

    CVORN* registry_;
    STPID thread_;
    Handler* handler_;
    std::shared_ptr<RealTimeTraceConfiguration> configuration_;
    std::shared_ptr<RealTimeTraceEvents> events_;
    std::int32_t resolution_ = 0;
};

} // namespace Scripting
