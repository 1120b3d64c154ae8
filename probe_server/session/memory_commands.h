#pragma once

// The commands that move data between the host and target memory or the targets' communication
// channels. Request fields are big-endian; memory and channel data travel as the target produces
// and expects them.
//
//   36 read_memory        guest, operation count, memory type, asid, element size,
//                         element count, address                -> the bytes read
//   37 write_memory       the same seven fields, the data         (the dispatcher may have
//                                                                 acknowledged it already)
//   38 read_memory_list   the target's access list               -> the target's results
//   39 write_memory_list  the target's access list with data
//   40 read_mod_write     guest, operation count, memory type, asid, operation word,
//                         element size, address, value, mask    -> old and/or new values,
//                                                                 at least 8 bytes
//   45 read_channel       channel, requested                    -> count, the bytes read
//   46 write_channel      channel, count, the bytes             -> bytes written
//   47 channel_status     channel                               -> available, free space
//
// Every count the host sends is checked before use: data it names must lie in the received
// payload and results it asks for must fit in the reply; a count that does not fit is refused
// with category 2, code 3. A target that reports more bytes than the room it was given is
// refused the same way, so no reply carries bytes the target did not write.

#include "probe_server/session/probe_cmd_handler.h"

#include <cstddef>
#include <cstdint>

namespace memory_commands {

// The operation word of the read-modify-write commands: bit 11 restore, bit 10 new_values,
// bit 9 old_values, bits 1-7 op, bit 0 atomic; bit 8 and bits 12-31 are kept as unused_bits.
rmw_operation decode_operation(std::uint32_t word);

// Bytes of old and new values that a read-modify-write of element_size bytes per element
// returns: (operation_count + 1) elements for each of old_values and new_values.
std::uint64_t read_mod_write_result_size(const rmw_operation& operation, std::uint32_t element_size,
                                         std::uint32_t operation_count);

// The least payload of a read_mod_write reply.
constexpr std::size_t read_mod_write_min_payload = 8;

constexpr const char* read_too_large_text =
    "read_memory: element_size * element_count exceeds the reply capacity";
constexpr const char* write_data_missing_text =
    "write_memory: element_size * element_count exceeds the data sent";
constexpr const char* read_mod_write_too_large_text =
    "read_mod_write: the values requested exceed the reply capacity";
constexpr const char* channel_read_too_large_text =
    "read_channel: requested exceeds the reply capacity";
constexpr const char* channel_data_missing_text =
    "write_channel: bytes_to_write exceeds the data sent";
// A target reported more result bytes than the room it was given.
constexpr const char* target_overrun_text = "target result exceeds the reply capacity";

} // namespace memory_commands

void add_memory_commands(command_table& table);
