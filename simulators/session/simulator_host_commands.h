#pragma once

// The seventy host commands of a simulator session, one row each: the command's number and
// name, the payload it needs at least, how its reply is preset, whether it needs a thread of
// the target (required) or runs on thread 0 when the addressed thread does not exist
// (optional), whether the addressed thread is stopped first, and the target operation that
// executes it.

#include "simulators/session/simulator_target_handler.h"

#include <cstdint>

class command_view;
class reply_buffer;

namespace simulator {

namespace host_commands {

constexpr int no_payload = -1;

enum class thread_rule { optional, required };

enum class reply_preset {
    // The header, then the fixed fields cleared.
    plain,
    // The 536-byte connect reply.
    connect,
    // The 201-byte read_probe_info reply.
    probe_info,
    // As plain, and the first word of the command-list replies preset to 01 00 00 00.
    command_list,
};

struct command_row {
    std::uint16_t number;
    const char* name;
    int payload;
    std::uint16_t reply_length;
    reply_preset preset;
    thread_rule thread;
    bool stop;
    simulator_target_handler::operation operation;
};

namespace number {
constexpr std::uint16_t xq_reset = 2;
constexpr std::uint16_t probe_tdd = 4;
constexpr std::uint16_t read_probe_info = 6;
constexpr std::uint16_t get_xq_mode = 12;
constexpr std::uint16_t read_diagnostic_file_list = 14;
constexpr std::uint16_t read_diagnostic_file = 15;
} // namespace number

// The row of the number; null for a number that is no command.
const command_row* find_command(std::uint16_t number);
const command_row* commands_begin();
const command_row* commands_end();

// Raises category 2, code 3 "Not enough parameter data" when the command's payload is shorter
// than the row needs.
void check_payload(const command_row& row, const command_view& command);
// Writes the row's reply header, clears its fixed fields, sets its length and echoes the
// request's command number and tag.
void preset_reply(const command_row& row, const command_view& command, reply_buffer& reply);

} // namespace host_commands

} // namespace simulator
