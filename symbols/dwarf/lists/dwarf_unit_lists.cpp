#include "symbols/dwarf/lists/dwarf_unit_lists.h"

namespace symbols {

CDWARFUnitListReaders::CDWARFUnitListReaders(CRawReporter& reporter, const Sections& s,
                                             boost::shared_ptr<CDWARFAddressTableBase> addresses)
    : loc_(std::make_shared<CDWARF2LocationList>(&reporter, s.loc.data, s.loc.size, s.big_endian,
                                                 s.wide)),
      loclists_(std::make_shared<CDWARF5LocationLists>(reporter, s.loclists.data, s.loclists.size,
                                                       s.big_endian, s.wide, s.family, addresses)),
      ranges_(std::make_shared<CDWARF3Ranges>(&reporter, s.ranges.data, s.ranges.size, s.big_endian,
                                              s.wide, s.family)),
      rnglists_(std::make_shared<CDWARF5Ranges>(reporter, s.rnglists.data, s.rnglists.size,
                                                s.big_endian, s.wide, s.family, addresses)) {}

void CDWARFUnitListReaders::SetUnit(std::uint32_t unitKey, int version, std::uint32_t loclistsBase,
                                    std::uint32_t rnglistsBase, std::uint64_t baseAddress) {
    versions_[unitKey] = version;
    if (version >= 5) {
        loclists_->SetUnitBase(unitKey, loclistsBase, baseAddress);
        rnglists_->SetUnitBase(unitKey, rnglistsBase, baseAddress);
    } else {
        loc_->SetUnitBase(unitKey, loclistsBase, baseAddress);
        ranges_->SetUnitBase(unitKey, rnglistsBase, baseAddress);
    }
}

int CDWARFUnitListReaders::VersionOf(std::uint32_t offsetInUnit) const {
    if (versions_.empty())
        return 0;
    auto at = versions_.upper_bound(offsetInUnit);
    return at == versions_.begin() ? at->second : std::prev(at)->second;
}

CDWARF2LocationList& CDWARFUnitListReaders::LocationLists(std::uint32_t offsetInUnit) {
    if (VersionOf(offsetInUnit) >= 5)
        return *loclists_;
    return *loc_;
}

CDWARF3Ranges& CDWARFUnitListReaders::Ranges(std::uint32_t offsetInUnit) {
    if (VersionOf(offsetInUnit) >= 5)
        return *rnglists_;
    return *ranges_;
}

} // namespace symbols
