#pragma once

// Texts the SAP transports share in their messages.

#include <cstdint>
#include <optional>
#include <string>

namespace simulator {
namespace sap {

// Seconds with the given number of decimals; a value that is not finite reads "inf", "snan" or
// "qnan" (after "-" when negative) followed by its bit pattern, as " (0x<hex>_D)".
std::string format_seconds(double seconds, int decimals);

// What a transport's message about a failure of the simulator's communications begins with.
const char* const comms_exception_prefix = "Simulator communications exception: ";

constexpr double microseconds_per_second = 1e6;

// The environment variable that bounds the wait for each reply of a simulator, in seconds.
const char* const reply_timeout_variable = "ZEL_SAP_TIMEOUT";

// The environment variable that bounds each call into a simulator's library, in seconds.
const char* const library_timeout_variable = "ZEL_SIM_LIBRARY_TIMEOUT";

// How long a transport waits for the simulator's reply to one request, in microseconds: the
// seconds the variable (ZEL_SAP_TIMEOUT unless another is named) gives, a minute without it (or
// when it does not read as a decimal number), and no limit (nullopt) when it gives 0, for a
// simulator slower than any bound.
std::optional<std::uint64_t> reply_timeout_us(const char* variable = reply_timeout_variable);

// The failure of a reply that did not come within the time-out, waited_us after the request.
std::string no_reply_text(std::uint64_t waited_us);

} // namespace sap
} // namespace simulator
