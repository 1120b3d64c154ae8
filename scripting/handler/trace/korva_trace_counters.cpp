/*
 * Answers counter queries over trace packets from a sample store that it points to but does not
 * own. CountersAt finds its packet by halving the range, so it depends on a metric never falling
 * from one packet to the next.
 */
#include "scripting/handler/trace/korva_trace_counters.h"

namespace Scripting {

std::uint32_t KorvaTraceCounters::PacketCount() const {
    return store_->SampleCount();
}

TraceCounters KorvaTraceCounters::PacketCounters(std::uint32_t packet) const {
    return store_->Sample(packet);
}

std::uint64_t KorvaTraceCounters::MetricMaximum(int metric) const {
    const std::uint32_t packets = PacketCount();
    if (metric == packet_index_metric) {
        // This is one more than the last packet's index: with 4 packets it gives 4, while MetricOf
        // gives 3 for the last one.
        return packets;
    }
    if (metric < 0 || metric >= packet_index_metric || packets == 0) {
        return 0;
    }
    return MetricOf(metric, packets - 1);
}

TraceCounters KorvaTraceCounters::CountersAt(int metric, std::uint64_t value) const {
    if (metric < 0 || metric > packet_index_metric) {
        return TraceCounters{};
    }
    // The first packet whose value lies above the value; the one before it is the answer.
    std::uint32_t low = 0;
    std::uint32_t high = PacketCount();
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (MetricOf(metric, middle) <= value) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // For packet values 5, 9, 9, 12 and the value 9, low ends at 3 and packet 2 answers.
    return low == 0 ? TraceCounters{} : PacketCounters(low - 1);
}

std::uint64_t KorvaTraceCounters::MetricOf(int metric, std::uint32_t packet) const {
    if (metric == packet_index_metric) {
        return packet;
    }
    return PacketCounters(packet)[static_cast<std::size_t>(metric)];
}

} // namespace Scripting
