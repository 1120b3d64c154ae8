#pragma once

// The walk behind GetBreakpointAffectedData: the breakpoint layer marks, one bit per byte (most
// significant bit of byte 0 first), which bytes of a range breakpoints cover; the walk turns
// the marks into one entry per address unit.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Scripting {

// The byte count from first to last. Measured in 64 bits: a count that does not fit 32 bits
// raises InvalidArgError naming the argument, so no bitmap is ever sized from a cut count.
std::uint32_t CoverageByteCount(const TargetAddress& first, const TargetAddress& last,
                                const std::string& argumentName);

// The bitmap the layer fills for count bytes and a unit of unit bytes; zeroed.
std::vector<std::uint8_t> CoverageBitmap(std::uint32_t count, std::uint32_t unit);

// count / unit + 1 entries: for each unit whose first byte is marked, mark(j) with j the unit's
// number; the others empty.
std::vector<std::string> CoverageEntries(const std::vector<std::uint8_t>& bitmap,
                                         std::uint32_t count, std::uint32_t unit,
                                         const std::function<std::string(std::uint64_t)>& mark);

} // namespace Scripting
