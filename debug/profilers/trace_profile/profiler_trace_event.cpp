/*
 * Lookups that never fail on a counter the event lacks, a display name for the kind, and the
 * rewrite of an event into the terminating one.
 */
#include "debug/profilers/trace_profile/profiler_trace_event.h"

void CProfilerTraceEvent::MakeTerminator() {
    counters.clear();
    kind = kFinish;
    endMark = 3;
    // Zero counts as present, unlike kAbsent; the task and return address keep their earlier
    // values.
    recordAddress = 0;
    address = 0;
    framePointer = 0;
    valid = 1;
}

std::uint64_t CProfilerTraceEvent::CounterValue(CounterId id) const {
    const auto found = counters.find(id);
    return found == counters.end() ? 0 : found->second;
}

bool CProfilerTraceEvent::GetCounter(CounterId id, std::uint64_t& out) const {
    const auto found = counters.find(id);
    // A miss still writes 0; only the result tells it from a counter of value 0.
    out = found == counters.end() ? 0 : found->second;
    return found != counters.end();
}

const char* CProfilerTraceEvent::KindName() const {
    switch (kind) {
    case 0:
        return "JSR";
    case 1:
        return "RTS";
    case 2:
        return "RTE";
    case 3:
    case 4:
    case 5:
    case 6:
        return "INTERRUPT";
    default:
        return "UNKNOWN";
    }
}
