/*
 * Checks the simulator's static command table against the probe's table and against itself,
 * without a session or a target. Lookup by number, iteration over the rows and the preset of
 * replies are each exercised, so a row added on one side only fails here.
 */
#include "simulators/session/simulator_host_commands.h"

#include "probe_server/session/probe_cmd_handler.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

namespace hc = simulator::host_commands;

// The probe session answers the same commands: its table is the peer of this one. Only
// write_tlb differs: a simulator's TLB entry needs 48 bytes of parameters.
TEST(SimulatorHostCommandsTest, TheCommandsAreTheProbeProtocolsWithItsReplyLengths) {
    // The counter is wider than the 16-bit command number; a 16-bit one would wrap after 0xFFFF
    // and never end the loop.
    for (unsigned number = 0; number <= 0xFFFF; ++number) {
        const auto id = static_cast<std::uint16_t>(number);
        const hc::command_row* row = hc::find_command(id);
        const probe_command::command_info* probe = probe_command::find_command(id);
        // A number must be known to both tables or to neither. ASSERT ends the test on a mismatch,
        // so probe is not null below.
        ASSERT_EQ(row != nullptr, probe != nullptr) << number;
        if (row == nullptr) {
            continue;
        }
        SCOPED_TRACE(row->name);
        EXPECT_EQ(row->number, id);
        EXPECT_EQ(row->reply_length, probe->reply_length);
        if (id == 55) {
            EXPECT_EQ(row->payload, 48);
        } else if (row->payload >= 0 && probe->min_payload >= 0) {
            // Where both check a payload before the command runs, they need the same.
            EXPECT_EQ(row->payload, probe->min_payload);
        }
    }
}

TEST(SimulatorHostCommandsTest, EveryRowHasItsOwnOperation) {
    std::set<std::uint16_t> numbers;
    std::vector<simulator::simulator_target_handler::operation> operations;
    for (const auto* row = hc::commands_begin(); row != hc::commands_end(); ++row) {
        EXPECT_TRUE(numbers.insert(row->number).second);
        // Operations are compared one by one with ==, which needs no ordering or hash for them.
        // Two rows sharing an operation would make one command run another's code.
        for (const auto& other : operations) {
            EXPECT_FALSE(other == row->operation) << row->name;
        }
        operations.push_back(row->operation);
    }
    EXPECT_EQ(numbers.size(), 70u);
}

TEST(SimulatorHostCommandsTest, RepliesArePresetToTheirFixedLayout) {
    struct preset_case {
        std::uint16_t number;
        std::size_t length;
        std::uint8_t first_byte;
    };
    const preset_case cases[] = {
        {1, 536, 0}, {6, 201, 0}, {50, 45, 0}, {63, 24, 1}, {70, 20, 1}, {54, 56, 0}, {36, 16, 0},
    };
    for (const preset_case& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<std::uint8_t> command(16, 0);
        command[1] = 16;
        command[3] = static_cast<std::uint8_t>(c.number);
        command[4] = 0xAB;
        command[7] = 0xCD;
        // The filler 0xEE shows how far the preset writes. The buffer is one byte larger than the
        // writer's limit.
        std::vector<std::uint8_t> reply(0x10000, 0xEE);
        reply_buffer out(reply.data(), 0xFFFF);
        hc::preset_reply(*hc::find_command(c.number), command_view(command.data(), 16), out);
        EXPECT_EQ(out.length(), c.length);
        EXPECT_EQ(reply[3], c.number);
        EXPECT_EQ(reply[4], 0xAB);
        EXPECT_EQ(reply[7], 0xCD);
        // From byte 8 on the reply is zero except for byte 16, which is 1 for commands 63 and 70.
        // A reply of 16 bytes, as for command 36, has no byte 16 to check.
        for (std::size_t i = 8; i < c.length; ++i) {
            EXPECT_EQ(reply[i], i == 16 ? c.first_byte : 0) << i;
        }
        EXPECT_EQ(reply[c.length], 0xEE);
    }
}

} // namespace
