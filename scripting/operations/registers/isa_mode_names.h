#pragma once

// The names scripts see for a thread's instruction-set mode words.

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

// The name of each word, first to last; a word without a name is left out, without a gap.
std::vector<std::string> IsaModeNames(const std::vector<std::uint32_t>& modes);

} // namespace Scripting
