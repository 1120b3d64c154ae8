#pragma once

// Reply helpers that the probe and simulator command handlers share. A message starts with the
// 16-byte Tamsel header: the big-endian total length at 0 and the command number at 2.

#include <cstddef>
#include <cstdint>

namespace tsl_reply {

constexpr std::size_t header_size = 16;
constexpr std::uint16_t connect_command = 1;
constexpr std::uint16_t connect_reply_length = 536;
constexpr std::uint16_t read_probe_info_command = 6;
constexpr std::uint16_t read_probe_info_reply_length = 201;

// The total length minus the header, as an unsigned 16-bit value (a length below 16 wraps).
std::uint16_t payload_length(const std::uint8_t* message);
// Total length 16, the command number at 2, bytes 4 to 15 zero.
void prepare_reply_header(std::uint8_t* reply, std::uint16_t command);
// Copies the command number and the request tag (bytes 2 to 7) into the reply.
void echo_command(const std::uint8_t* command, std::uint8_t* reply);
void set_length(std::uint8_t* message, std::uint16_t length);
// Command 1, bytes 16 to 535 zero, length 536.
void prepare_connect_reply(std::uint8_t* reply);
// Command 6, bytes 16 to 200 zero, length 201.
void prepare_read_probe_info_reply(std::uint8_t* reply);

} // namespace tsl_reply
