#pragma once

// The choice lists of a Korva thread's trace setup fields, as its profiler offers them: each a
// label and the value the field takes for it, in the order a setup dialogue lists them. Cores
// with the extended counter set offer more timer modes and counter events.

#include <cstdint>
#include <string>
#include <vector>

struct TraceSetupChoice {
    const char* label;
    std::uint32_t value;
};

namespace TraceSetupChoiceLists {

const std::vector<TraceSetupChoice>& ReferenceMetrics();
const std::vector<TraceSetupChoice>& CoreIssueModes();
const std::vector<TraceSetupChoice>& ThreadIssueModes();
const std::vector<TraceSetupChoice>& TimerModes(bool extended);
// The events a performance counter can count.
const std::vector<TraceSetupChoice>& PerformanceCounterEvents(bool extended);

} // namespace TraceSetupChoiceLists

// A named value of a register field, with a number its list may attach to it (-1 where none).
struct NamedFieldValue {
    std::string name;
    std::uint32_t value = 0;
    std::int32_t number = -1;
};
