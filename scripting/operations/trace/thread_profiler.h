#pragma once

// What the trace and profiler operations ask of a thread: its processor family and its
// profiler's profile types and features, each under the registry's lock of the thread.

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"

#include <cstdint>
#include <vector>

namespace Scripting {

// Profile types and families the operations tell apart.
constexpr std::uint32_t statistical_profile_type = 1;
constexpr std::uint32_t real_time_trace_profile_type = 9;
constexpr std::uint32_t korva_family = 3;
constexpr std::uint32_t mips_family = 5;
// The trace data goes to the probe's own trace memory.
constexpr std::uint32_t probe_trace_memory_feature = 2;
// Without probe trace memory: a state to report.
constexpr std::uint32_t collection_state_feature = 1;

std::uint32_t ThreadProcessorFamily(CVORN& registry, const STPID& thread);
std::vector<std::uint32_t> SupportedProfileTypes(CVORN& registry, const STPID& thread);
bool SupportsProfileType(CVORN& registry, const STPID& thread, std::uint32_t type);
bool ProfilerFeature(CVORN& registry, const STPID& thread, std::uint32_t feature);

} // namespace Scripting
