#pragma once

// What every level of a probe connection description carries: which probe, how it was reached
// and with which options. The probe level fills it and each SoC, core and processor entry keeps a
// copy, so that any of them can say where it came from.

#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <string>

struct DescriptionHead {
    VrellSerialNum probe;
    // The device's transport name; empty unless the probe comms found the device.
    std::string transport;
    std::string connectionInfo;
    // The targets came from the probe's own table rather than from a scan.
    bool scanFlag = false;
    // The options the connection was tried with.
    Nail::OptionMap options;
    std::string firmware;
    std::int32_t probeTypeCode = 0;
};
