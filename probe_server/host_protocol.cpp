#include "probe_server/host_protocol.h"

#include "foundation/text/strings.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* wait_failed_text = "XQ command comms: failed to recv data : %s";
constexpr const char* too_large_text = "Tamsel header comms: received data_size (%d bytes) greater "
                                       "than internal buffer 9%d bytes) command:%d.";
constexpr const char* too_short_text = "Tamsel header comms: received total length (%d bytes) "
                                       "shorter than the header (%d bytes) command:%d.";
constexpr const char* receive_failed_text = "Tamsel command comms: failed to recv data : %s";
constexpr const char* send_failed_text = "Tamsel command comms: failed to send data : %s";

// A frame the server cannot read: target command status, bad parameter.
constexpr std::uint32_t frame_error_category = 2;
constexpr std::uint32_t frame_error_code = 3;

constexpr std::size_t error_reply_size = 528;
constexpr std::size_t error_message_offset = 16;
constexpr std::size_t error_message_size = 512;
// Marks an error whose command had already been answered.
constexpr std::uint32_t late_error_bit = 0x80;
// The command number and the tag: what a repeated request has in common with its reply.
constexpr std::size_t request_key_offset = host_frame::command_offset;
constexpr std::size_t request_key_size = 6;

} // namespace

host_protocol::~host_protocol() = default;

std::uint64_t host_protocol::current_connection() const {
    return 0;
}

std::vector<std::uint64_t> host_protocol::connections() const {
    return {};
}

void host_protocol_base::send_reply_now() {
    send_reply();
    reply_sent_ = true;
}

void host_protocol_base::set_error(std::uint32_t category, std::uint32_t code,
                                   const std::string& message) {
    error_category_ = category;
    error_code_ = code;
    error_message_ = message;
    if (reply_sent_) {
        error_category_ |= late_error_bit;
        reply_sent_ = false;
        return;
    }
    send_reply();
}

bool host_protocol_base::has_error() const {
    return error_category_ != 0 || error_code_ != 0;
}

void host_protocol_base::flush_error() {
    if (has_error()) {
        send_reply();
    }
}

void host_protocol_base::clear_error() {
    error_category_ = 0;
    error_code_ = 0;
    error_message_.clear();
}

host_protocol_remote::host_protocol_remote(zel::logger& logger, std::unique_ptr<host_comms> comms,
                                           std::uint32_t frame_offset)
    : logger_(logger), comms_(std::move(comms)), frame_offset_(frame_offset),
      command_buffer_(buffer_bytes, 0), reply_buffer_(buffer_bytes, 0) {}

host_protocol_remote::~host_protocol_remote() = default;

bool host_protocol_remote::wait_for_command(std::uint64_t timeout) {
    try {
        current_token_ = comms_->wait(timeout);
        if (current_token_ == 0) {
            return false;
        }
        return receive_frame();
    } catch (const host_comms_error& e) {
        logger_.error(zel::format_text(wait_failed_text, e.what()));
        // Whatever was received is not a command to answer.
        current_token_ = 0;
        return false;
    }
}

std::uint8_t* host_protocol_remote::command_data() {
    return command_buffer_.data() + frame_offset_;
}

std::uint8_t* host_protocol_remote::reply_data() {
    return reply_buffer_.data() + frame_offset_;
}

std::uint32_t host_protocol_remote::buffer_size() const {
    return buffer_bytes;
}

void host_protocol_remote::send_reply() {
    if (reply_sent_) {
        reply_sent_ = false;
        return;
    }
    if (current_token_ == 0) {
        return;
    }
    if (has_error()) {
        std::uint8_t* reply = reply_data();
        const std::uint8_t* command = command_data();
        std::memset(reply, 0, error_reply_size);
        host_frame::put_u16(reply + host_frame::total_length_offset,
                            static_cast<std::uint16_t>(error_reply_size));
        std::memcpy(reply + request_key_offset, command + request_key_offset, request_key_size);
        reply[host_frame::category_offset] = static_cast<std::uint8_t>(error_category_);
        reply[host_frame::code_offset] = static_cast<std::uint8_t>(error_code_);
        std::memcpy(reply + error_message_offset, error_message_.data(),
                    std::min(error_message_.size(), error_message_size));
        clear_error();
    }
    reply_token_ = current_token_;
    try {
        send_frame();
    } catch (...) {
        // The command ends here, even when sending closed the last connection.
        current_token_ = 0;
        throw;
    }
    current_token_ = 0;
}

std::string host_protocol_remote::peer_name() const {
    return comms_->peer_name();
}

bool host_protocol_remote::is_connected() const {
    return comms_->is_connected();
}

zel::logger& host_protocol_remote::live_logger() {
    return comms_->live_logger();
}

void host_protocol_remote::send_async(const std::uint8_t* frame) {
    comms_->broadcast(frame, host_frame::get_u16(frame + host_frame::total_length_offset));
}

std::uint64_t host_protocol_remote::current_connection() const {
    return current_token_;
}

std::vector<std::uint64_t> host_protocol_remote::connections() const {
    return comms_->connections();
}

bool host_protocol_tamsel_stream::receive_frame() {
    std::uint8_t* command = command_data();
    // A failure here goes to wait_for_command.
    comms_->read(current_token_, command, host_frame::header_size);

    const std::uint64_t token = current_token_;
    const std::uint16_t total = host_frame::get_u16(command + host_frame::total_length_offset);
    const int command_number = host_frame::get_u16(command + host_frame::command_offset);
    const std::uint32_t payload = static_cast<std::uint16_t>(total - host_frame::header_size);
    const std::uint32_t limit =
        buffer_bytes - static_cast<std::uint32_t>(host_frame::header_size) - frame_offset_;

    std::string refusal;
    if (total < host_frame::header_size) {
        refusal = zel::format_text(too_short_text, static_cast<int>(total),
                                   static_cast<int>(host_frame::header_size), command_number);
    } else if (payload > limit) {
        refusal = zel::format_text(too_large_text, static_cast<int>(payload),
                                   static_cast<int>(limit), command_number);
    } else if (payload != 0) {
        try {
            comms_->read(token, command + host_frame::header_size, payload);
        } catch (const host_comms_error& e) {
            refusal = zel::format_text(receive_failed_text, e.what());
        }
    }
    if (!refusal.empty()) {
        logger_.error(refusal);
        set_error(frame_error_category, frame_error_code, refusal);
        comms_->disconnect(token);
        return false;
    }

    std::uint8_t* reply = reply_data();
    if (reply_token_ == token && std::memcmp(command + request_key_offset,
                                             reply + request_key_offset, request_key_size) == 0) {
        // The host sent the same request again: it gets the same reply, and the command does
        // not run twice.
        send_reply();
        return false;
    }
    std::memset(reply, 0, host_frame::header_size);
    host_frame::put_u16(reply + host_frame::total_length_offset,
                        static_cast<std::uint16_t>(host_frame::header_size));
    std::memcpy(reply + request_key_offset, command + request_key_offset, request_key_size);
    return true;
}

void host_protocol_tamsel_stream::send_frame() {
    std::uint8_t* reply = reply_data();
    std::uint16_t total = host_frame::get_u16(reply + host_frame::total_length_offset);
    if (total < host_frame::header_size) {
        // A reply is never shorter than its header.
        total = static_cast<std::uint16_t>(host_frame::header_size);
        host_frame::put_u16(reply + host_frame::total_length_offset, total);
    }
    const std::size_t length = std::min<std::size_t>(total, buffer_bytes - frame_offset_);
    try {
        comms_->write(current_token_, reply, length);
    } catch (const host_comms_error& e) {
        logger_.error(zel::format_text(send_failed_text, e.what()));
        comms_->disconnect(current_token_);
    }
}

std::shared_ptr<host_protocol>
make_host_protocol(zel::logger& logger, const zel::sockets::tcp::listener& listener,
                   const std::string& allow_remotes,
                   const std::vector<zel::sockets::network_interface>& interfaces,
                   const host_comms_limits& limits) {
    return std::make_shared<host_protocol_tamsel_stream>(
        logger,
        std::make_unique<host_comms_tcp>(logger, listener, allow_remotes, interfaces, limits), 0);
}
