#include "probe_server/session/register_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/memory_commands.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/session_common.h"

#include <algorithm>

namespace {

constexpr std::uint16_t write_registers_id = 41;
constexpr std::uint16_t read_registers_id = 42;
constexpr std::uint16_t read_context_id = 43;
constexpr std::uint16_t write_context_id = 44;
constexpr std::uint16_t read_mod_write_registers_id = 95;

// Register list requests.
constexpr std::size_t register_guest_id_offset = 16;
constexpr std::size_t tc_id_offset = 20;
constexpr std::size_t num_registers_offset = 24;
constexpr std::size_t entries_offset = 28;
constexpr std::size_t list_header_size = 12;

// read_mod_write_registers.
constexpr std::size_t register_rmw_operation_offset = 24;
constexpr std::size_t rmw_num_registers_offset = 28;
constexpr std::size_t register_rmw_new_value_offset = 32;
constexpr std::size_t register_rmw_modify_mask_offset = 40;
constexpr std::size_t rmw_entries_offset = 48;
constexpr std::size_t rmw_header_size = 32;

// Context requests.
constexpr std::size_t context_offset = 24;
constexpr std::size_t context_size_offset = 28;
constexpr std::size_t context_data_offset = 30;

// Entry words.
constexpr std::size_t value_size_offset = 4;
constexpr std::uint32_t short_value_counted_size = 4;

std::uint32_t little32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void write_registers(probe_target_handler& probe, const target_id& id, const command_view& command,
                     reply_buffer&, std::size_t) {
    const std::size_t count = register_commands::entry_count(
        command.u32(num_registers_offset), command.payload_size(), list_header_size);
    if (count == 0) {
        return;
    }
    const request_bytes entries =
        command.bytes(entries_offset, count * register_commands::entry_size);
    const std::size_t values_offset = entries_offset + entries.size;
    const std::uint64_t values_size = register_commands::value_area_size(entries.data, count);
    if (!command.has(values_offset, values_size)) {
        refuse(register_commands::values_missing_text);
    }
    register_list_in registers;
    registers.entries = entries;
    registers.values = command.bytes(values_offset, static_cast<std::size_t>(values_size));
    probe.session_target().write_register_list(id, command.u32(register_guest_id_offset),
                                               command.u32(tc_id_offset), registers);
}

void read_registers(probe_target_handler& probe, const target_id& id, const command_view& command,
                    reply_buffer& reply, std::size_t capacity) {
    const std::size_t count = register_commands::entry_count(
        command.u32(num_registers_offset), command.payload_size(), list_header_size);
    if (count == 0) {
        return;
    }
    const request_bytes entries =
        command.bytes(entries_offset, count * register_commands::entry_size);
    const std::uint64_t values_size = register_commands::value_area_size(entries.data, count);
    if (values_size >= capacity) {
        refuse(register_commands::too_many_read_text);
    }
    register_list_out registers;
    registers.entries = entries;
    registers.values =
        reply.area(command_buffer::payload_offset, static_cast<std::size_t>(values_size));
    probe.session_target().read_register_list(id, command.u32(register_guest_id_offset),
                                              command.u32(tc_id_offset), registers);
    reply.set_payload_length(static_cast<std::size_t>(values_size));
}

// Both value areas lie in the reply: the old values first when they are asked for, else the
// new values first. The reply carries the areas that were asked for.
void read_mod_write_registers(probe_target_handler& probe, const target_id& id,
                              const command_view& command, reply_buffer& reply,
                              std::size_t capacity) {
    const std::size_t count = register_commands::entry_count(
        command.u32(rmw_num_registers_offset), command.payload_size(), rmw_header_size);
    if (count == 0) {
        return;
    }
    const request_bytes entries =
        command.bytes(rmw_entries_offset, count * register_commands::entry_size);
    const std::uint64_t values_size = register_commands::value_area_size(entries.data, count);
    if (2 * values_size >= capacity) {
        refuse(register_commands::too_many_read_mod_write_text);
    }
    const std::size_t g = static_cast<std::size_t>(values_size);
    const rmw_operation operation =
        memory_commands::decode_operation(command.u32(register_rmw_operation_offset));
    const reply_area first = reply.area(command_buffer::payload_offset, g);
    const reply_area second = reply.area(command_buffer::payload_offset + g, g);
    const bool old_first = operation.old_values != 0;
    register_list_out old_values{entries, old_first ? first : second};
    register_list_out new_values{entries, old_first ? second : first};
    probe.session_target().read_mod_write_registers(
        id, command.u32(register_guest_id_offset), command.u32(tc_id_offset), operation,
        command.u64(register_rmw_new_value_offset), command.u64(register_rmw_modify_mask_offset),
        old_values, new_values);
    const std::size_t areas =
        (operation.old_values != 0 ? 1u : 0u) + (operation.new_values != 0 ? 1u : 0u);
    reply.set_payload_length(g * areas);
}

void read_context(probe_target_handler& probe, const target_id& id, const command_view& command,
                  reply_buffer& reply, std::size_t capacity) {
    const std::uint16_t context_size = command.u16(context_size_offset);
    if (context_size > capacity) {
        refuse(register_commands::context_too_large_text);
    }
    const reply_area area = reply.area(command_buffer::payload_offset, context_size);
    const std::uint16_t written = probe.session_target().read_context(
        id, command.u32(register_guest_id_offset), command.u32(tc_id_offset),
        command.u32(context_offset), context_size, area);
    if (written > area.capacity) {
        refuse(register_commands::context_overrun_text);
    }
    reply.set_payload_length(written);
}

void write_context(probe_target_handler& probe, const target_id& id, const command_view& command,
                   reply_buffer&, std::size_t) {
    const std::uint16_t context_size = command.u16(context_size_offset);
    if (!command.has(context_data_offset, context_size)) {
        refuse(register_commands::context_data_missing_text);
    }
    probe.session_target().write_context(id, command.u32(register_guest_id_offset),
                                         command.u32(tc_id_offset), command.u32(context_offset),
                                         context_size,
                                         command.bytes(context_data_offset, context_size));
}

} // namespace

namespace register_commands {

std::uint32_t counted_size(std::uint32_t value_size) {
    return value_size == 1 || value_size == 2 ? short_value_counted_size : value_size;
}

std::size_t entry_count(std::uint32_t num_registers, std::size_t payload_size,
                        std::size_t header_size) {
    // A payload shorter than its header carries no entries (the dispatcher refuses such
    // commands before they get here).
    if (payload_size < header_size) {
        return 0;
    }
    return std::min<std::size_t>(num_registers, (payload_size - header_size) / entry_size);
}

std::uint64_t value_area_size(const std::uint8_t* entries, std::size_t count) {
    // At most 8191 entries of at most 2^32 - 1 bytes each: no overflow.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += counted_size(little32(entries + i * entry_size + value_size_offset));
    }
    return total;
}

} // namespace register_commands

void add_register_commands(command_table& table) {
    table.add(write_registers_id, write_registers);
    table.add(read_registers_id, read_registers);
    table.add(read_context_id, read_context);
    table.add(write_context_id, write_context);
    table.add(read_mod_write_registers_id, read_mod_write_registers);
}
