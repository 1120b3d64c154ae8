#pragma once

// The EJTAG registers of a core reached through JTAG scans on its TAPs. The TAP addressed by an
// operation is base_tap + thread. Reads of CONTROL shift in the neutral control word; the trace
// control registers are cached so that reading them does not need a write-back scan.

#include "cores/access/ejtag/ejtag_regs.h"
#include "probe_server/probe/settings_record.h"

#include <array>
#include <cstdint>
#include <memory>

class tap;

class ejtag_regs_tap_impl : public ejtag_regs {
public:
    // settings: the core's settings record part (only "use 20bit addr" is read); null uses the
    // built-in defaults.
    ejtag_regs_tap_impl(std::shared_ptr<tap> jtag, unsigned base_tap, const core_part* settings);
    ~ejtag_regs_tap_impl() override;

    // The polls of one FASTDATA word allowed at a JTAG clock of clock_hz, before giving up.
    static unsigned fast_poll_limit(std::uint32_t clock_hz) noexcept;

    // ejtag_regs
#include "cores/access/ejtag/ejtag_regs_overrides.inc"

private:
    static constexpr std::size_t cached_registers = 7;

    unsigned position(std::uint32_t thread) const noexcept {
        return base_tap_ + thread;
    }
    // An IR scan then one DR scan through the TAP's combined scan.
    void ir_dr(std::uint32_t thread, std::uint32_t instruction, unsigned bits,
               const std::uint32_t* in, std::uint32_t* out);
    std::uint32_t ir_dr32(std::uint32_t thread, std::uint32_t instruction, std::uint32_t in);
    std::uint64_t ir_dr64(std::uint32_t thread, std::uint32_t instruction, std::uint32_t low,
                          std::uint32_t high);
    // A separate 5-bit IR scan at an absolute chain position.
    void ir_at(unsigned chain_position, std::uint32_t instruction);
    // quantity separate DR scans of bits bits each.
    void dr(std::uint32_t thread, unsigned bits, unsigned quantity, const std::uint32_t* in,
            std::uint32_t* out);
    // The polled FASTDATA transfers: the word sits at data_bit of a data_bits+1 bit register.
    bool fast_transfer(const char* source, std::uint32_t thread, std::uint32_t count,
                       std::uint32_t* read_buffer, const std::uint32_t* write_buffer,
                       unsigned register_bits, unsigned data_bit);
    bool fast_transfer_fpga(const char* source, std::uint32_t thread, std::uint32_t count,
                            std::uint32_t* read_buffer, const std::uint32_t* write_buffer);
    unsigned transfer_limit() const;
    std::uint32_t control_b(std::uint32_t thread);

    std::shared_ptr<tap> tap_;
    unsigned base_tap_;
    std::array<std::uint32_t, cached_registers> cached_value_{};
    std::array<bool, cached_registers> cached_valid_{};
    core_part default_settings_;
    const core_part* settings_;
};
