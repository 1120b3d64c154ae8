#pragma once

// What a script holds of a real-time trace object or a statistical profiler: a reference that
// does not own the object. The handler's tables own the objects; once a table lets one go, every
// call through an old reference raises Error instead of reaching the freed object.

#include "scripting/handler/trace/real_time_trace_data.h"
#include "scripting/handler/trace/statistical_profiler.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Scripting {

class RealTimeTraceDataReference {
public:
    explicit RealTimeTraceDataReference(std::weak_ptr<RealTimeTraceData> object);

    std::string LoadAndProcessEventData(const std::string& file, const Any& progress = Any());
    Any GetTraceSettings();
    void SetTraceSettings(int metric, int resolution, const Any& progress = Any());
    Any TaskList();
    Any TaskActivity(std::uint64_t start, std::uint64_t end);
    Any Samples(std::uint32_t thread, std::uint32_t record, std::uint64_t start, std::uint64_t end);
    Any CachedTaskActivity(std::uint64_t start, std::uint64_t end);
    Any CachedSamples(std::uint32_t thread, std::uint64_t start, std::uint64_t end);
    Any PerformanceCounters(std::uint64_t start, std::uint64_t end);
    Any SampleSearch(std::uint32_t operation, std::uint32_t thread, int task, std::uint32_t sample,
                     std::uint32_t metricValue);
    Any GetSetupConfigurationDescription();

    std::int32_t GetAccessCount() const;
    void SetAccessCount(std::int32_t count);
    // Whether the two references reach the same object.
    bool SameObject(const RealTimeTraceDataReference& other) const;

private:
    // The object, kept alive for the call; Error once the table let it go.
    std::shared_ptr<RealTimeTraceData> Object() const;

    std::weak_ptr<RealTimeTraceData> object_;
};

class StatisticalProfilerReference {
public:
    explicit StatisticalProfilerReference(std::weak_ptr<StatisticalProfiler> object);

    void SetSetting(const std::string& name, std::uint64_t value);
    Any GetSettings();
    void ProfileFromTraceFile(const std::string& file, const Any& progress = Any());
    void Start(std::uint32_t first, std::uint32_t second, const Any& progress = Any());
    void Stop(const Any& progress = Any());
    std::int32_t NumberOfSamplesCollected() const;
    std::uint32_t NumberOfFunctionSamples() const;
    std::uint32_t NumberOfAddressSamples() const;
    std::uint32_t NumberOfLineSamples() const;
    Any ReadFunctionSamples(int first, int count) const;
    Any ReadAddressSamples(int first, int count) const;
    Any ReadLineSamples(int first, int count) const;
    Any ReadLineCoverage() const;
    Any ReadFunctionCoverage() const;
    Any GetReferenceFrame(std::uint32_t index) const;
    bool Collecting() const;

private:
    std::shared_ptr<StatisticalProfiler> Object() const;

    std::weak_ptr<StatisticalProfiler> object_;
};

} // namespace Scripting
