#pragma once

// The commands with which a host greets the probe and learns what it is talking to:
// no_operation (0), connect (1), read_probe_info (6), and the in-memory diagnostic logs:
// read_diagnostic_file_list (14) and read_diagnostic_file (15).

#include "probe_server/session/probe_cmd_handler.h"

#include <cstdint>
#include <string>

namespace connection_commands {

// The diagnostic logs the host can read, one name per line, sent without a NUL.
constexpr const char* diagnostic_file_list = "XQ Info Log\nXQ Error Log\nXQ Verbose Log\nXQ JTAG "
                                             "Log\nXQ Mem Log";

// Byte orders of read_probe_info's endian byte: command fields big-endian, data little-endian.
constexpr std::uint8_t probe_endian = 0x5E;
constexpr std::uint32_t max_transfer_size = 32768;

// The capability text for the identity's model number and the TAP's adapter kind.
std::string capability_text(std::int32_t model_number, int adapter_kind);

} // namespace connection_commands

void add_connection_commands(command_table& table);
