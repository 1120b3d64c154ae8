// A core's byte orders in their three forms: the decoded core configuration the device layer
// keeps per core, the one-byte flags form the probe reports, and the byte-order fields of a
// command's print options. A set flag bit means that kind of data is not big-endian.
#pragma once

#include <cstdint>

#include "protocol/messages/print_options.h"

namespace Nail {

// Bits of the byte-order flags byte. Bits 5 and 7 name no kind of data.
constexpr uint8_t kCommandOrderBit = 0x01;
constexpr uint8_t kMemoryDataOrderBit = 0x02;
constexpr uint8_t kRegisterDataOrderBit = 0x04;
constexpr uint8_t kVariableParamsOrderBit = 0x08;
constexpr uint8_t kChannelDataOrderBit = 0x10;
constexpr uint8_t kTargetOrderBit = 0x40;
constexpr uint8_t kUnnamedOrderBits = 0xA0;

// The flags byte of the XQ device's default byte orders: commands big-endian, everything else
// little-endian.
constexpr uint8_t kXqDefaultByteOrderFlags = 0x5E;

// A core's byte orders, each 1 for big-endian and 0 for little-endian, and the unnamed bits of
// its flags byte.
struct CoreConfig {
    uint32_t command = 1;
    uint32_t memory_data = 1;
    uint32_t register_data = 1;
    uint32_t variable_params = 1;
    uint32_t channel_data = 1;
    uint32_t target = 1;
    uint8_t unused_bits = 0;
};

// The byte-order fields of the print options, in their order there.
struct ByteOrders {
    uint32_t command_order = 1;
    uint32_t memory_data_order = 1;
    uint32_t register_data_order = 1;
    uint32_t variable_params_order = 1;
    uint32_t channel_data_order = 1;
    uint8_t unused_order_bits = 0;
};

// Sets the bit of each order that is not 1; bits 5 and 7 come from the unused bits.
uint8_t EncodeByteOrderFlags(const CoreConfig& config);

// Each of the five orders is 1 when its bit is clear; the unused bits keep bits 5 to 7 in place,
// so the target bit stays with them.
ByteOrders DecodeByteOrderFlags(uint8_t flags);

// Copies the byte-order fields into the print options, leaving the other fields alone.
void ApplyByteOrders(PrintOptions& options, const ByteOrders& orders);

} // namespace Nail
