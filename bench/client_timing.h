#pragma once

// What the C++ sides of the script benchmarks share: the best and the median time of an
// operation repeated, and the protocol client's device for an XQ-sim identifier, with its probe
// committed to the chain it detects.

#include "protocol/client/client_interface.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace client_timing {

struct timing {
    double best;
    double median;
};

inline timing measure(int repetitions, const std::function<void()>& operation) {
    using clock_type = std::chrono::steady_clock;
    std::vector<double> seconds;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = clock_type::now();
        operation();
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2]};
}

// Null when no device answers to the identifier.
inline std::unique_ptr<Nail::IDevice> open_device(Nail::Interface& nail,
                                                  const std::string& identifier) {
    constexpr std::uint32_t uncommitted_mode = 0;
    std::unique_ptr<Nail::IDevice> device =
        nail.OpenDevice(VrellSerialNum::FromAnyText(identifier), {});
    if (device && device->GetXQMode() == uncommitted_mode) {
        device->AutoDetect({});
    }
    return device;
}

} // namespace client_timing
