#pragma once

// The connected probe that speaks the older xq dialect: the network, USB and trace probes of the
// Vrell NG family, older probes of the family, and the probe server reached over UDP. It turns
// each device operation into xq commands, keeps the probe's firmware version and the active
// thread context of each target, changes probe settings only for the duration of a reset or an
// ASID access, and collects trace data that the probe streams over a UDP socket of its own.

#include "foundation/net/ip_address.h"
#include "protocol/client/device_base.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

// The probe types that the product identification names (a "Vrell NG" product, by model).
constexpr uint32_t kZaZezTypeCode = 0x25;
constexpr uint32_t kZaZezCJtagTypeCode = 0x26;
constexpr uint32_t kZaRedadTypeCode = 0x20;
constexpr uint32_t kRaDodTypeCode = 0x24;

// The receiving end of a UDP trace collection.
class TraceDatagramSource {
public:
    virtual ~TraceDatagramSource() = default;
    // The local port the probe is told to send to.
    virtual uint16_t LocalPort() = 0;
    // Waits up to the time-out for one datagram. False when none came; otherwise `size` bytes
    // of it (never more than `capacity`) are in the buffer and `sender` is where it came from.
    // Socket failures raise zel::sockets::error.
    virtual bool Receive(uint64_t timeout_us, uint8_t* buffer, std::size_t capacity,
                         std::size_t& size, zel::ip_address& sender) = 0;
};

// Opens the receiving end on the local address, at the first free port of [first, end).
using TraceSourceFactory = std::function<std::unique_ptr<TraceDatagramSource>(
    zel::ip_address local, uint16_t first_port, uint16_t end_port)>;

// The UDP socket that trace collections use unless a test gives another source.
std::unique_ptr<TraceDatagramSource> OpenUdpTraceSource(zel::ip_address local, uint16_t first_port,
                                                        uint16_t end_port);

class XQDevice final : public DeviceBase {
public:
    // Opens the connection for this device and, unless that timed out, reads the probe's
    // firmware version. A test may hand in a command logger of its own.
    XQDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
             std::shared_ptr<CommandLogger> command_logger = nullptr);
    ~XQDevice() override;

#include "protocol/client/device_overrides.inc"

    // Older firmware sizes the registers of some processor kinds by the tables of kind 4.
    RegisterList RegisterEntries(const std::vector<uint32_t>& ids, uint32_t abi) override;

    // Where trace collections receive their datagrams; a test may give its own source. An
    // empty factory restores the UDP socket.
    void SetTraceSourceFactory(TraceSourceFactory factory);

private:
    // Sets a probe setting for the duration of one reset (see Reset).
    class ResetSettings;

    void ResetAndDebug(const TargetSelector& target);
    void TapReset();
    // The access options that the memory, register and context commands carry for a core.
    AccessOptions CoreOptions(const TargetSelector& target);
    [[noreturn]] static void Unsupported(const char* text = "");

    FirmwareVersion version_;
    std::map<TargetSelector, uint8_t> active_tcs_;
    TraceSourceFactory trace_sources_;
};

// A new XQ device over the connection, owned by the caller alone.
IDevice* CreateXQDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger);

} // namespace Nail
