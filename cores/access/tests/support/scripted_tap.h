#pragma once

// A TAP that records every scan and answers the 39-bit DR scans of a debug hub's APB access
// register from a script of responses, for tests of the APB accessor that check the bits on
// the wire. Other DR scans shift out the next of data_answers when there is one, else the power
// word when the last IR was 7, else zeros. The transfer engine's DMXSEG and trace operations
// are recorded and answered from the fields below; fpga_engine only decides what
// fpga_accelerated reports.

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
    // The first 64 bits shifted in, and every word of them.
    std::uint64_t in = 0;
    std::vector<std::uint32_t> words;
};

// A DMXSEG transfer handed to the engine: 'w' dmxseg_write32, 'r' dmxseg_read32, 'n'
// dmxseg_write.
struct recorded_dmxseg {
    char kind = 0;
    unsigned position = 0;
    std::uint32_t address = 0;
    // The words written, or as many zeros as were read.
    std::vector<std::uint32_t> words;
};

class scripted_tap : public dumb_tap {
public:
    explicit scripted_tap(std::vector<std::uint8_t> lengths = {5});

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void tap_reset(int mode) override;
    void set_sideband(int type, bool level) override;
    bool get_sideband(int type) override;
    bool fpga_accelerated() const override { return fpga_engine; }
    bool high_latency() const override { return slow_link; }
    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* out) override;
    integer_variant trace_info(unsigned item) override;
    bool dmxseg_write32(unsigned position, std::uint32_t address, const std::uint32_t* data,
                        unsigned count) override;
    bool dmxseg_read32(unsigned position, std::uint32_t address, std::uint32_t* out,
                       unsigned count) override;
    void dmxseg_write(unsigned position, std::uint32_t address, const std::uint32_t* data,
                      unsigned count) override;
    bool check_dmxseg_write_status() override;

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
    // Answers of the other DR scans, in order, one list of words per scan.
    std::deque<std::vector<std::uint32_t>> data_answers;
    bool fpga_engine = false;
    bool slow_link = false;
    std::vector<recorded_dmxseg> dmxseg_calls;
    // What the DMXSEG transfers and the status check answer; a read yields 0x100, 0x101 ...
    bool dmxseg_result = true;
    // The trace operations: ('a', action), ('c', command), ('i', item).
    std::vector<std::pair<char, int>> trace_calls;
    // When set, every scan moves the clock on by scan_cost_us.
    stepping_clock* clock = nullptr;
    std::uint64_t scan_cost_us = 100;

private:
    std::uint64_t last_instruction_ = 0;
};

} // namespace access_testing
