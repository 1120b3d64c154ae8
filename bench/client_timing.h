#pragma once

// What the C++ sides of the script benchmarks share: the best and the median time of an
// operation repeated, the protocol client's device for an XQ-sim identifier, with its probe
// committed to the chain it detects, and the programs' command line.

#include "protocol/client/client_interface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

// Null when no device answers to the identifier; options lead the client elsewhere (a proxy's
// port).
inline std::unique_ptr<Nail::IDevice> open_device(Nail::Interface& nail,
                                                  const std::string& identifier,
                                                  const Nail::OptionMap& options = {}) {
    constexpr std::uint32_t uncommitted_mode = 0;
    std::unique_ptr<Nail::IDevice> device =
        nail.OpenDevice(VrellSerialNum::FromAnyText(identifier), options);
    if (device && device->GetXQMode() == uncommitted_mode) {
        device->AutoDetect({});
    }
    return device;
}

// The main of a program run as "<program> IDENTIFIER [REPETITIONS]": run's answer, 2 for a bad
// command line, 1 for a failure (its text on the standard error).
inline int run_main(int argc, char** argv, int defaultRepetitions,
                    const std::function<int(const std::string&, int)>& run) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s IDENTIFIER [REPETITIONS]\n", argv[0]);
        return 2;
    }
    const int repetitions = argc == 3 ? std::atoi(argv[2]) : defaultRepetitions;
    if (repetitions < 1) {
        std::fprintf(stderr, "repetitions must be at least 1\n");
        return 2;
    }
    try {
        return run(argv[1], repetitions);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

} // namespace client_timing
