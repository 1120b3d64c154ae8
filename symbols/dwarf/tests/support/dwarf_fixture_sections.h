#pragma once

// The debug sections of a fixture program, dumped with llvm-objcopy, and the entry
// reader's view of them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "symbols/dwarf/entries/dwarf2_die.h"

namespace dwarf_testing {

struct FixtureDebugSections {
    std::vector<std::uint8_t> info, abbrev, str, line_str, addr, str_offsets, types, ranges,
        rnglists, loc, loclists;
    bool big_endian = false;
    // An ELF file of class 64.
    bool wide = false;

    // The sections as the entry reader takes them, each list section under its own name.
    symbols::DIESections Sections() const;
};

// The program's sections; a section the program lacks is empty.
FixtureDebugSections LoadFixtureDebugSections(const std::string& path, const std::string& objcopy);

// The named sections of the program (".debug_info", ...) by name, dumped with one run of the
// llvm-objcopy given; a section the program lacks is empty.
std::map<std::string, std::vector<std::uint8_t>>
DumpProgramSections(const std::string& path, const std::string& objcopy,
                    const std::vector<std::string>& names);

} // namespace dwarf_testing
