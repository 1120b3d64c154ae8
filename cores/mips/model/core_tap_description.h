#pragma once

// What the chain decoder tells a MIPS core model about its TAP and the probe's trace logic.
// The trace capture reads it again at every start, so a description shared with the decoder
// may change between captures.

#include <cstdint>

struct core_tap_description {
    std::uint32_t jtag_clock_hz = 0;
    // The probe's trace hardware: 56 (small buffer reached through sockets), 57 or 58
    // (DDR buffer; 58 is the Quillbox34). Any other value: no trace capture.
    std::uint8_t probe_model = 0;
    // Non-zero: a continuous stream may halt the core's threads while the probe drains it.
    std::uint8_t pause_allowed = 0;
    std::uint32_t trace_port = 10;
    // Goes into bits 8 and up of a capture's command word.
    std::uint32_t trace_option = 0;
    // -1: no calibration; otherwise its low 12 bits are the result, above 31 not calibrated.
    std::int32_t trace_calibration = -1;
    std::uint32_t trace_clock = 0;
    // The trace clock the probe's trace logic was calibrated for.
    std::uint32_t calibrated_trace_clock = 0;
};
