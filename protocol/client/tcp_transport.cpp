#include "protocol/client/tcp_transport.h"

#include "foundation/net/connection.h"
#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"
#include "foundation/os/timer.h"
#include "foundation/settings/time_spec.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_common.h"
#include "protocol/client/device_base.h"
#include "protocol/client/probe_ownership.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/client/tsl_connect.h"
#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/tsl_connect.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

namespace Nail {

namespace {

constexpr uint32_t transport_unsupported_number = 0x120003;

constexpr uint64_t microseconds_per_second = 1000000;
constexpr uint64_t no_limit = std::numeric_limits<uint64_t>::max();
// Bytes asked of the socket at a time when a frame is incomplete.
constexpr std::size_t receive_chunk = 4096;

// The probe kind this transport serves.
constexpr VrellSerialNum::VrellType served_kind = VrellSerialNum::Quillbox;

// Log records that a probe server sends unasked.
constexpr uint16_t log_record_id = 255;
constexpr std::size_t log_source_offset = 16;
constexpr std::size_t log_source_width = 31;
constexpr std::size_t log_level_offset = 47;
constexpr std::size_t log_text_offset = 48;

// Command-log dump limit of the connect exchange.
constexpr int connect_data_limit = 32;

// Packet sizes: the fallback for a default of 0, and the most a length word can carry.
constexpr uint32_t default_packet_size = 8192;
constexpr uint32_t largest_packet_size = 65535;
// A receive limit never refuses the replies that open a connection (connect, probe
// information), or no connection could be made at all.
constexpr uint32_t least_receive_limit = 1024;

constexpr uint32_t largest_port = 65535;

// The reboot wait: its whole length, the part given to the probe to shut down, the first
// reporting threshold and its step, and the pauses.
constexpr uint64_t reboot_wait = 480 * microseconds_per_second;
constexpr uint64_t shutdown_left = 420 * microseconds_per_second;
constexpr uint64_t first_report_left = 360 * microseconds_per_second;
constexpr uint64_t report_step = 60 * microseconds_per_second;
constexpr uint64_t shutdown_pause = 1 * microseconds_per_second;
constexpr uint64_t search_pause = 6 * microseconds_per_second;

const char* const failsafe_text = "Found probe in failsafe mode at %s, connecting using UDP";
const char* const found_text = "Found probe at %s, connecting using TCP";
const char* const no_failsafe_transport_text =
    "No UDP transport is available for probes in failsafe mode";
const char* const bad_port_text = "The option tcp-port=%u does not name a TCP port";
const char* const connect_timeout_text = "Timeout from tcp::connect";
const char* const connect_error_text = "Error from tcp::connect: ";
const char* const keep_alive_text = "Failed to set SO_KEEPALIVE: %s";
const char* const held_by_me_text =
    "The probe is held by %s, which looks like this user on this host; connecting with the "
    "option force-disconnect takes it over";
const char* const disconnected_text = "TCP socket disconnected.  Attempting to reopen connection";
const char* const lost_text = "TCP socket disconnected";
const char* const connection_lost_text = "The connection to the probe was lost";
const char* const short_frame_text =
    "Received a message whose length word %u is shorter than its 16-byte header";
const char* const long_frame_text =
    "Received a message with %u payload bytes, more than the receive limit of %u bytes";
const char* const short_log_text =
    "Ignored a log record of %u bytes, too short to hold its source and level";
const char* const failsafe_boot_text = "The probe has booted into failsafe mode";

// Failures that mean the peer has gone rather than that an operation failed.
bool IsDisconnection(const zel::sockets::error& error) {
    if (dynamic_cast<const zel::sockets::closed*>(&error) != nullptr) {
        return true;
    }
    return error.code() == EPIPE || error.code() == ENOTCONN;
}

// The text as the logger gets it: one line, the peer's control bytes escaped.
std::string LogText(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return zel::escape(text);
}

} // namespace

Transport::~Transport() = default;

std::optional<std::int64_t> ParseSignedInteger(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    std::int64_t value = 0;
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// --- TCPDevice -------------------------------------------------------------------------------

TCPDevice::TCPDevice(const VrellSerialNum& identifier,
                     const zel::sockets::ip_address_with_port& address,
                     std::vector<zel::sockets::network_interface> interfaces, zel::logger& logger,
                     const OptionMap& options, zel::sockets::udp::allocator* pool,
                     const TCPConnectionSetup& setup)
    : DeviceTransport(logger, options, setup.counter_name, setup.lock_directory),
      identifier_(identifier), address_(address), interfaces_(std::move(interfaces)), pool_(pool),
      identify_port_(setup.identify_port), clock_(zel::monotonic_microseconds),
      sleep_([](uint64_t microseconds) {
          std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
      }) {
    receive_buffer_.reserve(2 * std::size_t{MaxTransmitPayload(0)});
}

TCPDevice::~TCPDevice() = default;

void TCPDevice::SetClock(zel::clock_function clock) {
    clock_ = clock ? std::move(clock) : zel::clock_function(zel::monotonic_microseconds);
}

void TCPDevice::SetSleep(sleep_function sleep) {
    if (sleep) {
        sleep_ = std::move(sleep);
    }
}

uint64_t TCPDevice::Deadline(uint64_t time_allowed) const {
    if (time_allowed == no_limit) {
        return no_limit;
    }
    const uint64_t now = clock_();
    return time_allowed > no_limit - now ? no_limit - 1 : now + time_allowed;
}

uint64_t TCPDevice::TimeLeft(uint64_t deadline) const {
    if (deadline == no_limit) {
        return zel::sockets::no_timeout;
    }
    return SaturatingSubtract(deadline, clock_());
}

zel::ip_address TCPDevice::GetAddress() {
    return socket_.local_address().address;
}

std::string TCPDevice::GetName() {
    return zel::to_string(address_.address);
}

uint64_t TCPDevice::GetTimeout() {
    if (HasOption(Options(), Options::CommandTimeout)) {
        return GetCommandTimeout(Options());
    }
    return GetTcpCommandTimeout(Options());
}

void TCPDevice::SetTimeout(uint64_t microseconds) {
    SetCommandTimeout(MutableOptions(), microseconds);
}

VrellSerialNum TCPDevice::GetIdentifier() {
    return identifier_;
}

uint32_t TCPDevice::ReadPacketSizeOption(const std::string& name, uint32_t default_size) {
    uint64_t size = default_size == 0 ? default_packet_size : default_size;
    if (HasOption(Options(), name)) {
        if (const auto number = ParseSignedInteger(GetOptionText(Options(), name))) {
            size = static_cast<uint64_t>(*number);
        }
    }
    return static_cast<uint32_t>(std::min<uint64_t>(size, largest_packet_size));
}

uint32_t TCPDevice::MaxTransmitPayload(uint32_t default_size) {
    return ReadPacketSizeOption(Options::TransmitPacketSize.name, default_size);
}

uint32_t TCPDevice::MaxReceivePayload(uint32_t default_size) {
    return ReadPacketSizeOption(Options::ReceivePacketSize.name, default_size);
}

uint32_t TCPDevice::ReceiveLimit() {
    if (!HasOption(Options(), Options::ReceivePacketSize.name)) {
        return largest_packet_size;
    }
    return std::max(MaxReceivePayload(0), least_receive_limit);
}

bool TCPDevice::IsOpen() const {
    return static_cast<bool>(socket_);
}

void TCPDevice::CloseSocket() {
    receive_buffer_.clear();
    socket_ = zel::sockets::tcp::socket();
}

void TCPDevice::Open(IDevice& device) {
    try {
        EnsureConnected(device, GetTcpConnectTimeout(Options()));
    } catch (const zel::sockets::error& error) {
        Error::ThrowSocketError(error.what());
    } catch (const Error::code<ERRCAT_NAIL, 2>&) {
        Error::Raise(lost_number);
    }
}

void TCPDevice::EnsureConnected(IDevice& device, uint64_t time_allowed) {
    if (!IsOpen()) {
        Connect(device, time_allowed);
    }
}

void TCPDevice::Connect(IDevice& device, uint64_t time_allowed) {
    const uint64_t deadline = Deadline(time_allowed);
    receive_buffer_.clear();
    try {
        socket_ = zel::sockets::tcp::connect(address_, time_allowed);
    } catch (const zel::sockets::operation_timed_out&) {
        Logger().log(zel::log_level::info, std::string(), connect_timeout_text);
        Error::Raise(timeout_number);
    } catch (const zel::sockets::error& error) {
        Logger().log(zel::log_level::info, std::string(),
                     connect_error_text + std::string(error.what()));
        Error::Raise(timeout_number);
    }
    try {
        // Each request goes out whole at once: none waits for the probe to acknowledge the last.
        socket_.set_no_delay(true);
    } catch (const zel::sockets::error&) {
        // Requests then leave as the kernel's coalescing lets them, which is slower only.
    }
    if (GetKeepAlive(Options())) {
        try {
            socket_.set_keep_alive(true);
        } catch (const zel::sockets::error& error) {
            Logger().log(zel::log_level::info, std::string(),
                         zel::format_text(keep_alive_text, error.what()));
        }
    }
    Introduce(device, deadline);
}

void TCPDevice::Introduce(IDevice& device, uint64_t deadline) {
    Command<tsl::connect> command;
    FillConnectRequest(command, std::string(), Options(), zel::local_host_name());
    // Only the first connect request of a connection may take the probe over; reconnections
    // never do.
    SetForceDisconnect(MutableOptions(), false);

    auto* base = dynamic_cast<DeviceBase*>(&device);
    if (base != nullptr) {
        base->LogRequest(command, connect_data_limit);
    }
    try {
        const CommandBase* to_send = &command;
        for (;;) {
            const MessageBuffer reply = SendAndReceive(to_send, Logger(), deadline);
            try {
                command.AcceptReply(reply);
                break;
            } catch (const invalid_sequence_number&) {
                // Not the answer to this request: wait for the next message.
                to_send = nullptr;
            }
        }
    } catch (Error::any& error) {
        CloseSocket();
        if (const auto* in_use = dynamic_cast<const Error::DeviceInUse*>(&error)) {
            if (IsOwnedByMe(in_use->host_identifier, interfaces_)) {
                Logger().log(zel::log_level::info, std::string(),
                             zel::format_text(held_by_me_text,
                                              zel::escape(in_use->host_identifier).c_str()));
            }
        }
        if (base != nullptr) {
            base->LogFailure(command, 0, error.what(), error.Number(), connect_data_limit);
        }
        throw;
    } catch (...) {
        // A connection that has not been introduced must not carry commands.
        CloseSocket();
        throw;
    }
    if (base != nullptr) {
        base->LogReply(command, 0, connect_data_limit);
    }
}

bool TCPDevice::PeerHasClosed() {
    if (!IsOpen() || !zel::sockets::is_readable(socket_)) {
        return false;
    }
    char byte = 0;
    const ssize_t peeked = ::recv(socket_.descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked == 0) {
        return true;
    }
    return peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

MessageBuffer TCPDevice::Transact(IDevice& device, CommandBase& command, uint32_t& retries,
                                  zel::logger& logger, zel::progress&) {
    retries = 0;
    return Exchange(device, command, logger, Deadline(GetTimeout()));
}

MessageBuffer TCPDevice::AwaitReply(IDevice&, CommandBase&, uint32_t& retries, zel::logger& logger,
                                    zel::progress&) {
    retries = 0;
    if (!IsOpen()) {
        // The connection that carried the request has gone, and its reply with it.
        Error::Raise(lost_number, connection_lost_text);
    }
    return SendAndReceive(nullptr, logger, Deadline(GetTimeout()));
}

void TCPDevice::RecoverAfterTimeout(IDevice&) {
    CloseSocket();
}

MessageBuffer TCPDevice::Exchange(IDevice& device, CommandBase& command, zel::logger& logger,
                                  uint64_t deadline) {
    EnsureConnected(device, TimeLeft(deadline));
    if (PeerHasClosed()) {
        // Nothing was sent on this connection since it went, so a new one loses nothing.
        logger.log(zel::log_level::debug, std::string(), disconnected_text);
        CloseSocket();
        EnsureConnected(device, TimeLeft(deadline));
    }
    return SendAndReceive(&command, logger, deadline);
}

MessageBuffer TCPDevice::SendAndReceive(const CommandBase* command, zel::logger& logger,
                                        uint64_t deadline) {
    try {
        if (command != nullptr) {
            const MessageBuffer request = command->RequestBuffer();
            socket_.send_all(request.data(), static_cast<std::size_t>(request.size()));
        }
        return ReceiveMessage(logger, deadline);
    } catch (const zel::sockets::error& error) {
        CloseSocket();
        if (IsDisconnection(error)) {
            logger.log(zel::log_level::debug, std::string(), lost_text);
            Error::Raise(lost_number, connection_lost_text);
        }
        Error::ThrowSocketError(error.what());
    }
}

MessageBuffer TCPDevice::ReceiveMessage(zel::logger& logger, uint64_t deadline) {
    for (;;) {
        uint8_t header[kTslHeaderSize];
        ReceiveExact(header, sizeof header, deadline);
        const uint16_t length = GetU16(header);
        if (length < kTslHeaderSize) {
            // The stream cannot be followed any further.
            CloseSocket();
            Error::Raise(short_payload_number, zel::format_text(short_frame_text, length));
        }
        const uint32_t payload = length - kTslHeaderSize;
        const uint32_t limit = ReceiveLimit();
        if (payload > limit) {
            CloseSocket();
            Error::ThrowGeneric(zel::format_text(long_frame_text, payload, limit));
        }
        MessageBuffer message = MessageBuffer::Allocate(length);
        std::memcpy(message.data(), header, sizeof header);
        if (payload != 0) {
            ReceiveExact(message.data() + kTslHeaderSize, payload, deadline);
        }
        if (GetU16(header + 2) == log_record_id) {
            PassLogRecord(logger, message);
            continue;
        }
        return message;
    }
}

void TCPDevice::ReceiveExact(uint8_t* destination, std::size_t count, uint64_t deadline) {
    while (receive_buffer_.size() < count) {
        zel::sockets::wait_set set;
        set.add(socket_);
        zel::sockets::wait_result ready;
        try {
            ready = zel::sockets::wait(set, TimeLeft(deadline));
        } catch (const zel::sockets::failure& failure) {
            CloseSocket();
            Error::ThrowSocketError(failure.what());
        }
        if (ready.timed_out()) {
            CloseSocket();
            Error::Raise(timeout_number);
        }
        // Whatever has arrived, up to a chunk: bytes of the next message wait in the buffer,
        // which lives as long as the connection, so a frame usually takes one receive.
        const std::size_t held = receive_buffer_.size();
        const std::size_t room = std::max(count - held, receive_chunk);
        receive_buffer_.resize(held + room);
        std::size_t received = 0;
        try {
            received = socket_.receive(receive_buffer_.data() + held, room);
        } catch (...) {
            receive_buffer_.resize(held);
            throw;
        }
        receive_buffer_.resize(held + received);
    }
    std::memcpy(destination, receive_buffer_.data(), count);
    receive_buffer_.erase(receive_buffer_.begin(),
                          receive_buffer_.begin() + static_cast<std::ptrdiff_t>(count));
}

void TCPDevice::PassLogRecord(zel::logger& logger, const MessageBuffer& record) {
    const auto size = static_cast<std::size_t>(record.size());
    if (size < log_text_offset) {
        logger.log(zel::log_level::debug, std::string(),
                   zel::format_text(short_log_text, static_cast<unsigned>(size)));
        return;
    }
    const auto* source = reinterpret_cast<const char*>(record.data() + log_source_offset);
    const std::size_t source_size = ::strnlen(source, log_source_width);
    const int level = record.data()[log_level_offset];
    logger.log(level, zel::escape(std::string(source, source_size)),
               LogText(record.data() + log_text_offset, size - log_text_offset));
}

void TCPDevice::WaitForReboot(IDevice& device, zel::progress& progress) {
    CloseSocket();
    const uint64_t deadline = Deadline(reboot_wait);
    zel::timed_progress timed(progress, reboot_wait, clock_);

    timed.log(zel::log_level::info, std::string(), shutdown_wait_text);
    while (timed.should_continue() && TimeLeft(deadline) > shutdown_left) {
        sleep_(shutdown_pause);
    }

    timed.log(zel::log_level::info, std::string(), restart_wait_text);
    uint64_t threshold = first_report_left;
    std::string location = GetSearchLocation(Options());
    const uint32_t port = GetTcpPort(Options());

    while (timed.should_continue()) {
        const uint64_t left = TimeLeft(deadline);
        if (left < threshold) {
            timed.log(zel::log_level::warning, std::string(),
                      zel::format_text(still_waiting_text,
                                       zel::format_time(zel::time(reboot_wait - left)).c_str()));
            threshold = SaturatingSubtract(threshold, report_step);
        }
        std::optional<FoundProbe> found;
        try {
            RealProbeFinder finder(zel::sockets::local_interfaces(), &Options(), &timed, pool_,
                                   identify_port_);
            found = FindProbe(identifier_, location, finder);
            if (found->IsTcp()) {
                address_ = zel::sockets::ip_address_with_port(
                    found->address, zel::sockets::port_number(static_cast<unsigned short>(port)));
                device.ExpectError(timeout_number);
                Open(device);
                return;
            }
        } catch (const std::runtime_error&) {
            sleep_(search_pause);
            continue;
        }
        Error::Raise(lost_number, failsafe_boot_text);
    }
    Error::Raise(lost_number, zel::format_text(no_reboot_text,
                                               zel::format_time(zel::time(reboot_wait)).c_str()));
}

std::shared_ptr<TCPDevice> CreateTCPDevice(const VrellSerialNum& identifier,
                                           const zel::sockets::ip_address_with_port& address,
                                           std::vector<zel::sockets::network_interface> interfaces,
                                           zel::logger& logger, const OptionMap& options,
                                           zel::sockets::udp::allocator* pool,
                                           const TCPConnectionSetup& setup) {
    return std::make_shared<TCPDevice>(identifier, address, std::move(interfaces), logger, options,
                                       pool, setup);
}

// --- TCPTransport ----------------------------------------------------------------------------

TCPTransport::TCPTransport(std::shared_ptr<Transport> failsafe, zel::sockets::udp::allocator* pool,
                           const TCPConnectionSetup& setup)
    : failsafe_(std::move(failsafe)), pool_(pool), setup_(setup) {}

std::vector<FoundProbe> TCPTransport::Discover(VrellSerialNum::VrellType, const OptionMap&,
                                               zel::logger&) {
    return {};
}

std::unique_ptr<IDevice> TCPTransport::ConnectDevice(const VrellSerialNum& identifier,
                                                     zel::logger& logger,
                                                     const OptionMap& options) {
    std::vector<zel::sockets::network_interface> interfaces = zel::sockets::local_interfaces();
    RealProbeFinder finder(interfaces, &options, &logger, pool_, setup_.identify_port);
    std::string location = GetSearchLocation(options);
    const FoundProbe found = FindProbe(identifier, location, finder);
    const std::string where = zel::to_string(found.address);

    if (!found.IsTcp() && GetOptionText(options, Options::TcpPort.name).empty()) {
        logger.log(zel::log_level::debug, std::string(),
                   zel::format_text(failsafe_text, where.c_str()));
        if (!failsafe_) {
            Error::Raise(transport_unsupported_number, no_failsafe_transport_text);
        }
        return failsafe_->ConnectDevice(found.identifier, logger, options);
    }

    logger.log(zel::log_level::debug, std::string(), zel::format_text(found_text, where.c_str()));
    const uint32_t port = GetTcpPort(options);
    if (port == 0 || port > largest_port) {
        Error::ThrowGeneric(zel::format_text(bad_port_text, port));
    }
    const zel::sockets::ip_address_with_port address(
        found.address, zel::sockets::port_number(static_cast<unsigned short>(port)));
    std::shared_ptr<TCPDevice> connection = CreateTCPDevice(
        found.identifier, address, std::move(interfaces), logger, options, pool_, setup_);
    return std::unique_ptr<IDevice>(CreateTamselDevice(std::move(connection), logger));
}

std::string TCPTransport::GetConnectionInfo(const VrellSerialNum&) {
    return std::string();
}

bool TCPTransport::SupportsKind(VrellSerialNum::VrellType kind) {
    return kind == served_kind;
}

OptionMap TCPTransport::DefaultOptions(const std::string&) {
    return GetOptionHelpTable(served_kind);
}

std::shared_ptr<TCPTransport> CreateTCPTransport(std::shared_ptr<Transport> failsafe,
                                                 zel::sockets::udp::allocator* pool) {
    return std::make_shared<TCPTransport>(std::move(failsafe), pool);
}

} // namespace Nail
