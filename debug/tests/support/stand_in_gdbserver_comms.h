#pragma once

// The gdbserver comms of the tests: the remote comms of a target reached through a gdbserver,
// without the GDB remote protocol behind it. It reports the processor type it was given and
// reads the byte order from the connection's "endian" option as the real kind does.

#include "debug/comms/remote_comms.h"

#include <cstdint>

namespace xq_test {

class GdbServerComms : public RemoteComms, public GDB_RSPComms {
public:
    // The processor type a gdbserver reports unless a test sets another.
    static constexpr std::uint32_t kDefaultProcessorType = 0xfe00;

    GdbServerComms(zel::logger& logger, CommsNotifier notify);

    std::uint32_t processorType = kDefaultProcessorType;
    // The identifiers ProcessorTypeFor was asked about.
    std::vector<VrellSerialNum> asked;

    std::uint32_t ProcessorTypeFor(const VrellSerialNum& probe, ScanDeviceUI& ui) override;
    // Big-endian unless the option "endian" is "little".
    std::uint32_t IsBigEndian(const Nail::OptionMap& options) override;
    // Another stand-in with the same processor type.
    CommsPtr CopySharingConnection() override;

private:
    zel::logger& logger_;
    CommsNotifier notify_;
};

} // namespace xq_test
