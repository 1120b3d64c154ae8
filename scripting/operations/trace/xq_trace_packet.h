#pragma once

// The bytes of a captured trace packet that a script receives.

#include <cstdint>

namespace Scripting {

// The buffer a packet is fetched into.
constexpr std::uint32_t xq_trace_packet_capacity = 65536;

// The bytes to hand out for a packet length the probe reported: a length that is not a whole
// number of words grows by 6, as the probe counts such packets; never more than the buffer.
std::uint32_t XQTracePacketBytes(std::uint32_t reported);

} // namespace Scripting
