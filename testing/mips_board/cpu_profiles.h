#pragma once

// The MIPS cores the simulated EJTAG board can carry: which Unicorn model runs each, in which byte
// order, and the identification words (PRId, Config0 to Config5) the board reports for it. The
// profiles differ where debug engines care: a release 2 core with a TLB and caches, a microMIPS
// core with a fixed-mapping MMU and no caches, and a release 5 core with MSA. The PIC32MX and
// PIC32MZ microcontrollers (little-endian only) run on the microMIPS core's model and carry
// flash with an NVM controller (nvm_controller.h) instead of the board's boot ROM. The I7200, a
// release 6 nanoMIPS core with a TLB and caches, runs on Unicorn's I7200 model.
//
// The words are those Unicorn's model reports (a test holds them to it), so a program reading
// them and debug code reading them agree.

#include "testing/mips_board/cache_registers.h"
#include "testing/mips_board/nvm_controller.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq_testing {

enum class cpu_byte_order : std::uint8_t { little, big };

struct cpu_profile {
    // "24Kf", "M14K", "P5600".
    std::string name;
    // The Unicorn CPU model (a uc_cpu_mips32 value for 32-bit cores).
    int unicorn_model = 0;
    // 32 now; 64-bit cores would run on Unicorn's MIPS64 models.
    unsigned register_bits = 32;
    cpu_byte_order byte_order = cpu_byte_order::big;
    // The architecture release (2, 5 ...).
    unsigned release = 2;
    std::uint32_t prid = 0;
    // Config0 to Config5 (select 0 to 5 of CP0 register 16); 0 where the core has none.
    std::array<std::uint32_t, 6> config{};
    bool has_tlb = false;
    bool has_caches = false;
    bool has_micromips = false;
    bool has_msa = false;
    bool has_fpu = false;
    // The core runs nanoMIPS code only (Config0.AR 2, Config3.ISA 1, Config3.MMAR 3 or more):
    // its debug code, boot ROM and programs are nanoMIPS.
    bool nanomips = false;
    // The TagLo/DataLo/TagHi/DataHi registers the core implements.
    cache_register_set cache_registers;
    // EJTAG hardware breakpoint comparators (hardware_triggers.h).
    unsigned instruction_breakpoints = 4;
    unsigned data_breakpoints = 2;
    // PIC32 microcontrollers: the family of their flash and NVM controller.
    std::optional<pic32_family> pic32;

    // "24Kf (big-endian)".
    std::string description() const;
};

// Every profile of a core that runs MIPS32 (and microMIPS) code, each in both byte orders.
const std::vector<cpu_profile>& cpu_profiles();
// The nanoMIPS cores ("I7200", and "I7200-subset" reporting the subset), each in both byte orders:
// their code is nanoMIPS, so the tests that run MIPS32 programs on every profile of cpu_profiles()
// leave them out.
const std::vector<cpu_profile>& nanomips_cpu_profiles();
// The profile of that name (case-insensitive) and byte order among both lists; throws
// std::invalid_argument, listing the known names, when there is none.
const cpu_profile& find_cpu_profile(std::string_view name, cpu_byte_order byte_order);

// CP0 field helpers.
namespace cp0_config {
constexpr std::uint32_t config0_be = 1u << 15;
constexpr std::uint32_t config1_fp = 1u << 0;
constexpr std::uint32_t config1_ep = 1u << 1;
constexpr std::uint32_t config3_msap = 1u << 28;
// Config5 bit 21 of a nanoMIPS core: it implements the nanoMIPS subset only.
constexpr std::uint32_t config5_nanomips_subset = 1u << 21;
// Config0.MT (bits 9..7): 1 TLB, 3 fixed mapping.
constexpr unsigned config0_mt(std::uint32_t config0) {
    return (config0 >> 7) & 7u;
}
// Config3.ISA (bits 15..14): 0 MIPS32 only, 1 microMIPS only, 2 both (MIPS32 at reset), 3 both
// (microMIPS at reset).
constexpr unsigned config3_isa(std::uint32_t config3) {
    return (config3 >> 14) & 3u;
}
// A nanoMIPS core: Config0.AR (bits 12..10) 2, Config3.ISA 1 and Config3.MMAR (bits 20..18) 3
// or more.
constexpr bool is_nanomips(std::uint32_t config0, std::uint32_t config3) {
    return ((config0 >> 10) & 7u) == 2 && config3_isa(config3) == 1 && ((config3 >> 18) & 7u) >= 3;
}
} // namespace cp0_config

} // namespace xq_testing
