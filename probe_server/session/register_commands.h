#pragma once

// The commands that read and write core registers, singly by list or as a whole register
// context. Header numbers are big-endian; register entries and values little-endian.
//
//   41 write_registers            guest, tc, count, entries, values
//   42 read_registers             guest, tc, count, entries          -> values
//   95 read_mod_write_registers   guest, tc, operation word, count, value, mask, entries
//                                                                    -> old and/or new values
//   43 read_context               guest, tc, context, size           -> context data
//   44 write_context              guest, tc, context, size, data
//
// A register entry is 8 bytes: register number and value size, little-endian words. A value of
// 1 or 2 bytes takes 4 bytes in a value area; any other takes its size. Only whole entries
// inside the payload count, never more than the count the host names. Values and context data
// the host names must lie in the received payload, and results must fit in the reply; what does
// not fit is refused with category 2, code 3.

#include "probe_server/session/probe_cmd_handler.h"

#include <cstddef>
#include <cstdint>

namespace register_commands {

constexpr std::size_t entry_size = 8;

// The bytes one entry's value takes in a value area.
std::uint32_t counted_size(std::uint32_t value_size);

// The number of whole entries the payload carries after the request header, at most
// num_registers.
std::size_t entry_count(std::uint32_t num_registers, std::size_t payload_size,
                        std::size_t header_size);

// The bytes of the values of count entries from entries (8 bytes each, little-endian).
std::uint64_t value_area_size(const std::uint8_t* entries, std::size_t count);

constexpr const char* too_many_read_text = "too many registers requested in read_registers.";
constexpr const char* too_many_read_mod_write_text =
    "too many registers requested in read_mod_write_registers.";
constexpr const char* values_missing_text =
    "write_registers: the register values exceed the data sent";
constexpr const char* context_too_large_text =
    "read_context: context_size exceeds the reply capacity";
constexpr const char* context_data_missing_text =
    "write_context: context_size exceeds the data sent";
// A target reported more context bytes than the room it was given.
constexpr const char* context_overrun_text =
    "read_context: target result exceeds the reply capacity";

} // namespace register_commands

void add_register_commands(command_table& table);
