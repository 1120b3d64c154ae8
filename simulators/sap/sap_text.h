#pragma once

// Texts the SAP transports share in their messages.

#include <string>

namespace simulator {
namespace sap {

// Seconds with the given number of decimals; a value that is not finite reads "inf", "snan" or
// "qnan" (after "-" when negative) followed by its bit pattern, as " (0x<hex>_D)".
std::string format_seconds(double seconds, int decimals);

} // namespace sap
} // namespace simulator
