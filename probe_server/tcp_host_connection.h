#pragma once

// The byte transport between the server and its hosts: TCP connections accepted on the
// start-up listener.
//
// Every new connection first runs the connect exchange: the host sends a 540-byte connect
// request naming itself ("user@host"), its process and its flags, and gets a 536-byte reply.
// The host is admitted when the remote-access patterns accept its identifier, the host part of
// that identifier names the address the connection comes from, and the server is free (no
// other host connected), held by the same identifier (letter case ignored), or the request
// forces the other hosts out. Admitted connections get a token, never reused within a run.
//
// What the host protocol (and through it the serve loop) uses:
//   wait (timeout)        accepts new connections, runs connect exchanges and buffers bytes
//                         until one connection holds a whole frame; returns its token, or 0
//                         when the time ran out. Times are microseconds; all ones is no limit.
//   read / write          the frame's bytes, and the reply, by token.
//   disconnect (token)    closes a connection.
//   broadcast             a frame to every connected host.
//   peer_name             the identifier of the host most recently admitted.
//   is_connected          whether any host is connected.
//   connections           the tokens of the connected hosts, in order of arrival.
//   live_logger           a zel::logger that forwards messages to the hosts that asked for
//                         the live log; the command handler adds it to the global logger tee.
//
// Failures:
//   host_comms_error      a transport failure; the host protocol logs it and goes on.
//   host_disconnected     the last connected host has gone (thrown by wait and disconnect,
//                         so also out of the host protocol); the serve loop decides whether
//                         serving ends.
//
// Limits beyond the connect exchange itself (host_comms_limits): a connection that has not
// completed its connect request in time is closed, the number of open connections is capped
// (further connections are closed at once and logged), and a send that cannot go on within a
// time-out fails that connection instead of stalling the server. Waiting uses poll, so any
// descriptor number can be waited on.
//
// Everything runs on the server's main thread; nothing here takes a lock.

#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/tcp.h"
#include "foundation/net/waitable.h"
#include "probe_server/remote_patterns.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The layouts of the Tamsel stream framing that the host side reads and writes. Every
// multi-byte number is big-endian.
namespace host_frame {

constexpr std::size_t header_size = 16;
constexpr std::size_t total_length_offset = 0;
constexpr std::size_t command_offset = 2;
constexpr std::size_t tag_offset = 4;
constexpr std::size_t tag_size = 4;
constexpr std::size_t category_offset = 10;
constexpr std::size_t code_offset = 11;

// The connect request and its reply.
constexpr std::size_t connect_request_size = 540;
constexpr std::size_t connect_reply_size = 536;
constexpr std::size_t host_identifier_offset = 16;
constexpr std::size_t process_identifier_offset = 272;
constexpr std::size_t process_description_offset = 280;
constexpr std::size_t flags_offset = 536;
constexpr std::size_t text_field_size = 256;
constexpr std::uint32_t force_disconnect_flag = 1u << 0;
constexpr std::uint32_t live_logging_flag = 1u << 1;
// The refusal of a connect request: probe status, connection refused.
constexpr std::uint8_t refused_category = 1;
constexpr std::uint8_t refused_code = 11;

// The unsolicited live-log frame.
constexpr std::uint16_t live_log_command = 255;
constexpr std::size_t live_log_source_offset = 16;
constexpr std::size_t live_log_source_size = 31;
constexpr std::size_t live_log_level_offset = 47;
constexpr std::size_t live_log_text_offset = 48;
constexpr std::size_t live_log_text_limit = 463;
constexpr std::size_t live_log_frame_limit = 512;

std::uint16_t get_u16(const std::uint8_t* p) noexcept;
std::uint32_t get_u32(const std::uint8_t* p) noexcept;
std::uint64_t get_u64(const std::uint8_t* p) noexcept;
void put_u16(std::uint8_t* p, std::uint16_t value) noexcept;
void put_u32(std::uint8_t* p, std::uint32_t value) noexcept;
void put_u64(std::uint8_t* p, std::uint64_t value) noexcept;

// The bytes a connection must hold for the frame whose header is at p: the total length, or
// only the header when the total length is shorter than the header (the framing layer then
// refuses the frame instead of waiting for bytes that would never make sense).
std::size_t bytes_needed(const std::uint8_t* header) noexcept;

// The fields of a connect request. The texts are read up to their first NUL, at most 256
// characters.
struct connect_request {
    std::uint16_t command = 0;
    std::array<std::uint8_t, tag_size> tag{};
    std::string host_identifier;
    std::uint64_t process_identifier = 0;
    std::string process_description;
    std::uint32_t flags = 0;
};

// Reads a whole request; the size must be connect_request_size (std::invalid_argument).
connect_request parse_connect_request(const std::uint8_t* data, std::size_t size);

// A 536-byte reply: the request's command number and tag, the category and code, and the
// texts NUL-padded (a text of 256 characters or more fills its field without a NUL).
std::vector<std::uint8_t> connect_reply(const connect_request& request, std::uint8_t category,
                                        std::uint8_t code, const std::string& host_identifier,
                                        std::uint64_t process_identifier,
                                        const std::string& process_description);

// Builds a live-log frame into out (at least live_log_frame_limit bytes) and returns its
// length: the source cut to 31 characters, the level's low byte, the text cut to 463 bytes.
std::size_t live_log_frame(std::uint8_t* out, int level, const std::string& source,
                           const std::string& text);

} // namespace host_frame

class host_comms_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class host_disconnected : public std::exception {
public:
    const char* what() const noexcept override;
};

class host_comms {
public:
    host_comms() = default;
    host_comms(const host_comms&) = delete;
    host_comms& operator=(const host_comms&) = delete;

    // The token of a connection that holds a whole frame, or 0 when the time ran out.
    virtual std::uint64_t wait(std::uint64_t timeout) = 0;
    // Takes n buffered bytes of that connection; returns n.
    virtual std::size_t read(std::uint64_t token, void* buffer, std::size_t n) = 0;
    // Closes that connection; nothing when no connection has the token.
    virtual void disconnect(std::uint64_t token) = 0;
    virtual void write(std::uint64_t token, const void* data, std::size_t n) = 0;
    // Sends to every connected host; failures are reported on standard output only.
    virtual void broadcast(const void* data, std::size_t n) = 0;
    virtual std::string peer_name() const = 0;
    virtual bool is_connected() const = 0;
    virtual ~host_comms();
    virtual zel::logger& live_logger() = 0;
    // The tokens of the admitted connections, in order of arrival.
    virtual std::vector<std::uint64_t> connections() const = 0;
};

// One host connection.
struct connection : zel::sockets::waitable {
    enum state_kind : int { connecting = 0, connected = 1 };

    int descriptor() const override { return socket.descriptor(); }

    zel::sockets::tcp::socket socket;
    zel::sockets::ip_address_with_port peer;
    state_kind state = connecting;
    std::uint64_t process_identifier = 0;
    std::string process_description;
    // Never more than the frame (or connect request) being assembled.
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    std::uint64_t token = 0;
    bool force_disconnect = false;
    bool live_logging = false;
    std::uint32_t other_flags = 0;
    // When the connection was accepted, on the monotonic clock in microseconds.
    std::uint64_t accepted_at = 0;
    // A send on it failed outside a command; the next wait closes it.
    bool broken = false;
};

struct host_comms_limits {
    // How long a connection may take to send its whole connect request.
    std::uint64_t connect_timeout = 10000000;
    // Connections open at once, whether admitted or still in the connect exchange.
    std::size_t max_connections = 64;
    // How long one send may wait for the peer to take data.
    std::uint64_t send_timeout = 10000000;
    // How long the listener is left alone after an accept failed (no descriptors left ...).
    std::uint64_t accept_pause = 100000;
};

class host_comms_tcp;

// Forwards log messages to the hosts that asked for the live log, as live-log frames whose
// source is the channel path (child loggers are made per channel name on first use).
class live_logger : public zel::logger {
public:
    live_logger(host_comms_tcp& comms, std::string path);
    ~live_logger() override;

    // 10: debug messages and above.
    int level() const override;
    zel::logger& channel(const std::string& name) override;
    void flush() override;

protected:
    void do_log(int level, const std::string& channel, const std::string& text) override;

private:
    host_comms_tcp& comms_;
    std::string path_;
    std::map<std::string, std::unique_ptr<::live_logger>> children_;
};

class host_comms_tcp : public host_comms {
public:
    // Throws what the remote-access matcher throws for a bad allow-remotes text.
    host_comms_tcp(zel::logger& logger, const zel::sockets::tcp::listener& listener,
                   const std::string& allow_remotes,
                   const std::vector<zel::sockets::network_interface>& interfaces,
                   const host_comms_limits& limits = host_comms_limits());
    ~host_comms_tcp() override;

    std::uint64_t wait(std::uint64_t timeout) override;
    std::size_t read(std::uint64_t token, void* buffer, std::size_t n) override;
    void disconnect(std::uint64_t token) override;
    void write(std::uint64_t token, const void* data, std::size_t n) override;
    void broadcast(const void* data, std::size_t n) override;
    std::string peer_name() const override;
    bool is_connected() const override;
    zel::logger& live_logger() override;
    std::vector<std::uint64_t> connections() const override;

    // Sends one live-log frame to every connected host that asked for the live log.
    void send_live_log(int level, const std::string& source, const std::string& text);

    // Connections open, admitted or not.
    std::size_t connection_count() const noexcept { return connections_.size(); }

private:
    using connection_list = std::list<connection>;
    using connection_iterator = connection_list::iterator;

    void accept(std::uint64_t now);
    void expire_connect_requests(std::uint64_t now);
    void close_broken_connections();
    // Time until the first connect request runs out, or no limit.
    std::uint64_t next_connect_deadline(std::uint64_t now) const;
    void connect_exchange(connection_iterator c);
    bool command_ready(connection_iterator c);
    // Receives once, at most the bytes the buffer lacks up to n. True when it holds n.
    bool fill(connection_iterator c, std::size_t n);
    // Removes and closes an admitted connection; throws host_disconnected after the last.
    void disconnect_connection(connection_iterator c);
    void drop_unwaitable_connections();
    connection_iterator find_token(std::uint64_t token);
    std::size_t connected_count() const;
    bool names_peer(const std::string& identifier, zel::ip_address peer) const;
    bool is_local_address(zel::ip_address address) const;
    bool is_local_name(const std::string& name) const;

    zel::sockets::tcp::listener listener_;
    std::string current_host_;
    connection_list connections_;
    zel::logger& logger_;
    remote_pattern_matcher matcher_;
    std::uint64_t next_token_ = 1;
    std::unique_ptr<::live_logger> root_logger_;
    std::array<std::uint8_t, host_frame::live_log_frame_limit> live_log_buffer_{};

    host_comms_limits limits_;
    std::vector<zel::sockets::network_interface> interfaces_;
    std::vector<zel::ip_address> local_addresses_;
    // The host name and "localhost"; the names of the interfaces' addresses are looked up only
    // when a connection's host is none of these.
    std::vector<std::string> local_names_;
    mutable std::optional<std::vector<std::string>> interface_names_;
    std::uint64_t accept_resume_at_ = 0;
};
