#include "protocol/messages/byte_order_flags.h"

namespace Nail {

namespace {
uint8_t bit_unless_big(uint32_t order, uint8_t bit) {
    return order != 1 ? bit : 0;
}

uint32_t order_of(uint8_t flags, uint8_t bit) {
    return (flags & bit) ? 0 : 1;
}
} // namespace

uint8_t EncodeByteOrderFlags(const CoreConfig& config) {
    return static_cast<uint8_t>(bit_unless_big(config.command, kCommandOrderBit) |
                                bit_unless_big(config.memory_data, kMemoryDataOrderBit) |
                                bit_unless_big(config.register_data, kRegisterDataOrderBit) |
                                bit_unless_big(config.variable_params, kVariableParamsOrderBit) |
                                bit_unless_big(config.channel_data, kChannelDataOrderBit) |
                                bit_unless_big(config.target, kTargetOrderBit) |
                                (config.unused_bits & kUnnamedOrderBits));
}

ByteOrders DecodeByteOrderFlags(uint8_t flags) {
    ByteOrders orders;
    orders.command_order = order_of(flags, kCommandOrderBit);
    orders.memory_data_order = order_of(flags, kMemoryDataOrderBit);
    orders.register_data_order = order_of(flags, kRegisterDataOrderBit);
    orders.variable_params_order = order_of(flags, kVariableParamsOrderBit);
    orders.channel_data_order = order_of(flags, kChannelDataOrderBit);
    orders.unused_order_bits = static_cast<uint8_t>(flags & 0xE0);
    return orders;
}

void ApplyByteOrders(PrintOptions& options, const ByteOrders& orders) {
    options.command_order = orders.command_order;
    options.memory_data_order = orders.memory_data_order;
    options.register_data_order = orders.register_data_order;
    options.variable_params_order = orders.variable_params_order;
    options.channel_data_order = orders.channel_data_order;
    options.unused_order_bits = orders.unused_order_bits;
}

} // namespace Nail
