#include "probe_server/session/connection_commands.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/session/probe_target_handler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint16_t no_operation_id = 0;
constexpr std::uint16_t connect_id = 1;
constexpr std::uint16_t read_probe_info_id = 6;
constexpr std::uint16_t read_diagnostic_file_list_id = 14;
constexpr std::uint16_t read_diagnostic_file_id = 15;

constexpr const char* capability_format =
    "has_iflowtrace_connector=%d\nhas_pdtrace_connector=%d\ntrace_locally=%d\nasid=1\nflash=0\n"
    "get_tc_status=1\ntapology=1\ntcbdataregs=1\nteams=1";

// read_probe_info reply fields: offset and size.
struct field {
    std::size_t offset;
    std::size_t size;
};
constexpr field product_field{16, 16};
constexpr field model_field{32, 16};
constexpr field serial_field{48, 96};
constexpr field date_field{144, 16};
constexpr field time_field{160, 16};
constexpr std::size_t vmajor_offset = 176;
constexpr std::size_t vminor_offset = 180;
constexpr std::size_t revision_offset = 184;
constexpr std::size_t build_number_offset = 188;
constexpr std::size_t product_flash_code_offset = 192;
constexpr std::size_t endian_offset = 196;
constexpr std::size_t max_transfer_size_offset = 197;
constexpr std::size_t capabilities_offset = 201;

// read_diagnostic_file request and reply.
constexpr std::size_t request_offset_offset = 16;
constexpr std::size_t request_size_offset = 20;
constexpr std::size_t log_name_offset = 24;
constexpr std::size_t total_size_offset = 16;
constexpr std::size_t log_data_offset = 20;
constexpr std::size_t diagnostic_list_offset = 16;

// Model numbers with trace connectors.
constexpr std::int32_t model_32 = 32;
constexpr std::int32_t model_33 = 33;
constexpr std::int32_t model_34 = 34;

void no_operation(probe_target_handler&, const target_id&, const command_view&, reply_buffer&,
                  std::size_t) {}

void read_probe_info(probe_target_handler& probe, const target_id&, const command_view&,
                     reply_buffer& reply, std::size_t capacity) {
    probe_identity& identity = probe.identity();
    reply.put_text(product_field.offset, product_field.size, identity.long_name());
    reply.put_text(model_field.offset, model_field.size, identity.short_name());
    reply.put_text(serial_field.offset, serial_field.size, identity.product_text());
    reply.put_text(date_field.offset, date_field.size, identity.build_date());
    reply.put_text(time_field.offset, time_field.size, identity.build_time());
    reply.put_u32(vmajor_offset, identity.firmware_major());
    reply.put_u32(vminor_offset, identity.firmware_minor());
    reply.put_u32(revision_offset, identity.firmware_patch());
    reply.put_u32(build_number_offset, identity.firmware_build());
    reply.put_u32(product_flash_code_offset, static_cast<std::uint32_t>(identity.model_number()));
    reply.put_u8(endian_offset, connection_commands::probe_endian);
    reply.put_u32(max_transfer_size_offset, connection_commands::max_transfer_size);

    const std::string capabilities = connection_commands::capability_text(
        identity.model_number(), probe.session_tap().adapter_kind());
    const std::size_t count = std::min(capabilities.size(), capacity);
    reply.put_bytes(capabilities_offset, capabilities.data(), count);
    reply.set_length(capabilities_offset + count);
}

void read_diagnostic_file_list(probe_target_handler&, const target_id&, const command_view&,
                               reply_buffer& reply, std::size_t capacity) {
    const std::size_t size = std::strlen(connection_commands::diagnostic_file_list);
    const std::size_t count = std::min(size, capacity);
    reply.put_bytes(diagnostic_list_offset, connection_commands::diagnostic_file_list, count);
    reply.set_payload_length(count);
}

void read_diagnostic_file(probe_target_handler&, const target_id&, const command_view& command,
                          reply_buffer& reply, std::size_t capacity) {
    const std::uint32_t offset = command.u32(request_offset_offset);
    const std::uint32_t requested = command.u32(request_size_offset);
    // The name ends at its NUL or at the end of the message, whichever comes first.
    const std::string name = command.text(log_name_offset);

    // At least one byte: an empty answer still carries a NUL.
    const std::size_t room = std::max<std::size_t>(capacity, 1);
    const auto maximum = static_cast<unsigned>(std::min<std::size_t>(requested, room));
    std::vector<char> text(std::max(maximum, 1u));
    unsigned total = 0;
    unsigned copied = 0;
    try {
        copied = read_diagnostic_log(name.c_str(), text.data(), maximum, offset, total);
    } catch (const exceptions::command_error&) {
        // No log of that name: it reads as empty.
        total = 0;
        copied = 0;
    }
    copied = std::min(copied, maximum);
    if (copied == 0) {
        text[0] = '\0';
        copied = 1;
    }
    reply.put_u32(total_size_offset, total);
    reply.put_bytes(log_data_offset, text.data(), copied);
    reply.set_length(log_data_offset + copied);
}

} // namespace

namespace connection_commands {

std::string capability_text(std::int32_t model_number, int adapter_kind) {
    int iflowtrace = 0;
    int pdtrace = 0;
    int trace_locally = 0;
    switch (model_number) {
    case model_32:
        iflowtrace = adapter_kind == 1 || adapter_kind == 4 ? 1 : 0;
        break;
    case model_33:
        iflowtrace = 1;
        pdtrace = 1;
        break;
    case model_34:
        pdtrace = 1;
        trace_locally = 1;
        break;
    default:
        break;
    }
    return zel::format_text(capability_format, iflowtrace, pdtrace, trace_locally);
}

} // namespace connection_commands

void add_connection_commands(command_table& table) {
    table.add(no_operation_id, no_operation);
    // A connect that reaches the command handler gets the prepared all-zero reply.
    table.add(connect_id, no_operation);
    table.add(read_probe_info_id, read_probe_info);
    table.add(read_diagnostic_file_list_id, read_diagnostic_file_list);
    table.add(read_diagnostic_file_id, read_diagnostic_file);
}
