// How the printers of a command show its data: byte orders (1 big-endian, 0 little-endian),
// the register-naming scheme of register listings and the address form of memory dumps.
#pragma once

#include <cstdint>

namespace Nail {

struct PrintOptions {
    uint32_t abi = 0;
    uint32_t command_order = 1;
    uint32_t memory_data_order = 1;
    uint32_t register_data_order = 1;
    uint32_t variable_params_order = 1;
    uint32_t channel_data_order = 1;
    uint8_t unused_order_bits = 0;
    uint32_t target_order = 0;
    uint32_t address_kind = 0; // 0 none, 1 32-bit, 2 64-bit addresses
};

} // namespace Nail
