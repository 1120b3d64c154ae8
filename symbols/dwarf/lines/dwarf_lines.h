#pragma once

// The line-reader interface of the DWARF readers: what the reader of each version's line
// information answers to the build that drives it.

#include <cstdint>

namespace symbols {

class CDWARFLines {
public:
    virtual ~CDWARFLines() = default;
    // The producer kind of the units (DWARFGenericDefs: 0 GreenHills, 1 GNU, 2 Parvane, 3 ARM,
    // 4 unknown) and the pass that starts: 0 source files, 1 line entry collections.
    virtual void BeginLines(int producer, int pass) = 0;
    virtual std::uint32_t SectionSize() = 0;
    virtual void EndLines() = 0;
};

} // namespace symbols
