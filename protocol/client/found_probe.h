#pragma once

// One probe that a search found: its identifier, the IPv4 address where it answers and the
// transport that reaches it.

#include "foundation/net/ip_address.h"
#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <string>

struct FoundProbe {
    VrellSerialNum identifier;
    zel::ip_address address;
    // 1: reached over TCP; any other value: over UDP.
    std::int32_t transport_kind = 0;

    // "FoundProbe(<identifier> <address> <transport>)", for log lines.
    std::string ToString() const;
};
