/*
 * Computes how many bytes a range spans, cutting 32-bit bounds to their low half first.
 */
#include "simulators/comms/comms_ranges.h"

namespace simulator {

std::uint64_t range_length(const zel::address_range& range) {
    std::uint64_t start = range.start;
    std::uint64_t end = range.end;
    const bool narrow = range.kind == TargetAddress::kind_32;
    if (narrow) {
        start &= 0xFFFFFFFFu;
        end &= 0xFFFFFFFFu;
    }
    const std::uint64_t length = end - start;
    // From 0xFFFFFFF0 to 0x10 in 32 bits gives 0x20.
    return narrow && end < start ? length + (std::uint64_t(1) << 32) : length;
}

} // namespace simulator
