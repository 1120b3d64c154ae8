#include "debug/trace/performance_counter_samples.h"

namespace {

const char* const counter_names[] = {
    "Timer",           "Performance Counter 0", "Performance Counter 1",
    "Issues",          "Issues Thread 0",       "Issues Thread 1",
    "Issues Thread 2", "Issues Thread 3",       "Event Packet Index",
};

constexpr std::int64_t difference_limit = std::int64_t{1} << 32;

} // namespace

std::string PerformanceCounterName(std::uint32_t index) {
    return index < sizeof(counter_names) / sizeof(counter_names[0]) ? counter_names[index]
                                                                    : std::string();
}

KorvaPerformanceCounters::Counters AddCounterBase(const KorvaPerformanceCounters::Base& base,
                                                  const KorvaPerformanceCounters::Sample& sample) {
    KorvaPerformanceCounters::Counters sum{};
    for (std::size_t i = 0; i < sum.size(); ++i) {
        sum[i] = std::uint64_t{base.counters[i]} + sample.counters[i];
    }
    return sum;
}

KorvaPerformanceCounters::Differences
CounterDifference(const KorvaPerformanceCounters::Counters& earlier,
                  const KorvaPerformanceCounters::Counters& later, bool& overflow) {
    overflow = false;
    KorvaPerformanceCounters::Differences result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto d = static_cast<std::int64_t>(later[i] - earlier[i]);
        if (d >= difference_limit) {
            overflow = true;
            return KorvaPerformanceCounters::Differences{};
        }
        if (d > 0) {
            result[i] = static_cast<std::uint32_t>(d);
        }
    }
    return result;
}
