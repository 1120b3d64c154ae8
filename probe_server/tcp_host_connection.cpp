/*
 * Accepts TCP connections from debug hosts, decides which host may use the probe, and hands
 * complete commands to the server through tokens. wait() drives everything from one loop: it
 * tidies the connection list, waits for a descriptor, then accepts a peer, advances its connect
 * exchange or collects a command. A token it returns is used with read() and write(), and the
 * command must be read whole before the next wait(). Connections of several processes may be open
 * together, but all belong to the one identifier in current_host_. Failures found while logging or
 * receiving mark a connection broken, and the next wait() closes it; losing the last admitted
 * connection raises host_disconnected.
 */
#include "probe_server/tcp_host_connection.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "foundation/settings/time_spec.h"
#include "foundation/text/strings.h"
#include "probe_server/server_user.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Texts that end in a colon and a space are prefixes to which the socket error is appended. Those
// with percent signs are format_text patterns, so their arguments must keep this order and these
// types.
constexpr const char* bad_token_text = "Bad host_connection_id.";
constexpr const char* short_read_text = "Internal error. recv() called when wait() return false.";
constexpr const char* accept_failed_text = "Socket error during handle_accept : ";
constexpr const char* recv_closed_text = "Socket closed during recv_buf_from_connection: ";
constexpr const char* recv_failed_text = "Failure during recv_buf_from_connection : ";
constexpr const char* connect_closed_text = "Socket closed during handle_connect : ";
constexpr const char* connect_failed_text = "Failure during handle_connect : ";
constexpr const char* connect_text = "CONNECT : %s[%s] (%d active connection%s)";
constexpr const char* locked_text = "Locked to %s (%d active connection%s)";
constexpr const char* denied_text =
    "The Probe is configured to deny accesses from %s.\n  allow-remotes=%s";
constexpr const char* refused_text = "connect refused :%s";
constexpr const char* host_disconnect_text = "DISCONNECT : %s (%d active connection%s)";
constexpr const char* live_log_failed_text = "Unexpected exception whilst writing live log: %s\n";
constexpr const char* too_many_text =
    "Too many host connections (%d open): refusing the connection from %s";
constexpr const char* connect_timeout_text = "Connect request from %s timed out";
constexpr const char* host_wait_failed_text = "Failure during wait : ";
constexpr const char* host_disconnected_text = "The last host has disconnected";
constexpr const char* localhost_name = "localhost";
// The allow-remotes setting that admits every identifier, whatever this machine's names.
constexpr const char* any_remote = "all";

// The interfaces with the names of their addresses; a record listed without one gets it here.
std::vector<zel::sockets::network_interface>
named(std::vector<zel::sockets::network_interface> interfaces) {
    // The list was taken by value, so names filled in here do not reach the caller's copy. Entries
    // that already have a name cost no look-up.
    for (auto& i : interfaces) {
        if (i.host_name.empty()) {
            i.host_name = zel::sockets::local_address_host_name(i.address);
        }
    }
    return interfaces;
}

// Gives the ending for "connection" in the log texts: 1 yields "1 active connection", while 0 and
// 2 yield "connections".
const char* plural(std::size_t count) {
    return count == 1 ? "" : "s";
}

bool iequals(const std::string& a, const std::string& b) {
    // The size test must come first, because std::equal reads as many characters from b as a has.
    // The casts to unsigned char matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The text of a NUL-padded field: up to the first NUL, at most the field's size.
std::string field_text(const std::uint8_t* field, std::size_t size) {
    // A text that fills the whole field has no NUL; memchr then returns null and the full size is
    // taken, so the read stays inside the field.
    const auto* begin = reinterpret_cast<const char*>(field);
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, size));
    return std::string(begin, end != nullptr ? end : begin + size);
}

// Counterpart of field_text. A 5-character text in an 8-byte field is followed by 3 NULs; a text
// of 8 or more characters is cut to 8 and gets no terminator.
void put_text(std::uint8_t* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

// The part before the first dot: "box.lan" gives "box". Without a dot find returns npos, and
// substr then keeps the whole name.
std::string short_name(const std::string& name) {
    return name.substr(0, name.find('.'));
}

bool is_loopback(zel::ip_address address) {
    // The whole block that starts with 127 is loopback, not just its best-known address.
    return address.octet(0) == 127;
}

} // namespace

namespace host_frame {

// Frame numbers are big-endian: the bytes 0x12 0x34 read as 0x1234. Working byte by byte makes the
// result independent of the machine's byte order and of the alignment of p.
std::uint16_t get_u16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t get_u32(const std::uint8_t* p) noexcept {
    // The cast comes before the shift: a 16-bit value would otherwise be promoted to int, and
    // shifting it by 16 could overflow the sign bit.
    return static_cast<std::uint32_t>(get_u16(p)) << 16 | get_u16(p + 2);
}

std::uint64_t get_u64(const std::uint8_t* p) noexcept {
    return static_cast<std::uint64_t>(get_u32(p)) << 32 | get_u32(p + 4);
}

void put_u16(std::uint8_t* p, std::uint16_t value) noexcept {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

void put_u32(std::uint8_t* p, std::uint32_t value) noexcept {
    put_u16(p, static_cast<std::uint16_t>(value >> 16));
    put_u16(p + 2, static_cast<std::uint16_t>(value));
}

void put_u64(std::uint8_t* p, std::uint64_t value) noexcept {
    put_u32(p, static_cast<std::uint32_t>(value >> 32));
    put_u32(p + 4, static_cast<std::uint32_t>(value));
}

// The size of the whole frame, header included, as its length field states it. A stated length
// below the header size counts as a bare header, so callers can rely on at least header_size. The
// field has 16 bits, which bounds the result at 65535 bytes or the header size.
std::size_t bytes_needed(const std::uint8_t* header) noexcept {
    const std::size_t total = get_u16(header + total_length_offset);
    return total < header_size ? header_size : total;
}

// Wants exactly one request: both a shorter and a longer block raise std::invalid_argument. After
// this test the fixed offsets below need no checks of their own.
connect_request parse_connect_request(const std::uint8_t* data, std::size_t size) {
    if (size != connect_request_size) {
        throw std::invalid_argument("connect request of " + std::to_string(size) + " bytes");
    }
    connect_request request;
    request.command = get_u16(data + command_offset);
    // The tag is copied as raw bytes and comes back unchanged in connect_reply, so the reply
    // carries the same tag as its request.
    std::memcpy(request.tag.data(), data + tag_offset, tag_size);
    request.host_identifier = field_text(data + host_identifier_offset, text_field_size);
    request.process_identifier = get_u64(data + process_identifier_offset);
    request.process_description = field_text(data + process_description_offset, text_field_size);
    request.flags = get_u32(data + flags_offset);
    return request;
}

std::vector<std::uint8_t> connect_reply(const connect_request& request, std::uint8_t category,
                                        std::uint8_t code, const std::string& host_identifier,
                                        std::uint64_t process_identifier,
                                        const std::string& process_description) {
    // Starting from zeros leaves any byte that no line below writes as zero.
    std::vector<std::uint8_t> reply(connect_reply_size, 0);
    put_u16(reply.data() + total_length_offset, static_cast<std::uint16_t>(connect_reply_size));
    // The reply repeats the request's command and tag. Category and code are both 0 for an
    // admitted host; a refusal passes refused_category and refused_code.
    put_u16(reply.data() + command_offset, request.command);
    std::memcpy(reply.data() + tag_offset, request.tag.data(), tag_size);
    reply[category_offset] = category;
    reply[code_offset] = code;
    put_text(reply.data() + host_identifier_offset, text_field_size, host_identifier);
    put_u64(reply.data() + process_identifier_offset, process_identifier);
    put_text(reply.data() + process_description_offset, text_field_size, process_description);
    return reply;
}

// Writes the frame into out and returns its length. The buffer must hold live_log_text_offset plus
// live_log_text_limit bytes, the longest frame possible, since longer texts are cut to the limit.
std::size_t live_log_frame(std::uint8_t* out, int level, const std::string& source,
                           const std::string& text) {
    const std::size_t n = std::min(text.size(), live_log_text_limit);
    const std::size_t total = live_log_text_offset + n;
    // Clears the fixed part only, which also pads a short source name with NULs. Bytes after the
    // returned length may be left from an earlier frame and must not be sent.
    std::memset(out, 0, live_log_text_offset);
    put_u16(out + total_length_offset, static_cast<std::uint16_t>(total));
    put_u16(out + command_offset, live_log_command);
    std::memcpy(out + live_log_source_offset, source.data(),
                std::min(source.size(), live_log_source_size));
    out[live_log_level_offset] = static_cast<std::uint8_t>(level);
    std::memcpy(out + live_log_text_offset, text.data(), n);
    return total;
}

} // namespace host_frame

const char* host_disconnected::what() const noexcept {
    return host_disconnected_text;
}

host_comms::~host_comms() = default;

live_logger::live_logger(host_comms_tcp& comms, std::string path)
    : comms_(comms), path_(std::move(path)) {}

live_logger::~live_logger() = default;

// The level is fixed and does not depend on whether a host asked for live logging; send_live_log
// picks the receivers.
int live_logger::level() const {
    return zel::log_level::debug;
}

zel::logger& live_logger::channel(const std::string& name) {
    // The first request for a name creates the child and later ones return the same object. The
    // unique_ptr keeps its address fixed while the parent lives, so callers may hold the reference
    // that long. Paths join with dots: channel "b" of logger "a" becomes "a.b", while a child of
    // the root has just its own name.
    auto& child = children_[name];
    if (!child) {
        child = std::make_unique<::live_logger>(comms_, path_.empty() ? name : path_ + "." + name);
    }
    return *child;
}

// Nothing is held back: do_log hands each message straight to send_live_log.
void live_logger::flush() {}

void live_logger::do_log(int level, const std::string& channel, const std::string& text) {
    // An empty channel means the message belongs to this logger itself, so the path is used
    // without a trailing dot.
    comms_.send_live_log(level, channel.empty() ? path_ : path_ + "." + channel, text);
}

host_comms_tcp::host_comms_tcp(zel::logger& logger, const zel::sockets::tcp::listener& listener,
                               const std::string& allow_remotes,
                               const std::vector<zel::sockets::network_interface>& interfaces,
                               const host_comms_limits& limits)
    : listener_(listener), logger_(logger),
      matcher_(allow_remotes, server_user_name(),
               allow_remotes == any_remote ? std::vector<std::string>()
                                           : zel::sockets::interface_host_names(named(interfaces))),
      root_logger_(std::make_unique<::live_logger>(*this, std::string())), limits_(limits),
      interfaces_(interfaces) {
    // A connection that goes away between the wait and the accept must not block the server.
    listener_.listening_socket().set_non_blocking(true);
    // Addresses are compared by is_local_address. The names of the interfaces are not stored here;
    // is_local_name looks them up when it first needs them.
    for (const auto& i : interfaces) {
        local_addresses_.push_back(i.address);
    }
    local_names_.push_back(zel::local_host_name());
    local_names_.push_back(localhost_name);
}

host_comms_tcp::~host_comms_tcp() = default;

// Returns the token of a connection with a whole command buffered, or 0 when the time in
// microseconds runs out. Accepts, connect exchanges and partial commands are handled inside the
// loop without returning. A timeout of 0 handles whatever is ready and returns at the first wait
// that finds nothing. Raises host_disconnected when the last admitted host goes and
// host_comms_error when waiting or receiving fails.
std::uint64_t host_comms_tcp::wait(std::uint64_t timeout) {
    using zel::sockets::no_timeout;
    const std::uint64_t start = zel::monotonic_microseconds();
    for (;;) {
        // Must precede building the wait set, so that connections marked broken since the last
        // pass are not waited on again.
        close_broken_connections();
        const std::uint64_t now = zel::monotonic_microseconds();
        expire_connect_requests(now);

        std::uint64_t remaining = timeout;
        // The caller's limit spans all passes: with a timeout of 500000 and 200000 already gone,
        // 300000 remain. The two special values 0 and no_timeout are passed on as they are.
        if (timeout != 0 && timeout != no_timeout) {
            const std::uint64_t elapsed = now - start;
            remaining = elapsed >= timeout ? 0 : timeout - elapsed;
        }
        // Shorter slices when a connect request or the listener's pause runs out first.
        std::uint64_t slice = std::min(remaining, next_connect_deadline(now));
        // While the listener is paused it stays out of the wait set, and the slice is cut so that
        // the loop comes back when the pause ends.
        const bool listening = now >= accept_resume_at_;
        if (!listening) {
            slice = std::min(slice, accept_resume_at_ - now);
        }

        zel::sockets::wait_set set;
        if (listening) {
            set.add(listener_);
        }
        for (const auto& c : connections_) {
            set.add(c);
        }
        if (set.empty() && slice == no_timeout) {
            // Nothing can ever become ready.
            throw host_comms_error(std::string(host_wait_failed_text) + "no descriptor to wait on");
        }

        zel::sockets::wait_result ready;
        try {
            ready = zel::sockets::wait(set, slice);
        } catch (const zel::sockets::error& e) {
            // Marks connections whose descriptors are no longer valid, so the next call closes
            // them instead of failing on the same descriptor again.
            drop_unwaitable_connections();
            throw host_comms_error(std::string(host_wait_failed_text) + e.what());
        }
        if (ready.timed_out()) {
            // Only an internal deadline has run out, not the caller's time, so another pass
            // expires the request or resumes listening.
            if (slice < remaining) {
                continue;
            }
            return 0;
        }
        if (listening && ready.descriptor == listener_.descriptor()) {
            accept(now);
            continue;
        }
        const auto c =
            std::find_if(connections_.begin(), connections_.end(),
                         [&](const connection& x) { return x.descriptor() == ready.descriptor; });
        // A descriptor that matches no listed connection is ignored and the wait starts afresh.
        if (c == connections_.end()) {
            continue;
        }
        if (c->state == connection::connecting) {
            connect_exchange(c);
            continue;
        }
        const std::uint64_t token = c->token;
        // When this returns false the connection may already be erased, so c must not be used
        // after it.
        if (command_ready(c)) {
            return token;
        }
    }
}

void host_comms_tcp::accept(std::uint64_t now) {
    zel::sockets::tcp::accept_result accepted;
    try {
        accepted = listener_.accept();
    } catch (const zel::sockets::error& e) {
        logger_.warning(accept_failed_text + std::string(e.what()));
        accept_resume_at_ = now + limits_.accept_pause;
        return;
    }
    // Peers still in the connect exchange count towards the limit as well as admitted hosts.
    if (connections_.size() >= limits_.max_connections) {
        // The new socket closes on leaving.
        logger_.warning(zel::format_text(too_many_text, static_cast<int>(connections_.size()),
                                         zel::to_string(accepted.peer.address).c_str()));
        return;
    }
    // Splits microseconds into the two fields of timeval: 2500000 becomes 2 seconds and 500000
    // microseconds. The limit keeps a host that stops reading from holding up a send without end.
    timeval send_limit{};
    send_limit.tv_sec = static_cast<time_t>(limits_.send_timeout / 1000000);
    send_limit.tv_usec = static_cast<suseconds_t>(limits_.send_timeout % 1000000);
    try {
        accepted.connection.set_socket_option(SOL_SOCKET, SO_SNDTIMEO, &send_limit,
                                              sizeof send_limit);
    } catch (const zel::sockets::error&) {
        // Sends then wait as long as the peer makes them.
    }
    try {
        // A reply written right after a live-log frame leaves at once, not when the host has
        // acknowledged the frame.
        accepted.connection.set_no_delay(true);
    } catch (const zel::sockets::error&) {
        // Frames then leave as the kernel's coalescing lets them.
    }
    connection c;
    c.socket = accepted.connection;
    c.peer = accepted.peer;
    c.buffer = std::make_shared<std::vector<std::uint8_t>>();
    c.accepted_at = now;
    connections_.push_back(std::move(c));
}

void host_comms_tcp::expire_connect_requests(std::uint64_t now) {
    for (auto c = connections_.begin(); c != connections_.end();) {
        if (c->state == connection::connecting && now - c->accepted_at >= limits_.connect_timeout) {
            logger_.warning(
                zel::format_text(connect_timeout_text, zel::to_string(c->peer.address).c_str()));
            // erase returns the next element, so the loop must not step forward in this branch.
            c = connections_.erase(c);
        } else {
            ++c;
        }
    }
}

void host_comms_tcp::close_broken_connections() {
    for (auto c = connections_.begin(); c != connections_.end();) {
        if (!c->broken) {
            ++c;
        } else if (c->state == connection::connected) {
            // The iterator moves on before the element is erased. If this was the last admitted
            // host, host_disconnected leaves the loop here, and any broken entries further on wait
            // for the next call.
            disconnect_connection(c++);
        } else {
            // A peer that was never admitted goes without a disconnect message, since it was never
            // counted as a host.
            c = connections_.erase(c);
        }
    }
}

// The shortest time left to any peer still in the connect exchange, or no_timeout when there is
// none. The minimum relies on no_timeout being the largest value. With a limit of 5000000 and
// 2000000 elapsed, 3000000 are left.
std::uint64_t host_comms_tcp::next_connect_deadline(std::uint64_t now) const {
    std::uint64_t first = zel::sockets::no_timeout;
    for (const auto& c : connections_) {
        if (c.state == connection::connecting) {
            const std::uint64_t elapsed = now - c.accepted_at;
            const std::uint64_t left =
                elapsed >= limits_.connect_timeout ? 0 : limits_.connect_timeout - elapsed;
            first = std::min(first, left);
        }
    }
    return first;
}

// Tries to bring the buffer to n bytes with at most one receive and tells whether it got there. It
// does not ask for more than is missing, so bytes of a following command stay in the socket, where
// the next wait can see them. With 10 of 24 bytes present it asks for 14; if 6 arrive the buffer
// holds 16 and the result is false.
bool host_comms_tcp::fill(connection_iterator c, std::size_t n) {
    auto& buffer = *c->buffer;
    const std::size_t have = buffer.size();
    if (have < n) {
        buffer.resize(n);
        try {
            // Readiness was reported, but a wait must never hang on a receive.
            const std::size_t got = c->socket.receive(buffer.data() + have, n - have, MSG_DONTWAIT);
            buffer.resize(have + got);
        } catch (...) {
            // Restores the old size before the error goes on, so that the unfilled tail is not
            // later taken for received data.
            buffer.resize(have);
            throw;
        }
    }
    return buffer.size() >= n;
}

// Collects a command in two steps, first the header and then the length the header states. The
// start of the buffer is taken for a header, which is why the previous command must have been read
// completely.
bool host_comms_tcp::command_ready(connection_iterator c) {
    try {
        auto& buffer = *c->buffer;
        // The header came in an earlier pass, so its length field is already known and only the
        // rest is missing.
        if (buffer.size() >= host_frame::header_size) {
            return fill(c, host_frame::bytes_needed(buffer.data()));
        }
        if (!fill(c, host_frame::header_size)) {
            return false;
        }
        // The payload usually came with the header: take it now rather than after another wait.
        return fill(c, host_frame::bytes_needed(buffer.data()));
    } catch (const zel::sockets::eagain&) {
        // Nothing more has arrived yet. The bytes received so far stay buffered and the next pass
        // continues from them.
        return false;
    } catch (const zel::sockets::closed& e) {
        logger_.warning(recv_closed_text + std::string(e.what()));
        // An orderly close ends this connection alone, unless it was the last one: then
        // host_disconnected is raised from here through wait().
        disconnect_connection(c);
        return false;
    } catch (const zel::sockets::error& e) {
        logger_.warning(recv_failed_text + std::string(e.what()));
        // A connection that failed once would fail every pass; close it.
        c->broken = true;
        throw host_comms_error(e.what());
    }
}

// Handles the first message of a new peer: waits until the request is complete, then either
// refuses it with a reply and closes, or admits it under a new token. An incomplete request leaves
// the peer in the connecting state for a later pass.
void host_comms_tcp::connect_exchange(connection_iterator c) {
    try {
        if (!fill(c, host_frame::connect_request_size)) {
            return;
        }
    } catch (const zel::sockets::eagain&) {
        return;
    } catch (const zel::sockets::closed& e) {
        logger_.warning(connect_closed_text + std::string(e.what()));
        connections_.erase(c);
        return;
    } catch (const zel::sockets::error& e) {
        logger_.warning(connect_failed_text + std::string(e.what()));
        // Here the entry can be erased at once: the peer was not admitted, so current_host_ and
        // the count of hosts are unaffected.
        connections_.erase(c);
        throw host_comms_error(e.what());
    }

    // The buffer started empty and fill asks for no more than one request, so its size is exactly
    // what the parser demands.
    const host_frame::connect_request request =
        host_frame::parse_connect_request(c->buffer->data(), c->buffer->size());
    // This refers to the parsed request and not to the connection, so it stays valid when the list
    // entry is erased below.
    const std::string& identifier = request.host_identifier;
    const bool force = (request.flags & host_frame::force_disconnect_flag) != 0;
    // The pattern test comes first, so an identifier it rejects causes no name look-up.
    const bool acceptable = matcher_.matches(identifier) && names_peer(identifier, c->peer.address);
    const std::size_t connected = connected_count();
    // An acceptable host gets in when nobody is connected, when it has the same identifier as the
    // current host, or when it forces its way. With "dev@box" connected, "DEV@Box" may join and
    // "dev@desk" is refused unless it sets the force flag. That flag does not override the
    // allow-remotes rules.
    const bool admitted =
        acceptable && (connected == 0 || iequals(identifier, current_host_) || force);

    if (!admitted) {
        std::string reason;
        std::vector<std::uint8_t> reply;
        if (acceptable) {
            reason = zel::format_text(locked_text, current_host_.c_str(),
                                      static_cast<int>(connected), plural(connected));
            // There must be a holder: an acceptable request is refused only when at least one host
            // is connected. The reply tells the refused host who has the probe.
            const auto holder =
                std::find_if(connections_.begin(), connections_.end(),
                             [](const connection& x) { return x.state == connection::connected; });
            reply = host_frame::connect_reply(
                request, host_frame::refused_category, host_frame::refused_code, current_host_,
                holder->process_identifier, holder->process_description);
        } else {
            reason =
                zel::format_text(denied_text, identifier.c_str(), matcher_.allow_remotes().c_str());
            // The reply to a denied host names no current host or process; the reason with the
            // allow-remotes text goes to the log alone.
            reply = host_frame::connect_reply(request, host_frame::refused_category,
                                              host_frame::refused_code, std::string(), 0,
                                              std::string());
        }
        logger_.info(zel::format_text(refused_text, reason.c_str()));
        // The socket closes once the reply has gone, when this last copy of it goes.
        zel::sockets::tcp::socket socket = c->socket;
        connections_.erase(c);
        try {
            socket.send_all(reply.data(), reply.size());
        } catch (const zel::sockets::error& e) {
            logger_.warning(connect_failed_text + std::string(e.what()));
        }
        return;
    }

    // The copies share the socket and the buffer, so erasing the old entry closes nothing. The
    // admitted connection is then added at the end of the list.
    connection admitted_connection;
    admitted_connection.socket = c->socket;
    admitted_connection.peer = c->peer;
    admitted_connection.buffer = c->buffer;
    admitted_connection.accepted_at = c->accepted_at;
    connections_.erase(c);
    if (force) {
        // Removes every admitted connection, those of the same host included, without going
        // through disconnect_connection. That would raise host_disconnected at the last one
        // although a new host is taking over. Peers still connecting are kept, and the removed
        // tokens are no longer found.
        connections_.remove_if(
            [](const connection& x) { return x.state == connection::connected; });
    }
    current_host_ = identifier;
    admitted_connection.state = connection::connected;
    // Each admission takes a fresh number, so a token kept from an earlier connection does not
    // find a later one.
    admitted_connection.token = next_token_++;
    admitted_connection.process_identifier = request.process_identifier;
    admitted_connection.process_description = request.process_description;
    admitted_connection.force_disconnect = force;
    const bool live_logging = (request.flags & host_frame::live_logging_flag) != 0;
    admitted_connection.other_flags =
        request.flags & ~(host_frame::force_disconnect_flag | host_frame::live_logging_flag);
    // Drops the connect request, so that the next bytes received start a command header. Nothing
    // else can be in the buffer, as fill stopped at the request's end.
    admitted_connection.buffer->clear();
    connections_.push_back(admitted_connection);
    const auto admitted_at = std::prev(connections_.end());

    const std::size_t now_connected = connected_count();
    logger_.info(zel::format_text(connect_text, identifier.c_str(),
                                  zel::to_string(admitted_at->peer.address).c_str(),
                                  static_cast<int>(now_connected), plural(now_connected)));
    const auto reply = host_frame::connect_reply(request, 0, 0, std::string(), 0, std::string());
    try {
        admitted_at->socket.send_all(reply.data(), reply.size());
    } catch (const zel::sockets::error& e) {
        logger_.warning(connect_failed_text + std::string(e.what()));
        // The host was already counted, so it has to leave the regular way; if it was the only one
        // this raises host_disconnected.
        disconnect_connection(admitted_at);
        return;
    }
    // Only now: a live-log frame must not reach the host before its connect reply.
    admitted_at->live_logging = live_logging;
}

// Erases the connection, logs the new count and, after the last one, unlocks the probe by clearing
// current_host_. The iterator is invalid afterwards, and callers must expect host_disconnected.
// The name is logged before it is cleared.
void host_comms_tcp::disconnect_connection(connection_iterator c) {
    connections_.erase(c);
    const std::size_t connected = connected_count();
    logger_.info(zel::format_text(host_disconnect_text, current_host_.c_str(),
                                  static_cast<int>(connected), plural(connected)));
    if (connected == 0) {
        current_host_.clear();
        throw host_disconnected();
    }
}

void host_comms_tcp::drop_unwaitable_connections() {
    for (auto c = connections_.begin(); c != connections_.end();) {
        const int d = c->descriptor();
        // F_GETFD changes nothing and fails with EBADF when the descriptor is not open, which
        // singles out the entries that make the wait fail.
        if (d >= 0 && ::fcntl(d, F_GETFD) < 0 && errno == EBADF) {
            c->broken = true;
        }
        ++c;
    }
}

host_comms_tcp::connection_iterator host_comms_tcp::find_token(std::uint64_t token) {
    // The state is tested too, because a token is assigned only on admission.
    return std::find_if(connections_.begin(), connections_.end(), [&](const connection& c) {
        return c.state == connection::connected && c.token == token;
    });
}

std::size_t host_comms_tcp::connected_count() const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [](const connection& c) { return c.state == connection::connected; }));
}

std::size_t host_comms_tcp::read(std::uint64_t token, void* buffer, std::size_t n) {
    const auto c = find_token(token);
    if (c == connections_.end()) {
        throw host_comms_error(bad_token_text);
    }
    auto& buffered = *c->buffer;
    // wait() returns a token once the whole command is buffered, so reading up to the frame's
    // length succeeds. Asking for more is an error; this does not receive from the socket.
    if (buffered.size() < n) {
        throw host_comms_error(short_read_text);
    }
    std::memcpy(buffer, buffered.data(), n);
    // What is left moves to the front, so a command can be read in parts, such as the header first
    // and then the payload.
    buffered.erase(buffered.begin(), buffered.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void host_comms_tcp::disconnect(std::uint64_t token) {
    const auto c = find_token(token);
    // An unknown token is ignored here, while read and write raise an error: the connection may
    // have gone before the caller got round to closing it. Closing the last host raises
    // host_disconnected.
    if (c != connections_.end()) {
        disconnect_connection(c);
    }
}

void host_comms_tcp::write(std::uint64_t token, const void* data, std::size_t n) {
    const auto c = find_token(token);
    if (c == connections_.end()) {
        throw host_comms_error(bad_token_text);
    }
    try {
        c->socket.send_all(data, n);
    } catch (const zel::sockets::error& e) {
        // The failed connection stays in the list; the caller learns of the failure from the
        // exception.
        throw host_comms_error(e.what());
    }
}

void host_comms_tcp::broadcast(const void* data, std::size_t n) {
    // Only admitted hosts: a peer still in the connect exchange has not been let in.
    for (auto& c : connections_) {
        if (c.state != connection::connected || c.broken) {
            continue;
        }
        try {
            c.socket.send_all(data, n);
        } catch (const std::exception& e) {
            // The message goes to standard output because a logger that feeds the live log would
            // lead straight back into sending.
            std::printf(live_log_failed_text, e.what());
            // Marking is enough here: erasing would disturb the loop, and closing the last host
            // would raise host_disconnected from a broadcast. The next wait() does the closing.
            c.broken = true;
        }
    }
}

std::string host_comms_tcp::peer_name() const {
    return current_host_;
}

bool host_comms_tcp::is_connected() const {
    // A connection marked broken still counts until the next wait() closes it; the same holds for
    // connections().
    return connected_count() != 0;
}

std::vector<std::uint64_t> host_comms_tcp::connections() const {
    std::vector<std::uint64_t> tokens;
    for (const connection& c : connections_) {
        if (c.state == connection::connected) {
            tokens.push_back(c.token);
        }
    }
    return tokens;
}

zel::logger& host_comms_tcp::live_logger() {
    return *root_logger_;
}

void host_comms_tcp::send_live_log(int level, const std::string& source, const std::string& text) {
    if (connections_.empty()) {
        return;
    }
    // The frame is built once in the shared buffer and sent to each receiver. It must not be
    // rebuilt while the loop runs, another reason not to log through a live logger below.
    const std::size_t n = host_frame::live_log_frame(live_log_buffer_.data(), level, source, text);
    for (auto& c : connections_) {
        // The flag is set only after a successful connect reply, so it also keeps out peers that
        // are still connecting.
        if (!c.live_logging || c.broken) {
            continue;
        }
        try {
            c.socket.send_all(live_log_buffer_.data(), n);
        } catch (const std::exception& e) {
            std::printf(live_log_failed_text, e.what());
            // Part of a frame may have gone; the stream cannot be trusted any more.
            c.broken = true;
        }
    }
}

bool host_comms_tcp::is_local_address(zel::ip_address address) const {
    return is_loopback(address) || std::find(local_addresses_.begin(), local_addresses_.end(),
                                             address) != local_addresses_.end();
}

// Compares without regard to case, both in full and by the part before the first dot, so "box.lan"
// matches a machine that calls itself "BOX". Empty local names are skipped and match nothing.
bool host_comms_tcp::is_local_name(const std::string& name) const {
    const std::string short_form = short_name(name);
    const auto names_this = [&](const std::string& local) {
        return !local.empty() && (iequals(name, local) || iequals(short_form, short_name(local)));
    };
    if (std::any_of(local_names_.begin(), local_names_.end(), names_this)) {
        return true;
    }
    // The interface names are looked up once, when the machine's own name and "localhost" did not
    // match, and are kept for later calls.
    if (!interface_names_) {
        interface_names_.emplace();
        for (const auto& i : named(interfaces_)) {
            interface_names_->push_back(i.host_name);
        }
    }
    return std::any_of(interface_names_->begin(), interface_names_->end(), names_this);
}

// The host part of "user@host" must name the address the connection comes from: an address
// equal to it, or a name that resolves to it. A peer on the loopback address is this machine,
// so any of this machine's names or addresses names it.
bool host_comms_tcp::names_peer(const std::string& identifier, zel::ip_address peer) const {
    // The last "@" separates user and host, so a user part may itself contain one. An identifier
    // without "@" names no host and is turned down.
    const auto at = identifier.rfind('@');
    if (at == std::string::npos) {
        return false;
    }
    std::string host = identifier.substr(at + 1);
    // A fully qualified name may end in a dot: "box.lan." is treated as "box.lan". A host part
    // that is empty, or just a dot, is rejected below.
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    if (host.empty()) {
        return false;
    }
    const bool local_peer = is_loopback(peer);
    const auto names_it = [&](zel::ip_address a) {
        return a == peer || (local_peer && is_local_address(a));
    };

    in_addr literal{};
    // Numeric addresses are settled here and do not reach the resolver. s_addr is in network byte
    // order, the same form that the resolver's results have below.
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) {
        return names_it(zel::ip_address(literal.s_addr));
    }
    // Saves the resolver call for a local peer, and works even if the machine's own name does not
    // resolve.
    if (local_peer && is_local_name(host)) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing the socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The look-up is synchronous, so it comes after all the checks that can do without it. A name
    // that does not resolve names nobody.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return false;
    }
    bool named = false;
    // One matching address is enough for a name with several; the loop ends there, and the list is
    // still freed on the way out.
    for (const addrinfo* a = found; a != nullptr && !named; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
            named = names_it(
                zel::ip_address(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
        }
    }
    ::freeaddrinfo(found);
    return named;
}
