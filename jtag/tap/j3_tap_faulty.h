#pragma once

// The TAP of a QB34 probe whose scan engine could not be opened (missing device nodes, an FPGA
// that needs an upgrade). It keeps the session alive so the host can connect and upgrade the
// FPGA: every operation that needs the engine reports the upgrade message as a probe error
// (category 1, code 5); everything else keeps the dumb_tap behaviour.

#include "jtag/tap/tap.h"

#include <cstdint>
#include <vector>

class j3_tap_faulty : public dumb_tap {
public:
    // The text of every refusal (without the line end the log lines add).
    static const char* const upgrade_needed_text;

    j3_tap_faulty() = default;
    ~j3_tap_faulty() override;

    void set_ir_lengths(const std::vector<std::uint8_t>& lengths) override;
    // ir_dr_scan is left to the base class, so it fails through this.
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void tap_reset(int mode) override;
    double temperature() override;
};
