#pragma once

// The length of a range as the simulator comms move it: a 32-bit range may wrap its address
// space. (Offsets and address texts are TargetAddress's own.)

#include "foundation/numbers/address_range.h"

#include <cstdint>

namespace simulator {

// End minus start; a 32-bit range whose end lies below its start wraps the address space, so
// 2^32 is added.
std::uint64_t range_length(const zel::address_range& range);

} // namespace simulator
