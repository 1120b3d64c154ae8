#pragma once

// The list readers of one program file, chosen per unit: a unit of DWARF 2 to 4 reads its
// location lists from .debug_loc and its range lists from .debug_ranges, a unit of DWARF 5 from
// .debug_loclists and .debug_rnglists. A program that links objects of both kinds (a library
// built one way, the program another) so reads every unit's lists from its own sections.

#include <cstdint>
#include <functional>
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

    // The version of the unit holding a .debug_info offset (-1 when none holds it).
    using VersionSource = std::function<int(std::uint32_t)>;

    // addresses is the file's address table, which the DWARF 5 lists resolve indexes through.
    // Without a version source the versions are those that SetUnit registered.
    CDWARFUnitListReaders(CRawReporter& reporter, const Sections& sections,
                          boost::shared_ptr<CDWARFAddressTableBase> addresses,
                          VersionSource versionOf = VersionSource());

    // Registers the unit whose root entry lies at unitKey: its version, its DW_AT_loclists_base
    // and DW_AT_rnglists_base (all ones when absent) and its base address.
    void SetUnit(std::uint32_t unitKey, int version, std::uint32_t loclistsBase,
                 std::uint32_t rnglistsBase, std::uint64_t baseAddress);

    // The readers for the unit holding the .debug_info offset (by the greatest key at or below
    // it; the DWARF 2 to 4 readers when no unit registered).
    CDWARF2LocationList& LocationLists(std::uint32_t offsetInUnit);
    CDWARF3Ranges& Ranges(std::uint32_t offsetInUnit);
    int VersionOf(std::uint32_t offsetInUnit) const;

    // One location-list reader and one range-list reader over all units, for those that hold a
    // single reader of each: every list is read, and every unit base registered, by the reader
    // of the version of the unit that the .debug_info offset given names. The range reader's
    // cursor reads through the reader its last Seek chose; the location reader's ListEnd is the
    // end of the reader its last ListAt chose. Without a version source they ask this object,
    // which they must then not outlive.
    const std::shared_ptr<CDWARF2LocationList>& UnitLocationLists() const { return unit_loc_; }
    const std::shared_ptr<CDWARF3Ranges>& UnitRanges() const { return unit_ranges_; }

private:
    std::shared_ptr<CDWARF2LocationList> loc_;
    std::shared_ptr<CDWARF5LocationLists> loclists_;
    std::shared_ptr<CDWARF3Ranges> ranges_;
    std::shared_ptr<CDWARF5Ranges> rnglists_;
    std::map<std::uint32_t, int> versions_;
    VersionSource version_of_;
    std::shared_ptr<CDWARF2LocationList> unit_loc_;
    std::shared_ptr<CDWARF3Ranges> unit_ranges_;
};

} // namespace symbols
