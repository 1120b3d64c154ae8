/*
 * Carries request packets to an OS stub and its answers back, over a UDP socket or over a probe
 * channel. ConnectOSStub and DiscoverOSStubs first shake hands on a socket of their own, then
 * address a SocketTransport to the session port found in the reply. SocketTransport sorts what it
 * receives into answers and packets the stub sent by itself; the latter wait in a locked queue
 * until DeliverOwnPackets hands them over. A round of attempts without an answer sets a flag that
 * makes later exchanges fail at once until ResetTimeout clears it. ChannelTransport keeps no
 * queue: it drains the channel, writes the request, then reads header and payload by exact size.
 */
#include "debug/osaware/os_stub_transports.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "protocol/client/device_services.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/socket.h>

namespace xq::debug {

namespace {

// 30 sends with a wait of up to 100 ms after each: a silent host is given up after about 3
// seconds.
constexpr int kHandshakeAttempts = 30;
constexpr std::uint64_t kHandshakeWaitMicroseconds = 100000;
constexpr std::uint64_t kDiscoveryMicroseconds = 3000000;
constexpr int kSocketBuffer = 10000;
constexpr std::size_t kHandshakeSize = 12;
// A UDP payload over IPv4 is at most 65507 bytes, so a buffer of this size never cuts a datagram
// short.
constexpr std::size_t kLargestDatagram = 65536;

std::array<std::uint8_t, kHandshakeSize> HandshakeRequest() {
    return {0xEA, 0xEA, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Bytes 0x1F and 0x90 at offsets 8 and 9 give port 8080. The reply must have ten readable bytes;
// both callers pass a large buffer zeroed before the receive, so a short reply yields zeros, not
// leftovers.
zel::sockets::port_number SessionPort(const std::uint8_t* reply) {
    return zel::sockets::port_number(static_cast<unsigned short>(reply[8] << 8 | reply[9]));
}

void SetBuffers(zel::sockets::udp::socket& socket) {
    socket.set_send_buffer_size(kSocketBuffer);
    socket.set_receive_buffer_size(kSocketBuffer);
}

zel::sockets::udp::socket ConnectedSocket(const zel::sockets::ip_address_with_port& to) {
    zel::sockets::udp::socket socket = zel::sockets::udp::connected_socket(to);
    SetBuffers(socket);
    socket.set_reuse_address(true);
    return socket;
}

// Reads and drops every datagram waiting on the socket; a socket error ends the draining.
void Drain(zel::sockets::udp::socket& socket) {
    std::vector<std::uint8_t> scratch(kLargestDatagram);
    try {
        while (zel::sockets::is_readable(socket)) {
            socket.receive_from(scratch.data(), scratch.size(), MSG_DONTWAIT);
        }
    } catch (const zel::sockets::error&) {
    }
}

} // namespace

SocketTransport::SocketTransport(std::string text,
                                 const zel::sockets::ip_address_with_port& session)
    : socket_(ConnectedSocket(session)), session_(session), text_(std::move(text)) {}

// The size is what the receive returned; the vector is the whole 65536-byte scratch buffer, so
// only its first size bytes are judged and copied. True tells Transact that the datagram is no
// answer.
bool SocketTransport::KeepOwnPacket(const std::vector<std::uint8_t>& datagram, std::size_t size) {
    if (!OSStubComms::IsUnsolicitedPacket(datagram.data(), size)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(ownMutex_);
    // Nobody may ask for them for a long time: what the stub said last counts most.
    if (ownPackets_.size() == kKeptOwnPackets) {
        // Dropping before adding holds the queue at 1024: the oldest packet leaves and the new one
        // takes the last place.
        ownPackets_.pop_front();
    }
    ownPackets_.emplace_back(datagram.begin(), datagram.begin() + static_cast<long>(size));
    return true;
}

void SocketTransport::TakeWaiting(std::vector<std::uint8_t>& scratch) {
    try {
        while (zel::sockets::is_readable(socket_)) {
            // The receive must not block even after a positive readiness check, because the system
            // may still discard the datagram, for instance over a bad checksum.
            const std::size_t size =
                socket_.receive_from(scratch.data(), scratch.size(), MSG_DONTWAIT);
            KeepOwnPacket(scratch, size);
        }
    } catch (const zel::sockets::error&) {
    }
}

// Sends the request up to 60 times and waits up to 150 ms after each send, so a silent stub holds
// the caller for about 9 seconds. A false result leaves received at 0.
bool SocketTransport::Transact(const STPID&, const std::uint8_t* request, std::size_t length,
                               std::uint8_t* reply, std::size_t capacity, std::size_t& received) {
    received = 0;
    std::vector<std::uint8_t> datagram(kLargestDatagram);
    // What waits now was sent before this request: it is not the answer to it.
    TakeWaiting(datagram);
    // Tested only after the waiting datagrams are taken, so the stub's own packets are still
    // collected while exchanges are switched off.
    if (timedOut_) {
        return false;
    }
    try {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            socket_.send_to(request, length, 0, session_);
            // The deadline is fixed once per attempt, so the stub's own packets cannot stretch it:
            // one that arrives after 100 ms leaves 50 ms for the answer.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::microseconds(kAttemptWaitMicroseconds);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now());
                // The sign is tested before the cast, since a negative remainder would become an
                // enormous unsigned wait. Leaving the inner loop here means sending the request
                // again.
                if (left.count() <= 0 ||
                    !zel::sockets::wait_readable(socket_,
                                                 static_cast<std::uint64_t>(left.count())) ||
                    !zel::sockets::is_readable(socket_)) {
                    break;
                }
                const std::size_t size =
                    socket_.receive_from(datagram.data(), datagram.size(), MSG_DONTWAIT);
                // A packet the stub sent on its own meanwhile is no answer: the wait goes on.
                if (KeepOwnPacket(datagram, size)) {
                    continue;
                }
                // An answer longer than the caller's buffer is cut: 1500 bytes into a capacity of
                // 1024 give a received of 1024.
                received = std::min(size, capacity);
                std::copy_n(datagram.begin(), received, reply);
                return true;
            }
        }
    } catch (const zel::sockets::error&) {
        // A socket error fails just this exchange; the time-out flag stays clear, so the next call
        // sends again.
        return false;
    }
    timedOut_ = true;
    return false;
}

void SocketTransport::DeliverOwnPackets(const STPID& thread,
                                        OSStubComms::OSPacketHandler& handler) {
    std::vector<std::uint8_t> datagram(kLargestDatagram);
    TakeWaiting(datagram);
    // The handler may ask the stub again, which keeps packets that arrive meanwhile: they are
    // delivered by the next call.
    std::deque<std::vector<std::uint8_t>> packets;
    {
        // The lock covers the swap alone. The mutex is not recursive, and KeepOwnPacket takes it
        // when a handler calls Transact, so holding it through the loop would deadlock.
        std::lock_guard<std::mutex> lock(ownMutex_);
        packets.swap(ownPackets_);
    }
    for (const std::vector<std::uint8_t>& packet : packets) {
        const OSStubComms::PacketHeader header = OSStubComms::PacketHeader::Decode(packet.data());
        // The header's length is not relied on alone: if it claims 100 bytes and 40 follow the
        // header, 40 are delivered. The subtraction is unsigned and needs a packet of at least
        // kHeaderSize bytes.
        const std::size_t length =
            std::min<std::size_t>(header.payloadLength, packet.size() - OSStubComms::kHeaderSize);
        const std::vector<std::uint8_t> payload(
            packet.begin() + OSStubComms::kHeaderSize,
            packet.begin() + static_cast<long>(OSStubComms::kHeaderSize + length));
        handler.HandlePacket(thread, header, payload);
    }
}

// True is only a hint: a readable socket may hold nothing but a late reply, which
// DeliverOwnPackets then drops. Nothing is read here.
bool SocketTransport::MayHaveOwnPackets() {
    {
        std::lock_guard<std::mutex> lock(ownMutex_);
        if (!ownPackets_.empty()) {
            return true;
        }
    }
    try {
        return zel::sockets::is_readable(socket_);
    } catch (const zel::sockets::error&) {
        return false;
    }
}

// One flag serves the whole transport, so a reset for one core reopens exchanges for all of them.
void SocketTransport::ResetTimeout(const STPIDCore&) {
    timedOut_ = false;
}

bool SocketTransport::HasTimedOut(const STPIDCore&) {
    return timedOut_;
}

std::shared_ptr<SocketTransport> ConnectOSStub(const std::string& host, std::uint16_t port) {
    const zel::sockets::ip_address_with_port stub(zel::sockets::resolve_host(host),
                                                  zel::sockets::port_number(port));
    zel::sockets::udp::socket handshake = ConnectedSocket(stub);
    const auto request = HandshakeRequest();
    std::array<std::uint8_t, kLargestDatagram> reply{};
    bool answered = false;
    for (int attempt = 0; attempt < kHandshakeAttempts && !answered; ++attempt) {
        handshake.send_to(request.data(), request.size(), 0, stub);
        if (zel::sockets::wait_readable(handshake, kHandshakeWaitMicroseconds)) {
            reply.fill(0);
            handshake.receive_from(reply.data(), reply.size(), 0);
            answered = true;
        }
    }
    if (!answered) {
        throw zel::sockets::failure("No reply received after " +
                                    std::to_string(kHandshakeAttempts) + " retries");
    }
    // Several requests may have gone out before the first reply came, so further replies can still
    // be waiting; they are dropped with this socket.
    Drain(handshake);
    handshake = zel::sockets::udp::socket();
    return std::make_shared<SocketTransport>(
        host, zel::sockets::ip_address_with_port(stub.address, SessionPort(reply.data())));
}

// The last colon splits the text: "board:60" gives host "board" and port 60, while "board" alone
// uses the default port.
std::shared_ptr<SocketTransport> ConnectOSStubAt(const std::string& address) {
    const std::string::size_type colon = address.rfind(':');
    if (colon == std::string::npos) {
        return ConnectOSStub(address);
    }
    const std::string portText = address.substr(colon + 1);
    char* end = nullptr;
    const unsigned long port = portText.empty() ? 0 : std::strtoul(portText.c_str(), &end, 10);
    // The empty text is tested first because end is still null then. "60x" stops at the x and is
    // refused, as are 0 and 65536; a number too large for strtoul comes back as its maximum and
    // fails the range test.
    if (portText.empty() || *end != '\0' || port == 0 || port > 0xffff) {
        throw zel::sockets::failure("Invalid stub port in '" + address + "'");
    }
    return ConnectOSStub(address.substr(0, colon), static_cast<std::uint16_t>(port));
}

std::vector<zel::sockets::ip_address_with_port>
DiscoverOSStubs(zel::progress& progress, const zel::sockets::network_interface& where,
                std::uint16_t port) {
    zel::sockets::udp::socket socket(where.address, true);
    SetBuffers(socket);
    // A receive that finds nothing after all then throws eagain, which the loop below takes as a
    // round without a reply.
    socket.set_non_blocking(true);
    const auto request = HandshakeRequest();
    socket.send_to(
        request.data(), request.size(), 0,
        zel::sockets::ip_address_with_port(where.broadcast, zel::sockets::port_number(port)));

    std::vector<zel::sockets::ip_address_with_port> found;
    zel::timed_progress timed(progress, kDiscoveryMicroseconds);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(kDiscoveryMicroseconds);
    std::vector<std::uint8_t> datagram(kLargestDatagram);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        bool usable = false;
        if (left.count() > 0 &&
            zel::sockets::wait_readable(socket, static_cast<std::uint64_t>(left.count()))) {
            zel::sockets::ip_address_with_port sender;
            std::fill(datagram.begin(), datagram.end(), 0);
            try {
                socket.receive_from(datagram.data(), datagram.size(), 0, sender);
                // The type is little-endian, so a reply reads 2, 0. A request, even this one
                // coming back, has type 1 and is passed over; the zeroed buffer keeps a short
                // datagram from matching on old bytes.
                if (datagram[2] == 2 && datagram[3] == 0) {
                    found.emplace_back(sender.address, SessionPort(datagram.data()));
                    usable = true;
                }
            } catch (const zel::sockets::eagain&) {
            }
        }
        // The progress is asked only after a round without a usable reply, so replies queued
        // behind one another are gathered without a check between them. Past the deadline there is
        // no more waiting, and this test ends the loop.
        if (!usable && !timed.should_continue()) {
            break;
        }
    }
    for (const auto& endpoint : found) {
        SocketTransport transport(zel::sockets::to_string(endpoint), endpoint);
        OSStubComms::StubResync(transport, STPID());
    }
    return found;
}

// Null comms leave raw_ null; Transact and HasTimedOut then return false, and ReadExactly relies
// on Transact having checked.
ChannelTransport::ChannelTransport(CGenericComms* comms)
    : raw_(comms ? comms->GetRawComms() : nullptr) {}

// Gathers the bytes from as many partial reads as it takes: for 24 bytes, a read of 10 is followed
// by a request for 14. The 5 seconds cover the whole count, not each read.
bool ChannelTransport::ReadExactly(const STPID& thread, std::uint8_t* buffer, std::uint32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint32_t done = 0;
    while (done < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::uint32_t got = 0;
        if (!raw_->ReadChannel(thread, kOSStubChannel, count - done, got, buffer + done, false,
                               0)) {
            return false;
        }
        // The clamp keeps done at or below count; otherwise count - done would wrap round to a
        // huge request.
        done += std::min(got, count - done);
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

bool ChannelTransport::Transact(const STPID& thread, const std::uint8_t* request,
                                std::size_t length, std::uint8_t* reply, std::size_t capacity,
                                std::size_t& received) {
    received = 0;
    if (!raw_ || capacity < OSStubComms::kHeaderSize) {
        return false;
    }
    // The channel is read as a plain run of bytes, so remains of an abandoned exchange would be
    // taken for the header of this answer.
    raw_->DrainChannel(thread, kOSStubChannel, kDrainLimit);
    std::vector<std::uint8_t> packet(request, request + length);
    std::uint32_t written = 0;
    if (!raw_->WriteChannel(thread, kOSStubChannel, static_cast<std::uint32_t>(length), written,
                            packet.data(), true, 5000)) {
        return false;
    }
    if (!ReadExactly(thread, reply, OSStubComms::kHeaderSize)) {
        return false;
    }
    // Set before the status is judged, so after a failure status the caller still has the stub's
    // header in reply.
    received = OSStubComms::kHeaderSize;
    const OSStubComms::PacketHeader header = OSStubComms::PacketHeader::Decode(reply);
    if (!OSStubComms::IsSuccessStatus(header.status)) {
        return false;
    }
    if (header.payloadLength == 0) {
        return true;
    }
    // A length of 8191 passes, 8192 is refused. Draining keeps the unread payload out of the next
    // exchange.
    if (header.payloadLength > kMaxPayload) {
        raw_->DrainChannel(thread, kOSStubChannel, kDrainLimit);
        return false;
    }
    // The payload is read in full even when the caller has less room, so no tail stays in the
    // channel: with 100 bytes sent and room for 64 after the header, 64 are kept and counted.
    std::vector<std::uint8_t> payload(header.payloadLength);
    if (!ReadExactly(thread, payload.data(), header.payloadLength)) {
        return false;
    }
    const std::size_t kept =
        std::min<std::size_t>(header.payloadLength, capacity - OSStubComms::kHeaderSize);
    std::copy_n(payload.begin(), kept, reply + OSStubComms::kHeaderSize);
    received += kept;
    return true;
}

void ChannelTransport::ResetTimeout(const STPIDCore&) {
    // The probe comms keep no time-out state of their own to clear for one core.
}

bool ChannelTransport::HasTimedOut(const STPIDCore& core) {
    return raw_ && raw_->HasProbeTimedOut(core.probe);
}

} // namespace xq::debug
