#pragma once

// PC sampling of MIPS64r6 cores through the DBU debug registers: each sample read from the
// registers becomes one record in the core's profiler channel.

#include "cores/mips/model/tprofiler.h"

#include <cstdint>
#include <functional>
#include <vector>

// The DBU registers the sampler reads.
enum class dbu_pcs_register { control, extensions, context_id, pc };

// Reads one DBU register of a thread; read errors pass through to the sampler's caller.
using dbu_register_reader = std::function<std::uint64_t(std::uint32_t thread, dbu_pcs_register)>;

namespace pc_sampling {

// The extensions bit that says a context id comes with the sample.
constexpr std::uint64_t dbu_context_id_present = std::uint64_t{1} << 21;

// Appends the record of one DBU sample to out and returns true, or returns false (out
// untouched) when the PC register holds no sample or the PC lies in the EJTAG debug segment.
// context_id is read only when bit 21 of extensions is set.
bool append_dbu_record(std::uint64_t pc_register, std::uint64_t extensions,
                       std::uint64_t context_id, std::vector<std::uint8_t>& out);

// The 64-bit PC a DBU PC register holds (valid or not).
std::uint64_t dbu_sample_pc(std::uint64_t pc_register) noexcept;

} // namespace pc_sampling

class mips_dbu_tprofiler : public tprofiler {
public:
    mips_dbu_tprofiler(const probe_settings* settings, channels::channel_manager& channels,
                       dbu_register_reader read, clock now = &elapsed_timer::now_us);

    // Takes up to count samples of the thread and writes their records into the profiler
    // channel; only whole records are written. True when no data was lost.
    bool sample(std::uint32_t thread, std::uint32_t count) override;

    std::uint64_t last_pcs_control() const noexcept { return pcs_control_; }

private:
    dbu_register_reader read_;
    std::uint64_t pcs_control_ = 0;
};
