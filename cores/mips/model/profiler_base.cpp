#include "cores/mips/model/profiler_base.h"

#include <array>

namespace {

// 'A', then zeros, then 3 in the last byte.
std::array<std::uint8_t, profiler_base::restart_marker_size> restart_marker() {
    std::array<std::uint8_t, profiler_base::restart_marker_size> marker{};
    marker.front() = 'A';
    marker.back() = 3;
    return marker;
}

} // namespace

profiler_base::profiler_base(std::uint64_t owner, channels::channel_manager& channels,
                             std::uint64_t option)
    : owner_(owner), option_(option), channels_(&channels),
      channel_(channels.get_channel(channels::profiler_channel, 0)) {}

profiler_base::~profiler_base() = default;

bool profiler_base::finish() {
    stop();
    const auto marker = restart_marker();
    const auto length = static_cast<std::uint32_t>(marker.size());
    // The manager writes all of it or nothing, so the host never sees a cut marker.
    return channels_->write_channel(channels::profiler_channel, 0, channels::internal_client,
                                    marker.data(), length) == length;
}

bool profiler_base::check_channel_space() {
    const std::uint32_t space =
        channels_->channel_space(channels::profiler_channel, 0, channels::internal_client);
    if (space < space_threshold) {
        return false;
    }
    on_channel_space(space);
    return true;
}
