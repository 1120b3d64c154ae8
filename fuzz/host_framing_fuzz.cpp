// The server's host side, fed by a real host on the loopback address: any bytes as the connect
// request and the command frames, sent in pieces of several sizes, with a command handler that
// answers with replies, early replies, errors and live-log messages chosen by the commands.
// Whatever arrives, the server neither reads nor writes outside its buffers, never hangs, and
// ends with the host gone; only host_disconnected may leave the host protocol.
//
// Input: one byte of settings, then the stream the host sends.
//   bit 0     the harness sends a valid connect request first (the stream is then frames only)
//   bit 1     that request asks for the live log
//   bits 2-3  the size of the pieces of the stream: 1, 7, 100 or all at once
// The same bytes also go straight through the connect-request reader and the live-log framer.

#include "fuzz/fuzz_input.h"

#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"
#include "probe_server/host_protocol.h"
#include "probe_server/tcp_host_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class quiet_logger : public zel::logger {
public:
    int level() const override { return 0; }

protected:
    void do_log(int, const std::string&, const std::string& text) override {
        fuzz::check(text.size() < 4096, "log line of " + std::to_string(text.size()) + " bytes");
    }
};

zel::sockets::tcp::listener& loopback_listener() {
    static zel::sockets::tcp::listener listener(zel::sockets::ip_address_with_port(
        zel::ip_address::loopback(), zel::sockets::port_number(0)));
    return listener;
}

std::vector<std::uint8_t> valid_connect_request(bool live) {
    std::vector<std::uint8_t> request(host_frame::connect_request_size, 0);
    host_frame::put_u16(request.data(), static_cast<std::uint16_t>(request.size()));
    host_frame::put_u16(request.data() + 2, 1);
    const std::string identifier = "fuzz@127.0.0.1";
    std::memcpy(request.data() + host_frame::host_identifier_offset, identifier.data(),
                identifier.size());
    host_frame::put_u32(request.data() + host_frame::flags_offset,
                        live ? host_frame::live_logging_flag : 0);
    return request;
}

// Takes whatever the server has sent, without waiting. The system's receive, not the socket's:
// when nothing is there the socket's ends in an exception, which costs several times the call
// (and a drain follows every piece of the stream).
void drain(const zel::sockets::tcp::socket& host) {
    static std::uint8_t buffer[65536];
    while (host && ::recv(host.descriptor(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// The command handler's part, chosen by the command's own bytes.
void handle(host_protocol& protocol) {
    const std::uint8_t* command = protocol.command_data();
    std::uint8_t* reply = protocol.reply_data();
    const std::uint16_t total = host_frame::get_u16(command);
    fuzz::check(total >= host_frame::header_size, "a frame shorter than its header was handed out");
    const std::size_t payload = total - host_frame::header_size;
    const std::uint8_t how = command[8];
    const std::uint16_t reply_total = host_frame::get_u16(command + 12);

    if ((how & 1) != 0) {
        std::string text(reinterpret_cast<const char*>(command + 16),
                         std::min<std::size_t>(payload, 600));
        protocol.live_logger().channel(text.substr(0, 40)).log(how, text, text);
    }
    // Short or odd reply lengths too; sizes stay within what the host drains at once.
    host_frame::put_u16(reply, static_cast<std::uint16_t>(reply_total % 4096));
    switch ((how >> 1) & 3) {
    case 0:
        protocol.send_reply();
        break;
    case 1:
        protocol.send_reply_now();
        protocol.set_error(command[10], command[11],
                           std::string(reinterpret_cast<const char*>(command + 16), payload));
        protocol.send_reply();
        break;
    case 2:
        protocol.set_error(command[10], command[11], std::string(payload, 'e'));
        protocol.send_reply();
        break;
    default:
        protocol.send_async(reply);
        protocol.flush_error();
        protocol.send_reply();
        break;
    }
}

// Serves until a wait brings no command; false once the last host has gone.
bool serve(host_protocol& protocol, zel::sockets::tcp::socket& host) {
    for (int pass = 0; pass < 100000; ++pass) {
        bool command = false;
        try {
            command = protocol.wait_for_command(0);
            if (command) {
                handle(protocol);
            }
        } catch (const host_disconnected&) {
            drain(host);
            return false;
        }
        drain(host);
        if (!command) {
            return true;
        }
    }
    fuzz::fail("the server kept finding commands");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t settings = data[0];
    std::vector<std::uint8_t> stream;
    if ((settings & 1) != 0) {
        stream = valid_connect_request((settings & 2) != 0);
    }
    // The harness's own request goes in one piece.
    const std::size_t first_piece = stream.size();
    stream.insert(stream.end(), data + 1, data + size);

    // The readers on their own.
    if (stream.size() >= host_frame::connect_request_size) {
        const auto request =
            host_frame::parse_connect_request(stream.data(), host_frame::connect_request_size);
        fuzz::check(request.host_identifier.size() <= host_frame::text_field_size &&
                        request.process_description.size() <= host_frame::text_field_size,
                    "connect text longer than its field");
        const auto reply =
            host_frame::connect_reply(request, 1, 11, request.host_identifier,
                                      request.process_identifier, request.process_description);
        fuzz::check(reply.size() == host_frame::connect_reply_size, "connect reply size");
    }
    std::uint8_t live[host_frame::live_log_frame_limit];
    const std::string text(stream.begin(), stream.end());
    fuzz::check(host_frame::live_log_frame(live, settings, text, text) <= sizeof live - 1,
                "live-log frame too long");

    quiet_logger log;
    host_comms_limits limits;
    limits.send_timeout = 1000000;
    const auto protocol = make_host_protocol(
        log, loopback_listener(), "all", std::vector<zel::sockets::network_interface>(), limits);
    zel::sockets::tcp::socket host = zel::sockets::tcp::connect(
        zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                           loopback_listener().local_port()),
        1000000);
    host.set_no_delay(true);

    static const std::size_t piece_sizes[] = {1, 7, 100, 1u << 20};
    const std::size_t piece = piece_sizes[(settings >> 2) & 3];
    bool connected = serve(*protocol, host);
    for (std::size_t at = 0, n = 0; connected && at < stream.size(); at += n) {
        n = at == 0 && first_piece != 0 ? first_piece : std::min(piece, stream.size() - at);
        try {
            host.send_all(stream.data() + at, n);
        } catch (const zel::sockets::error&) {
            break;
        }
        connected = serve(*protocol, host);
    }

    host = zel::sockets::tcp::socket();
    // Each wait without a command still takes at least one whole frame (a repeated request),
    // so this many are enough to reach the end of what was sent.
    for (std::size_t pass = 0; connected && pass < stream.size() / 16 + 4; ++pass) {
        connected = serve(*protocol, host);
    }
    fuzz::check(!protocol->is_connected(), "a host that has gone is still connected");
    return 0;
}
