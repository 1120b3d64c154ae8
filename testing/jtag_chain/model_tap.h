#pragma once

// A TAP that scans a chain model in this process, for tests that need a real chain behind the
// tap interface without a socket or a probe.
//
// IR scans (kind 6) and DR scans (kind 4) go through the model from Capture to Exit1 and end in
// Run-Test/Idle; the bypass DR scan (kind 99) is a DR scan in select mode. In select mode the
// other TAPs get BYPASS (IR) or their bypass bit (DR): the bits for the lower positions come
// first, then the addressed TAP's, then those for the higher positions, and the captured string
// is cut back the same way. A repeated scan (quantity above 1) runs item by item. A select-mode
// scan addressed outside the declared chain does nothing, as on the socket TAP. The fast Korva
// block transfers (kinds 7 and 8) run as the plain DR scans of zel_fast_transfer.h, in select
// mode, the whole block under one hold of the chain's lock; other kinds fail with a simulator
// error.
//
// tap_reset: mode 0 pulses nTRST, mode 1 clocks TMS high five times, mode 2 does both; then the
// reset observers are called. Side-band lines map onto the model's: nHardReset, DINT and nTRST
// are driven and read back, target power is read from the model.
//
// A scan holds the chain's lock from start to end, so other front ends on the same chain see
// whole scans only.

#include "jtag/tap/tap.h"
#include "testing/jtag_chain/chain_model.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xq_testing {

class model_tap : public dumb_tap {
public:
    // Declares the chain's own IR lengths (set_ir_lengths may declare another chain later).
    explicit model_tap(std::shared_ptr<chain_model> chain);
    ~model_tap() override;

    const std::shared_ptr<chain_model>& chain() const noexcept { return chain_; }

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void tap_reset(int mode) override;
    void set_sideband(int type, bool level) override;
    bool get_sideband(int type) override;

    // Scan items carried out (each item of a repeated scan counts).
    std::uint64_t scans() const noexcept { return scans_; }

private:
    void fast_transfer(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out);
    void scan_one(unsigned position, bool ir, unsigned bits, const std::uint32_t* in,
                  std::uint32_t* out, bool select);

    std::shared_ptr<chain_model> chain_;
    std::uint64_t scans_ = 0;
    // The chain strings of the scan in progress, kept so that a scan allocates nothing once they
    // have grown to the chain's length (a scan holds the chain's lock, so no two use them).
    scan_data::bit_string chain_in_;
    scan_data::bit_string chain_out_;
};

} // namespace xq_testing
