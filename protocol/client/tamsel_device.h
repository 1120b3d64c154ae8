#pragma once

// The connected probe that speaks the Tamsel dialect: the Quillbox probes and the probe server
// reached over TCP. It turns each device operation into Tamsel commands, keeps what the probe
// told about itself (identity, version, byte orders, transfer size, capabilities), addresses
// thread contexts in the request header where the probe's firmware allows it, and splits large
// memory transfers by the connection's payload limits.

#include "protocol/client/device_base.h"
#include "protocol/client/tamsel_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Nail {

class TamselDevice final : public DeviceBase {
public:
    // Opens the connection for this device and, unless that timed out, reads the probe's
    // information. A test may hand in a command logger of its own.
    TamselDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger,
                 std::shared_ptr<CommandLogger> command_logger = nullptr);
    ~TamselDevice() override;

#include "protocol/client/device_overrides.inc"
    // Tamsel replies carry no channel mask: the inquiry's bitmap answers for every channel.
    bool RepliesCarryChannelMask() const override {
        return false;
    }

    // What the device holds of its probe (for inspection).
    const TamselProbeInfo& ProbeInfo() const {
        return probe_info_;
    }
    bool SingleStepPending() const {
        return single_step_pending_;
    }

private:
    // Addresses the request's header again with the target's thread context (the target's own,
    // else the active one of the target) where the probe takes one there, and returns the
    // context for the request's tc_id field (-1 for none).
    int32_t AddressThread(CommandBase& command, const TargetSelector& target);
    // The probe's firmware is at least the given version.
    bool FirmwareAtLeast(int32_t major, int32_t minor, int32_t build, int32_t revision);
    bool IsQuillbox();
    // GetIdentifier's answer, kept until the probe information's serial changes.
    const VrellSerialNum& KnownIdentifier();
    // Whether the probe takes an explicit ASID in memory commands (capability "asid" not 0).
    bool TakesExplicitAsid();
    // The byte orders of the probe's variable parameters and register data.
    bool VariableParamsBigEndian() const;
    bool RegisterDataBigEndian() const;
    void UseProbeOrders(CommandBase& command) const;
    // The register list as message bytes, both words in the variable-parameter order.
    std::vector<uint8_t> RegisterListBytes(const RegisterList& entries) const;
    // Sends a resume or suspend for the targets (the first addresses it, the others follow as
    // its thread list).
    void SendRunControl(const std::vector<TargetSelector>& targets, bool resume,
                        uint32_t step_count);
    void SendRemoteBreakpoint(const TargetSelector& target, bool insert, uint8_t type,
                              uint64_t address, uint32_t size,
                              const std::vector<uint8_t>& instruction);
    [[noreturn]] static void Unsupported();

    TamselProbeInfo probe_info_;
    // The identifier read from the probe information's serial, and the serial it was read
    // from: every request asks for the probe's kind, and the serial changes only when the
    // information is read again.
    VrellSerialNum identifier_;
    std::string identifier_serial_;
    bool identifier_read_ = false;
    std::map<TargetSelector, uint8_t> active_tcs_;
    bool single_step_pending_ = false;
    TargetSelector single_step_target_;
};

// A new Tamsel device over the connection, owned by the caller alone.
IDevice* CreateTamselDevice(std::shared_ptr<DeviceTransport> transport, zel::logger& logger);

} // namespace Nail
