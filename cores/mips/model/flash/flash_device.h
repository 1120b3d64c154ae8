#pragma once

// A named flash window of a core's memory map, and the algorithm that programs it.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace flash {

class algorithm;

struct flash_device {
    std::string name;
    // Selects and parameterises the algorithm ("type:pic32mx pagesize:4096").
    std::string settings;
    TargetAddress base;
    std::uint64_t size = 0;
    std::shared_ptr<algorithm> algo;
};

// A device with no algorithm yet. The base keeps all 64 bits, so that a base the 32-bit map
// cannot hold is refused rather than cut to its low half.
inline flash_device make_flash_device(std::string name, std::string settings, std::uint64_t base,
                                      std::uint64_t size) {
    flash_device device;
    device.name = std::move(name);
    device.settings = std::move(settings);
    device.base.value = base;
    device.base.kind = TargetAddress::kind_32;
    device.size = size;
    return device;
}

} // namespace flash
