#include "scripting/operations/trace/xq_trace_packet.h"

#include <algorithm>

namespace Scripting {

namespace {

constexpr std::uint32_t short_packet_padding = 6;

} // namespace

std::uint32_t XQTracePacketBytes(std::uint32_t reported) {
    std::uint64_t bytes = reported;
    if (bytes % 4 != 0) {
        bytes += short_packet_padding;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, xq_trace_packet_capacity));
}

} // namespace Scripting
