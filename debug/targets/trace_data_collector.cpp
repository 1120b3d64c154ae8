#include "debug/targets/trace_data_collector.h"

#include <algorithm>
#include <limits>

CTraceDataCollector::~CTraceDataCollector() = default;

bool CTraceDataCollector::GetStatusSaturated(std::int32_t& byteCount) {
    std::uint64_t count = 0;
    const bool capturing = GetStatus(count);
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    byteCount = static_cast<std::int32_t>(std::min(count, largest));
    return capturing;
}
