#pragma once

// Where the fields of an EJTAG PC sample lie, derived from the core's Debug Control Register,
// its Config words and its implementation register.

#include "cores/mips/model/pc_sample_decoder.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace pc_sampling {

struct ejtag_sampling_state {
    bool behind_debug_hub = false; // a core of a SoC reached through a MIPS Debug Hub
    std::uint32_t dcr = 0;
    std::uint32_t config0 = 0;
    std::uint32_t config3 = 0;
    std::uint32_t config4 = 0;
    std::uint32_t config5 = 0;
    std::uint32_t impcode = 0;
    std::uint32_t guest_id_width = 0; // from guest_id_width()
};

// Bits of the ASID field of a sample.
std::uint32_t asid_width(std::uint32_t dcr, std::uint32_t impcode, std::uint32_t config4) noexcept;

// Access to GuestCtl1 for finding how many GuestID bits the core implements.
struct guestctl1_access {
    std::function<std::uint64_t()> read;
    std::function<void(std::uint64_t)> write;
};

// Bits of the GuestID field of a sample. Probing writes all ones into GuestCtl1's ID field and
// puts the original value back.
std::uint32_t guest_id_width(std::uint32_t dcr, std::uint32_t config3, std::uint64_t guestctl0,
                             const guestctl1_access& guestctl1);

// The sample layouts the core's sampling state describes; none when sampling is off.
std::vector<sample_layout> ejtag_sample_layouts(const ejtag_sampling_state& state);

} // namespace pc_sampling
