#pragma once

// A TAP that records every scan and answers the 39-bit DR scans of a debug hub's APB access
// register from a script of responses, for tests of the APB accessor that check the bits on
// the wire. Other DR scans shift out the power word when the last IR was 7, else zeros.

#include "cores/access/tests/support/stepping_clock.h"
#include "jtag/tap/tap.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace access_testing {

struct recorded_scan {
    bool ir = false;
    unsigned position = 0;
    unsigned bits = 0;
    std::uint64_t in = 0;
};

class scripted_tap : public dumb_tap {
public:
    explicit scripted_tap(std::vector<std::uint8_t> lengths = {5});

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void tap_reset(int mode) override;
    void set_sideband(int type, bool level) override;
    bool get_sideband(int type) override;

    // The requests of the 39-bit DR scans, in order.
    std::vector<std::uint64_t> access_requests() const;
    // The values of the IR scans.
    std::vector<std::uint64_t> instructions() const;
    // How many IR scans loaded the instruction.
    std::size_t ir_count(std::uint64_t instruction) const;

    std::vector<recorded_scan> scans;
    // Answers of the 39-bit DR scans; when empty, default_response answers.
    std::deque<std::uint64_t> responses;
    // valid and OK, data 0.
    std::uint64_t default_response = 3;
    std::uint32_t power_word = 0;
    bool target_power = true;
    std::vector<std::pair<int, bool>> sideband_writes;
    std::vector<int> resets;
    // When set, every scan moves the clock on by scan_cost_us.
    stepping_clock* clock = nullptr;
    std::uint64_t scan_cost_us = 100;

private:
    std::uint64_t last_instruction_ = 0;
};

} // namespace access_testing
