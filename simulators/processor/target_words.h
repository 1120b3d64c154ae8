#pragma once

// Single 32-bit words of target memory, in host byte order, as the processor layer reads them
// from a simulated core's registers.

#include "foundation/numbers/basic_accessor.h"

#include <cstdint>

namespace simulator {

// One request of four bytes at a 32-bit address; failures of the accessor pass unchanged.
std::uint32_t read_word32(memory::basic_accessor& accessor, std::uint32_t thread,
                          std::uint32_t address, std::uint8_t memory_type);

} // namespace simulator
