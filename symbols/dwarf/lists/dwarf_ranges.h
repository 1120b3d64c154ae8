#pragma once

// Range lists: the address ranges that DW_AT_ranges names, from .debug_ranges (DWARF 2 to 4).
// A reader is a cursor over one list (Seek, HasEntry, Next, LowAddress, HighAddress) and
// collects a whole list into an ordered set of (begin, end) pairs, relocated by the base
// address of the unit that names it (RangesAt). One caller at a time: Seek and RangesAt move the
// one cursor.

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <utility>

#include "symbols/dwarf/lists/dwarf2_raw_lists.h"

namespace symbols {

class CDWARF3Ranges {
public:
    using Ranges = std::set<std::pair<std::uint64_t, std::uint64_t>>;

    // The .debug_ranges section; big_endian is the file's byte order, wide says that addresses
    // are 8 bytes. family is kept for the file's readers.
    CDWARF3Ranges(CRawReporter* reporter, const std::uint8_t* data, std::uint64_t size,
                  bool big_endian, bool wide, int family);
    virtual ~CDWARF3Ranges();

    // Registers the base address of the unit whose root entry lies at unitKey (all ones counts
    // as 0); the list-table base is the DWARF 5 reader's.
    virtual void SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                             std::uint64_t baseAddress);
    // The ranges of the list that the attribute value names (in .debug_ranges always a section
    // offset), relocated by the base of the unit holding offsetInUnit; a base address selection
    // entry sets the base for the entries after it and is no range. An offset of all ones, or
    // one outside the section, gives none.
    virtual Ranges RangesAt(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form);

    // The cursor: on the list's first entry; whether it is on an entry of the list; the next
    // entry. An entry that would pass the section's end ends the list.
    virtual void Seek(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form);
    virtual bool HasEntry() const;
    virtual void Next();
    // The entry's begin (all ones at the end, and for a base address selection entry) and end
    // (0 at the end), as written.
    virtual std::uint64_t LowAddress() const;
    virtual std::uint64_t HighAddress() const;

    // indent blanks, then each entry from the cursor up to the list's end as "[begin, end)"
    // followed by a blank; before any Seek the pair (all ones, 0). No line end.
    virtual std::ostream& Print(std::ostream& out, const int& indent) const;
    // Once the cursor has left the list, the first byte after the list's end entry (null when
    // the list ended at its section's end or there is no list).
    virtual const std::uint8_t* AfterList() const;

    bool IsWide() const { return wide_ != 0; }
    int Family() const { return family_; }

protected:
    // Only for the DWARF 5 reader: no .debug_ranges.
    CDWARF3Ranges(bool wide, int family);

    CDWARFUnitBases unit_bases_;

private:
    std::uint32_t Width() const { return wide_ != 0 ? 8 : 4; }
    // The entry at p lies whole in its section.
    bool Whole(const std::uint8_t* p) const;
    std::uint64_t Field(const std::uint8_t* p) const;

    std::uint8_t wide_;
    int family_;
    std::unique_ptr<CDWARF3RawRanges> raw_;
    const std::uint8_t* current_ = nullptr;
};

} // namespace symbols
