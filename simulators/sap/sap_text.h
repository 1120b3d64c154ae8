#pragma once

// Texts the SAP transports share in their messages.

#include <string>

namespace simulator {
namespace sap {

// Seconds with the given number of decimals; a value that is not finite reads "inf", "snan" or
// "qnan" (after "-" when negative) followed by its bit pattern, as " (0x<hex>_D)".
std::string format_seconds(double seconds, int decimals);

// What a transport's message about a failure of the simulator's communications begins with.
const char* const comms_exception_prefix = "Simulator communications exception: ";

constexpr double microseconds_per_second = 1e6;

} // namespace sap
} // namespace simulator
