#include "simulators/channels/channel.h"

#include <algorithm>
#include <cstring>

namespace sim_channels {

channel::~channel() = default;

void channel::write(std::uint64_t data, std::uint32_t width) {
    std::uint8_t bytes[sizeof data];
    std::memcpy(bytes, &data, sizeof data);
    write(bytes, std::min<std::uint32_t>(width, sizeof data));
}

void channel::read(std::uint64_t& data, std::uint32_t width) {
    std::uint8_t bytes[sizeof data];
    std::memcpy(bytes, &data, sizeof data);
    read(bytes, std::min<std::uint32_t>(width, sizeof data));
    std::memcpy(&data, bytes, sizeof data);
}

} // namespace sim_channels
