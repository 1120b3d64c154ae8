#pragma once

// The transport of simulators and of probes attached to this host. Neither is driven by the
// client directly: a probe server program on this host drives them and speaks the Tamsel
// dialect over TCP. To connect, the transport looks for a server that already serves the wanted
// identifier in the same-host service registry; when there is none it starts one, waits until
// it has published itself and connects to it on the loopback address. An XQ-sim identifier
// names a server that runs already: it is connected to, or found, only through the registry.
// The transport also knows the simulators installed on this host, from their description
// files, and lists the probes that a probe server reports as attached.

#include "foundation/ipc/service_discovery.h"
#include "foundation/log/logger.h"
#include "foundation/net/network_interface.h"
#include "foundation/net/udp_pool.h"
#include "foundation/os/process.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/tcp_transport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace External {

// The directories that may hold simulator description files, in search order: "simulators"
// under the per-user configuration directory (when there is one), then "Hardware
// Support/Simulators" under the installations that the "Path" and "Path_64" entries of the
// "ZIZ" settings name (each once).
std::vector<std::string> DefaultSimulatorDirectories();

// Where the transport looks for things. Real clients keep the defaults; tests give their own.
struct ExternalSetup {
    std::vector<std::string> simulator_directories = DefaultSimulatorDirectories();
    sd::registry_options registry;
    Nail::TCPConnectionSetup connection;
    // The pause between two looks for a started server's service.
    std::function<void(std::uint64_t microseconds)> sleep;
    // How many looks a started server has to publish its service before the connection fails
    // (at least one).
    unsigned looks = 20;
};

class ExternalTransport : public Nail::Transport {
public:
    using SimulatorTable = std::map<VrellSerialNum, Nail::OptionMap>;

    ExternalTransport(std::vector<zel::sockets::network_interface> interfaces,
                      zel::sockets::udp::allocator* pool, ExternalSetup setup = ExternalSetup());
    ~ExternalTransport() override;

    std::vector<FoundProbe> Discover(VrellSerialNum::VrellType kind, const Nail::OptionMap& options,
                                     zel::logger& logger) override;
    // Connects to the server that serves the identifier, starting one when none does.
    std::unique_ptr<Nail::IDevice> ConnectDevice(const VrellSerialNum& identifier,
                                                 zel::logger& logger,
                                                 const Nail::OptionMap& options) override;
    // For an installed simulator: its "ziz" option with variables expanded; else empty.
    std::string GetConnectionInfo(const VrellSerialNum& identifier) override;
    bool SupportsKind(VrellSerialNum::VrellType kind) override;
    Nail::OptionMap DefaultOptions(const std::string& identifier_text) override;

    // A Tamsel device connected to the server of the service; nothing when the server cannot
    // be reached.
    virtual std::unique_ptr<Nail::IDevice> ConnectToServer(const VrellSerialNum& identifier,
                                                           const sd::service_description& service,
                                                           zel::logger& logger,
                                                           const Nail::OptionMap& options);

    // A copy of the installed-simulator table, read anew when it is empty or refresh is set.
    SimulatorTable InstalledSimulators(bool refresh);
    // The installed simulator's options, completed by the entries of options that it does
    // not set itself.
    Nail::OptionMap SimulatorOptions(const VrellSerialNum& identifier,
                                     const Nail::OptionMap& options);
    // The probe server's path, from "xq-sim-location".
    std::string ServerProgram(const Nail::OptionMap& options);
    // The server's arguments (without the program) for serving the identifier.
    std::vector<std::string> ServerArguments(const VrellSerialNum& identifier,
                                             const Nail::OptionMap& options);
    // Starts the server in the background; it keeps running when the handle goes.
    ipc::process StartServer(const std::vector<std::string>& arguments, zel::logger& logger,
                             const Nail::OptionMap& options);
    // The BusBlaster probes that the server program reports; empty when it fails.
    std::vector<VrellSerialNum> ListAttachedProbes(const Nail::OptionMap& options,
                                                   zel::logger& logger);

    // The probes of the kind that running servers publish in the registry, each on the loopback
    // address with the port its server listens on, in the registry's order.
    std::vector<FoundProbe> PublishedProbes(VrellSerialNum::VrellType kind);

private:
    std::optional<sd::service_description> Resolve(const VrellSerialNum& identifier);
    void Pause(std::uint64_t microseconds);

    SimulatorTable simulators_;
    std::mutex table_lock_;
    std::vector<zel::sockets::network_interface> interfaces_;
    zel::sockets::udp::allocator* pool_;
    ExternalSetup setup_;
};

std::shared_ptr<ExternalTransport>
CreateExternalTransport(std::vector<zel::sockets::network_interface> interfaces,
                        zel::sockets::udp::allocator* pool, ExternalSetup setup = ExternalSetup());

} // namespace External
