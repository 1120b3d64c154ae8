/*
 * Counts instructions against a period taken from the control register; when advance() completes a
 * period it overwrites the PC and extensions values that read() returns, so only the latest sample
 * is kept.
 */
#include "testing/mips_board/dbu_pc_sampler.h"

namespace xq_testing {

bool dbu_pc_sampler::owns(std::uint32_t offset) noexcept {
    return offset == dbu_pcs_offset::control || offset == dbu_pcs_offset::context_id ||
           offset == dbu_pcs_offset::extensions || offset == dbu_pcs_offset::pc;
}

std::uint64_t dbu_pc_sampler::read(std::uint32_t offset) noexcept {
    switch (offset) {
    case dbu_pcs_offset::control:
        return control_;
    case dbu_pcs_offset::extensions:
        return extensions_;
    case dbu_pcs_offset::pc: {
        const std::uint64_t value = pc_;
        // Only the valid bit goes: a second read before the next sample returns the same PC
        // without it.
        pc_ &= ~dbu_pcs_bit::valid;
        return value;
    }
    default:
        return 0;
    }
}

void dbu_pc_sampler::write(std::uint32_t offset, std::uint64_t value) noexcept {
    if (offset != dbu_pcs_offset::control) {
        return;
    }
    // Turning sampling on starts a fresh period.
    if (!enabled() && (value & dbu_pcs_bit::enable) != 0) {
        counted_ = 0;
    }
    control_ = value;
}

std::uint64_t dbu_pc_sampler::period() const noexcept {
    // PCR 0 gives 1 << 5 = 32 instructions; a control value of 0x5 has PCR 2 and gives 1 << 7 =
    // 128.
    return std::uint64_t{1} << (5 +
                                ((control_ & dbu_pcs_bit::rate_mask) >> dbu_pcs_bit::rate_shift));
}

std::uint64_t dbu_pc_sampler::instructions_to_sample() const noexcept {
    return enabled() ? period() - counted_ : 0;
}

void dbu_pc_sampler::advance(std::uint64_t instructions, std::uint64_t pc,
                             std::uint64_t asid) noexcept {
    if (!enabled() || instructions == 0) {
        return;
    }
    counted_ += instructions;
    if (counted_ < period()) {
        return;
    }
    // The excess counts towards the next period: with a period of 32, a count of 70 takes one
    // sample and leaves 6.
    counted_ %= period();
    pc_ = dbu_pcs_bit::valid | dbu_pcs_encode_pc(pc);
    extensions_ = (asid & dbu_pcs_bit::asid_mask) << dbu_pcs_bit::asid_shift;
    ++samples_;
}

} // namespace xq_testing
