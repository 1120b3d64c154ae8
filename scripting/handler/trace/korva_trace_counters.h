#pragma once

// The counter answers of a Korva trace event store, read from its performance counter store:
// the counters of event packet p are the full counters of stored sample p (a sample added to
// the base that applies to it). The counters only grow along the packets.

#include "debug/trace/korva_performance_counter_store.h"
#include "scripting/handler/trace/real_time_trace_events.h"

#include <cstdint>

namespace Scripting {

class KorvaTraceCounters {
public:
    // The metric numbers past the eight counters.
    static constexpr int packet_index_metric = 8;

    explicit KorvaTraceCounters(CKorvaPerformanceCounterCache& store) : store_(&store) {}

    // The packets stored, the pending one included.
    std::uint32_t PacketCount() const;
    TraceCounters PacketCounters(std::uint32_t packet) const;
    // Metrics 0 to 7: the counter at the last packet (0 without packets); metric 8: the packet
    // count; 0 for any other number.
    std::uint64_t MetricMaximum(int metric) const;
    // The counters of the last packet whose value of the metric is at or below the value; all
    // zero when there is none (or the metric is no metric).
    TraceCounters CountersAt(int metric, std::uint64_t value) const;

private:
    std::uint64_t MetricOf(int metric, std::uint32_t packet) const;

    CKorvaPerformanceCounterCache* store_;
};

} // namespace Scripting
