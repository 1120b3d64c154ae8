#include "protocol/client/udp_transport.h"

#include "foundation/ipc/ref_lock.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "foundation/settings/time_spec.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/client/device_base.h"
#include "protocol/client/device_services.h"
#include "protocol/client/probe_finder.h"
#include "protocol/client/probe_ownership.h"
#include "protocol/client/xq_device.h"
#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/hex_dump.h"
#include "protocol/messages/xq_identity_commands.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Nail {

namespace {

constexpr uint32_t udp_lost_number = 0x30003;
constexpr uint32_t sim_not_found_number = 0x50003;

constexpr uint64_t send_retry_window = 3000000;
constexpr std::size_t least_datagram_capacity = 9000;
constexpr std::size_t send_dump_limit = 256;
constexpr unsigned send_no_reply_attempts = 10;
constexpr unsigned private_lock_mode = 0600;
constexpr std::size_t type_offset = 2;
constexpr std::size_t mac_low_offset = 4;
constexpr std::size_t sequence_offset = 8;
constexpr std::size_t mac_high_offset = 10;
constexpr uint32_t padded_probe_retries = 5;
constexpr uint32_t no_reboot_number = 0x10003;
constexpr uint64_t second = 1000000;
constexpr uint64_t udp_reboot_wait = 180 * second;
constexpr uint64_t udp_shutdown_left = 175 * second;
constexpr uint64_t udp_first_report_left = 115 * second;
constexpr uint64_t udp_report_step = 60 * second;
constexpr uint64_t udp_shutdown_pause = 1 * second;
constexpr uint64_t udp_search_pause = 6 * second;
constexpr std::size_t reported_serial_size = 16;
constexpr uint32_t diagnostic_reply_fixed = 6;

// The in-process half of the usage records' locks; one for every record of the process.
ref_lock::mutex_registry* usage_registry = nullptr;

const char* const machine_lock_base = "NailLock";
const char* const timed_out_text = "Timed out waiting for reply from %s after %d retries";
const char* const timed_out_limit_text =
    "Timed out waiting for reply from %s after %d retries MAX_RETRIES x 3";
const char* const dhcp_send_text =
    "Failed to send socket data to 0.0.0.0, probably the XQ is waiting for a DHCP response";
const char* const forced_disconnect_text = "Received FORCED_DISCONNECT from %s";
const char* const get_port_text = "GetConnectionPort from %s";
const char* const get_port_done_text = "GetConnectionPort completed successfully, comms on port %d";
const char* const get_port_in_use_text =
    "GetConnectionPort failed : CONNECTION_REFUSED.\n\t\tIn use by ";
const char* const get_port_sent_owner_text = "\n\t\tSent extended ownership of ";
const char* const get_port_sim_text = "GetConnectionPort failed : CONNECTION_REFUSED_SIM_NOT_FOUND";
const char* const get_port_unknown_text = "GetConnectionPort failed : Unknown failure (%d)";
const char* const reported_in_use_text = "... XQ reported in-use by ";
const char* const alias_text =
    "... Owner hostname looks like an alias of our own hostname, faking ownership.";
const char* const connected_text = "ConnectDevice succeeded";
const char* const force_text = "Device in use, force disconnecting...";
const char* const force_refused_text = "Failed to force disconnect %s : %d";
const char* const force_done_text = "ForceDisconnectRemoteDevice completed successfully";
const char* const force_failed_text = "ForceDisconnectRemoteDevice failed ";
const char* const connected_forced_text = "ConnectDevice succeeded after force disconnect";
const char* const connect_failed_text = "ConnectDevice failed ";
const char* const create_socket_text = "CreateUnconnectedSocket: ";
const char* const skipped_lock_text = "DISCONNECT_SERVER skipped due to lock not being released.";
const char* const usage_table_base = "XQs";
const char* const usage_name_format = "%s @ %s";
const char* const skipped_timeout_text = "DISCONNECT_SERVER skipped due to earlier timeout.";
const char* const skipped_reboot_text =
    "DISCONNECT_SERVER skipped as we are rebooting after a reflash operation.";
const char* const disconnect_done_text = "DISCONNECT_SERVER completed successfully";
const char* const disconnect_failed_text = "DISCONNECT_SERVER failed : %s";
const char* const transmit_override_text =
    "Large Packet Fragmentation Support Transmit Overridden=%s";
const char* const receive_override_text =
    "Large Packet Fragmentation Support Receive Overridden=%s";
const char* const fragmentation_text = "Large Packet Fragmentation Support Transmit=%s, Receive=%s";
const char* const short_reply_text = "Reply shorter than its header claims from ";

const char* EnabledText(bool on) {
    return on ? "enabled" : "disabled";
}

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

std::recursive_mutex& ProcessRetryLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::size_t DatagramCapacity(const OptionMap& options) {
    return std::max<std::size_t>(GetUdpMaxPacketSize(options), least_datagram_capacity);
}

// Empties the socket's queue; what is read there answers nothing that is still asked.
void DiscardWaiting(zel::sockets::udp::socket& socket) {
    std::vector<uint8_t> scrap(least_datagram_capacity);
    try {
        while (zel::sockets::is_readable(socket)) {
            socket.receive_from(scrap.data(), scrap.size(), MSG_DONTWAIT);
        }
    } catch (const std::exception&) {
    }
}

// One datagram without waiting: its size (0 when none waits) and sender.
std::size_t ReceiveDatagram(zel::sockets::udp::socket& socket, std::vector<uint8_t>& area,
                            zel::sockets::ip_address_with_port& sender) {
    try {
        return socket.receive_from(area.data(), area.size(), MSG_DONTWAIT, sender);
    } catch (const zel::sockets::eagain&) {
        return 0;
    } catch (const zel::sockets::error& error) {
        Error::ThrowSocketError(std::string("recv_ex : ") + error.what());
    }
}

// Holds the process lock and then the machine lock once an exchange has lost a reply, so that
// only one retrying exchange of the user's processes runs at a time.
class RetryLocks {
public:
    ~RetryLocks() {
        if (machine_) {
            machine_->unlock();
        }
        if (process_held_) {
            ProcessRetryLock().unlock();
        }
    }
    void Take() {
        if (process_held_) {
            return;
        }
        ProcessRetryLock().lock();
        process_held_ = true;
        machine_ = std::make_unique<zel::named_mutex>(
            MachineLockName(), zel::ipc::default_lock_directory, private_lock_mode);
        machine_->lock();
    }

private:
    bool process_held_ = false;
    std::unique_ptr<zel::named_mutex> machine_;
};

[[noreturn]] void RaiseLogged(zel::logger* logger, uint32_t number, const std::string& detail) {
    if (logger) {
        logger->error(detail);
    }
    Error::Raise(number, detail);
}

uint16_t ReplyStatus(const std::vector<uint8_t>& reply) {
    return ReadU16(reply.data() + type_offset);
}

std::string ReplyOwner(const std::vector<uint8_t>& reply) {
    const char* text = reinterpret_cast<const char*>(reply.data() + udp_wire::HeaderSize);
    const std::size_t room =
        reply.size() > udp_wire::HeaderSize ? reply.size() - udp_wire::HeaderSize : 0;
    return std::string(text, strnlen(text, room));
}

zel::sockets::port_number ReadPortGrant(const std::vector<uint8_t>& reply, zel::logger& logger,
                                        const UDPIdentity& identity, const OptionMap& options) {
    const uint16_t status = ReplyStatus(reply);
    switch (status) {
    case udp_wire::PortGranted: {
        const uint16_t port = ReadU16(reply.data() + sequence_offset);
        logger.log(zel::log_level::debug, std::string(),
                   zel::format_text(get_port_done_text, port));
        return zel::sockets::port_number(port);
    }
    case udp_wire::InUse: {
        const std::string owner = ReplyOwner(reply);
        logger.error(get_port_in_use_text + owner + get_port_sent_owner_text +
                     OwnerName(options, identity.host_name));
        throw Error::DeviceInUse(owner, 0, std::string());
    }
    case udp_wire::SimulatorNotFound:
        RaiseLogged(&logger, sim_not_found_number, get_port_sim_text);
    default:
        RaiseLogged(&logger, udp_lost_number, zel::format_text(get_port_unknown_text, status));
    }
}

} // namespace

std::array<uint8_t, udp_wire::HeaderSize> BuildUDPHeader(uint16_t type, uint16_t sequence,
                                                         const MacBytes& mac) {
    std::array<uint8_t, udp_wire::HeaderSize> header{};
    PutU16(header.data(), udp_wire::Magic);
    PutU16(header.data() + type_offset, type);
    std::copy(mac.begin(), mac.begin() + 4, header.begin() + mac_low_offset);
    PutU16(header.data() + sequence_offset, sequence);
    std::copy(mac.begin() + 4, mac.end(), header.begin() + mac_high_offset);
    return header;
}

std::vector<uint8_t> BuildManagementRequest(uint16_t type, const MacBytes& mac, int32_t probe_type,
                                            const std::string& owner) {
    const auto header = BuildUDPHeader(type, 0, mac);
    std::vector<uint8_t> request(header.begin(), header.end());
    if (probe_type != VrellSerialNum::Vrell) {
        request.resize(udp_wire::ManagementReplySize, 0);
        std::memcpy(request.data() + udp_wire::HeaderSize, owner.data(),
                    std::min(owner.size(), udp_wire::OwnerFieldSize));
    }
    return request;
}

MessageBuffer UDPReplyMessage(const std::vector<uint8_t>& datagram,
                              const std::string& identifier_text) {
    if (datagram.size() < udp_wire::HeaderSize) {
        Error::Raise(udp_lost_number, short_reply_text + identifier_text);
    }
    const uint8_t* message = datagram.data() + udp_wire::HeaderSize;
    const std::size_t message_size = datagram.size() - udp_wire::HeaderSize;
    // A message whose header claims more payload than arrived is refused: handing it on would
    // let the reader take the missing bytes for data.
    if (message_size >= kXqHeaderSize &&
        kXqHeaderSize + xq::GetPayloadLength(message) > message_size) {
        Error::Raise(udp_lost_number, short_reply_text + identifier_text);
    }
    return MessageBuffer::CopyOf(message, message_size);
}

std::string MachineLockName() {
    return std::string(machine_lock_base) + "_" + std::to_string(::geteuid());
}

std::string UsageTableName() {
    return std::string(usage_table_base) + "_" + std::to_string(::geteuid());
}

void SendDatagram(zel::sockets::udp::socket& socket, const uint8_t* data, std::size_t size,
                  const zel::sockets::ip_address_with_port& destination) {
    const uint64_t start = zel::monotonic_microseconds();
    for (;;) {
        try {
            socket.send_to(data, size, 0, destination);
            return;
        } catch (const zel::sockets::error& error) {
            const bool would_block = dynamic_cast<const zel::sockets::eagain*>(&error) != nullptr;
            if (would_block && zel::monotonic_microseconds() - start < send_retry_window) {
                continue;
            }
            char number[16];
            std::string text = std::string("send_ex: ") + error.what() + " Parameters :\n";
            std::snprintf(number, sizeof number, "0x%08x",
                          static_cast<unsigned>(socket.descriptor()));
            text += std::string("sock   : ") + number + "\n";
            text += "to     : " + zel::sockets::to_string(destination) + "\n";
            std::snprintf(number, sizeof number, "0x%08x", static_cast<unsigned>(size));
            text += std::string("buf     : ") + number + " bytes :\n";
            std::ostringstream dump;
            hex_dump(dump, data, std::min(size, send_dump_limit), 0, 1, 1);
            text += dump.str();
            Error::ThrowSocketError(text);
        }
    }
}

void UDPExchange(zel::sockets::udp::socket& socket, const std::vector<uint8_t>& request,
                 std::vector<uint8_t>& reply, std::size_t reply_capacity, const OptionMap& options,
                 zel::progress& progress, uint32_t& retries,
                 const zel::sockets::ip_address_with_port& destination,
                 const std::string& identifier_text, zel::logger* logger) {
    UDPExchange(socket, request, reply, reply_capacity, options, progress, retries, destination,
                identifier_text, logger, true);
}

void UDPExchange(zel::sockets::udp::socket& socket, const std::vector<uint8_t>& request,
                 std::vector<uint8_t>& reply, std::size_t reply_capacity, const OptionMap& options,
                 zel::progress& progress, uint32_t& retries,
                 const zel::sockets::ip_address_with_port& destination,
                 const std::string& identifier_text, zel::logger* logger, bool send) {
    const uint16_t request_type = ReadU16(request.data() + type_offset);
    const bool special =
        request_type == udp_wire::GetConnectionPort || request_type == udp_wire::Disconnect;
    const uint16_t magic = ReadU16(request.data());
    const uint16_t sequence = ReadU16(request.data() + sequence_offset);
    const uint64_t retry_time = GetUdpRetryTime(options);

    // When only waiting, what is queued may be the awaited reply.
    if (send) {
        DiscardWaiting(socket);
    }
    uint32_t max = GetMaxRetries(options);
    const uint32_t limit = 3 * max;
    retries = 0;
    RetryLocks locks;
    std::vector<uint8_t> area(std::max(reply_capacity, DatagramCapacity(options)));

    for (;;) {
        if (retries >= max || !progress.should_continue()) {
            RaiseLogged(logger, timeout_number,
                        zel::format_text(timed_out_text, identifier_text.c_str(),
                                         static_cast<int>(retries)));
        }
        if (retries > limit) {
            RaiseLogged(logger, timeout_number,
                        zel::format_text(timed_out_limit_text, identifier_text.c_str(),
                                         static_cast<int>(retries)));
        }
        bool sent = true;
        try {
            if (send) {
                SendDatagram(socket, request.data(), request.size(), destination);
            }
        } catch (const Error::category<ERRCAT_WINSOCK>& error) {
            if (destination.address == zel::ip_address::any()) {
                if (logger) {
                    logger->error(dhcp_send_text);
                }
                throw;
            }
            ++retries;
            if (logger) {
                logger->log(retries == max - 1 ? zel::log_level::warning : zel::log_level::info,
                            std::string(), error.what());
            }
            sent = false;
        }
        if (sent) {
            const uint64_t sent_at = zel::monotonic_microseconds();
            for (;;) {
                const uint64_t now = zel::monotonic_microseconds();
                const uint64_t left =
                    now - sent_at >= retry_time ? 0 : retry_time - (now - sent_at);
                if (left == 0 || !zel::sockets::wait_readable(socket, left)) {
                    break;
                }
                zel::sockets::ip_address_with_port sender;
                const std::size_t size = ReceiveDatagram(socket, area, sender);
                if (size < udp_wire::HeaderSize) {
                    continue;
                }
                // Only the probe may answer: a datagram from anywhere else is noise.
                if (sender.address != destination.address ||
                    (!special && sender.port != destination.port)) {
                    ++max;
                    continue;
                }
                if (ReadU16(area.data() + type_offset) == udp_wire::ForcedDisconnect) {
                    RaiseLogged(logger, udp_lost_number,
                                zel::format_text(forced_disconnect_text, identifier_text.c_str()));
                }
                if (ReadU16(area.data()) == magic &&
                    (special || ReadU16(area.data() + sequence_offset) == sequence)) {
                    progress.set_percentage(100);
                    reply.assign(area.begin(), area.begin() + std::min(size, reply_capacity));
                    return;
                }
                ++max;
            }
            if (!special) {
                locks.Take();
            }
            progress.set_percentage(max ? static_cast<double>(retries) * 100 / max : 0);
        }
        ++retries;
    }
}

std::vector<uint8_t> UDPManagementRequest(zel::sockets::udp::socket& socket,
                                          const zel::sockets::ip_address_with_port& to,
                                          uint16_t type, const OptionMap& options,
                                          const UDPIdentity& identity, zel::logger* logger) {
    const std::vector<uint8_t> request = BuildManagementRequest(
        type, identity.probe.identifier.MacAddress(), identity.probe.identifier.type,
        OwnerName(options, identity.host_name));
    std::vector<uint8_t> reply;
    zel::null_progress quiet;
    uint32_t retries = 0;
    UDPExchange(socket, request, reply, udp_wire::ManagementReplySize, options, quiet, retries, to,
                identity.probe.identifier.ToString(), logger);
    return reply;
}

zel::sockets::port_number
GetConnectionPort(const std::vector<zel::sockets::network_interface>& interfaces,
                  const OptionMap& options, const UDPIdentity& identity, zel::logger& logger,
                  zel::sockets::udp::socket& socket, zel::sockets::port_number management_port) {
    logger.log(zel::log_level::debug, std::string(),
               zel::format_text(get_port_text, zel::to_string(identity.probe.address).c_str()));
    const zel::sockets::ip_address_with_port to(identity.probe.address, management_port);
    try {
        const auto reply = UDPManagementRequest(socket, to, udp_wire::GetConnectionPort, options,
                                                identity, &logger);
        return ReadPortGrant(reply, logger, identity, options);
    } catch (const Error::DeviceInUse& in_use) {
        logger.log(zel::log_level::debug, std::string(),
                   reported_in_use_text + in_use.host_identifier);
        if (!IsOwnedByMe(in_use.host_identifier, interfaces)) {
            throw;
        }
        logger.log(zel::log_level::debug, std::string(), alias_text);
        OptionMap faked = options;
        faked[Options::FakeOwnership.name] = in_use.host_identifier;
        const auto reply =
            UDPManagementRequest(socket, to, udp_wire::GetConnectionPort, faked, identity, nullptr);
        return ReadPortGrant(reply, logger, identity, faked);
    }
}

UDPConnection::UDPConnection(zel::logger& logger, const OptionMap& options,
                             const zel::sockets::ip_address_with_port& endpoint,
                             UDPIdentity identity, zel::sockets::udp::socket socket,
                             zel::sockets::udp::allocator* pool,
                             zel::sockets::port_number management_port)
    : DeviceTransport(logger, options), endpoint_(endpoint), socket_(std::move(socket)),
      identity_(std::move(identity)), pool_(pool), management_port_(management_port),
      clock_(zel::monotonic_microseconds) {
    SetSleep({});
}

UDPConnection::~UDPConnection() {
    try {
        // Other connections of this host (in any process) to the same probe still use it.
        bool others_remain = false;
        if (usage_) {
            try {
                others_remain = !usage_->free();
            } catch (const std::exception&) {
                // Without an answer the connection ends as if it were the last one.
            }
            usage_.reset();
        }
        if (others_remain) {
            Logger().info(skipped_lock_text);
        } else if (HasTimedOut()) {
            Logger().info(skipped_timeout_text);
        } else if (IsRebooting()) {
            Logger().info(skipped_reboot_text);
        } else {
            try {
                UDPManagementRequest(socket_, endpoint_, udp_wire::Disconnect, Options(), identity_,
                                     nullptr);
                Logger().info(disconnect_done_text);
            } catch (const Error::any& error) {
                Logger().info(zel::format_text(disconnect_failed_text, error.what()));
            }
        }
    } catch (...) {
    }
}

void UDPConnection::RecordUsage(const ref_lock::table_place& place) {
    std::unique_ptr<ref_lock::resource> usage =
        ref_lock::make_resource(&usage_registry, UsageTableName(), place);
    usage->allocate(zel::format_text(usage_name_format,
                                     identity_.probe.identifier.ToString().c_str(),
                                     zel::to_string(identity_.probe.address).c_str()));
    usage_ = std::move(usage);
}

zel::ip_address UDPConnection::GetAddress() {
    try {
        zel::sockets::udp::socket probe = zel::sockets::udp::connected_socket(endpoint_);
        return probe.local_address().address;
    } catch (const std::exception&) {
        return zel::ip_address::any();
    }
}

std::string UDPConnection::GetName() {
    return zel::to_string(identity_.probe.address);
}

uint64_t UDPConnection::GetTimeout() {
    return GetCommandTimeout(Options());
}

void UDPConnection::SetTimeout(uint64_t microseconds) {
    SetCommandTimeout(MutableOptions(), microseconds);
}

VrellSerialNum UDPConnection::GetIdentifier() {
    return identity_.probe.identifier;
}

uint32_t UDPConnection::MaxTransmitPayload(uint32_t) {
    return transmit_fragmentation_ ? GetUdpMaxPacketSize(Options())
                                   : GetUdpNoFragmentPayloadSize(Options()) + 44;
}

uint32_t UDPConnection::MaxReceivePayload(uint32_t) {
    return receive_fragmentation_ ? GetUdpMaxPacketSize(Options())
                                  : GetUdpNoFragmentPayloadSize(Options()) + 44;
}

bool UDPConnection::ProbeFragmentation(DeviceBase& device, bool padded) {
    const bool timed_out_before = HasTimedOut();
    const std::vector<uint8_t> padding(padded ? GetUdpMaxPacketSize(Options()) : 0, 0);
    Command<xq::read_product_id> command(TargetSelector(0, 0, 0, -1),
                                         ConstBuffer(padding.data(), padding.size()));
    try {
        device.Execute(command);
    } catch (const Error::any& error) {
        if (error.Number() != timeout_number) {
            throw;
        }
        if (padded) {
            transmit_fragmentation_ = false;
        }
        SetTimedOut(timed_out_before);
        return false;
    }
    const std::string serial = command.product_id().serial;
    const VrellSerialNum reported =
        VrellSerialNum::FromReportedSerial(serial.substr(0, reported_serial_size));
    if (reported.type != VrellSerialNum::Invalid) {
        identity_.probe.identifier = reported;
    }
    return true;
}

void UDPConnection::Open(IDevice& device) {
    auto* base = dynamic_cast<DeviceBase*>(&device);
    if (HasOption(Options(), Options::UdpPermitFragmentedSendPackets)) {
        transmit_fragmentation_ = GetUdpPermitFragmentedSendPackets(Options());
        Logger().info(
            zel::format_text(transmit_override_text, EnabledText(transmit_fragmentation_)));
        if (base) {
            ProbeFragmentation(*base, false);
        }
    } else if (base) {
        base->ExpectError(timeout_number);
        bool answered = false;
        {
            const ScopedRetryLimit limit(MutableOptions(), padded_probe_retries);
            answered = ProbeFragmentation(*base, true);
        }
        if (!answered) {
            ProbeFragmentation(*base, false);
        }
    } else {
        // Nothing to probe with: stay within one unfragmented datagram.
        transmit_fragmentation_ = false;
    }

    if (HasOption(Options(), Options::UdpPermitFragmentedRecvPackets)) {
        receive_fragmentation_ = GetUdpPermitFragmentedRecvPackets(Options());
        Logger().info(zel::format_text(receive_override_text, EnabledText(receive_fragmentation_)));
    } else {
        receive_fragmentation_ = false;
        if (base) {
            const bool timed_out_before = HasTimedOut();
            const uint32_t largest = GetUdpMaxPacketSize(Options());
            const uint32_t wanted =
                largest > diagnostic_reply_fixed ? largest - diagnostic_reply_fixed : 0;
            const uint8_t empty_name[1] = {0};
            Command<xq::read_diagnostic_file> command(TargetSelector(0, 0, 0, -1),
                                                      ConstBuffer(empty_name, sizeof empty_name));
            command.SetRequestOffset(0);
            command.SetRequestSize(wanted);
            try {
                base->Execute(command);
                // The reply's payload less its fixed fields, as the 16-bit count it is.
                const auto got = static_cast<uint16_t>(command.ReplyPayloadSize());
                receive_fragmentation_ = got >= wanted;
            } catch (const Error::any&) {
                SetTimedOut(timed_out_before);
            }
        }
    }
    Logger().info(zel::format_text(fragmentation_text, EnabledText(transmit_fragmentation_),
                                   EnabledText(receive_fragmentation_)));
}

void UDPConnection::SetClock(zel::clock_function clock) {
    clock_ = clock ? std::move(clock) : zel::clock_function(zel::monotonic_microseconds);
}

void UDPConnection::SetSleep(std::function<void(std::uint64_t)> sleep) {
    if (sleep) {
        sleep_ = std::move(sleep);
    } else {
        sleep_ = [](uint64_t microseconds) {
            std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        };
    }
}

void UDPConnection::WaitForReboot(IDevice& device, zel::progress& progress) {
    const uint64_t start = clock_();
    const auto time_left = [&] {
        return SaturatingSubtract(udp_reboot_wait, SaturatingSubtract(clock_(), start));
    };
    zel::timed_progress timed(progress, udp_reboot_wait, clock_);
    timed.log(zel::log_level::info, std::string(), shutdown_wait_text);
    while (timed.should_continue() && time_left() > udp_shutdown_left) {
        sleep_(udp_shutdown_pause);
    }

    timed.log(zel::log_level::info, std::string(), restart_wait_text);
    uint64_t threshold = udp_first_report_left;
    std::string location = GetSearchLocation(Options());
    const std::vector<zel::sockets::network_interface> interfaces =
        zel::sockets::local_interfaces();
    // A connection made without the transport's pool searches with sockets of its own.
    zel::sockets::udp::allocator own_pool;
    zel::sockets::udp::allocator* pool = pool_ ? pool_ : &own_pool;
    while (timed.should_continue()) {
        const uint64_t left = time_left();
        if (left < threshold) {
            timed.log(
                zel::log_level::warning, std::string(),
                zel::format_text(still_waiting_text,
                                 zel::format_time(zel::time(udp_reboot_wait - left)).c_str()));
            threshold = SaturatingSubtract(threshold, udp_report_step);
        }
        try {
            RealProbeFinder finder(interfaces, &Options(), &timed, pool, management_port_);
            const FoundProbe found = FindProbe(identity_.probe.identifier, location, finder);
            // The probe keeps the identifier it had; only where it is may have changed.
            UDPIdentity fresh{
                FoundProbe{identity_.probe.identifier, found.address, FoundProbe::UdpTransport},
                identity_.host_name};
            const zel::sockets::port_number port = GetConnectionPort(
                interfaces, Options(), fresh, Logger(), socket_, management_port_);
            identity_ = std::move(fresh);
            endpoint_ = zel::sockets::ip_address_with_port(found.address, port);
            device.ExpectError(timeout_number);
            Open(device);
            return;
        } catch (const std::runtime_error&) {
            sleep_(udp_search_pause);
        }
    }
    Error::Raise(
        no_reboot_number,
        zel::format_text(no_reboot_text, zel::format_time(zel::time(udp_reboot_wait)).c_str()));
}

std::vector<uint8_t> UDPConnection::CommandDatagram(CommandBase& command) const {
    const MessageBuffer message = command.RequestBuffer();
    const auto header =
        BuildUDPHeader(udp_wire::Command, static_cast<uint16_t>(command.SequenceNumber() & 0xFFFF),
                       identity_.probe.identifier.MacAddress());
    const std::size_t size = static_cast<std::size_t>(message.size());
    std::vector<uint8_t> datagram(header.size() + size);
    std::memcpy(datagram.data(), header.data(), header.size());
    if (size != 0) {
        std::memcpy(datagram.data() + header.size(), message.data(), size);
    }
    return datagram;
}

MessageBuffer UDPConnection::Exchange(bool send, CommandBase& command, uint32_t& retries,
                                      zel::progress& progress) {
    const std::vector<uint8_t> datagram = CommandDatagram(command);
    std::vector<uint8_t> reply;
    const std::size_t capacity = udp_wire::HeaderSize + DatagramCapacity(Options());
    UDPExchange(socket_, datagram, reply, capacity, Options(), progress, retries, endpoint_,
                identity_.probe.identifier.ToString(), nullptr, send);
    return UDPReplyMessage(reply, identity_.probe.identifier.ToString());
}

MessageBuffer UDPConnection::Transact(IDevice&, CommandBase& command, uint32_t& retries,
                                      zel::logger&, zel::progress& progress) {
    return Exchange(true, command, retries, progress);
}

MessageBuffer UDPConnection::AwaitReply(IDevice&, CommandBase& command, uint32_t& retries,
                                        zel::logger&, zel::progress& progress) {
    return Exchange(false, command, retries, progress);
}

void UDPConnection::SendNoReply(CommandBase& command, uint32_t&, zel::logger& logger) {
    const std::vector<uint8_t> datagram = CommandDatagram(command);
    DiscardWaiting(socket_);
    for (unsigned attempt = 1;; ++attempt) {
        try {
            SendDatagram(socket_, datagram.data(), datagram.size(), endpoint_);
            return;
        } catch (const Error::category<ERRCAT_WINSOCK>& error) {
            logger.log(attempt == send_no_reply_attempts ? zel::log_level::warning
                                                         : zel::log_level::info,
                       std::string(), error.what());
            if (attempt == send_no_reply_attempts) {
                throw;
            }
        }
    }
}

zel::sockets::udp::socket CreateUnconnectedSocket(zel::sockets::udp::allocator& pool,
                                                  const OptionMap& options) {
    try {
        zel::sockets::udp::socket socket = pool.acquire();
        socket.set_non_blocking(true);
        const int size = static_cast<int>(DatagramCapacity(options));
        socket.set_send_buffer_size(size);
        socket.set_receive_buffer_size(size);
        return socket;
    } catch (const zel::sockets::error& error) {
        Error::ThrowSocketError(create_socket_text + std::string(error.what()));
    }
}

UDPTransport::UDPTransport(std::vector<zel::sockets::network_interface> interfaces,
                           zel::sockets::port_number management_port)
    : interfaces_(std::move(interfaces)), management_port_(management_port) {}

std::vector<FoundProbe> UDPTransport::Discover(VrellSerialNum::VrellType, const OptionMap&,
                                               zel::logger&) {
    return DiscoverAllProbes(pool_, interfaces_, 3000000, 5, management_port_);
}

std::shared_ptr<UDPConnection> UDPTransport::CreateConnection(const FoundProbe& probe,
                                                              const OptionMap& options,
                                                              zel::logger& logger) {
    zel::sockets::udp::socket socket = CreateUnconnectedSocket(pool_, options);
    UDPIdentity identity{FoundProbe{probe.identifier, probe.address, FoundProbe::UdpTransport},
                         zel::local_host_name()};
    const zel::sockets::port_number port =
        GetConnectionPort(interfaces_, options, identity, logger, socket, management_port_);
    auto connection = std::make_shared<UDPConnection>(
        logger, options, zel::sockets::ip_address_with_port(probe.address, port),
        std::move(identity), std::move(socket), &pool_, management_port_);
    connection->RecordUsage(usage_place_);
    return connection;
}

void UDPTransport::ForceDisconnect(const FoundProbe& probe, const OptionMap& options) {
    zel::sockets::udp::socket socket = CreateUnconnectedSocket(pool_, options);
    UDPIdentity identity{FoundProbe{probe.identifier, probe.address, FoundProbe::UdpTransport},
                         zel::local_host_name()};
    const auto reply = UDPManagementRequest(
        socket, zel::sockets::ip_address_with_port(probe.address, management_port_),
        udp_wire::Disconnect, options, identity, nullptr);
    const uint16_t status = ReplyStatus(reply);
    if (status != udp_wire::DisconnectDone) {
        Error::Raise(
            udp_lost_number,
            zel::format_text(force_refused_text, probe.identifier.ToString().c_str(), status));
    }
}

std::unique_ptr<IDevice> UDPTransport::ConnectDevice(const VrellSerialNum& identifier,
                                                     zel::logger& logger,
                                                     const OptionMap& options) {
    std::vector<zel::sockets::network_interface> interfaces = zel::sockets::local_interfaces();
    RealProbeFinder finder(interfaces, &options, &logger, &pool_, management_port_);
    std::string location = GetSearchLocation(options);
    const FoundProbe found = FindProbe(identifier, location, finder);
    try {
        std::unique_ptr<IDevice> device(
            CreateXQDevice(CreateConnection(found, options, logger), logger));
        logger.info(connected_text);
        return device;
    } catch (const Error::DeviceInUse&) {
        if (!GetForceDisconnect(options)) {
            throw;
        }
        logger.info(force_text);
        try {
            ForceDisconnect(found, options);
            logger.info(force_done_text);
        } catch (const Error::any& error) {
            logger.error(force_failed_text + std::string(error.what()));
            throw;
        }
        std::unique_ptr<IDevice> device(
            CreateXQDevice(CreateConnection(found, options, logger), logger));
        logger.info(connected_forced_text);
        return device;
    } catch (const Error::any& error) {
        logger.error(connect_failed_text + std::string(error.what()));
        throw;
    }
}

std::string UDPTransport::GetConnectionInfo(const VrellSerialNum&) {
    return std::string();
}

bool UDPTransport::SupportsKind(VrellSerialNum::VrellType kind) {
    return kind == 0 || kind == 2 || kind == 3;
}

OptionMap UDPTransport::DefaultOptions(const std::string&) {
    return GetOptionHelpTable(2);
}

std::shared_ptr<UDPTransport>
CreateUDPTransport(std::vector<zel::sockets::network_interface> interfaces) {
    return std::make_shared<UDPTransport>(std::move(interfaces));
}

} // namespace Nail
