#pragma once

// The DWARF 5 list sections: .debug_loclists and .debug_rnglists. A unit's lists lie in its
// contribution: a header, a table of offsets, then the lists, each a run of DW_LLE_* or DW_RLE_*
// entries. A list attribute names a list by its offset in the section (DW_FORM_sec_offset, as
// gcc writes every list, with an empty offset table and no list base), or by an index into the
// table of the unit's contribution (DW_FORM_loclistx, DW_FORM_rnglistx). Either way the list is
// read inside its contribution, from the base address of its unit, every operand inside the
// contribution.
//
// Every list yields absolute addresses: base entries set the base for the rest of their own list
// and are no entries; an entry whose address index the address table cannot resolve covers no
// address and is passed over; DW_LLE_default_location consumes its expression and is passed
// over (it names no range).

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "symbols/dwarf/expressions/dw5_header_index.h"
#include "symbols/dwarf/expressions/dwarf_address_tables.h"
#include "symbols/dwarf/lists/dwarf2_location_list.h"
#include "symbols/dwarf/lists/dwarf_ranges.h"

namespace symbols {

// Where a list lies: its first byte, the end of its contribution, and the contribution's header
// offset for messages; start null for no list.
struct DW5ListSpan {
    const std::uint8_t* start = nullptr;
    const std::uint8_t* limit = nullptr;
    std::uint32_t header_offset = 0;
};

// The contributions of one DWARF 5 list section, for lists named by section offset and lists
// named by index.
class CDWARF5ListSection {
public:
    CDWARF5ListSection(CRawReporter& reporter, DW5HeaderIndex::Kind kind, const std::uint8_t* data,
                       std::uint64_t size, bool bigEndian, bool address8);

    void Register(std::uint32_t unitKey, std::uint32_t base) { index_.Register(unitKey, base); }
    // The list at the section offset: inside a contribution of version 5 and the expected
    // address size, past its offset table.
    DW5ListSpan AtOffset(std::uint32_t offset);
    // The list at the index of the offset table of the unit holding offsetInUnit.
    DW5ListSpan AtIndex(std::uint32_t index, std::uint32_t offsetInUnit) const;

    const std::uint8_t* Data() const { return data_; }
    std::uint32_t Size() const { return size_; }
    bool Swap() const { return swap_; }
    const DW5HeaderIndex& Index() const { return index_; }

private:
    struct Contribution {
        std::uint32_t header;
        std::uint32_t lists; // past the offset table
        std::uint32_t end;
    };
    void FindContributions();

    const std::uint8_t* data_;
    std::uint32_t size_;
    bool swap_;
    std::uint8_t address_size_;
    DW5HeaderIndex index_;
    bool walked_ = false;
    std::vector<Contribution> contributions_;
};

// One entry as the DWARF 5 decoder leaves it.
struct DW5ListEntry {
    // The DW_LLE code (a range list's codes are given the location list's numbers); 0 is the
    // end of the list.
    std::uint8_t kind = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    // The counted location description of a location list's entry.
    const std::uint8_t* expression = nullptr;
};

// Decodes the next entry of a list from position, the base updated by the base entries on the
// way. False, with the message detail in failure, when an operand or the next code would pass
// limit; the texts of unknown codes met on the way lead it.
bool DecodeDW5ListEntry(bool locations, bool address8, bool swap, CDWARFAddressTableBase* addresses,
                        std::uint32_t addressKey, const std::uint8_t*& position,
                        const std::uint8_t* limit, std::uint64_t& base, DW5ListEntry& entry,
                        std::string& unknown);

class CDWARF5LocationLists : public CDWARF2LocationList {
public:
    class dw5_range_iterator : public range_iterator_impl {
    public:
        // span null: no list (throws iterator_error). unitKey names the unit in messages and
        // in its address-table lookups.
        dw5_range_iterator(bool wide, bool swap, const DW5ListSpan& span, std::uint64_t base,
                           std::uint32_t unitKey,
                           const boost::shared_ptr<CDWARFAddressTableBase>& addresses);

        range_iterator_impl* Clone() const override;
        bool Equals(const range_iterator_impl& other) const override;
        bool AtEnd() const override;
        void Rewind() override;
        std::uint64_t LowAddress() const override { return entry_.begin; }
        std::uint64_t HighAddress() const override { return entry_.end; }
        unsigned ExpressionLength() const override;
        const std::uint8_t* ExpressionData() const override;
        // At the end of the list nothing changes; a list that runs into its contribution's end
        // throws iterator_error (47107).
        void Advance() override;
        // The list's entries from its first one, decoded, one per line.
        std::ostream& Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                            int indent) const override;

        bool IsEndIterator() const;
        // The next byte to decode: past the end entry once the list has ended.
        const std::uint8_t* Position() const { return position_; }

    private:
        void Decode();

        std::uint8_t wide_;
        std::uint8_t swap_;
        DW5ListSpan span_;
        const std::uint8_t* position_;
        const std::uint8_t* entry_at_ = nullptr;
        std::uint64_t initial_base_;
        std::uint64_t base_;
        std::uint32_t unit_key_;
        boost::shared_ptr<CDWARFAddressTableBase> addresses_;
        DW5ListEntry entry_;
    };

    CDWARF5LocationLists(CRawReporter& reporter, const std::uint8_t* data, std::uint64_t size,
                         bool big_endian, bool wide, int family,
                         boost::shared_ptr<CDWARFAddressTableBase> addresses);

    // Registers the unit's DW_AT_loclists_base (all ones: none; 47102 for a refused header) and
    // its base address.
    void SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                     std::uint64_t baseAddress) override;
    // The list by section offset or by index; no such list throws iterator_error "Cannot
    // initialise with NULL pointer".
    range_iterator ListAt(std::uint32_t value, std::uint32_t offsetInUnit,
                          DWARFListForm form) override;
    range_iterator ListEnd() override;

private:
    int family_;
    boost::shared_ptr<CDWARFAddressTableBase> addresses_;
    CDWARF5ListSection section_;
};

class CDWARF5Ranges : public CDWARF3Ranges {
public:
    CDWARF5Ranges(CRawReporter& reporter, const std::uint8_t* data, std::uint64_t size,
                  bool big_endian, bool wide, int family,
                  boost::shared_ptr<CDWARFAddressTableBase> addresses);

    // Registers the unit's DW_AT_rnglists_base (all ones: none; 47102 for a refused header) and
    // its base address.
    void SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                     std::uint64_t baseAddress) override;
    // The decoded pairs of the list (no base is added: the entries are absolute).
    Ranges RangesAt(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form) override;
    // No such list is reported (47104); a list that runs into its contribution's end is
    // reported (47108). With the object file's reporter either ends the processing.
    void Seek(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form) override;
    bool HasEntry() const override;
    void Next() override;
    std::uint64_t LowAddress() const override { return entry_.begin; }
    std::uint64_t HighAddress() const override { return entry_.end; }
    // indent blanks, then the decoded pairs from the cursor on, each followed by a blank; the
    // cursor does not move.
    std::ostream& Print(std::ostream& out, const int& indent) const override;
    const std::uint8_t* AfterList() const override { return position_; }

private:
    CRawReporter& reporter_;
    boost::shared_ptr<CDWARFAddressTableBase> addresses_;
    CDWARF5ListSection section_;
    DW5ListSpan span_;
    const std::uint8_t* position_ = nullptr;
    std::uint64_t base_ = 0;
    std::uint32_t unit_key_ = 0;
    DW5ListEntry entry_;
    bool seeked_ = false;
};

} // namespace symbols
