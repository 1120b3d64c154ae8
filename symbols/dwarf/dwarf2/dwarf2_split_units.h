#pragma once

// The split units of a program built with -gsplit-dwarf: the program's .debug_info holds only
// skeleton units, each naming the .dwo file that holds its unit's entries. The entries of every
// .dwo file found are put after the program's own, with their abbreviations, strings and string
// offsets after the program's, so that the entry decoder reads a split unit as it reads any
// other unit of DWARF 5; what the skeleton says of its unit (its code range, its line program
// and the base of its addresses) is kept by the unit's root offset for the decoder to apply.
//
// A skeleton whose .dwo file cannot be read gives warning 47650 and leaves its unit out.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "symbols/dwarf/dwarf2/dwarf2_sections.h"

class CObjFile;
class CRawReporter;

namespace symbols {

// What a skeleton unit's root says of its split unit.
struct SplitUnitSkeleton {
    // All ones when the skeleton names no low address; the high address is 0 when it names
    // none, as a compile unit's record has it.
    std::uint64_t low_pc = ~std::uint64_t(0);
    std::uint64_t high_pc = 0;
    std::int32_t stmt_list = -1;
    std::uint32_t addr_base = 0xFFFFFFFFu;
    // The bases of the unit's string offsets, location lists and range lists in the merged
    // .debug_str_offsets, .debug_loclists and .debug_rnglists; all ones for none.
    std::uint32_t str_offsets_base = 0xFFFFFFFFu;
    std::uint32_t loclists_base = 0xFFFFFFFFu;
    std::uint32_t rnglists_base = 0xFFFFFFFFu;
};

class CSplitUnits {
public:
    // The merged sections stand in for the program's own in the descriptors.
    void Describe(DebugInfoSections& info, DebugStringSections& strings,
                  DebugListSections& lists) const;
    // The skeleton of the split unit whose root entry lies at the offset; null for any other.
    const SplitUnitSkeleton* SkeletonAt(std::uint32_t root) const;
    const std::map<std::uint32_t, SplitUnitSkeleton>& Units() const { return units_; }

private:
    friend std::shared_ptr<CSplitUnits> MergeSplitUnits(CObjFile&, const DebugInfoSections&,
                                                        const DebugStringSections&,
                                                        const DebugListSections&, CRawReporter*);
    std::vector<std::uint8_t> info_, abbrev_, str_, str_offsets_, loclists_, rnglists_;
    std::map<std::uint32_t, SplitUnitSkeleton> units_;
};

// The program's split units merged with its sections; null when the program has no skeleton
// unit. Missing or unreadable .dwo files are reported through the reporter as warnings.
std::shared_ptr<CSplitUnits> MergeSplitUnits(CObjFile& file, const DebugInfoSections& info,
                                             const DebugStringSections& strings,
                                             const DebugListSections& lists,
                                             CRawReporter* reporter);

} // namespace symbols
