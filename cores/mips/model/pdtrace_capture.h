#pragma once

// The PDtrace capture of a MIPS core: configuring the trace hardware, polling it and reading
// captured trace out. Capture is not offered yet: configuring, polling and IMTR counts refuse
// with code 9 "command not supported", and the monitoring step has nothing to move.

#include "cores/framework/core.h"

#include <cstdint>
#include <memory>

class target_comms;

class pdtrace_capture {
public:
    pdtrace_capture(std::uint32_t soc, std::uint32_t core_number, core& owner,
                    std::shared_ptr<target_comms> comms, std::uint8_t tap_description);

    std::uint32_t configure_trace(std::uint32_t trace_cmd, std::uint32_t trace_type,
                                  std::uint32_t connection_or_size, std::uint32_t channel_or_port,
                                  std::uint64_t offset);
    void poll_trace(trace_poll_result& result);
    void imtr_count(std::uint64_t imtr_num, imtr_count_result& result);
    // Moves captured trace to the host; run from the monitoring step while trace is present.
    void monitor_trace_data();

private:
    std::uint32_t soc_;
    std::uint32_t core_number_;
    core& owner_;
    std::shared_ptr<target_comms> comms_;
    std::uint8_t tap_description_;
};
