#pragma once

// The performance counter samples of a Korva trace as the trace objects show them: the names
// of the counter columns, the sum of a base and a delta, and the counts between two samples.

#include "debug/trace/korva_performance_counter_store.h"

#include <cstdint>
#include <string>

// "Timer", the counters and the issue counts, "Event Packet Index" for column 8; empty above.
std::string PerformanceCounterName(std::uint32_t index);

KorvaPerformanceCounters::Counters AddCounterBase(const KorvaPerformanceCounters::Base& base,
                                                  const KorvaPerformanceCounters::Sample& sample);

// Per counter, later - earlier; 0 for a counter that went back. A difference of 2^32 or more
// sets overflow and makes every result 0.
KorvaPerformanceCounters::Differences
CounterDifference(const KorvaPerformanceCounters::Counters& earlier,
                  const KorvaPerformanceCounters::Counters& later, bool& overflow);
