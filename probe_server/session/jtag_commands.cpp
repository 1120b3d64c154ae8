/*
 * Turns the chain-level host commands into calls on the session's target. The handlers share one
 * signature and are entered by number in the command table; each takes its fields from the command
 * view, checks sizes where the payload carries or asks for data, and then calls the target. The
 * code after a refuse call relies on control not coming back. Handlers that return data have the
 * target write straight into the reply and set the payload length afterwards.
 */
#include "probe_server/session/jtag_commands.h"

#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/session_common.h"
#include "probe_server/target.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint16_t reset_probe_id = 2;
constexpr std::uint16_t autodetect_id = 3;
constexpr std::uint16_t probe_tdd_id = 4;
constexpr std::uint16_t load_tdd_id = 5;
constexpr std::uint16_t jtag_scan_id = 16;
constexpr std::uint16_t reset_id = 32;

// jtag_scan request.
constexpr std::size_t reserved_offset = 16;
constexpr std::size_t ir_length_offset = 20;
constexpr std::size_t dr_length_offset = 24;
constexpr std::size_t scan_data_offset = 28;

// Whole bytes for a bit count; wide enough that no count wraps.
std::uint64_t bytes_for(std::uint32_t bits) {
    // Widened before the addition: 0xFFFFFFFF bits give 536870912 bytes, where a 32-bit sum would
    // wrap to 6 and give 0. 9 bits take 2 bytes, 0 bits none.
    return (static_cast<std::uint64_t>(bits) + 7) / 8;
}

// Leaves the host history alone, as reset does for the same type.
void reset_probe(probe_target_handler& probe, const target_id& id, const command_view&,
                 reply_buffer&, std::size_t) {
    probe.session_target().reset(id, reset_type::probe);
}

void autodetect(probe_target_handler& probe, const target_id&, const command_view& command,
                reply_buffer&, std::size_t) {
    const request_bytes lengths = command.rest(command_buffer::payload_offset);
    probe.session_target().autodetect(
        std::vector<std::uint8_t>(lengths.data, lengths.data + lengths.size));
}

void probe_tdd(probe_target_handler& probe, const target_id&, const command_view&,
               reply_buffer& reply, std::size_t capacity) {
    const std::uint32_t written =
        probe.session_target().probe(reply.area(command_buffer::payload_offset, capacity));
    // The count becomes the payload length, so it may equal the capacity but not exceed it.
    if (written > capacity) {
        refuse(jtag_commands::table_too_long_text);
    }
    reply.set_payload_length(written);
}

void load_tdd(probe_target_handler& probe, const target_id&, const command_view& command,
              reply_buffer&, std::size_t) {
    const request_bytes table = command.rest(command_buffer::payload_offset);
    // Refuses a table whose header, rows or core descriptors run past the bytes received.
    tdd::table_size(table.data, table.size);
    // The check above is made for its refusal alone and its result dropped; the target is handed
    // the whole rest of the payload.
    probe.session_target().load_table(table);
}

void jtag_scan(probe_target_handler& probe, const target_id&, const command_view& command,
               reply_buffer& reply, std::size_t capacity) {
    if (command.u32(reserved_offset) != 0) {
        refuse(jtag_commands::reserved_not_zero_text);
    }
    const std::uint32_t ir_bits = command.u32(ir_length_offset);
    const std::uint32_t dr_bits = command.u32(dr_length_offset);
    const std::uint64_t ir_bytes = bytes_for(ir_bits);
    const std::uint64_t dr_bytes = bytes_for(dr_bits);
    // Each byte count is at most 2^29, so the 64-bit sum cannot wrap. Both checks stand before the
    // narrowing casts and before the target is called.
    if (!command.has(scan_data_offset, ir_bytes + dr_bytes)) {
        refuse(jtag_commands::scan_data_missing_text);
    }
    if (ir_bytes + dr_bytes > capacity) {
        refuse(jtag_commands::scan_reply_too_long_text);
    }
    const auto ir_count = static_cast<std::size_t>(ir_bytes);
    const auto dr_count = static_cast<std::size_t>(dr_bytes);
    const request_bytes ir_in = command.bytes(scan_data_offset, ir_count);
    // DR data starts on the byte after the IR data, not on the next bit: 10 IR bits and 33 DR bits
    // take 2 and 5 bytes, so DR is read from offset 30 and the payload is 7 bytes.
    const request_bytes dr_in = command.bytes(scan_data_offset + ir_count, dr_count);
    const reply_area ir_out = reply.area(command_buffer::payload_offset, ir_count);
    const reply_area dr_out = reply.area(command_buffer::payload_offset + ir_count, dr_count);
    probe.session_target().jtag_scan(ir_bits, ir_in, ir_out, dr_bits, dr_in, dr_out);
    reply.set_payload_length(ir_count + dr_count);
}

void reset(probe_target_handler& probe, const target_id& id, const command_view& command,
           reply_buffer&, std::size_t) {
    const auto type = static_cast<reset_type>(command.u32(command_buffer::payload_offset));
    // TAP resets take no target id and leave the host history as it is.
    if (is_tap_reset(type)) {
        probe.session_target().tap_reset(type);
    } else {
        probe.session_target().reset(id, type);
        if (type != reset_type::probe) {
            // Noted after the reset has returned, so a reset that throws leaves the other hosts
            // owed nothing new.
            probe.host_history().reset_by_host(id);
        }
    }
}

} // namespace

void add_jtag_commands(command_table& table) {
    table.add(reset_probe_id, reset_probe);
    table.add(autodetect_id, autodetect);
    table.add(probe_tdd_id, probe_tdd);
    table.add(load_tdd_id, load_tdd);
    table.add(jtag_scan_id, jtag_scan);
    table.add(reset_id, reset);
}
