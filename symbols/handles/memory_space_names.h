#pragma once

// The written names of the address spaces of DSP data memories, as declarations and the script
// view of symbols and sections show them: "NoSpace" for no space, then the qualifier of each
// space that has one. Built once when the library is loaded and never changed.

#include <cstdint>
#include <string>
#include <vector>

namespace symbols {

struct MemorySpaceName {
    std::string name;
    std::int32_t space;
};

// The ten names in the order of their spaces, "NoSpace" (-1) first.
const std::vector<MemorySpaceName>& MemorySpaceNames();

} // namespace symbols
