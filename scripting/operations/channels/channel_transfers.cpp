#include "scripting/operations/channels/channel_transfers.h"

#include <algorithm>

namespace Scripting {

std::uint64_t BlockByteCount(std::uint32_t count, std::uint32_t elementSize) {
    return std::uint64_t{count} * elementSize;
}

std::int64_t ReadDeadline::TimeoutMicroseconds(std::int32_t seconds) {
    return seconds < 0 ? -1 : std::int64_t{seconds} * 1000000;
}

ReadDeadline ReadDeadline::FromSeconds(std::int32_t seconds, Clock::time_point now) {
    ReadDeadline deadline;
    const std::int64_t micros = TimeoutMicroseconds(seconds);
    if (micros < 0) {
        deadline.infinite_ = true;
    } else {
        deadline.at_ = now + std::chrono::microseconds(micros);
    }
    return deadline;
}

bool ReadDeadline::Passed(Clock::time_point now) const {
    return !infinite_ && now >= at_;
}

void SwapElementBytes(std::vector<std::uint8_t>& block, std::size_t elementSize) {
    if (elementSize < 2) {
        return;
    }
    for (std::size_t at = 0; at + elementSize <= block.size(); at += elementSize) {
        std::reverse(block.begin() + static_cast<std::ptrdiff_t>(at),
                     block.begin() + static_cast<std::ptrdiff_t>(at + elementSize));
    }
}

} // namespace Scripting
