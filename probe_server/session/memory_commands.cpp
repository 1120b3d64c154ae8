/*
 * Serves the memory and channel commands by checking the host's sizes, calling the session's
 * target and shaping the reply. Reads reserve an area in the reply and let the target write into
 * it; the count it returns then passes through checked_result before it sets the reply's length.
 * Writes first make sure that the data named by the counts was received. The read-modify-write
 * path adds decode_operation and read_mod_write_result_size, which work out from the operation
 * word how much room the old and new values need.
 */
#include "probe_server/session/memory_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/session_common.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::uint16_t read_memory_id = 36;
constexpr std::uint16_t write_memory_id = 37;
constexpr std::uint16_t read_memory_list_id = 38;
constexpr std::uint16_t write_memory_list_id = 39;
constexpr std::uint16_t read_mod_write_id = 40;
constexpr std::uint16_t read_channel_id = 45;
constexpr std::uint16_t write_channel_id = 46;
constexpr std::uint16_t channel_status_id = 47;

// Memory access header of read_memory and write_memory.
constexpr std::size_t guest_id_offset = 16;
constexpr std::size_t operation_count_offset = 20;
constexpr std::size_t memory_type_offset = 24;
constexpr std::size_t asid_offset = 28;
constexpr std::size_t element_size_offset = 32;
constexpr std::size_t element_count_offset = 36;
constexpr std::size_t address_offset = 40;
constexpr std::size_t memory_write_data_offset = 48;

// read_mod_write: the first four fields as above, then these.
constexpr std::size_t rmw_operation_offset = 32;
constexpr std::size_t rmw_element_size_offset = 36;
constexpr std::size_t rmw_address_offset = 40;
constexpr std::size_t rmw_new_value_offset = 48;
constexpr std::size_t rmw_modify_mask_offset = 56;

// Channels.
constexpr std::size_t channel_no_offset = 16;
constexpr std::size_t channel_count_offset = 20;
constexpr std::size_t channel_data_offset = 24;
constexpr std::size_t bytes_count_reply_offset = 16;
constexpr std::size_t channel_reply_data_offset = 20;
constexpr std::size_t available_reply_offset = 16;
constexpr std::size_t space_reply_offset = 20;

// Operation word bits.
constexpr std::uint32_t restore_bit = 11;
constexpr std::uint32_t new_values_bit = 10;
constexpr std::uint32_t old_values_bit = 9;
constexpr std::uint32_t op_shift = 1;
constexpr std::uint32_t op_mask = 0x7F;
constexpr std::uint32_t atomic_mask = 0x1;
// Covers the bits that no field above claims, so decode_operation splits a word without losing any
// of it.
constexpr std::uint32_t unused_bits_mask = 0xFFFFF100;

// The result count of a target, checked against the room it was given.
std::size_t checked_result(std::uint64_t count, std::size_t room) {
    // Compared at 64 bits before the narrowing below. A count equal to the room passes, and so
    // does a smaller one, which gives a shorter reply.
    if (count > room) {
        refuse(memory_commands::target_overrun_text);
    }
    return static_cast<std::size_t>(count);
}

void read_memory(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer& reply, std::size_t capacity) {
    const std::uint32_t element_size = command.u32(element_size_offset);
    const std::uint32_t element_count = command.u32(element_count_offset);
    // Multiplied at 64 bits: 65536 elements of 65536 bytes make 2^32, which a 32-bit product would
    // turn into 0 and let past the check. A zero size or count gives an empty area.
    const std::uint64_t wanted = std::uint64_t{element_size} * element_count;
    if (wanted > capacity) {
        refuse(memory_commands::read_too_large_text);
    }
    const reply_area area =
        reply.area(command_buffer::payload_offset, static_cast<std::size_t>(wanted));
    const std::uint16_t written = probe.session_target().read_memory(
        id, command.u32(guest_id_offset), command.u32(operation_count_offset),
        command.u32(memory_type_offset), command.u32(asid_offset), element_size, element_count,
        command.u64(address_offset), area);
    // The length follows what the target reports, not what was asked for, so a short read gives a
    // short reply.
    reply.set_payload_length(checked_result(written, area.capacity));
}

void write_memory(probe_target_handler& probe, const target_id& id, const command_view& command,
                  reply_buffer&, std::size_t) {
    const std::uint32_t element_size = command.u32(element_size_offset);
    const std::uint32_t element_count = command.u32(element_count_offset);
    // The operation count is passed on to the target but plays no part in this size.
    const std::uint64_t size = std::uint64_t{element_size} * element_count;
    // Must come before command.bytes below, which takes the same offset and size, and before the
    // cast to size_t, which could otherwise cut the product.
    if (!command.has(memory_write_data_offset, size)) {
        refuse(memory_commands::write_data_missing_text);
    }
    probe.session_target().write_memory(
        id, command.u32(guest_id_offset), command.u32(operation_count_offset),
        command.u32(memory_type_offset), command.u32(asid_offset), element_size, element_count,
        command.u64(address_offset),
        command.bytes(memory_write_data_offset, static_cast<std::size_t>(size)));
}

// The list format is the target's; the reply carries exactly the result bytes it wrote.
void read_memory_list(probe_target_handler& probe, const target_id& id, const command_view& command,
                      reply_buffer& reply, std::size_t capacity) {
    // The result size is not known before the target has read the list, so it is offered the whole
    // capacity and the count is checked afterwards.
    const reply_area area = reply.area(command_buffer::payload_offset, capacity);
    const std::uint16_t written = probe.session_target().read_memory_list(
        id, command.rest(command_buffer::payload_offset), area);
    reply.set_payload_length(checked_result(written, area.capacity));
}

void write_memory_list(probe_target_handler& probe, const target_id& id,
                       const command_view& command, reply_buffer&, std::size_t) {
    // The list goes on unread: its entries are not parsed or counted here.
    probe.session_target().write_memory_list(id, command.rest(command_buffer::payload_offset));
}

void read_mod_write(probe_target_handler& probe, const target_id& id, const command_view& command,
                    reply_buffer& reply, std::size_t capacity) {
    const std::uint32_t operation_count = command.u32(operation_count_offset);
    const rmw_operation operation =
        memory_commands::decode_operation(command.u32(rmw_operation_offset));
    const std::uint32_t element_size = command.u32(rmw_element_size_offset);
    // Raised to the least payload so that the area can hold the zero fill below even when few or
    // no values are asked for. Old values alone, with 4-byte elements and an operation count of 0,
    // need 4 bytes and get an area of 8.
    const std::uint64_t wanted = std::max<std::uint64_t>(
        memory_commands::read_mod_write_result_size(operation, element_size, operation_count),
        memory_commands::read_mod_write_min_payload);
    if (wanted > capacity) {
        refuse(memory_commands::read_mod_write_too_large_text);
    }
    const reply_area area =
        reply.area(command_buffer::payload_offset, static_cast<std::size_t>(wanted));
    // The reply always has its least payload; what the target leaves of it goes out as zeros.
    std::memset(area.data, 0, memory_commands::read_mod_write_min_payload);
    // Must follow the zero fill, which would otherwise wipe out the values the target has just
    // written.
    const std::uint32_t written = probe.session_target().read_mod_write(
        id, command.u32(guest_id_offset), operation_count, command.u32(memory_type_offset),
        command.u32(asid_offset), operation, element_size, command.u64(rmw_address_offset),
        command.u64(rmw_new_value_offset), command.u64(rmw_modify_mask_offset), area);
    // A target that reports 4 bytes still gives a payload of 8, its last 4 being the zeros from
    // above unless the target wrote there. The count is checked first, so max works on a value
    // that fits the area.
    reply.set_payload_length(std::max(checked_result(written, area.capacity),
                                      memory_commands::read_mod_write_min_payload));
}

void read_channel(probe_target_handler& probe, const target_id& id, const command_view& command,
                  reply_buffer& reply, std::size_t capacity) {
    const std::uint32_t requested = command.u32(channel_count_offset);
    if (requested > capacity) {
        refuse(memory_commands::channel_read_too_large_text);
    }
    const reply_area area = reply.area(channel_reply_data_offset, requested);
    const std::uint32_t read =
        probe.session_target().read_channel(id, command.u32(channel_no_offset), requested, area);
    // Checked before either the count or the length goes into the reply, so a refused read leaves
    // both unset.
    const std::size_t count = checked_result(read, area.capacity);
    reply.put_u32(bytes_count_reply_offset, read);
    // This length is taken from the start of the reply, unlike set_payload_length elsewhere: 5
    // bytes read give 20 + 5 = 25, which takes in the count field at 16.
    reply.set_length(channel_reply_data_offset + count);
}

void write_channel(probe_target_handler& probe, const target_id& id, const command_view& command,
                   reply_buffer& reply, std::size_t) {
    const std::uint32_t bytes_to_write = command.u32(channel_count_offset);
    // An explicit count is checked rather than taking the rest of the payload, so bytes sent
    // beyond the count are not passed on.
    if (!command.has(channel_data_offset, bytes_to_write)) {
        refuse(memory_commands::channel_data_missing_text);
    }
    const std::uint32_t written =
        probe.session_target().write_channel(id, command.u32(channel_no_offset), bytes_to_write,
                                             command.bytes(channel_data_offset, bytes_to_write));
    // This is the target's own figure, by which the host can tell a partial write from a full one.
    reply.put_u32(bytes_count_reply_offset, written);
}

void channel_status(probe_target_handler& probe, const target_id& id, const command_view& command,
                    reply_buffer& reply, std::size_t) {
    const std::uint32_t channel_no = command.u32(channel_no_offset);
    // The free space is read before the data available.
    const std::uint32_t space = probe.session_target().channel_space(id, channel_no);
    const std::uint32_t available = probe.session_target().channel_data_available(id, channel_no);
    // The reply's order is the reverse of the order of reading: available goes first at 16, space
    // after it at 20.
    reply.put_u32(available_reply_offset, available);
    reply.put_u32(space_reply_offset, space);
}

} // namespace

namespace memory_commands {

// The word 0x605 gives new_values 1, old_values 1, op 2 and atomic 1, with restore and unused_bits
// 0. No value is rejected here; unknown bits travel on in unused_bits.
rmw_operation decode_operation(std::uint32_t word) {
    rmw_operation operation;
    operation.restore = static_cast<std::uint8_t>((word >> restore_bit) & 1);
    operation.new_values = static_cast<std::uint8_t>((word >> new_values_bit) & 1);
    operation.old_values = static_cast<std::uint8_t>((word >> old_values_bit) & 1);
    operation.op = static_cast<std::uint8_t>((word >> op_shift) & op_mask);
    operation.atomic = static_cast<std::uint8_t>(word & atomic_mask);
    operation.unused_bits = word & unused_bits_mask;
    return operation;
}

// Two-byte elements with an operation count of 3 take 2 * 4 = 8 bytes per area, so 16 when both
// old and new values are wanted and 0 when neither is.
std::uint64_t read_mod_write_result_size(const rmw_operation& operation, std::uint32_t element_size,
                                         std::uint32_t operation_count) {
    // At most (2^32 - 1) * 2^32 for one area: no overflow.
    const std::uint64_t one_area =
        std::uint64_t{element_size} * (std::uint64_t{operation_count} + 1);
    const std::uint64_t areas =
        std::uint64_t{operation.old_values != 0 ? 1u : 0u} + (operation.new_values != 0 ? 1u : 0u);
    // One area fits in 64 bits but two may not. The result then saturates, so the caller sees a
    // huge size and refuses it, where a wrapped product could look small enough. Testing areas
    // first avoids a division by zero.
    if (areas != 0 && one_area > std::numeric_limits<std::uint64_t>::max() / areas) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return one_area * areas;
}

} // namespace memory_commands

void add_memory_commands(command_table& table) {
    table.add(read_memory_id, read_memory);
    table.add(write_memory_id, write_memory);
    table.add(read_memory_list_id, read_memory_list);
    table.add(write_memory_list_id, write_memory_list);
    table.add(read_mod_write_id, read_mod_write);
    table.add(read_channel_id, read_channel);
    table.add(write_channel_id, write_channel);
    table.add(channel_status_id, channel_status);
}
