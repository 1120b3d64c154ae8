#include "probe_server/command_buffer.h"

#include "foundation/base/exceptions.h"
#include "probe_server/tcp_host_connection.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint16_t thread_mask = 0x7F;
constexpr std::uint16_t thread_context_flag = 0x80;
constexpr std::uint16_t run_flag = 0x1;
constexpr std::size_t echo_offset = host_frame::command_offset;
// The command number and the opaque word.
constexpr std::size_t echo_size = 6;

void init_whole_reply(std::uint8_t* reply, std::uint16_t command_number, std::size_t size) {
    std::memset(reply, 0, size);
    init_reply_header(reply, command_number);
    set_reply_length(reply, static_cast<std::uint16_t>(size));
}

} // namespace

std::uint16_t command_payload_length(const std::uint8_t* command) {
    const std::uint16_t total = host_frame::get_u16(command + host_frame::total_length_offset);
    return total < command_buffer::header_size
               ? std::uint16_t{0}
               : static_cast<std::uint16_t>(total - command_buffer::header_size);
}

bool command_run_flag(const std::uint8_t* command) {
    return (host_frame::get_u16(command + command_buffer::flags_offset) & run_flag) != 0;
}

target_selector read_target_selector(const std::uint8_t* command) {
    target_selector selector;
    selector.soc = host_frame::get_u16(command + command_buffer::soc_offset);
    selector.core = host_frame::get_u16(command + command_buffer::core_offset);
    const std::uint16_t thread = host_frame::get_u16(command + command_buffer::thread_offset);
    selector.thread = static_cast<std::uint16_t>(thread & thread_mask);
    if ((thread & thread_context_flag) != 0) {
        selector.thread_context = static_cast<std::uint16_t>(thread >> 8);
    }
    return selector;
}

void init_reply_header(std::uint8_t* reply, std::uint16_t command_number) {
    std::memset(reply, 0, command_buffer::header_size);
    set_reply_length(reply, static_cast<std::uint16_t>(command_buffer::header_size));
    host_frame::put_u16(reply + host_frame::command_offset, command_number);
}

void echo_request_header(std::uint8_t* reply, const std::uint8_t* command) {
    std::memcpy(reply + echo_offset, command + echo_offset, echo_size);
}

void set_reply_length(std::uint8_t* reply, std::uint16_t length) {
    host_frame::put_u16(reply + host_frame::total_length_offset, length);
}

void init_connect_reply(std::uint8_t* reply) {
    init_whole_reply(reply, command_buffer::connect_command, command_buffer::connect_reply_size);
}

void init_probe_info_reply(std::uint8_t* reply) {
    init_whole_reply(reply, command_buffer::probe_info_command,
                     command_buffer::probe_info::reply_size);
}

void put_fixed_string(std::uint8_t* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(width, text.size()));
}

target_selector preset_reply(const std::uint8_t* command, std::uint8_t* reply,
                             std::size_t parameter_size, std::uint16_t fixed_reply_length) {
    if (command_payload_length(command) < parameter_size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         command_buffer::not_enough_parameter_data_text);
    }
    const std::uint16_t command_number = host_frame::get_u16(command + host_frame::command_offset);
    if (command_number == command_buffer::connect_command) {
        init_connect_reply(reply);
    } else if (command_number == command_buffer::probe_info_command) {
        init_probe_info_reply(reply);
    } else {
        const std::size_t length =
            std::max<std::size_t>(fixed_reply_length, command_buffer::header_size);
        init_whole_reply(reply, command_number, length);
    }
    echo_request_header(reply, command);
    return read_target_selector(command);
}
