#include "probe_server/tsl_reply.h"

#include <cstring>

namespace tsl_reply {

namespace {

void put_u16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

} // namespace

std::uint16_t payload_length(const std::uint8_t* message) {
    const auto length = static_cast<std::uint16_t>((message[0] << 8) | message[1]);
    return static_cast<std::uint16_t>(length - header_size);
}

void prepare_reply_header(std::uint8_t* reply, std::uint16_t command) {
    set_length(reply, header_size);
    put_u16(reply + 2, command);
    std::memset(reply + 4, 0, header_size - 4);
}

void echo_command(const std::uint8_t* command, std::uint8_t* reply) {
    std::memcpy(reply + 2, command + 2, 6);
}

void set_length(std::uint8_t* message, std::uint16_t length) {
    put_u16(message, length);
}

void prepare_connect_reply(std::uint8_t* reply) {
    prepare_reply_header(reply, connect_command);
    std::memset(reply + header_size, 0, connect_reply_length - header_size);
    set_length(reply, connect_reply_length);
}

void prepare_read_probe_info_reply(std::uint8_t* reply) {
    prepare_reply_header(reply, read_probe_info_command);
    std::memset(reply + header_size, 0, read_probe_info_reply_length - header_size);
    set_length(reply, read_probe_info_reply_length);
}

} // namespace tsl_reply
