#pragma once

// The transport of the older network probes, which speak the xq dialect over UDP. Every request
// and every reply is one datagram: a 12-byte transport header, then the message.
//
//   0  magic 0x5851 (big-endian)         2  packet type or, in a management reply, status
//   4  MAC address bytes 0-3             8  sequence word (connection port in a port grant)
//   10 MAC address bytes 4-5
//
// A client asks the probe's management port for a connection and is told the port to use
// (the connection port); every command then goes there. Datagrams get lost, so each request is
// sent again until its reply comes or the retry budget is spent. Replies count only when they
// come from the probe's address (and, for commands, from the connection port).

#include "foundation/ipc/ref_lock.h"
#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/udp.h"
#include "foundation/net/udp_pool.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device.h"
#include "protocol/client/device_services.h"
#include "protocol/client/device_transport.h"
#include "protocol/client/found_probe.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/tcp_transport.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/message_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Nail {

class DeviceBase;

namespace udp_wire {
constexpr std::uint16_t Magic = 0x5851;
constexpr std::size_t HeaderSize = 12;
constexpr std::size_t OwnerFieldSize = 256;
constexpr std::size_t ManagementReplySize = HeaderSize + OwnerFieldSize;
constexpr zel::sockets::port_number ManagementPort{59};

enum PacketType : std::uint16_t {
    GetConnectionPort = 1,
    Disconnect = 4,
    Command = 6,
    ForcedDisconnect = 8,
};

enum Status : std::uint16_t {
    PortGranted = 2,
    InUse = 3,
    DisconnectDone = 5,
    SimulatorNotFound = 9,
};
} // namespace udp_wire

using MacBytes = VrellSerialNum::MacBytes;

std::array<std::uint8_t, udp_wire::HeaderSize>
BuildUDPHeader(std::uint16_t type, std::uint16_t sequence, const MacBytes& mac);

// A GetConnectionPort or disconnect request: the header, and for every probe type but 0 the
// owner text in a 256-byte zero-padded field.
std::vector<std::uint8_t> BuildManagementRequest(std::uint16_t type, const MacBytes& mac,
                                                 std::int32_t probe_type, const std::string& owner);

// The message of a command reply datagram: the bytes behind the transport header, exactly as
// many as arrived. A datagram shorter than its header, or whose message header claims more
// payload than arrived, raises 0x30003.
MessageBuffer UDPReplyMessage(const std::vector<std::uint8_t>& datagram,
                              const std::string& identifier_text);

// The name of the machine lock that serialises retrying exchanges: one per user.
std::string MachineLockName();
// The table of the connections' usage records: one per user, as the table is private to it.
std::string UsageTableName();

// Sends one datagram, trying again for up to 3 s while the socket would block. Other socket
// failures raise the socket error (4, 1) with the parameters of the send.
void SendDatagram(zel::sockets::udp::socket& socket, const std::uint8_t* data, std::size_t size,
                  const zel::sockets::ip_address_with_port& destination);

// One exchange with retries. The reply is the first datagram of at least 12 bytes from the
// destination's address (and port, for commands) with the request's magic and, for commands,
// its sequence word. `reply` is resized to the bytes received. Raises 0x20003 when no reply
// comes within the retry budget, 0x30003 on a forced disconnect.
void UDPExchange(zel::sockets::udp::socket& socket, const std::vector<std::uint8_t>& request,
                 std::vector<std::uint8_t>& reply, std::size_t reply_capacity,
                 const OptionMap& options, zel::progress& progress, std::uint32_t& retries,
                 const zel::sockets::ip_address_with_port& destination,
                 const std::string& identifier_text, zel::logger* logger);
// The same; with `send` false nothing is sent and nothing queued is discarded: the exchange only
// waits, in the same steps of "udp-retry-time", for the reply to a request sent before.
void UDPExchange(zel::sockets::udp::socket& socket, const std::vector<std::uint8_t>& request,
                 std::vector<std::uint8_t>& reply, std::size_t reply_capacity,
                 const OptionMap& options, zel::progress& progress, std::uint32_t& retries,
                 const zel::sockets::ip_address_with_port& destination,
                 const std::string& identifier_text, zel::logger* logger, bool send);

// Who a connection talks to and in whose name.
struct UDPIdentity {
    FoundProbe probe;
    std::string host_name;
};

// A management request and its reply (268 bytes at most).
std::vector<std::uint8_t> UDPManagementRequest(zel::sockets::udp::socket& socket,
                                               const zel::sockets::ip_address_with_port& to,
                                               std::uint16_t type, const OptionMap& options,
                                               const UDPIdentity& identity, zel::logger* logger);

// Asks the probe's management port for a connection port. A probe held by another client
// raises DeviceInUse, unless that client's name is an alias of this host's, when the request is
// repeated with the owner's name. `management_port` is 59 except in tests.
zel::sockets::port_number
GetConnectionPort(const std::vector<zel::sockets::network_interface>& interfaces,
                  const OptionMap& options, const UDPIdentity& identity, zel::logger& logger,
                  zel::sockets::udp::socket& socket,
                  zel::sockets::port_number management_port = udp_wire::ManagementPort);

// The connection to one probe over UDP.
class UDPConnection final : public DeviceTransport {
public:
    UDPConnection(zel::logger& logger, const OptionMap& options,
                  const zel::sockets::ip_address_with_port& endpoint, UDPIdentity identity,
                  zel::sockets::udp::socket socket, zel::sockets::udp::allocator* pool,
                  zel::sockets::port_number management_port = udp_wire::ManagementPort);
    ~UDPConnection() override;

    zel::ip_address GetAddress() override;
    std::string GetName() override;
    std::uint64_t GetTimeout() override;
    void SetTimeout(std::uint64_t microseconds) override;
    VrellSerialNum GetIdentifier() override;
    std::uint32_t MaxTransmitPayload(std::uint32_t default_size) override;
    std::uint32_t MaxReceivePayload(std::uint32_t default_size) override;

    // Decides whether requests and replies may exceed one unfragmented datagram: options that
    // fix either choice are taken as they are; otherwise a padded identity request (at most 5
    // tries) tells whether large requests get through, and a large diagnostic-file read whether
    // large replies do.
    void Open(IDevice& device) override;
    // Waits up to 180 s for the probe to go and come back, finds it again, asks it for a new
    // connection port and opens the connection anew; raises 0x10003 when it does not return.
    void WaitForReboot(IDevice& device, zel::progress& progress) override;
    // The clock and the pause of WaitForReboot (tests give their own).
    void SetClock(zel::clock_function clock);
    void SetSleep(std::function<void(std::uint64_t microseconds)> sleep);

    MessageBuffer Transact(IDevice& device, CommandBase& command, std::uint32_t& retries,
                           zel::logger& logger, zel::progress& progress) override;
    // Waits for a further reply to the last request without sending it again.
    MessageBuffer AwaitReply(IDevice& device, CommandBase& command, std::uint32_t& retries,
                             zel::logger& logger, zel::progress& progress) override;
    // Sends the command once, trying up to ten times while the send fails; raises the socket
    // error when every attempt failed.
    void SendNoReply(CommandBase& command, std::uint32_t& retries, zel::logger& logger) override;

    // Registers this connection among all connections of this host to the same probe, under
    // "<identifier> @ <address>". Closing ends the connection on the probe only when no other
    // registered connection to it remains.
    void RecordUsage(const ref_lock::table_place& place = ref_lock::table_place());

    const zel::sockets::ip_address_with_port& Endpoint() const { return endpoint_; }
    bool TransmitFragmentation() const { return transmit_fragmentation_; }
    bool ReceiveFragmentation() const { return receive_fragmentation_; }

private:
    // One identity request, padded to "udp-max-packet-size" or not. A time-out answers false
    // (and, when padded, turns transmit fragmentation off); other errors go on.
    bool ProbeFragmentation(DeviceBase& device, bool padded);
    std::vector<std::uint8_t> CommandDatagram(CommandBase& command) const;
    MessageBuffer Exchange(bool send, CommandBase& command, std::uint32_t& retries,
                           zel::progress& progress);

    zel::sockets::ip_address_with_port endpoint_;
    zel::sockets::udp::socket socket_;
    bool transmit_fragmentation_ = true;
    bool receive_fragmentation_ = true;
    UDPIdentity identity_;
    zel::sockets::udp::allocator* pool_;
    zel::sockets::port_number management_port_;
    zel::clock_function clock_;
    std::function<void(std::uint64_t)> sleep_;
    std::unique_ptr<ref_lock::resource> usage_;
};

// Takes a socket from the pool for a connection: non-blocking, with send and receive buffers of
// max("udp-max-packet-size", 9000) bytes.
zel::sockets::udp::socket CreateUnconnectedSocket(zel::sockets::udp::allocator& pool,
                                                  const OptionMap& options);

class UDPTransport final : public Transport {
public:
    UDPTransport(std::vector<zel::sockets::network_interface> interfaces,
                 zel::sockets::port_number management_port = udp_wire::ManagementPort);

    std::vector<FoundProbe> Discover(VrellSerialNum::VrellType kind, const OptionMap& options,
                                     zel::logger& logger) override;
    std::unique_ptr<IDevice> ConnectDevice(const VrellSerialNum& identifier, zel::logger& logger,
                                           const OptionMap& options) override;
    std::string GetConnectionInfo(const VrellSerialNum& identifier) override;
    bool SupportsKind(VrellSerialNum::VrellType kind) override;
    OptionMap DefaultOptions(const std::string& identifier_text) override;

    // Opens the connection to a probe already found and returns it, not yet wrapped in a device.
    std::shared_ptr<UDPConnection> CreateConnection(const FoundProbe& probe,
                                                    const OptionMap& options, zel::logger& logger);
    // Takes the probe away from its current holder; raises 0x30003 when the probe refuses.
    void ForceDisconnect(const FoundProbe& probe, const OptionMap& options);

    zel::sockets::udp::allocator& Pool() { return pool_; }
    // Where the connections keep their usage records; tests give a place of their own.
    void SetUsagePlace(ref_lock::table_place place) { usage_place_ = std::move(place); }

private:
    std::vector<zel::sockets::network_interface> interfaces_;
    zel::sockets::udp::allocator pool_;
    zel::sockets::port_number management_port_;
    ref_lock::table_place usage_place_;
};

// A transport with its own socket pool (the client's pool holds nothing when transports are
// made, so copying it would copy nothing).
std::shared_ptr<UDPTransport>
CreateUDPTransport(std::vector<zel::sockets::network_interface> interfaces);

} // namespace Nail
