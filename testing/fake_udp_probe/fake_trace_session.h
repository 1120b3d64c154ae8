/*
 * Ties a fake probe and a real client device together through one identifier, which supplies both
 * the probe's MAC address and the device the transport is asked to connect. The probe is started
 * first, and its port is then handed to the transport. The trace model is shared between session
 * and probe, so a test can act through the device and check the result in the model.
 */
#pragma once

// A real XQ device of the protocol client connected over UDP to a fake UDP probe of this process
// that carries the trace model, for tests of the trace paths against it.

#include "protocol/client/connection_options.h"
#include "protocol/client/device.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/usage_sandbox.h"
#include "protocol/client/udp_transport.h"
#include "testing/fake_tamsel_probe/running_probe.h"
#include "testing/fake_udp_probe/fake_trace_probe.h"
#include "testing/fake_udp_probe/fake_udp_probe.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace xq_testing {

inline VrellSerialNum TraceProbeIdentifier(TraceProbeKind kind) {
    // The numbers are fixed, so two sessions of one kind share an identifier and differ by port.
    return kind == TraceProbeKind::vrell ? VrellSerialNum::FromNumber(VrellSerialNum::Vrell, 1)
                                         : VrellSerialNum::FromNumber(VrellSerialNum::ZaRedad, 42);
}

inline Nail::OptionMap TraceProbeConnectOptions() {
    Nail::OptionMap options;
    Nail::SetCommandTimeout(options, 20000000);
    Nail::SetUdpRetryTime(options, 200000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    return options;
}

inline FakeUdpProbeSettings TraceProbeSessionSettings(const VrellSerialNum& identifier) {
    FakeUdpProbeSettings settings;
    settings.mac = identifier.MacAddress();
    settings.session = true;
    return settings;
}

struct TraceSession {
    explicit TraceSession(FakeTraceProbeSettings trace_settings)
        : identifier(TraceProbeIdentifier(trace_settings.kind)),
          trace(std::make_shared<FakeTraceProbe>(std::move(trace_settings))), probe(WithTrace()),
          transport({}, zel::sockets::port_number(static_cast<unsigned short>(probe.port()))) {
        transport.SetUsagePlace(usage.place);
        device = transport.ConnectDevice(identifier, log, TraceProbeConnectOptions());
        // A throw here skips the destructor, but the members already built are still destroyed.
        if (!device) {
            throw std::runtime_error("no device");
        }
    }
    ~TraceSession() { device.reset(); }

    FakeUdpProbeSettings WithTrace() const {
        FakeUdpProbeSettings settings = TraceProbeSessionSettings(identifier);
        settings.trace = trace;
        return settings;
    }

    // Declaration order matters: WithTrace() runs while probe is being initialised and reads
    // identifier and trace, and transport needs probe's port.
    VrellSerialNum identifier;
    std::shared_ptr<FakeTraceProbe> trace;
    RunningProbe<FakeUdpProbe> probe;
    test_support::UsageSandbox usage;
    Nail::UDPTransport transport;
    test_support::recording_progress log;
    std::unique_ptr<Nail::IDevice> device;
};

// Takes the buffer through a whole capture: set up, run, stop.
inline void CaptureIntoBuffer(Nail::IDevice& device) {
    device.WriteTraceConfig({0, 1, 1000, 1, 0, 0});
    // No poll follows before the stop, so leave capture_step at 0 to get the whole source.
    device.WriteTraceConfig({1, 1, 1000, 1, 0, 0});
    // Enable stays 1, which leaves the buffer stopped with data (state 3); 0 would make it idle.
    device.WriteTraceConfig({0, 1, 1000, 1, 0, 0});
}

} // namespace xq_testing
