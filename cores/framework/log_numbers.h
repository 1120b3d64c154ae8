#pragma once

// The SoC and core numbers of log lines.

#include <cstdint>

// The number a log line gives for its SoC or core when it concerns no one unit or core.
constexpr int no_unit = 255;
constexpr int no_core = 255;

// A SoC or core number as a log line takes it.
inline int log_id(std::uint32_t value) {
    return static_cast<int>(value);
}
