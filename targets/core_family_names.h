#pragma once

// The names of the core family codes that a core record of a target detection table carries
// (its core_zel_id): the probe server's tables and the scripts' core descriptions name the same
// families with the same words.

#include <cstdint>

namespace targets {

// "korva_legacy", "mips", "ignore" ...; nullptr for a code that names no family.
const char* core_family_name(std::uint32_t code) noexcept;

} // namespace targets
