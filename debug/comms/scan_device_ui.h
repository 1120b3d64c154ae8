#pragma once

// The logger a caller hands to a probe connection, which also answers the questions the probe
// comms ask while bringing a probe into the mode the caller wants.

#include "foundation/log/logger.h"
#include "protocol/client/probe_identifier.h"

#include <cstdint>
#include <vector>

class ScanDeviceUI : public zel::logger {
public:
    // Answers for ChooseModeChange and ConfigurationMismatch.
    static constexpr int kChange = 1;
    static constexpr int kDoNotUse = 2;

    // 1 change to the desired mode, 2 do not use the target, anything else keep the current one.
    virtual int ChooseModeChange(std::uint32_t desiredMode, std::uint32_t currentMode) = 0;
    // The probe mode the caller wants (1 autodetected, 2 table, ...).
    virtual std::uint32_t DesiredMode(const VrellSerialNum& probe) = 0;
    // 1 force table mode with the desired data, 2 do not use the target, anything else use the
    // data already on the probe.
    virtual int ConfigurationMismatch(const VrellSerialNum& probe) = 0;
    // The target configuration words to load in table mode; empty when the caller has none.
    virtual std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum& probe) = 0;
};
