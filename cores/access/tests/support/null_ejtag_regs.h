/*
 * Answers the EJTAG register interface with constants and keeps no state, so a derived test class
 * has to replace just the registers its test looks at. Taken together the defaults describe a
 * powered target on one TAP, with no transfer engine and no fast transfers. Output buffers and
 * reference arguments are left untouched, so a caller finds in them what it put there.
 */
#pragma once

// EJTAG register access that does nothing: every read answers 0 (or false) and every write is
// dropped. Test cores derive from it and override the registers they play.

#include "cores/access/ejtag/ejtag_regs.h"

namespace access_testing {

class null_ejtag_regs : public ejtag_regs {
public:
    void assert_reset(std::uint32_t, bool) override {}
    // True, unlike the refused fast transfers below, so code that checks for power first does not
    // stop there.
    bool is_powered(std::uint32_t) override { return true; }
    void assert_dint(std::uint32_t, bool) override {}
    // Reports success although nothing is armed; a test that depends on the core halting after a
    // reset has to override this and act on it.
    bool set_halt_after_reset(std::uint32_t, bool) override { return true; }
    bool set_halt_after_reset_all(std::uint32_t, bool) override { return true; }
    std::uint32_t read_impcode(std::uint32_t) override { return 0; }
    std::uint32_t read_idcode(std::uint32_t) override { return 0; }
    void write_address(std::uint32_t, std::uint32_t) override {}
    void write_all(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    // The sample buffer is not filled, so a caller that reads it afterwards must have initialised
    // it.
    void read_pc_sample(std::uint32_t, std::uint32_t*, unsigned, unsigned) override {}
    // The five reference arguments keep the caller's values; flags set before the call read the
    // same after it.
    void scan_fdc(std::uint32_t, std::uint32_t, std::uint32_t&, std::uint32_t&, bool, bool&, bool,
                  bool&, std::uint32_t&) override {}
    // False here and in the other fast transfers reports that no words moved; the buffer is
    // unchanged.
    bool fast_read_fpga(std::uint32_t, std::uint32_t, std::uint32_t*) override { return false; }
    bool fast_read(std::uint32_t, std::uint32_t, std::uint32_t*) override { return false; }
    bool fast_write_fpga(std::uint32_t, std::uint32_t, const std::uint32_t*) override {
        return false;
    }
    bool fast_write(std::uint32_t, std::uint32_t, const std::uint32_t*) override { return false; }
    std::uint64_t read_trace_reg(std::uint32_t, std::uint32_t) override { return 0; }
    void write_trace_reg(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    std::uint64_t read_trace_word(std::uint32_t) override { return 0; }
    void read_trace_block(std::uint32_t, std::uint32_t, std::uint32_t*) override {}
    int trace_action(int, int) override { return 0; }
    int trace_command(int, std::uint32_t*) override { return 0; }
    integer_variant trace_info(unsigned) override { return integer_variant(); }
    std::uint64_t read_tcbdata_register(std::uint32_t, std::uint32_t) override { return 0; }
    void write_tcbdata_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                std::uint32_t) override {}
    std::uint32_t read_drseg_reg(std::uint32_t, std::uint32_t) override { return 0; }
    void write_drseg_reg(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void reset_cache() override {}
    std::uint64_t read_address_64(std::uint32_t) override { return 0; }
    void write_address_64(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    std::uint64_t read_data_64(std::uint32_t) override { return 0; }
    void write_data_64(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool fast_read_32_over_64(std::uint32_t, std::uint32_t, bool, std::uint32_t*) override {
        return false;
    }
    bool fast_write_32_over_64(std::uint32_t, std::uint32_t, bool, const std::uint32_t*) override {
        return false;
    }
    std::uint64_t read_data_sized(std::uint32_t, bool) override { return 0; }
    void write_data_sized(std::uint32_t, std::uint64_t, bool) override {}
    bool has_fpga_engine() override { return false; }
    // One rather than 0, so a loop over the TAPs still runs once.
    unsigned tap_count() override { return 1; }
    bool is_high_latency() override { return false; }
};

} // namespace access_testing
