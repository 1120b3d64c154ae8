#pragma once

// A TAP that counts what it is asked to do and never scans: the transport factories must make
// their transports without reading anything from the target.

#include "jtag/tap/tap_adaptor.h"

#include <cstdint>

class unscanned_tap : public dumb_tap {
public:
    void scan_sequence(unsigned, int, unsigned, unsigned, const std::uint32_t*, std::uint32_t*,
                       bool) override {
        ++scans;
    }
    void tap_reset(int) override { ++scans; }
    int scans = 0;
};
