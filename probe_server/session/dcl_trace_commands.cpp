#include "probe_server/session/dcl_trace_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/probe_target_handler.h"

namespace {

constexpr std::uint16_t dcl_setup_command_list_id = 63;
constexpr std::uint16_t dcl_run_now_id = 64;
constexpr std::uint16_t dcl_remove_command_list_id = 65;
constexpr std::uint16_t dcl_attach_command_list_id = 66;
constexpr std::uint16_t dcl_detach_command_list_id = 67;
constexpr std::uint16_t dcl_setup_timed_event_id = 68;
constexpr std::uint16_t dcl_remove_event_id = 69;
constexpr std::uint16_t dcl_flush_all_id = 70;
constexpr std::uint16_t configure_trace_id = 80;
constexpr std::uint16_t poll_trace_id = 81;
constexpr std::uint16_t trace_count_id = 82;

// Command-list requests and replies: the version first, then the command's fields.
constexpr std::size_t version_offset = 16;
constexpr std::size_t first_field_offset = 20;
constexpr std::size_t second_field_offset = 24;
constexpr std::size_t command_words_offset = 24;
constexpr std::size_t word_size = 4;

// configure_trace.
constexpr std::size_t trace_cmd_offset = 16;
constexpr std::size_t trace_type_offset = 20;
constexpr std::size_t connection_or_size_offset = 24;
constexpr std::size_t channel_or_port_offset = 28;
constexpr std::size_t trace_offset_offset = 32;
constexpr std::size_t filename_offset = 40;
constexpr std::size_t record_size_reply_offset = 16;
constexpr std::size_t port_reply_offset = 20;

// poll_trace reply.
constexpr std::size_t trace_status_offset = 16;
constexpr std::size_t dcl_data_count_offset = 20;

// trace_count.
constexpr std::size_t imtr_num_offset = 16;
constexpr std::size_t imtr_rec_offset = 16;
constexpr std::size_t imtr_offset_offset = 24;

void dcl_setup_command_list(probe_target_handler& probe, const target_id& id,
                            const command_view& command, reply_buffer& reply, std::size_t) {
    const std::uint32_t version = command.u32(version_offset);
    const std::uint32_t count = command.u32(first_field_offset);
    const request_bytes counts = command.bytes(first_field_offset, word_size);
    // The count comes from the host: the words must all have arrived.
    const request_bytes words =
        command.bytes(command_words_offset, static_cast<std::size_t>(count) * word_size);
    std::uint32_t list_id = 0;
    const std::uint32_t result =
        probe.session_target().dcl_setup_command_list(id, version, counts, words, list_id);
    reply.put_u32(version_offset, result);
    reply.put_u32(first_field_offset, list_id);
}

void dcl_run_now(probe_target_handler&, const target_id&, const command_view&, reply_buffer&,
                 std::size_t) {
    exceptions::raise_category_error(exceptions::code::not_available,
                                     dcl_trace_commands::run_now_refusal_text);
}

void dcl_remove_command_list(probe_target_handler& probe, const target_id& id,
                             const command_view& command, reply_buffer& reply, std::size_t) {
    reply.put_u32(version_offset,
                  probe.session_target().dcl_remove_command_list(id, command.u32(version_offset),
                                                                 command.u32(first_field_offset)));
}

void dcl_attach_command_list(probe_target_handler& probe, const target_id& id,
                             const command_view& command, reply_buffer& reply, std::size_t) {
    reply.put_u32(version_offset,
                  probe.session_target().dcl_attach_command_list(id, command.u32(version_offset),
                                                                 command.u32(first_field_offset),
                                                                 command.u32(second_field_offset)));
}

void dcl_detach_command_list(probe_target_handler& probe, const target_id& id,
                             const command_view& command, reply_buffer& reply, std::size_t) {
    reply.put_u32(version_offset,
                  probe.session_target().dcl_detach_command_list(id, command.u32(version_offset),
                                                                 command.u32(first_field_offset),
                                                                 command.u32(second_field_offset)));
}

void dcl_setup_timed_event(probe_target_handler& probe, const target_id& id,
                           const command_view& command, reply_buffer& reply, std::size_t) {
    std::uint32_t event_id = 0;
    const std::uint32_t result = probe.session_target().dcl_setup_timed_event(
        id, command.u32(version_offset), command.u32(first_field_offset),
        command.u32(second_field_offset), event_id);
    reply.put_u32(version_offset, result);
    reply.put_u32(first_field_offset, event_id);
}

void dcl_remove_event(probe_target_handler& probe, const target_id& id, const command_view& command,
                      reply_buffer& reply, std::size_t) {
    reply.put_u32(version_offset,
                  probe.session_target().dcl_remove_event(id, command.u32(version_offset),
                                                          command.u32(first_field_offset)));
}

void dcl_flush_all(probe_target_handler& probe, const target_id& id, const command_view& command,
                   reply_buffer& reply, std::size_t) {
    reply.put_u32(version_offset,
                  probe.session_target().dcl_flush_all(id, command.u32(version_offset)));
}

void configure_trace(probe_target_handler& probe, const target_id& id, const command_view& command,
                     reply_buffer& reply, std::size_t) {
    reply.put_u32(port_reply_offset, dcl_trace_commands::trace_port);
    const std::uint32_t record_size = probe.session_target().configure_trace(
        id, command.u32(trace_cmd_offset), command.u32(trace_type_offset),
        command.u32(connection_or_size_offset), command.u32(channel_or_port_offset),
        command.u64(trace_offset_offset), command.text(filename_offset));
    reply.put_u32(record_size_reply_offset, record_size);
}

void poll_trace(probe_target_handler& probe, const target_id& id, const command_view&,
                reply_buffer& reply, std::size_t) {
    trace_poll_result result;
    probe.session_target().poll_trace(id, result);
    reply.put_u32(trace_status_offset, result.trace_status);
    reply.put_u64(dcl_data_count_offset, result.data_count);
}

void trace_count(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer& reply, std::size_t) {
    imtr_count_result result;
    result.imtr_rec = dcl_trace_commands::unset_record;
    result.offset = dcl_trace_commands::unset_offset;
    probe.session_target().imtr_count(id, command.u64(imtr_num_offset), result);
    reply.put_u64(imtr_rec_offset, result.imtr_rec);
    reply.put_u32(imtr_offset_offset, result.offset);
}

} // namespace

void add_dcl_trace_commands(command_table& table) {
    table.add(dcl_setup_command_list_id, dcl_setup_command_list);
    table.add(dcl_run_now_id, dcl_run_now);
    table.add(dcl_remove_command_list_id, dcl_remove_command_list);
    table.add(dcl_attach_command_list_id, dcl_attach_command_list);
    table.add(dcl_detach_command_list_id, dcl_detach_command_list);
    table.add(dcl_setup_timed_event_id, dcl_setup_timed_event);
    table.add(dcl_remove_event_id, dcl_remove_event);
    table.add(dcl_flush_all_id, dcl_flush_all);
    table.add(configure_trace_id, configure_trace);
    table.add(poll_trace_id, poll_trace);
    table.add(trace_count_id, trace_count);
}
