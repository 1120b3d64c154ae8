#include "protocol/messages/byte_order_flags.h"

#include <gtest/gtest.h>

namespace {

using Nail::ByteOrders;
using Nail::CoreConfig;

CoreConfig config(uint32_t command, uint32_t memory, uint32_t registers, uint32_t variable,
                  uint32_t channel, uint32_t target, uint8_t unused) {
    CoreConfig c;
    c.command = command;
    c.memory_data = memory;
    c.register_data = registers;
    c.variable_params = variable;
    c.channel_data = channel;
    c.target = target;
    c.unused_bits = unused;
    return c;
}

TEST(ByteOrderFlags, Encoding) {
    const struct {
        CoreConfig config;
        uint8_t flags;
    } cases[] = {
        {config(1, 1, 1, 1, 1, 1, 0), 0x00},
        {config(0, 0, 0, 0, 0, 0, 0), 0x5F},
        {config(1, 0, 0, 0, 0, 0, 0), 0x5E},
        {config(0, 1, 1, 1, 1, 1, 0), 0x01},
        {config(1, 0, 1, 1, 1, 1, 0), 0x02},
        {config(1, 1, 0, 1, 1, 1, 0), 0x04},
        {config(1, 1, 1, 0, 1, 1, 0), 0x08},
        {config(1, 1, 1, 1, 0, 1, 0), 0x10},
        {config(1, 1, 1, 1, 1, 0, 0), 0x40},
        // Only bits 5 and 7 of the unused bits travel.
        {config(1, 1, 1, 1, 1, 1, 0xFF), 0xA0},
        {config(1, 1, 1, 1, 1, 1, 0x20), 0x20},
        // Anything but 1 counts as not big-endian.
        {config(2, 1, 1, 1, 1, 7, 0), 0x41},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nail::EncodeByteOrderFlags(c.config), c.flags) << int(c.flags);
    }
}

TEST(ByteOrderFlags, Decoding) {
    const struct {
        uint8_t flags;
        ByteOrders orders;
    } cases[] = {
        {0x00, {1, 1, 1, 1, 1, 0x00}}, {0xFF, {0, 0, 0, 0, 0, 0xE0}}, {0x5E, {1, 0, 0, 0, 0, 0x40}},
        {0x5F, {0, 0, 0, 0, 0, 0x40}}, {0x01, {0, 1, 1, 1, 1, 0x00}}, {0x02, {1, 0, 1, 1, 1, 0x00}},
        {0x04, {1, 1, 0, 1, 1, 0x00}}, {0x08, {1, 1, 1, 0, 1, 0x00}}, {0x10, {1, 1, 1, 1, 0, 0x00}},
        {0xA0, {1, 1, 1, 1, 1, 0xA0}},
    };
    for (const auto& c : cases) {
        const ByteOrders d = Nail::DecodeByteOrderFlags(c.flags);
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(d.command_order, c.orders.command_order);
        EXPECT_EQ(d.memory_data_order, c.orders.memory_data_order);
        EXPECT_EQ(d.register_data_order, c.orders.register_data_order);
        EXPECT_EQ(d.variable_params_order, c.orders.variable_params_order);
        EXPECT_EQ(d.channel_data_order, c.orders.channel_data_order);
        EXPECT_EQ(d.unused_order_bits, c.orders.unused_order_bits);
    }
}

// What the device layer does with a core's configuration before a memory command.
TEST(ByteOrderFlags, ConfigurationIntoPrintOptions) {
    Nail::PrintOptions options;
    options.abi = 9;
    options.target_order = 1;
    options.address_kind = 2;
    const CoreConfig core = config(1, 0, 1, 0, 1, 0, 0x80);
    Nail::ApplyByteOrders(options, Nail::DecodeByteOrderFlags(Nail::EncodeByteOrderFlags(core)));
    EXPECT_EQ(options.command_order, 1u);
    EXPECT_EQ(options.memory_data_order, 0u);
    EXPECT_EQ(options.register_data_order, 1u);
    EXPECT_EQ(options.variable_params_order, 0u);
    EXPECT_EQ(options.channel_data_order, 1u);
    EXPECT_EQ(options.unused_order_bits, 0xC0);
    // The other fields are not byte-order flags.
    EXPECT_EQ(options.abi, 9u);
    EXPECT_EQ(options.target_order, 1u);
    EXPECT_EQ(options.address_kind, 2u);
}

} // namespace
