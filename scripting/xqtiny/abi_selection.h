#pragma once

// The register naming schemes (ABIs) that a core family offers, its default first.

#include "targets/abi.h"

#include <cstdint>
#include <vector>

namespace Scripting {

std::vector<targets::abi::type> OfferedAbis(std::int32_t family);

} // namespace Scripting
