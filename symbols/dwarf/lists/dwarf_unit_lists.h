#pragma once

// The list readers of one program file, chosen per unit: a unit of DWARF 2 to 4 reads its
// location lists from .debug_loc and its range lists from .debug_ranges, a unit of DWARF 5 from
// .debug_loclists and .debug_rnglists. A program that links objects of both kinds (a library
// built one way, the program another) so reads every unit's lists from its own sections.

#include <cstdint>
#include <map>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "symbols/dwarf/lists/dwarf5_lists.h"

namespace symbols {

class CDWARFUnitListReaders {
public:
    // One section's bytes (null or size 0 when the file has none).
    struct Section {
        const std::uint8_t* data = nullptr;
        std::uint64_t size = 0;
    };
    struct Sections {
        Section loc, loclists, ranges, rnglists;
        bool big_endian = false;
        bool wide = false;
        int family = 0;
    };

    // addresses is the file's address table, which the DWARF 5 lists resolve indexes through.
    CDWARFUnitListReaders(CRawReporter& reporter, const Sections& sections,
                          boost::shared_ptr<CDWARFAddressTableBase> addresses);

    // Registers the unit whose root entry lies at unitKey: its version, its DW_AT_loclists_base
    // and DW_AT_rnglists_base (all ones when absent) and its base address.
    void SetUnit(std::uint32_t unitKey, int version, std::uint32_t loclistsBase,
                 std::uint32_t rnglistsBase, std::uint64_t baseAddress);

    // The readers for the unit holding the .debug_info offset (by the greatest key at or below
    // it; the DWARF 2 to 4 readers when no unit registered).
    CDWARF2LocationList& LocationLists(std::uint32_t offsetInUnit);
    CDWARF3Ranges& Ranges(std::uint32_t offsetInUnit);
    int VersionOf(std::uint32_t offsetInUnit) const;

private:
    std::shared_ptr<CDWARF2LocationList> loc_;
    std::shared_ptr<CDWARF5LocationLists> loclists_;
    std::shared_ptr<CDWARF3Ranges> ranges_;
    std::shared_ptr<CDWARF5Ranges> rnglists_;
    std::map<std::uint32_t, int> versions_;
};

} // namespace symbols
