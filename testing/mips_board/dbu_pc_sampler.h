#pragma once

// The PC-sampling registers of one VP's DBU debug segment, and the sampling behind them.
//
//   control     0x100  bit 0 enables sampling; bits 1-3 (PCR) set the period: one sample
//                      every 2^(5 + PCR) normal-mode instructions, the board counting one
//                      instruction a cycle. Other bits keep what is written.
//   context id  0x1E0  reads 0 (the sample carries none: extensions bit 21 stays clear).
//   extensions  0x1F0  the latest sample's ASID in bits 10-19.
//   PC          0x1F8  bit 63 set when a sample was taken since the previous read of this
//                      register (a read clears it); PC bits 0-56 in place and PC bits 59-63
//                      in bits 57-61 (bits 57 and 58 of a MIPS64 address repeat bit 56).
//
// The VP counts its own normal-mode instructions (instructions_to_sample caps each run so
// that a sample lands exactly on its period), so a scripted scan sequence gives the same
// samples on every run.

#include <cstdint>

namespace xq_testing {

namespace dbu_pcs_offset {
constexpr std::uint32_t control = 0x100;
constexpr std::uint32_t context_id = 0x1E0;
constexpr std::uint32_t extensions = 0x1F0;
constexpr std::uint32_t pc = 0x1F8;
} // namespace dbu_pcs_offset

namespace dbu_pcs_bit {
constexpr std::uint64_t enable = 1u << 0;
constexpr unsigned rate_shift = 1;
constexpr std::uint64_t rate_mask = 7u << rate_shift;
constexpr std::uint64_t valid = 1ull << 63;
constexpr unsigned asid_shift = 10;
constexpr std::uint64_t asid_mask = 0x3FFu;
} // namespace dbu_pcs_bit

// The PC register's form of a PC (without the valid bit).
constexpr std::uint64_t dbu_pcs_encode_pc(std::uint64_t pc) noexcept {
    return (pc & 0x01FFFFFFFFFFFFFFull) | (((pc >> 59) & 0x1Fu) << 57);
}

class dbu_pc_sampler {
public:
    // Whether a debug-segment offset is one of these registers.
    static bool owns(std::uint32_t offset) noexcept;
    // A read of the register at offset (the PC register's read clears its valid bit).
    std::uint64_t read(std::uint32_t offset) noexcept;
    // Only the control register takes writes.
    void write(std::uint32_t offset, std::uint64_t value) noexcept;

    std::uint64_t control() const noexcept { return control_; }
    bool enabled() const noexcept { return (control_ & dbu_pcs_bit::enable) != 0; }
    // Instructions between two samples.
    std::uint64_t period() const noexcept;
    // Normal-mode instructions the VP may run before the next sample is due; 0 when sampling
    // is off (no limit).
    std::uint64_t instructions_to_sample() const noexcept;
    // The VP ran instructions normal-mode instructions and is now at pc with asid: takes the
    // sample when its period is complete.
    void advance(std::uint64_t instructions, std::uint64_t pc, std::uint64_t asid) noexcept;
    // Samples taken since construction, for tests.
    std::uint64_t samples() const noexcept { return samples_; }

private:
    std::uint64_t control_ = 0;
    std::uint64_t pc_ = 0;
    std::uint64_t extensions_ = 0;
    std::uint64_t counted_ = 0; // instructions since the last sample
    std::uint64_t samples_ = 0;
};

} // namespace xq_testing
