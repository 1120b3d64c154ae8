#pragma once

// MIPS core descriptions for the register layout tests, made from the words a live core would
// answer: the description reads Status and FIR from the core as it does on a target.

#include "targets/mips_config.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace mips_regs_test {

// Bits of the words the layouts depend on.
namespace bits {
constexpr std::uint32_t config_more = 1u << 31;
constexpr std::uint32_t config0_mips64 = 2u << 13;
constexpr std::uint32_t config0_release2 = 1u << 10;
constexpr std::uint32_t config0_release6 = 2u << 10;
constexpr std::uint32_t config1_fpu = 1u << 0;
constexpr std::uint32_t config3_trace = 1u << 0;
constexpr std::uint32_t config3_iflowtrace = 1u << 8;
constexpr std::uint32_t config3_dsp = 1u << 10;
constexpr std::uint32_t config3_dsp2 = 1u << 11;
constexpr std::uint32_t config3_vz = 1u << 23;
constexpr std::uint32_t config3_msa = 1u << 28;
constexpr std::uint32_t config5_msa_enabled = 1u << 27;
constexpr std::uint32_t status_cu1 = 1u << 29;
constexpr std::uint32_t status_fr = 1u << 26;
constexpr std::uint32_t status_mx = 1u << 24;
constexpr std::uint32_t fir_single = 1u << 16;
constexpr std::uint32_t fir_double = 1u << 17;
constexpr std::uint32_t fir_f64 = 1u << 22;
constexpr std::uint32_t dcr_complex = 1u << 10;
constexpr std::uint32_t dcr_instruction = 1u << 16;
constexpr std::uint32_t dcr_data = 1u << 17;
} // namespace bits

struct MipsCoreWords {
    std::uint32_t config0 = bits::config0_release2;
    std::uint32_t config1 = 0;
    std::uint32_t config3 = 0;
    std::uint32_t config5 = 0;
    std::uint32_t status = 0;
    std::uint32_t fir = 0;
    // Unknown unless a case gives one.
    std::uint32_t dcr = 0xFFFFFFFFu;
    std::int32_t socKind = 0;
};

// The description of a core answering those words (a PRId of company 1 that no core row lists).
boost::shared_ptr<targets::mips::config> MakeMipsCore(const MipsCoreWords& words);

} // namespace mips_regs_test
