#pragma once

// The function profiler of a Korva RAW trace file: the trace records of one hardware thread,
// walked interval by interval between its context switches, become the events of the
// trace-driven profiling engine; the tasks are then named and the profile's address search made.

#include "debug/trace/korva_trace_register_snapshot.h"

#include <array>
#include <cstdint>
#include <string>

class CProfilerTraceProfile;
class CProgress;
struct DescriptionHead;

namespace korva_raw_profile {

enum Result : int {
    kProfiled = 0,
    kLoadFailed = 1,
    kNoThreadRecords = 2,
    kStackLimit = 3,
    kNoHeaderFile = 4,
    kThreadNotInHeader = 5,
    kProcessingFailed = 6,
};

using HeaderWords = std::array<std::uint32_t, KorvaTraceRegisterSnapshot::kWords>;

// The engine kind of a record: interrupt entries and returns by the level change, else calls,
// returns and samples by the trace kind; 127 for any other record.
std::uint32_t ClassifyTraceEvent(unsigned traceKind, int previousLevel, int level);

} // namespace korva_raw_profile

// The profile must be cleared beforehand; the header words receive the trace registers the
// RAW file was loaded with. The progress may be null.
int ProfileRawTraceFile(std::uint32_t thread, const DescriptionHead& probe,
                        CProfilerTraceProfile& profile, korva_raw_profile::HeaderWords& header,
                        const std::string& rawPath, CProgress* progress);
