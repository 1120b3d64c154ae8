#pragma once

// What the simulator side reads of a Korva core version's constants: where its revision and
// core-id registers are, how its minor revision is packed, and its MCM port registers. The
// Korva core model chooses the record for a version.

#include "cores/framework/mcm_port.h"

#include <array>
#include <cstdint>
#include <functional>

namespace simulator {

struct korva_constants {
    std::uint32_t revision_detail_register = 0;
    std::uint32_t minor_revision_mask = 0;
    std::uint32_t minor_revision_shift = 0;
    std::uint32_t core_id_register = 0;
    mcm_registers mcm;
};

// A Korva core version: family, major, minor, revision.
using korva_version = std::array<std::uint8_t, 4>;

// The constants record of a version.
using korva_constants_lookup = std::function<korva_constants(const korva_version& version)>;

} // namespace simulator
