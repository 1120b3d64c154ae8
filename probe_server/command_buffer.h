#pragma once

// How a command handler reads the header of a received command and presets its reply. Both
// buffers are the raw ones the host protocol hands out: a 16-byte header of the Tamsel framing
// followed by the payload, every multi-byte field big-endian.
//
// Command header: 0 total length (header included), 2 command number, 4 opaque word echoed to
// the reply, 8 flag word (bit 0: leave the addressed thread running where the target allows),
// 10 SoC, 12 core, 14 thread selector (bits 0-6 thread; bit 7 set: bits 8-15 the thread
// context). Reply header: 0 total length, 2 command number, 4 the request's opaque word,
// 10 error category, 11 error code, every other byte zero.
//
// None of these functions allocates or fails, except preset_reply, which refuses a payload
// shorter than the command's parameters.

#include "probe_server/target_selector.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace command_buffer {

constexpr std::size_t header_size = 16;
constexpr std::size_t payload_offset = header_size;
constexpr std::size_t flags_offset = 8;
constexpr std::size_t soc_offset = 10;
constexpr std::size_t core_offset = 12;
constexpr std::size_t thread_offset = 14;

constexpr std::uint16_t no_operation_command = 0;
constexpr std::uint16_t connect_command = 1;
constexpr std::uint16_t probe_info_command = 6;

// The connect reply: two 256-byte text fields around two words.
constexpr std::size_t connect_reply_size = 536;

// The read_probe_info reply; its fields are not aligned.
namespace probe_info {
constexpr std::size_t reply_size = 201;
constexpr std::size_t probe_name_offset = 16;
constexpr std::size_t probe_name_size = 16;
constexpr std::size_t probe_kind_offset = 32;
constexpr std::size_t probe_kind_size = 16;
constexpr std::size_t configuration_name_offset = 48;
constexpr std::size_t configuration_name_size = 96;
constexpr std::size_t build_date_offset = 144;
constexpr std::size_t build_date_size = 16;
constexpr std::size_t build_time_offset = 160;
constexpr std::size_t build_time_size = 16;
// Four words of the server's version record.
constexpr std::size_t version_offset = 176;
constexpr std::size_t capability_offset = 192;
constexpr std::size_t marker_offset = 196;
constexpr std::size_t trailing_word_offset = 197;
} // namespace probe_info

constexpr const char* not_enough_parameter_data_text = "Not enough parameter data";

} // namespace command_buffer

// The payload length: the total length less the header. A total length below the header gives
// 0, never a wrapped length (the framing refuses such frames before they get here).
std::uint16_t command_payload_length(const std::uint8_t* command);
// Bit 0 of the flag word.
bool command_run_flag(const std::uint8_t* command);
target_selector read_target_selector(const std::uint8_t* command);

// A 16-byte reply header: total length 16, the command number, every other byte zero.
void init_reply_header(std::uint8_t* reply, std::uint16_t command_number);
// The command number and the opaque word of the request, into the same place of the reply.
void echo_request_header(std::uint8_t* reply, const std::uint8_t* command);
void set_reply_length(std::uint8_t* reply, std::uint16_t length);
// The whole connect (536 bytes) or read_probe_info (201 bytes) reply, cleared.
void init_connect_reply(std::uint8_t* reply);
void init_probe_info_reply(std::uint8_t* reply);
// Clears the field and copies at most width bytes of the text into it: a text as long as the
// field or longer leaves no terminating zero.
void put_fixed_string(std::uint8_t* field, std::size_t width, const std::string& text);

// The first step of every host command: refuses (category 2, code 3, "Not enough parameter
// data") a payload shorter than parameter_size before the reply is touched; then presets the
// reply for the request's command number with its fixed fields cleared and total length
// fixed_reply_length (at least the header; connect and read_probe_info always get their whole
// layout), echoes the request header, and returns the addressed target. The reply is then a
// valid empty reply of the command.
target_selector preset_reply(const std::uint8_t* command, std::uint8_t* reply,
                             std::size_t parameter_size, std::uint16_t fixed_reply_length);
