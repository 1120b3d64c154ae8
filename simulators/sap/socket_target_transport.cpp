/*
 * Carries packets to a simulator over a TCP connection, with one buffer for both request and
 * reply. The constructor connects at once; after that, transact() runs exchange(), which sends the
 * request, waits for the reply and reads it as a header and then a body. An empty socket_ stands
 * for "not connected": failures that leave the stream unusable reset it, and the next exchange
 * connects again. The stream has no packet marks of its own, so leftover bytes are dropped before
 * a request and after a reply.
 */
#include "simulators/sap/socket_target_transport.h"

#include "foundation/log/logger.h"
#include "foundation/net/connection.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"
#include "foundation/net/wait.h"
#include "foundation/os/elapsed_timer.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "simulators/sap/sap_packet.h"
#include "simulators/sap/sap_text.h"

#include <sys/socket.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace simulator {
namespace sap {

namespace {

const char* const not_host_port_format = "Did not recognise \"%s\" as a valid host:port";
const char* const bad_port_format = "\"%s\" is not a valid port number";
const char* const connecting_format = "Connecting to %s";
const char* const connect_failed_format = "Failed to connect to %s : %s";
const char* const could_not_connect_format = "Could not connect to \"%s\" :\n    %s";
const char* const oversized_format =
    "Simulator returned a packet size(hex=0x%x ascii=\"%s\")\n which is greater than "
    "SAP_MAXPACKETSIZE, aborting connection.\n [This may mean an inetd simulator is not "
    "configured correctly]";
const char* const aborted_prefix =
    "Simulator socket was closed in a hard and abortive manner whilst performing ";
const char* const closed_prefix =
    "Simulator socket was closed by the remote host whilst performing ";
const char* const whilst_performing = " whilst performing ";
const char* const statistics_format =
    "Time: %ss Packets : %08x%08x Sent: %08x%08x Received: %08x%08x";
const char* const before_send_phase = "unexpected data before send";
const char* const connect_phase_format = "connect(%s)";
const char* const send_phase_format = "send(%d bytes)";
const char* const select_phase = "select";
const char* const receive_phase_format = "recv(%d bytes)";
const char* const after_receive_phase = "unexpected data after recv";

constexpr std::uint64_t create_connect_timeout = 3000000;
constexpr std::uint64_t reconnect_timeout = 2000000;

// The 64-bit counters are printed as two halves of eight hex digits: 2^32 + 1 gives 00000001 and
// 00000001, which read together as one number.
std::uint32_t high(std::uint64_t v) {
    return static_cast<std::uint32_t>(v >> 32);
}
std::uint32_t low(std::uint64_t v) {
    return static_cast<std::uint32_t>(v);
}

// Splits at the first colon and needs text on both sides of it, so ":80" and "host:" are refused.
// In "host:1:2" the port text is "1:2", which the digit test refuses.
zel::sockets::ip_address_with_port resolve(const std::string& address, zel::logger& logger) {
    const auto colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
        throw exceptions::process_not_found(
            zel::format_text(not_host_port_format, address.c_str()));
    }
    const std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    // strtoul would accept a sign or leading spaces, so the text is checked for digits as well. An
    // over-long number saturates and fails the range test, as 65536 does.
    if (port.find_first_not_of("0123456789") != std::string::npos || *end != '\0' ||
        number > std::numeric_limits<std::uint16_t>::max()) {
        throw exceptions::process_not_found(zel::format_text(bad_port_format, port.c_str()));
    }
    const zel::sockets::ip_address_with_port resolved(
        zel::sockets::resolve_host(host),
        zel::sockets::port_number(static_cast<unsigned short>(number)));
    logger.info(zel::format_text(connecting_format, zel::sockets::to_string(resolved).c_str()));
    return resolved;
}

class socket_target_transport : public target_transport {
public:
    socket_target_transport(std::string address, zel::logger& logger)
        : address_(std::move(address)), logger_(logger) {
        try {
            const auto resolved = resolve(address_, logger_);
            socket_ = zel::sockets::tcp::connect(resolved, create_connect_timeout);
        } catch (const zel::sockets::error& e) {
            logger_.error(zel::format_text(connect_failed_format, address_.c_str(), e.what()));
            throw exceptions::process_not_found(
                zel::format_text(could_not_connect_format, address_.c_str(), e.what()));
        }
        area_.fill(0);
        created_us_ = elapsed_timer::now_us();
    }

    // Request and reply use the same bytes, so a reply has to be read before the next request is
    // written.
    std::uint8_t* request_buffer() override { return area_.data(); }
    std::uint8_t* reply_buffer() override { return area_.data(); }

    void transact() override {
        std::string phase;
        try {
            // exchange() updates phase as it goes, so the handlers below can say which step
            // failed.
            exchange(phase);
        } catch (const zel::sockets::forced_close&) {
            // Resetting the socket makes the next exchange() connect again instead of using the
            // closed one.
            socket_ = zel::sockets::tcp::socket();
            throw exceptions::connection_lost(aborted_prefix + phase);
        } catch (const zel::sockets::graceful_close&) {
            socket_ = zel::sockets::tcp::socket();
            throw exceptions::connection_lost(closed_prefix + phase);
        } catch (const zel::sockets::error& e) {
            throw exceptions::transport_error(comms_exception_prefix + std::string(e.what()) +
                                              whilst_performing + phase);
        }
    }

    std::string statistics() override {
        const double seconds =
            static_cast<double>(elapsed_timer::now_us() - created_us_) / microseconds_per_second;
        return zel::format_text(statistics_format, format_seconds(seconds, 6).c_str(),
                                high(packets_), low(packets_), high(sent_), low(sent_),
                                high(received_), low(received_));
    }

    recreate_function recreator() override {
        const std::string address = address_;
        zel::logger& logger = logger_;
        // Holds its own copy of the address and a reference to the logger, not this transport; the
        // logger has to outlive the function.
        return [address, &logger] { return make_socket_transport(address, logger); };
    }

    zel::logger& utilities() override { return logger_; }

private:
    // Drops bytes that wait on the connection; a peer that has closed is reported here.
    void discard_waiting() {
        std::array<std::uint8_t, 256> scratch;
        while (zel::sockets::is_readable(socket_)) {
            // A closed peer also makes the socket readable, so it is this receive that notices the
            // close. MSG_DONTWAIT keeps the call from blocking if nothing is there after all.
            socket_.receive(scratch.data(), scratch.size(), MSG_DONTWAIT);
        }
    }

    void exchange(std::string& phase) {
        if (socket_) {
            phase = before_send_phase;
            // Bytes still waiting here belong to no request and would be read as the header of the
            // next reply. A peer that has closed shows up before anything is sent.
            discard_waiting();
        } else {
            // Set with the address as given, because resolving it can fail; the resolved form
            // replaces it for the connect itself.
            phase = zel::format_text(connect_phase_format, address_.c_str());
            const auto resolved = resolve(address_, logger_);
            phase =
                zel::format_text(connect_phase_format, zel::sockets::to_string(resolved).c_str());
            socket_ = zel::sockets::tcp::connect(resolved, reconnect_timeout);
        }
        // The length word counts the body alone, so the header is added to get the bytes to send.
        const std::size_t request_length = header_size + get_word(area_.data(), length_offset);
        phase = zel::format_text(send_phase_format, static_cast<int>(request_length));
        if (request_length > max_packet_size) {
            // Refused before a byte goes out, so the connection stays usable for the next request.
            throw exceptions::simulator_packet_error(phase);
        }
        socket_.send_all(area_.data(), request_length);
        sent_ += request_length;

        phase = select_phase;
        // With no limit this block is skipped, and the receive below does the waiting.
        if (const std::optional<std::uint64_t> limit = reply_timeout_us()) {
            const std::uint64_t start = elapsed_timer::now_us();
            zel::sockets::wait_set readable;
            readable.add(socket_);
            // Readable means that the first bytes have come; receive_into() collects the rest.
            if (zel::sockets::wait(readable, *limit).timed_out()) {
                // Its late reply would be taken for the next request's: the connection goes
                // with it, and the next exchange connects again.
                socket_ = zel::sockets::tcp::socket();
                throw exceptions::transport_error(comms_exception_prefix +
                                                  no_reply_text(elapsed_timer::now_us() - start) +
                                                  whilst_performing + phase);
            }
        }

        phase = zel::format_text(receive_phase_format, static_cast<int>(header_size));
        receive_into(0, header_size);
        const std::uint32_t length = get_word(area_.data(), length_offset);
        // Compared without adding the header, so a length near 2^32 cannot wrap past the test.
        if (length > max_reply_length) {
            const std::string header(reinterpret_cast<const char*>(area_.data()), header_size);
            // With a bad length there is no telling where the next packet starts, so the
            // connection is dropped. The header is copied first as text for the message, since a
            // peer that speaks no SAP often sends something readable.
            socket_ = zel::sockets::tcp::socket();
            throw exceptions::transport_error(
                zel::format_text(oversized_format, length, zel::escape(header).c_str()));
        }
        if (length != 0) {
            phase = zel::format_text(receive_phase_format, static_cast<int>(length));
            receive_into(header_size, length);
        }
        phase = after_receive_phase;
        // The reply is complete: a peer that closes now (as after the shut-down code) costs
        // this exchange nothing; the next one connects again.
        try {
            // Extra bytes go now, while the reply is safe in area_, so they cannot pass for the
            // start of the next one.
            discard_waiting();
        } catch (const zel::sockets::closed&) {
            socket_ = zel::sockets::tcp::socket();
        }
        // Reached by complete exchanges alone, whereas sent_ grows as soon as the request is out.
        // After a time-out, sent_ therefore includes a request that packets_ does not.
        received_ += header_size + length;
        ++packets_;
    }

    // TCP may deliver a block in pieces, so this repeats until count bytes are in: 12 bytes may
    // come as 5 and then 7. It leaves early just by an exception from receive(). The caller has to
    // check that offset plus count fits area_.
    void receive_into(std::size_t offset, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            done += socket_.receive(area_.data() + offset + done, count - done);
        }
    }

    std::string address_;
    zel::logger& logger_;
    zel::sockets::tcp::socket socket_;
    std::array<std::uint8_t, max_packet_size> area_{};
    std::uint64_t packets_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t created_us_ = 0;
};

} // namespace

std::unique_ptr<target_transport> make_socket_transport(const std::string& address,
                                                        zel::logger& logger) {
    return std::make_unique<socket_target_transport>(address, logger);
}

} // namespace sap
} // namespace simulator
