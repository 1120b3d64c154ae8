#pragma once

// Ways of reaching probes, and the one over TCP. A transport says which probe kinds it serves,
// lists the probes it can see and opens a device for one probe; the client interface keeps one
// of each kind and asks the first that serves a probe's kind.
//
// The TCP transport serves the Quillbox probes, which speak the Tamsel dialect. Its connection,
// TCPDevice, carries complete Tamsel messages back to back over one TCP stream, both ways: each
// message's total length is the big-endian word at its start. Every connection opens with a
// connect request that names this client; the probe accepts it, or refuses it while another
// client holds the probe, which this client takes over only when the caller asked for that with
// "force-disconnect". Messages with command id 255 are log records that a probe server sends
// unasked (to connections that asked for live logging); they go to the logger. A probe that has
// booted its failsafe firmware answers only over UDP, and is handed to a UDP transport.

#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/tcp.h"
#include "foundation/net/udp_pool.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device.h"
#include "protocol/client/device_services.h"
#include "protocol/client/device_transport.h"
#include "protocol/client/found_probe.h"
#include "protocol/client/probe_finder.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/message_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Nail {

// One way of reaching probes.
class Transport {
public:
    virtual ~Transport();

    // The probes of the kind that this transport can reach now.
    virtual std::vector<FoundProbe> Discover(VrellSerialNum::VrellType kind,
                                             const OptionMap& options, zel::logger& logger) = 0;
    // A new device for the probe, owned by the caller alone.
    virtual std::unique_ptr<IDevice> ConnectDevice(const VrellSerialNum& identifier,
                                                   zel::logger& logger,
                                                   const OptionMap& options) = 0;
    // More about how the identifier is reached; empty for most transports.
    virtual std::string GetConnectionInfo(const VrellSerialNum& identifier) = 0;
    virtual bool SupportsKind(VrellSerialNum::VrellType kind) = 0;
    // The option help table of the kind that the transport serves.
    virtual OptionMap DefaultOptions(const std::string& identifier_text) = 0;
};

// An optionally signed ("-" or "+") decimal integer, the whole text; nothing for any other text
// and for numbers beyond 64 bits.
std::optional<std::int64_t> ParseSignedInteger(const std::string& text);

// Where a TCP connection keeps its request counter and where it asks probes who they are. Real
// clients keep the defaults; tests give a counter and a port of their own.
struct TCPConnectionSetup {
    std::string counter_name = SequenceCounterName();
    std::string lock_directory = zel::ipc::default_lock_directory;
    zel::sockets::port_number identify_port = IdentifyPort;
};

// The connection to one Tamsel probe or probe server over TCP. It is created closed; Open
// connects and introduces this client, and every exchange reconnects first when the connection
// has gone. A time-out, a lost connection or a malformed message closes it, so that the next
// exchange starts on a new connection.
class TCPDevice final : public DeviceTransport {
public:
    using sleep_function = std::function<void(std::uint64_t microseconds)>;

    TCPDevice(const VrellSerialNum& identifier, const zel::sockets::ip_address_with_port& address,
              std::vector<zel::sockets::network_interface> interfaces, zel::logger& logger,
              const OptionMap& options, zel::sockets::udp::allocator* pool,
              const TCPConnectionSetup& setup = TCPConnectionSetup());
    ~TCPDevice() override;

    // The local address of the connected socket; the socket layer's error when there is none.
    zel::ip_address GetAddress() override;
    // The probe's address, dotted, without the port.
    std::string GetName() override;
    // "command-timeout" when the options hold it, else "tcp-command-timeout".
    std::uint64_t GetTimeout() override;
    void SetTimeout(std::uint64_t microseconds) override;
    VrellSerialNum GetIdentifier() override;
    // "transmit-packet-size" and "receive-packet-size" (ReadPacketSizeOption).
    std::uint32_t MaxTransmitPayload(std::uint32_t default_size) override;
    std::uint32_t MaxReceivePayload(std::uint32_t default_size) override;

    // Connects within "tcp-connect-timeout" unless connected. A time-out or a connection that
    // cannot be made raises 0x10003; other socket failures raise the socket error (4, 1).
    void Open(IDevice& device) override;
    // After a firmware update: waits (at most 8 minutes) until the probe can be found again,
    // then opens a new connection to where it was found.
    void WaitForReboot(IDevice& device, zel::progress& progress) override;

    // One request and its reply within the command time-out. The request is sent once: a
    // connection lost after it went raises 0x10003 rather than sending it again, since the probe
    // may already have acted on it. A connection that the peer closed while idle is made anew
    // before the request is sent.
    MessageBuffer Transact(IDevice& device, CommandBase& command, std::uint32_t& retries,
                           zel::logger& logger, zel::progress& progress) override;
    // The next reply on the connection, without sending anything.
    MessageBuffer AwaitReply(IDevice& device, CommandBase& command, std::uint32_t& retries,
                             zel::logger& logger, zel::progress& progress) override;
    // Drops the connection, and with it any late reply to the request that timed out.
    void RecoverAfterTimeout(IDevice& device) override;

    // The option's text as a signed decimal number; absent or unreadable text gives the default
    // (8192 for a default of 0). Results above 65535, as unsigned numbers, read as 65535.
    std::uint32_t ReadPacketSizeOption(const std::string& name, std::uint32_t default_size);

    bool IsOpen() const;
    void CloseSocket();
    const zel::sockets::ip_address_with_port& Address() const { return address_; }

    // The clock of deadlines and the sleep of the reboot wait; tests give their own.
    void SetClock(zel::clock_function clock);
    void SetSleep(sleep_function sleep);

private:
    void EnsureConnected(IDevice& device, std::uint64_t time_allowed);
    void Connect(IDevice& device, std::uint64_t time_allowed);
    // The connect request and its reply, on a connection just made.
    void Introduce(IDevice& device, std::uint64_t deadline);
    // Whether the peer has closed a connection that is idle (nothing of it left to read).
    bool PeerHasClosed();
    MessageBuffer Exchange(IDevice& device, CommandBase& command, zel::logger& logger,
                           std::uint64_t deadline);
    // Sends the request (unless only a further reply is awaited) and receives the reply, with the
    // socket layer's failures turned into protocol errors.
    MessageBuffer SendAndReceive(const CommandBase* command, zel::logger& logger,
                                 std::uint64_t deadline);
    // The next message that is not a log record; log records go to the logger on the way.
    MessageBuffer ReceiveMessage(zel::logger& logger, std::uint64_t deadline);
    void ReceiveExact(std::uint8_t* destination, std::size_t count, std::uint64_t deadline);
    void PassLogRecord(zel::logger& logger, const MessageBuffer& record);
    // The largest reply payload taken: the "receive-packet-size" limit when that option is
    // given, else what the length word can say.
    std::uint32_t ReceiveLimit();
    std::uint64_t Deadline(std::uint64_t time_allowed) const;
    std::uint64_t TimeLeft(std::uint64_t deadline) const;

    VrellSerialNum identifier_;
    zel::sockets::ip_address_with_port address_;
    zel::sockets::tcp::socket socket_;
    std::vector<std::uint8_t> receive_buffer_;
    std::vector<zel::sockets::network_interface> interfaces_;
    zel::sockets::udp::allocator* pool_;
    zel::sockets::port_number identify_port_;
    zel::clock_function clock_;
    sleep_function sleep_;
};

std::shared_ptr<TCPDevice> CreateTCPDevice(const VrellSerialNum& identifier,
                                           const zel::sockets::ip_address_with_port& address,
                                           std::vector<zel::sockets::network_interface> interfaces,
                                           zel::logger& logger, const OptionMap& options,
                                           zel::sockets::udp::allocator* pool,
                                           const TCPConnectionSetup& setup = TCPConnectionSetup());

// The transport of the Quillbox probes. Probes found in failsafe mode go to the UDP transport it
// is given.
class TCPTransport final : public Transport {
public:
    TCPTransport(std::shared_ptr<Transport> failsafe, zel::sockets::udp::allocator* pool,
                 const TCPConnectionSetup& setup = TCPConnectionSetup());

    // Nothing: Quillbox probes are discovered over UDP.
    std::vector<FoundProbe> Discover(VrellSerialNum::VrellType kind, const OptionMap& options,
                                     zel::logger& logger) override;
    // Finds the probe ("search-location"), then connects a Tamsel device to it at "tcp-port";
    // a probe in failsafe mode goes to the UDP transport unless "tcp-port" is given.
    std::unique_ptr<IDevice> ConnectDevice(const VrellSerialNum& identifier, zel::logger& logger,
                                           const OptionMap& options) override;
    std::string GetConnectionInfo(const VrellSerialNum& identifier) override;
    bool SupportsKind(VrellSerialNum::VrellType kind) override;
    OptionMap DefaultOptions(const std::string& identifier_text) override;

private:
    std::shared_ptr<Transport> failsafe_;
    zel::sockets::udp::allocator* pool_;
    TCPConnectionSetup setup_;
};

// The TCP transport over the client's socket pool; `failsafe` is the UDP transport that takes
// probes in failsafe mode.
std::shared_ptr<TCPTransport> CreateTCPTransport(std::shared_ptr<Transport> failsafe,
                                                 zel::sockets::udp::allocator* pool);

} // namespace Nail
