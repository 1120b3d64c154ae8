#pragma once

// One comms object per comms kind for the whole process: every hardware probe and probe server
// shares the probe-protocol comms, every demonstration target the demonstration comms, and so on.
// The comms registry keeps the objects; CreateComms finds or makes the one a probe kind needs.

#include "debug/comms/comms.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/found_probe.h"
#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zel {
class logger;
}

class CGenericThread;
class NailInterfaceHolder;

// Builds the comms object of one kind key from the registry's logger and notification callback.
// An empty result means the kind has no comms here.
using CommsMaker = std::function<CommsPtr(zel::logger& logger, const CommsNotifier& notify)>;

// Builds the GDB remote comms of one thread of a target reached through a gdbserver: over the
// target's comms, for the thread, from the attach's option text (the server's address).
using GdbServerAttachMaker = std::function<CommsPtr(
    const CommsPtr& targetComms, CGenericThread& thread, const std::string& options)>;

namespace comms_factory {

// The kind keys: the remote kinds and the demonstration are their own keys, every other probe
// kind shares the probe-protocol key.
constexpr std::int32_t probe_protocol_key = 0;
constexpr std::int32_t gdbserver_key = VrellSerialNum::GdbServer;
constexpr std::int32_t linux_key = VrellSerialNum::Linux;
constexpr std::int32_t demo_key = VrellSerialNum::Demo;

std::int32_t KeyOfKind(std::int32_t kind);

// Replaces the process-wide maker of a kind key (a test injects its own this way) and returns the
// one it replaced. Comms objects already made are kept until their registry is cleared.
CommsMaker SetMaker(std::int32_t key, CommsMaker maker);
CommsMaker GetMaker(std::int32_t key);

// Installs a maker for the lifetime of the object and puts the earlier one back afterwards.
class ScopedMaker {
public:
    ScopedMaker(std::int32_t key, CommsMaker maker);
    ScopedMaker(const ScopedMaker&) = delete;
    ScopedMaker& operator=(const ScopedMaker&) = delete;
    ~ScopedMaker();

private:
    std::int32_t key;
    CommsMaker previous;
};

// The process-wide maker of per-thread gdbserver comms: the GDB remote protocol's unless a test
// sets another. Returns the maker it replaced.
GdbServerAttachMaker SetGdbServerAttachMaker(GdbServerAttachMaker maker);
// The comms the maker builds. std::runtime_error "AttachGdbServer is not supported by this comms
// type" without a maker or when it builds none.
CommsPtr MakeGdbServerAttachment(const CommsPtr& targetComms, CGenericThread& thread,
                                 const std::string& options);

// Installs an attach maker for the lifetime of the object and puts the earlier one back.
class ScopedGdbServerAttachMaker {
public:
    explicit ScopedGdbServerAttachMaker(GdbServerAttachMaker maker);
    ScopedGdbServerAttachMaker(const ScopedGdbServerAttachMaker&) = delete;
    ScopedGdbServerAttachMaker& operator=(const ScopedGdbServerAttachMaker&) = delete;
    ~ScopedGdbServerAttachMaker();

private:
    GdbServerAttachMaker previous;
};

} // namespace comms_factory

// The comms registry: the comms objects made so far, by kind key.
class CGlobalComms {
public:
    CGlobalComms(zel::logger& logger, CommsNotifier notify);
    CGlobalComms(const CGlobalComms&) = delete;
    CGlobalComms& operator=(const CGlobalComms&) = delete;
    ~CGlobalComms();

    // The one comms object of the probe kind, made on first use. A maker that throws leaves the
    // entry empty, so that the next call tries again; no comms at all is
    // Scripting::TargetNotFound.
    CommsPtr Create(std::int32_t kind);

    // Probe-level services that need no connected probe; they reach the probe protocol client
    // through the probe-protocol comms.
    void ForceDisconnectOwner(const VrellSerialNum& probe, const Nail::OptionMap& options,
                              zel::logger& logger);
    void XQResetUnconnectedTarget(const VrellSerialNum& probe, const Nail::OptionMap& options,
                                  zel::logger& logger);
    std::vector<FoundProbe> DiscoverProbes(std::uint32_t connectionKind,
                                           const Nail::OptionMap& options, zel::logger& logger);

    // Drops every comms object; the next Create makes a new one.
    void Clear();

    zel::logger& Logger() const { return logger; }

private:
    NailInterfaceHolder& ProtocolClient();

    std::map<std::int32_t, CommsPtr> comms;
    CommsNotifier notify;
    zel::logger& logger;
    // The protocol client of the probe-level services; made on first need.
    std::unique_ptr<NailInterfaceHolder> protocolClient;
};

// The plain-pointer form; the registry keeps the object alive until it is cleared.
CGenericComms* CreateComms(CGlobalComms& globalComms, std::int32_t kind);
