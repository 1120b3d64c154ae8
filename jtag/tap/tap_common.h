#pragma once

// What several TAPs share: the code of their failures, the SoC and core numbers of their log
// messages, and the form of their scan logs.

#include "probe_server/server_exception.h"

#include <cstdint>
#include <string>

// The probe error code of every TAP-level failure.
constexpr std::uint8_t tap_failure_code = 5;

// The SoC and core numbers of a log message that concerns the TAP rather than a core.
constexpr int no_soc = 255;
constexpr int no_core = 255;

// The time-out factor a TAP starts with.
constexpr unsigned initial_timeout_factor = 500;

const char* const scan_log_format = "TAP %d: %s Scan %d bits, Quantity %d \n";

[[noreturn]] inline void fail(const std::string& text) {
    exceptions::raise_probe_error(tap_failure_code, text);
}
