#pragma once

// A script's view of the real-time trace of one target thread: a trace file loaded into the
// object answers task lists, task activity, samples, performance-counter values and searches,
// raw or condensed into a number of buckets. Targets without a trace system get an object that
// answers empty results.

#include "debug/targets/stpid.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <string>

class CVORN;

namespace Scripting {

class Handler;

class RealTimeTraceData {
public:
    // The operations of SampleSearch.
    enum SearchOperation : std::uint32_t {
        INITIALISE = 0,
        SEARCH_FORWARD = 1,
        SEARCH_BACKWARD = 2,
        NEXT_THREAD = 3,
        PREVIOUS_THREAD = 4,
        FIND_NEAREST_TO_METRIC = 5,
        FIND_BY_PACKET_INDEX = 6,
    };

    RealTimeTraceData() = default;
    RealTimeTraceData(const RealTimeTraceData&) = delete;
    RealTimeTraceData& operator=(const RealTimeTraceData&) = delete;
    virtual ~RealTimeTraceData();

    // The store's message; empty when the load succeeded.
    virtual std::string LoadAndProcessEventData(const std::string& file, const Any& progress) = 0;
    virtual Any GetTraceSettings() = 0;
    virtual void SetTraceSettings(int metric, int resolution, const Any& progress) = 0;
    virtual Any TaskList() = 0;
    virtual Any TaskActivity(std::uint64_t start, std::uint64_t end) = 0;
    virtual Any Samples(std::uint32_t thread, std::uint32_t record, std::uint64_t start,
                        std::uint64_t end) = 0;
    virtual Any CachedTaskActivity(std::uint64_t start, std::uint64_t end) = 0;
    virtual Any CachedSamples(std::uint32_t thread, std::uint64_t start, std::uint64_t end) = 0;
    virtual Any PerformanceCounters(std::uint64_t start, std::uint64_t end) = 0;
    virtual Any SampleSearch(std::uint32_t operation, std::uint32_t thread, int task,
                             std::uint32_t sample, std::uint32_t metricValue) = 0;
    virtual Any GetSetupConfigurationDescription() = 0;

    // The further CreateRealTimeTrace calls that handed out this object and were not yet
    // matched by a DestroyRealTimeTrace.
    std::int32_t access_count = 0;

protected:
    // Where INITIALISE, SEARCH_FORWARD and SEARCH_BACKWARD go from a sample among count samples,
    // wrapping round at either end; the sample itself for the other operations.
    static std::uint32_t SteppedSample(std::uint32_t operation, std::uint32_t sample,
                                       std::uint32_t count);
    // The thread that NEXT_THREAD or PREVIOUS_THREAD goes to among threads (not 0), wrapping
    // round.
    static std::uint32_t NeighbourThread(std::uint32_t operation, std::uint32_t thread,
                                         std::uint32_t threads);
};

// The name of a performance metric; empty for a number that is no metric.
std::string TraceMetricName(int metric);

// The object of a target that has no trace system.
class NoRealTimeTraceDataImpl : public RealTimeTraceData {
public:
    NoRealTimeTraceDataImpl(CVORN& registry, const STPID& thread, Handler& handler);

    // Error: there is nothing to load the file into.
    std::string LoadAndProcessEventData(const std::string& file, const Any& progress) override;
    Any GetTraceSettings() override;
    void SetTraceSettings(int metric, int resolution, const Any& progress) override;
    Any TaskList() override;
    Any TaskActivity(std::uint64_t start, std::uint64_t end) override;
    Any Samples(std::uint32_t thread, std::uint32_t record, std::uint64_t start,
                std::uint64_t end) override;
    Any CachedTaskActivity(std::uint64_t start, std::uint64_t end) override;
    Any CachedSamples(std::uint32_t thread, std::uint64_t start, std::uint64_t end) override;
    Any PerformanceCounters(std::uint64_t start, std::uint64_t end) override;
    // InvalidArgError: no search without a trace.
    Any SampleSearch(std::uint32_t operation, std::uint32_t thread, int task, std::uint32_t sample,
                     std::uint32_t metricValue) override;
    Any GetSetupConfigurationDescription() override;

    const STPID& thread() const { return thread_; }

private:
    [[maybe_unused]] CVORN* registry_;
    STPID thread_;
    [[maybe_unused]] Handler* handler_;
};

} // namespace Scripting
