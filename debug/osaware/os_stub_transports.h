#pragma once

// The two ways to an OS stub: UDP/IP when the target runs a network stack, probe channel 3 when
// it does not. A UDP stub is found by a handshake with its host (the stub's well-known port 59,
// or the port the caller names) or by a broadcast on one local interface; the handshake reply
// names the session port the requests go to. The handshake packet, 12 bytes:
//   0-1 0xEA 0xEA, 2-3 type (1 request, 2 a stub's reply; little-endian), 4-7 zero,
//   8-9 the session port (big-endian, 0 in a request), 10-11 zero.

#include "debug/comms/comms.h"
#include "debug/osaware/os_stub_protocol.h"
#include "foundation/log/logger.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/udp.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace xq::debug {

constexpr std::uint16_t kOSStubPort = 59;
constexpr std::uint32_t kOSStubChannel = 3;

// The transport over a UDP socket connected to the stub's session port.
class SocketTransport : public OSStubComms::Transport {
public:
    static constexpr int kAttempts = 60;
    static constexpr std::uint64_t kAttemptWaitMicroseconds = 150000;
    // The packets of the stub's own kept until they are delivered; the oldest go first.
    static constexpr std::size_t kKeptOwnPackets = 1024;

    // Throws zel::sockets::error when no socket can be made.
    SocketTransport(std::string text, const zel::sockets::ip_address_with_port& session);

    bool Transact(const STPID& thread, const std::uint8_t* request, std::size_t length,
                  std::uint8_t* reply, std::size_t capacity, std::size_t& received) override;
    void ResetTimeout(const STPIDCore& core) override;
    bool HasTimedOut(const STPIDCore& core) override;
    void DeliverOwnPackets(const STPID& thread, OSStubComms::OSPacketHandler& handler) override;
    bool MayHaveOwnPackets() override;

    const std::string& text() const { return text_; }
    const zel::sockets::ip_address_with_port& session() const { return session_; }

private:
    // Reads every datagram waiting on the socket: the packets the stub sent on its own are kept
    // for DeliverOwnPackets, late replies to earlier exchanges are dropped.
    void TakeWaiting(std::vector<std::uint8_t>& scratch);
    // Keeps the datagram when the stub sent it on its own.
    bool KeepOwnPacket(const std::vector<std::uint8_t>& datagram, std::size_t size);

    zel::sockets::udp::socket socket_;
    // Guards the kept packets: MayHaveOwnPackets is asked from other threads.
    std::mutex ownMutex_;
    std::deque<std::vector<std::uint8_t>> ownPackets_;
    zel::sockets::ip_address_with_port session_;
    bool timedOut_ = false;
    std::string text_;
};

// Handshakes with the stub at the host and port and returns the transport to its session port.
// Throws zel::sockets::error ("No reply received after 30 retries" when the stub stays silent).
std::shared_ptr<SocketTransport> ConnectOSStub(const std::string& host,
                                               std::uint16_t port = kOSStubPort);
// "host" (port 59) or "host:port", as a Linux probe names its stub.
std::shared_ptr<SocketTransport> ConnectOSStubAt(const std::string& address);

// The stubs that answer a broadcast handshake on the interface within 3 seconds; each is sent
// STUB_RESYNC once.
std::vector<zel::sockets::ip_address_with_port>
DiscoverOSStubs(zel::progress& progress, const zel::sockets::network_interface& where,
                std::uint16_t port = kOSStubPort);

// The transport over probe channel 3 of the raw comms.
class ChannelTransport : public OSStubComms::Transport {
public:
    static constexpr std::uint64_t kDrainLimit = 0x300000;
    static constexpr std::uint32_t kMaxPayload = 8191;

    explicit ChannelTransport(CGenericComms* comms);

    bool Transact(const STPID& thread, const std::uint8_t* request, std::size_t length,
                  std::uint8_t* reply, std::size_t capacity, std::size_t& received) override;
    void ResetTimeout(const STPIDCore& core) override;
    bool HasTimedOut(const STPIDCore& core) override;

    CGenericComms* rawComms() const { return raw_; }

private:
    bool ReadExactly(const STPID& thread, std::uint8_t* buffer, std::uint32_t count);

    CGenericComms* raw_;
};

} // namespace xq::debug
