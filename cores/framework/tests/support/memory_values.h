#pragma once

// Values that memory tests build again and again: address ranges as written and byte patterns.

#include "foundation/numbers/address_range.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// The range with exactly these fields, without the checks of the range's own constructors.
zel::address_range raw_range(std::uint64_t start, std::uint64_t end,
                             std::uint32_t kind = TargetAddress::kind_32, std::uint8_t flag = 0);

// n bytes counting up from first (wrapping at 256).
std::vector<std::uint8_t> counting_bytes(std::size_t n, std::uint8_t first = 0);

} // namespace test_support
