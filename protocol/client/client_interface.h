#pragma once

// The entry of the probe protocol client, and the library's free functions that name threads:
// the text form of a thread identifier ("s0c1t2", "s0c0v1tc3") and the selectors of a thread
// mask.

#include "foundation/log/logger.h"
#include "foundation/log/logger_tee.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/udp_pool.h"
#include "foundation/settings/section.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/device.h"
#include "protocol/client/device_transport.h"
#include "protocol/client/found_probe.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/shared_ring_buffer.h"
#include "protocol/client/tcp_transport.h"
#include "protocol/messages/target_selector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Nail {

// The whole text as "s<soc>c<core>t<thread>" or "...v<thread>", optionally followed by
// "tc<context>", each number an unsigned 16-bit decimal. Other text raises std::runtime_error
// "Badly formatted thread id: <text>"; a number above 65535 raises std::out_of_range.
TargetSelector ParseThreadId(const std::string& text);
// The text split at every ",", each piece parsed with ParseThreadId, in order.
std::vector<TargetSelector> ParseThreadIdList(const std::string& text);
// One selector (soc, core, t, no context) for every set bit t of the mask, ascending.
std::vector<TargetSelector> SelectorsForThreadMask(std::uint32_t soc, std::uint32_t core,
                                                   std::uint8_t mask);
// The client's entry: lists probes, connects them and lets callers listen to what the client
// logs. Devices made through an interface log into it and use its sockets, so they must go
// before it does.
class Interface {
public:
    Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    virtual ~Interface();

    // The probes of the kind (VrellSerialNum::Invalid: of any kind) that can be reached now.
    virtual std::vector<FoundProbe> DiscoverProbes(std::uint32_t kind,
                                                   const OptionMap& options) = 0;
    // A new device for the probe, with the stored user options filling what options lacks.
    virtual std::unique_ptr<IDevice> OpenDevice(const VrellSerialNum& identifier,
                                                const OptionMap& options) = 0;
    // As OpenDevice; a previous device's options are then copied into the new one.
    virtual std::unique_ptr<IDevice> ConnectDevice(const std::shared_ptr<IDevice>& previous,
                                                   const VrellSerialNum& identifier,
                                                   const OptionMap& options) = 0;
    // More about how the probe is reached; empty when there is nothing more or no transport.
    virtual std::string GetConnectionInfo(const VrellSerialNum& identifier) = 0;
    virtual OptionMap GetDefaultOptions(const std::string& identifier_text) = 0;
    // The logger is not owned; it must be removed before it goes.
    virtual void AddLogger(zel::logger& logger) = 0;
    virtual void RemoveLogger(zel::logger& logger) = 0;
};

// The one implementation: the UDP, TCP and external transports, asked in that order.
class NailImplementation final : public Interface {
public:
    NailImplementation();
    ~NailImplementation() override;

    std::vector<FoundProbe> DiscoverProbes(std::uint32_t kind, const OptionMap& options) override;
    std::unique_ptr<IDevice> OpenDevice(const VrellSerialNum& identifier,
                                        const OptionMap& options) override;
    std::unique_ptr<IDevice> ConnectDevice(const std::shared_ptr<IDevice>& previous,
                                           const VrellSerialNum& identifier,
                                           const OptionMap& options) override;
    std::string GetConnectionInfo(const VrellSerialNum& identifier) override;
    OptionMap GetDefaultOptions(const std::string& identifier_text) override;
    void AddLogger(zel::logger& logger) override;
    void RemoveLogger(zel::logger& logger) override;

    // The first transport that serves the kind; none raises 0x70003 naming `name`.
    Transport& FindTransport(std::uint32_t kind, const std::string& name);
    Transport& FindTransportFor(const VrellSerialNum& identifier);

    // The stored user options merged under a copy of the caller's.
    OptionMap MergedOptions(const OptionMap& options) const;
    zel::logger& Logger() { return logger_tee_; }
    const std::shared_ptr<SharedRingBuffer>& TransactionRing() const { return ring_; }

private:
    zel::sockets::udp::allocator pool_;
    zel::persistence::iosection user_options_;
    std::vector<std::shared_ptr<Transport>> transports_;
    LegacyOptionSettings stored_options_;
    std::vector<zel::sockets::network_interface> interfaces_;
    std::shared_ptr<SharedRingBuffer> ring_;
    zel::logger_tee logger_tee_;
};

// A new interface, owned by the caller. Failures of construction propagate.
Interface* CreateInterface();

// The lock that every opening of this process's diagnostics ring holds.
std::recursive_mutex& TransactionRingLock();
// The ring's text without its first line, which may have lost its start when the ring wrapped:
// everything up to and including the first line feed goes. Text without a line feed stays.
std::string DiagnosticLogText(const std::string& ring_text);
// The diagnostics ring's text, opened as an interface opens it, through DiagnosticLogText;
// empty when there is no ring.
std::string ReadDiagnosticLog();

// Grouping selectors per core is GroupThreadsByCore (protocol/messages/xq_device_support.h).

} // namespace Nail
