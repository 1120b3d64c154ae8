#pragma once

// What a test or benchmark needs to reach the trace probe stand-in through the protocol client:
// the encoder's trace at a given length, the probe's identity for its kind, and the options of a
// connection on the loopback address; and the files of a capture read back as text.

#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"
#include "testing/fake_udp_probe/fake_trace_probe.h"
#include "testing/korva_trace/korva_trace_encoder.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace xq_test {

// The encoder's stream of four interleaved threads, repeated until it is `size` bytes long.
inline std::vector<std::uint8_t> EncodedTrace(std::size_t size) {
    const std::string stream = korva_trace_stand_in::InterleavedThreads().Stream();
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) {
        bytes.insert(bytes.end(), stream.begin(), stream.end());
    }
    bytes.resize(size);
    return bytes;
}

// The bytes of a file; nothing when it does not open.
inline std::optional<std::string> FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline VrellSerialNum TraceProbeIdentifier(xq_testing::TraceProbeKind kind) {
    return kind == xq_testing::TraceProbeKind::vrell
               ? VrellSerialNum::FromNumber(VrellSerialNum::Vrell, 1)
               : VrellSerialNum::FromNumber(VrellSerialNum::ZaRedad, 42);
}

inline Nail::OptionMap LoopbackConnectOptions() {
    Nail::OptionMap options;
    Nail::SetCommandTimeout(options, 20000000);
    Nail::SetUdpRetryTime(options, 200000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    return options;
}

} // namespace xq_test
