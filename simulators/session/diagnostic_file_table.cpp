#include "simulators/session/diagnostic_file_table.h"

#include "foundation/log/circular_log.h"
#include "probe_server/session/probe_cmd_handler.h"

#include <algorithm>

namespace simulator {

namespace {

const char* const boot_log_suffix = " Boot Log";
const char* const trace_log_suffix = " Trace Log";
const char* const warnings_log_suffix = " Warnings Log";
const char* const errors_log_suffix = " Errors Log";

// The older framing's length counts the data and six bytes of fields; the Tamsel total length
// counts the data and everything before it.
constexpr diagnostic_file_table::read_layout tamsel_read{16, 20, 24, 16, 20, 20};
constexpr diagnostic_file_table::read_layout older_read{12, 16, 20, 12, 16, 6};

constexpr std::size_t tamsel_list_field = 16;
constexpr std::size_t older_list_field = 10;
constexpr std::size_t older_length_field = 6;

// The bytes that fit from the field to the end of the reply and within a length field of
// length_limit counting overhead bytes beside them.
std::size_t room_from(const reply_buffer& reply, std::size_t field, std::size_t overhead,
                      std::size_t length_limit) {
    const std::size_t in_buffer = reply.limit() > field ? reply.limit() - field : 0;
    const std::size_t in_field = length_limit > overhead ? length_limit - overhead : 0;
    return std::min(in_buffer, in_field);
}

// Writes the text with its NUL at the field, cut to the room (the NUL always kept); returns the
// bytes written.
std::size_t put_terminated(reply_buffer& reply, std::size_t field, const std::string& text,
                           std::size_t room) {
    const std::size_t count = std::min(text.size(), room > 0 ? room - 1 : 0);
    reply.put_bytes(field, text.data(), count);
    reply.put_u8(field + count, 0);
    return count + 1;
}

// Copies the requested part of the text to the data field and the total size; returns the
// number of data bytes.
std::size_t put_part(reply_buffer& reply, const diagnostic_file_table::read_layout& layout,
                     const std::string& text, std::uint32_t offset, std::uint32_t maximum,
                     std::size_t room) {
    const std::size_t total = text.size() + 1;
    const std::size_t start = std::min<std::size_t>(offset, text.size());
    const std::size_t count = std::min({total - start, static_cast<std::size_t>(maximum), room});
    // The text's own bytes, then its NUL when the part reaches it.
    const std::size_t from_text = std::min(count, text.size() - start);
    reply.put_bytes(layout.data_field, text.data() + start, from_text);
    if (from_text < count) {
        reply.put_u8(layout.data_field + from_text, 0);
    }
    reply.put_u32(layout.total_size_field, static_cast<std::uint32_t>(total));
    return count;
}

} // namespace

void diagnostic_file_table::set_diagnostic_file(const std::string& name, text_source source) {
    files_[name] = std::move(source);
}

void diagnostic_file_table::add_log_files(const std::string& prefix, zel::read_logger& log) {
    zel::read_logger* const l = &log;
    set_diagnostic_file(prefix + boot_log_suffix, [l] { return l->read_pending(); });
    set_diagnostic_file(prefix + trace_log_suffix, [l] { return l->read_history(); });
    set_diagnostic_file(prefix + warnings_log_suffix, [l] { return l->read_warnings(); });
    set_diagnostic_file(prefix + errors_log_suffix, [l] { return l->read_errors(); });
}

std::string diagnostic_file_table::list_text() const {
    std::string text;
    for (const auto& file : files_) {
        if (!text.empty()) {
            text += '\n';
        }
        text += file.first;
    }
    return text;
}

std::string diagnostic_file_table::file_text(const std::string& name, std::uint32_t maximum,
                                             std::size_t room) const {
    if (name.empty()) {
        const std::size_t length = std::min<std::size_t>(maximum, room);
        return std::string(length > 0 ? length - 1 : 0, '-');
    }
    const auto file = files_.find(name);
    return file != files_.end() ? file->second() : std::string();
}

void diagnostic_file_table::write_list_reply(reply_buffer& reply) const {
    const std::size_t room =
        room_from(reply, tamsel_list_field, tamsel_list_field, probe_command::message_limit);
    const std::size_t written = put_terminated(reply, tamsel_list_field, list_text(), room);
    reply.set_length(tamsel_list_field + written);
}

std::size_t diagnostic_file_table::write_part(const command_view& command, reply_buffer& reply,
                                              const read_layout& layout) const {
    const std::uint32_t offset = command.u32(layout.offset_field);
    const std::uint32_t maximum = command.u32(layout.maximum_field);
    const std::string name = command.text(layout.name_field);
    const std::size_t room =
        room_from(reply, layout.data_field, layout.length_overhead, probe_command::message_limit);
    return put_part(reply, layout, file_text(name, maximum, room), offset, maximum, room);
}

void diagnostic_file_table::write_read_reply(const command_view& command,
                                             reply_buffer& reply) const {
    const std::size_t count = write_part(command, reply, tamsel_read);
    reply.set_length(tamsel_read.data_field + count);
}

void diagnostic_file_table::write_older_list_reply(reply_buffer& reply) const {
    const std::size_t room = room_from(reply, older_list_field, 0, probe_command::message_limit);
    const std::size_t written = put_terminated(reply, older_list_field, list_text(), room);
    reply.put_u32(older_length_field, static_cast<std::uint32_t>(written));
}

void diagnostic_file_table::write_older_read_reply(const command_view& command,
                                                   reply_buffer& reply) const {
    const std::size_t count = write_part(command, reply, older_read);
    reply.put_u32(older_length_field,
                  static_cast<std::uint32_t>(count + older_read.length_overhead));
}

} // namespace simulator
