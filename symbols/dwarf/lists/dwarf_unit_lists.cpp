/*
 * Sends each request for a location or range list to the older reader or the DWARF 5 one, by the
 * version of the unit that holds the given offset. CDWARFUnitListReaders owns the four readers and
 * builds two combined ones over the same objects, so a cursor moved through one route has moved
 * for the other too. SetUnit has to register a unit's base address before its lists are read. The
 * combined readers remember their last choice, and calls that carry no offset go to that reader.
 */
#include "symbols/dwarf/lists/dwarf_unit_lists.h"

#include <utility>

namespace symbols {

namespace {

// The two readers of one kind of list, the older form's and DWARF 5's, chosen by the version of
// the unit that holds an offset.
template <class Reader>
class CUnitVersionChoice {
public:
    // last_ is taken from the member older_, because the parameter has been moved from by then;
    // this relies on older_ being declared before last_. Starting with the older reader gives Last
    // an answer before the first Choose.
    CUnitVersionChoice(std::shared_ptr<Reader> older, std::shared_ptr<Reader> dwarf5,
                       std::function<int(std::uint32_t)> version_of)
        : older_(std::move(older)), dwarf5_(std::move(dwarf5)), version_of_(std::move(version_of)),
          last_(older_.get()) {}

    // The reader for the unit holding the offset, which is the last one chosen from then on.
    Reader& Choose(std::uint32_t offset) {
        // A version of 0, which VersionOf gives when no unit is registered, selects the older
        // reader.
        last_ = version_of_(offset) >= 5 ? dwarf5_.get() : older_.get();
        return *last_;
    }
    Reader& Last() const { return *last_; }

private:
    std::shared_ptr<Reader> older_, dwarf5_;
    std::function<int(std::uint32_t)> version_of_;
    // Points into one of the two shared readers, so it stays valid when the choice is copied or
    // moved along with them.
    Reader* last_;
};

// The location lists of every unit through the reader of the unit's version.
class CUnitVersionLocationLists : public CDWARF2LocationList {
public:
    CUnitVersionLocationLists(bool big_endian, bool wide, CUnitVersionChoice<CDWARF2LocationList> c)
        : CDWARF2LocationList(big_endian, wide), choice_(std::move(c)) {}

    void SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                     std::uint64_t baseAddress) override {
        choice_.Choose(unitKey).SetUnitBase(unitKey, listBase, baseAddress);
    }
    range_iterator ListAt(std::uint32_t value, std::uint32_t offsetInUnit,
                          DWARFListForm form) override {
        return choice_.Choose(offsetInUnit).ListAt(value, offsetInUnit, form);
    }
    // The end iterator comes from the reader chosen last, so ask for it after the ListAt whose
    // iterator it is compared with, and with no call for another unit in between.
    range_iterator ListEnd() override { return choice_.Last().ListEnd(); }

private:
    CUnitVersionChoice<CDWARF2LocationList> choice_;
};

// The range lists of every unit through the reader of the unit's version; the cursor reads
// through the reader that the last Seek chose.
class CUnitVersionRanges : public CDWARF3Ranges {
public:
    // This base constructor sets up no .debug_ranges reader, so the methods that would use one are
    // all overridden below; a new virtual method in the base needs its forwarding here as well.
    CUnitVersionRanges(bool wide, int family, CUnitVersionChoice<CDWARF3Ranges> c)
        : CDWARF3Ranges(wide, family), choice_(std::move(c)) {}

    void SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                     std::uint64_t baseAddress) override {
        choice_.Choose(unitKey).SetUnitBase(unitKey, listBase, baseAddress);
    }
    Ranges RangesAt(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form) override {
        // This changes the last choice as Seek does, so a walk begun with Seek must be finished
        // before ranges are collected.
        return choice_.Choose(offsetInUnit).RangesAt(value, offsetInUnit, form);
    }
    void Seek(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form) override {
        choice_.Choose(offsetInUnit).Seek(value, offsetInUnit, form);
    }
    bool HasEntry() const override { return choice_.Last().HasEntry(); }
    void Next() override { choice_.Last().Next(); }
    std::uint64_t LowAddress() const override { return choice_.Last().LowAddress(); }
    std::uint64_t HighAddress() const override { return choice_.Last().HighAddress(); }
    std::ostream& Print(std::ostream& out, const int& indent) const override {
        return choice_.Last().Print(out, indent);
    }
    const std::uint8_t* AfterList() const override { return choice_.Last().AfterList(); }

private:
    CUnitVersionChoice<CDWARF3Ranges> choice_;
};

} // namespace

CDWARFUnitListReaders::CDWARFUnitListReaders(CRawReporter& reporter, const Sections& s,
                                             boost::shared_ptr<CDWARFAddressTableBase> addresses,
                                             VersionSource versionOf)
    : loc_(std::make_shared<CDWARF2LocationList>(&reporter, s.loc.data, s.loc.size, s.big_endian,
                                                 s.wide)),
      loclists_(std::make_shared<CDWARF5LocationLists>(reporter, s.loclists.data, s.loclists.size,
                                                       s.big_endian, s.wide, s.family, addresses)),
      ranges_(std::make_shared<CDWARF3Ranges>(&reporter, s.ranges.data, s.ranges.size, s.big_endian,
                                              s.wide, s.family)),
      rnglists_(std::make_shared<CDWARF5Ranges>(reporter, s.rnglists.data, s.rnglists.size,
                                                s.big_endian, s.wide, s.family, addresses)),
      version_of_(std::move(versionOf)) {
    // With a version source the two readers need nothing of this object.
    VersionSource version = version_of_;
    // The fallback captures this object, so without a version source the combined readers must not
    // be used after it is gone, even though they share ownership of the readers beneath.
    if (!version)
        version = [this](std::uint32_t offset) { return VersionOf(offset); };
    unit_loc_ = std::make_shared<CUnitVersionLocationLists>(
        s.big_endian, s.wide, CUnitVersionChoice<CDWARF2LocationList>(loc_, loclists_, version));
    unit_ranges_ = std::make_shared<CUnitVersionRanges>(
        s.wide, s.family, CUnitVersionChoice<CDWARF3Ranges>(ranges_, rnglists_, version));
}
void CDWARFUnitListReaders::SetUnit(std::uint32_t unitKey, int version, std::uint32_t loclistsBase,
                                    std::uint32_t rnglistsBase, std::uint64_t baseAddress) {
    versions_[unitKey] = version;
    // The branch follows the version passed in, while later lookups go through VersionOf. When a
    // version source was given, both must agree, or the base is registered with one reader and the
    // list is read by the other.
    if (version >= 5) {
        loclists_->SetUnitBase(unitKey, loclistsBase, baseAddress);
        rnglists_->SetUnitBase(unitKey, rnglistsBase, baseAddress);
    } else {
        loc_->SetUnitBase(unitKey, loclistsBase, baseAddress);
        ranges_->SetUnitBase(unitKey, rnglistsBase, baseAddress);
    }
}

int CDWARFUnitListReaders::VersionOf(std::uint32_t offsetInUnit) const {
    if (version_of_)
        return version_of_(offsetInUnit);
    if (versions_.empty())
        return 0;
    // upper_bound finds the first unit that starts after the offset, so the one before it holds
    // the offset. With units at 0xb (version 4) and 0x10b (version 5), offset 0x10a gives 4 and
    // 0x10b gives 5. An offset below 0xb has no unit before it and takes the first unit's version.
    auto at = versions_.upper_bound(offsetInUnit);
    return at == versions_.begin() ? at->second : std::prev(at)->second;
}

// Hands out the reader itself and leaves the combined reader's last choice as it was.
CDWARF2LocationList& CDWARFUnitListReaders::LocationLists(std::uint32_t offsetInUnit) {
    if (VersionOf(offsetInUnit) >= 5)
        return *loclists_;
    return *loc_;
}

// The result is the same object that the combined range reader forwards to, so a Seek on it also
// moves the cursor seen there.
CDWARF3Ranges& CDWARFUnitListReaders::Ranges(std::uint32_t offsetInUnit) {
    if (VersionOf(offsetInUnit) >= 5)
        return *rnglists_;
    return *ranges_;
}

} // namespace symbols
