#include "scripting/handler/trace/real_time_trace_data.h"

#include "debug/trace/performance_counter_samples.h"
#include "foundation/text/strings.h"
#include "scripting/handler/trace/real_time_trace_events.h"
#include "scripting/values/script_error.h"

#include <vector>

namespace Scripting {

namespace {

const char* const no_trace_load_format =
    "Cannot load real time trace data '%s' as no trace system defined for this processor type.";
const char* const no_trace_search = "Real Time Trace SampleSearch(): not supported on this target";
const char* const no_metric_name = "None";

Any EmptyList() {
    return Any(std::vector<Any>());
}

} // namespace

RealTimeTraceData::~RealTimeTraceData() = default;

std::uint32_t RealTimeTraceData::SteppedSample(std::uint32_t operation, std::uint32_t sample,
                                               std::uint32_t count) {
    switch (operation) {
    case INITIALISE:
        return 0;
    case SEARCH_FORWARD:
        return static_cast<std::uint64_t>(sample) + 1 >= count ? 0 : sample + 1;
    case SEARCH_BACKWARD:
        return sample == 0 ? count - 1 : sample - 1;
    default:
        return sample;
    }
}

std::uint32_t RealTimeTraceData::NeighbourThread(std::uint32_t operation, std::uint32_t thread,
                                                 std::uint32_t threads) {
    return operation == NEXT_THREAD ? (thread + 1) % threads : (threads + thread - 1) % threads;
}

TraceMetricCache::~TraceMetricCache() = default;

RealTimeTraceEvents::~RealTimeTraceEvents() = default;

std::string TraceMetricName(int metric) {
    return metric < 0 ? std::string() : PerformanceCounterName(static_cast<std::uint32_t>(metric));
}

NoRealTimeTraceDataImpl::NoRealTimeTraceDataImpl(CVORN& registry, const STPID& thread,
                                                 Handler& handler)
    : registry_(&registry), thread_(thread), handler_(&handler) {}

std::string NoRealTimeTraceDataImpl::LoadAndProcessEventData(const std::string& file, const Any&) {
    throw Error(zel::format_text(no_trace_load_format, file.c_str()));
}

Any NoRealTimeTraceDataImpl::GetTraceSettings() {
    const Any zero = Any::FromInt32(0);
    const Any metric(std::vector<Any>{zero, Any(no_metric_name), zero});
    return Any(std::vector<Any>{zero, zero, zero, zero, Any(std::vector<Any>{metric}), zero,
                                EmptyList(), Any::FromBool(false)});
}

void NoRealTimeTraceDataImpl::SetTraceSettings(int, int, const Any&) {}

Any NoRealTimeTraceDataImpl::TaskList() {
    return EmptyList();
}

Any NoRealTimeTraceDataImpl::TaskActivity(std::uint64_t, std::uint64_t) {
    return EmptyList();
}

Any NoRealTimeTraceDataImpl::Samples(std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t) {
    return EmptyList();
}

Any NoRealTimeTraceDataImpl::CachedTaskActivity(std::uint64_t, std::uint64_t) {
    return EmptyList();
}

Any NoRealTimeTraceDataImpl::CachedSamples(std::uint32_t, std::uint64_t, std::uint64_t) {
    return EmptyList();
}

Any NoRealTimeTraceDataImpl::PerformanceCounters(std::uint64_t, std::uint64_t) {
    return EmptyList();
}

Any NoRealTimeTraceDataImpl::SampleSearch(std::uint32_t, std::uint32_t, int, std::uint32_t,
                                          std::uint32_t) {
    throw InvalidArgError(no_trace_search);
}

Any NoRealTimeTraceDataImpl::GetSetupConfigurationDescription() {
    return Any(std::vector<Any>{EmptyList(), EmptyList()});
}

} // namespace Scripting
