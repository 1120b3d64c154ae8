#pragma once

// The layer between the command handlers and the host connections: one command frame at a
// time, its reply, and the error status of the current command.
//
// How the serve loop and a command handler use it:
//   wait_for_command (timeout)  true when a new command frame is in command_data (); it waits
//                               at most the timeout (microseconds; all ones is no limit).
//                               Transport failures are logged and count as no command; the
//                               loss of the last host leaves as host_disconnected.
//   command_data / reply_data   the received frame and the reply being built, each starting
//                               with its 16-byte header; buffer_size () bytes each. The reply
//                               header is prepared (total length 16, command number and tag of
//                               the request); the handler writes the payload and the total
//                               length.
//   send_reply                  sends the reply (or, when an error is recorded, the error reply
//                               instead) and ends the command.
//   send_reply_now              sends it at once; the send_reply that ends the command then
//                               sends nothing, and an error recorded after it stays pending and
//                               goes out, marked with bit 0x80 in its category, as the reply to
//                               the next command.
//   set_error (category, code, message)   records an error and sends its error reply at once
//                               when a command is current; otherwise it stays pending.
//   has_error / flush_error / clear_error  the pending error; the serve loop runs no idle work
//                               while has_error () is true.
//   peer_name, is_connected, live_logger  as the host connections report them.
//   send_async (frame)          a complete frame to every connected host, outside any command.
//   current_connection          the token of the connection the current command came on, 0
//                               while no command is current; connections: the tokens of every
//                               connected host. They let a command handler keep state per host.
//                               A protocol without connections of its own has neither (0, none).
//
// A reply's header echoes the request's bytes 2 to 7; bytes 8 to 15 are zero but for an error
// reply's category and code (bytes 10 and 11). The header is the wire format every host reads.
//
// A request that repeats the previous one on the same connection (same command number and
// tag) is not handed out again: the previous reply is sent once more. Frames whose total
// length is shorter than the header, or whose payload cannot be read whole, get an error reply
// (category 2, code 3) and their connection is closed.
//
// Main thread only.

#include "foundation/log/logger.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/tcp.h"
#include "probe_server/tcp_host_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class host_protocol {
public:
    virtual ~host_protocol();

    virtual bool wait_for_command(std::uint64_t timeout) = 0;
    virtual std::uint8_t* command_data() = 0;
    virtual std::uint8_t* reply_data() = 0;
    virtual std::uint32_t buffer_size() const = 0;
    virtual void send_reply() = 0;
    virtual void send_reply_now() = 0;
    virtual void set_error(std::uint32_t category, std::uint32_t code,
                           const std::string& message) = 0;
    virtual bool has_error() const = 0;
    virtual void flush_error() = 0;
    virtual void clear_error() = 0;
    virtual std::string peer_name() const = 0;
    virtual bool is_connected() const = 0;
    virtual zel::logger& live_logger() = 0;
    virtual void send_async(const std::uint8_t* frame) = 0;
    virtual std::uint64_t current_connection() const;
    virtual std::vector<std::uint64_t> connections() const;
};

// Keeps the error status of the current command.
class host_protocol_base : public host_protocol {
public:
    void send_reply_now() override;
    void set_error(std::uint32_t category, std::uint32_t code, const std::string& message) override;
    bool has_error() const override;
    void flush_error() override;
    void clear_error() override;

protected:
    std::uint32_t error_category_ = 0;
    std::uint32_t error_code_ = 0;
    std::string error_message_;
    bool reply_sent_ = false;
};

// Framing over host connections; the concrete framing reads and writes the frames.
class host_protocol_remote : public host_protocol_base {
public:
    static constexpr std::uint32_t buffer_bytes = 0x10000;

    host_protocol_remote(zel::logger& logger, std::unique_ptr<host_comms> comms,
                         std::uint32_t frame_offset);
    ~host_protocol_remote() override;

    bool wait_for_command(std::uint64_t timeout) override;
    std::uint8_t* command_data() override;
    std::uint8_t* reply_data() override;
    std::uint32_t buffer_size() const override;
    void send_reply() override;
    std::string peer_name() const override;
    bool is_connected() const override;
    zel::logger& live_logger() override;
    void send_async(const std::uint8_t* frame) override;
    std::uint64_t current_connection() const override;
    std::vector<std::uint64_t> connections() const override;

protected:
    // Reads the frame of the current connection; true when it is a new command to dispatch.
    virtual bool receive_frame() = 0;
    // Writes the reply frame to the current connection.
    virtual void send_frame() = 0;

    zel::logger& logger_;
    std::unique_ptr<host_comms> comms_;
    std::uint32_t frame_offset_;
    std::uint64_t current_token_ = 0;
    std::vector<std::uint8_t> command_buffer_;
    std::vector<std::uint8_t> reply_buffer_;
    // The connection that the reply buffer's frame was last sent to (0: none yet): only a
    // request on that connection can be a repeat of it.
    std::uint64_t reply_token_ = 0;
};

// The Tamsel stream framing: a 16-byte header whose first big-endian word is the total length.
class host_protocol_tamsel_stream : public host_protocol_remote {
public:
    using host_protocol_remote::host_protocol_remote;

protected:
    bool receive_frame() override;
    void send_frame() override;
};

// The host protocol of the server: TCP host connections on the listener, Tamsel stream framing.
std::shared_ptr<host_protocol>
make_host_protocol(zel::logger& logger, const zel::sockets::tcp::listener& listener,
                   const std::string& allow_remotes,
                   const std::vector<zel::sockets::network_interface>& interfaces,
                   const host_comms_limits& limits = host_comms_limits());
