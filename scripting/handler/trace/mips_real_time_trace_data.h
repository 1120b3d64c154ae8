#pragma once

// The real-time trace object of a MIPS target: it answers from the decoded samples, counters and
// tasks of its trace store, the selected metric being a performance counter or the frame index.

#include "debug/targets/stpid.h"
#include "debug/trace/mips_trace_store.h"
#include "scripting/handler/trace/real_time_trace_data.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Scripting {

class MipsRealTimeTraceDataImpl : public RealTimeTraceData {
public:
    // The metric number of the frame index.
    static constexpr int frame_index_metric = 255;

    MipsRealTimeTraceDataImpl(const STPID& thread, Handler& handler,
                              std::unique_ptr<MipsTraceStore> store);
    // The store goes first, then the identifier.
    ~MipsRealTimeTraceDataImpl() override;

    std::string LoadAndProcessEventData(const std::string& file, const Any& progress) override;
    Any GetTraceSettings() override;
    // InvalidArgError for a metric that is neither a counter of the store nor the frame index.
    void SetTraceSettings(int metric, int resolution, const Any& progress) override;
    Any TaskList() override;
    Any TaskActivity(std::uint64_t start, std::uint64_t end) override;
    // The thread's samples from the given one on whose metric lies in [start, end).
    Any Samples(std::uint32_t thread, std::uint32_t firstSample, std::uint64_t start,
                std::uint64_t end) override;
    Any CachedTaskActivity(std::uint64_t start, std::uint64_t end) override;
    // InvalidArgError for a thread the store does not have.
    Any CachedSamples(std::uint32_t thread, std::uint64_t start, std::uint64_t end) override;
    Any PerformanceCounters(std::uint64_t start, std::uint64_t end) override;
    // InvalidArgError for an unknown operation, a thread the store does not have, or no sample
    // to find. The task -1 stands for any task.
    Any SampleSearch(std::uint32_t operation, std::uint32_t thread, int task, std::uint32_t sample,
                     std::uint32_t metricValue) override;
    Any GetSetupConfigurationDescription() override;

    const STPID& thread() const { return thread_; }

private:
    void CheckThread(std::uint32_t thread) const;
    std::uint64_t SampleValue(std::uint32_t thread, std::uint32_t sample) const;
    std::uint64_t MetricValue() const;
    std::uint32_t Buckets() const;
    // The first sample of the thread whose metric is at or past the value; the count when none.
    std::uint32_t FirstSampleFrom(std::uint32_t thread, std::uint64_t value) const;
    std::uint32_t NearestSample(std::uint32_t thread, int task, std::uint64_t value) const;
    Any SearchResult(std::uint32_t thread, std::uint32_t sample) const;

    Handler* handler_;
    STPID thread_;
    // Declared after the identifier, so that it is released before it.
    std::unique_ptr<MipsTraceStore> store_;
    int metric_ = frame_index_metric;
    std::int32_t resolution_ = 0;
};

} // namespace Scripting
