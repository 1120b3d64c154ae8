#pragma once

// One probe that a search found: its identifier, the IPv4 address where it answers, the port it
// serves connections on where the search learnt it, and the transport that reaches it. A value
// record, copied freely; a search that may find nothing returns an std::optional of it.

#include "foundation/net/ip_address.h"
#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <ostream>
#include <string>

struct FoundProbe {
    // The transport kinds. Any kind other than TcpTransport means UDP.
    static constexpr std::int32_t UdpTransport = 0;
    static constexpr std::int32_t TcpTransport = 1;

    VrellSerialNum identifier;
    zel::ip_address address;
    // 1: reached over TCP; any other value: over UDP.
    std::int32_t transport_kind = UdpTransport;
    // The TCP port a probe server published with its identifier; 0 where the search learnt no
    // port (a probe that answered a broadcast is reached on its protocol's own port).
    std::uint16_t port = 0;

    bool IsTcp() const { return transport_kind == TcpTransport; }

    // "FoundProbe(<identifier> <address> <transport>)", for log lines.
    std::string ToString() const;

    // Same identifier (type and serial), address, transport kind and port.
    friend bool operator==(const FoundProbe& a, const FoundProbe& b) {
        return a.identifier == b.identifier && a.address == b.address &&
               a.transport_kind == b.transport_kind && a.port == b.port;
    }
    friend bool operator!=(const FoundProbe& a, const FoundProbe& b) { return !(a == b); }
};

// Writes ToString.
std::ostream& operator<<(std::ostream& out, const FoundProbe& probe);
