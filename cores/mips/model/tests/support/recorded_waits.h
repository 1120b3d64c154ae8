#pragma once

// The waits a core model asks of the access clock, recorded instead of slept: for its lifetime
// the recorder stands in for the system clock.

#include "cores/access/access_clock.h"

#include <cstdint>
#include <vector>

namespace mips_model_testing {

class recorded_waits : public access_clock {
public:
    recorded_waits() { access_clock::replace_system(this); }
    ~recorded_waits() override { access_clock::replace_system(nullptr); }
    recorded_waits(const recorded_waits&) = delete;
    recorded_waits& operator=(const recorded_waits&) = delete;

    void sleep_us(std::uint64_t microseconds) override { sleeps.push_back(microseconds); }

    // Every sleep asked for, in order, in microseconds.
    std::vector<std::uint64_t> sleeps;
};

} // namespace mips_model_testing
