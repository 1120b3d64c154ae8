#include "scripting/handler/trace/trace_references.h"

#include "scripting/values/script_error.h"

#include <utility>

namespace Scripting {

namespace {

const char* const trace_released = "The real time trace object has been destroyed.";
const char* const profiler_released = "The statistical profiler has been destroyed.";

} // namespace

RealTimeTraceDataReference::RealTimeTraceDataReference(std::weak_ptr<RealTimeTraceData> object)
    : object_(std::move(object)) {}

std::shared_ptr<RealTimeTraceData> RealTimeTraceDataReference::Object() const {
    std::shared_ptr<RealTimeTraceData> object = object_.lock();
    if (!object) {
        throw Error(trace_released);
    }
    return object;
}

std::string RealTimeTraceDataReference::LoadAndProcessEventData(const std::string& file,
                                                                const Any& progress) {
    return Object()->LoadAndProcessEventData(file, progress);
}

Any RealTimeTraceDataReference::GetTraceSettings() {
    return Object()->GetTraceSettings();
}

void RealTimeTraceDataReference::SetTraceSettings(int metric, int resolution, const Any& progress) {
    Object()->SetTraceSettings(metric, resolution, progress);
}

Any RealTimeTraceDataReference::TaskList() {
    return Object()->TaskList();
}

Any RealTimeTraceDataReference::TaskActivity(std::uint64_t start, std::uint64_t end) {
    return Object()->TaskActivity(start, end);
}

Any RealTimeTraceDataReference::Samples(std::uint32_t thread, std::uint32_t record,
                                        std::uint64_t start, std::uint64_t end) {
    return Object()->Samples(thread, record, start, end);
}

Any RealTimeTraceDataReference::CachedTaskActivity(std::uint64_t start, std::uint64_t end) {
    return Object()->CachedTaskActivity(start, end);
}

Any RealTimeTraceDataReference::CachedSamples(std::uint32_t thread, std::uint64_t start,
                                              std::uint64_t end) {
    return Object()->CachedSamples(thread, start, end);
}

Any RealTimeTraceDataReference::PerformanceCounters(std::uint64_t start, std::uint64_t end) {
    return Object()->PerformanceCounters(start, end);
}

Any RealTimeTraceDataReference::SampleSearch(std::uint32_t operation, std::uint32_t thread,
                                             int task, std::uint32_t sample,
                                             std::uint32_t metricValue) {
    return Object()->SampleSearch(operation, thread, task, sample, metricValue);
}

Any RealTimeTraceDataReference::GetSetupConfigurationDescription() {
    return Object()->GetSetupConfigurationDescription();
}

std::int32_t RealTimeTraceDataReference::GetAccessCount() const {
    return Object()->access_count;
}

void RealTimeTraceDataReference::SetAccessCount(std::int32_t count) {
    Object()->access_count = count;
}

bool RealTimeTraceDataReference::SameObject(const RealTimeTraceDataReference& other) const {
    return !object_.owner_before(other.object_) && !other.object_.owner_before(object_);
}

StatisticalProfilerReference::StatisticalProfilerReference(
    std::weak_ptr<StatisticalProfiler> object)
    : object_(std::move(object)) {}

std::shared_ptr<StatisticalProfiler> StatisticalProfilerReference::Object() const {
    std::shared_ptr<StatisticalProfiler> object = object_.lock();
    if (!object) {
        throw Error(profiler_released);
    }
    return object;
}

void StatisticalProfilerReference::SetSetting(const std::string& name, std::uint64_t value) {
    Object()->SetSetting(name, value);
}

Any StatisticalProfilerReference::GetSettings() {
    return Object()->GetSettings();
}

void StatisticalProfilerReference::ProfileFromTraceFile(const std::string& file,
                                                        const Any& progress) {
    Object()->ProfileFromTraceFile(file, progress);
}

void StatisticalProfilerReference::Start(std::uint32_t first, std::uint32_t second,
                                         const Any& progress) {
    Object()->Start(first, second, progress);
}

void StatisticalProfilerReference::Stop(const Any& progress) {
    Object()->Stop(progress);
}

std::int32_t StatisticalProfilerReference::NumberOfSamplesCollected() const {
    return Object()->NumberOfSamplesCollected();
}

std::uint32_t StatisticalProfilerReference::NumberOfFunctionSamples() const {
    return Object()->NumberOfFunctionSamples();
}

std::uint32_t StatisticalProfilerReference::NumberOfAddressSamples() const {
    return Object()->NumberOfAddressSamples();
}

std::uint32_t StatisticalProfilerReference::NumberOfLineSamples() const {
    return Object()->NumberOfLineSamples();
}

Any StatisticalProfilerReference::ReadFunctionSamples(int first, int count) const {
    return Object()->ReadFunctionSamples(first, count);
}

Any StatisticalProfilerReference::ReadAddressSamples(int first, int count) const {
    return Object()->ReadAddressSamples(first, count);
}

Any StatisticalProfilerReference::ReadLineSamples(int first, int count) const {
    return Object()->ReadLineSamples(first, count);
}

Any StatisticalProfilerReference::ReadLineCoverage() const {
    return Object()->ReadLineCoverage();
}

Any StatisticalProfilerReference::ReadFunctionCoverage() const {
    return Object()->ReadFunctionCoverage();
}

Any StatisticalProfilerReference::GetReferenceFrame(std::uint32_t index) const {
    return Object()->GetReferenceFrame(index);
}

bool StatisticalProfilerReference::Collecting() const {
    return Object()->Collecting();
}

} // namespace Scripting
