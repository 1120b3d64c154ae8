#include "symbols/dwarf/lists/dwarf2_location_list.h"

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

const char* const loc_list_null_start = "Cannot initialise with NULL pointer";
const char* const loc_list_beyond_end = "Attempting to iterate beyond end";

} // namespace

using dw2_iterator = CDWARF2LocationList::dw2_range_iterator;

dw2_iterator::dw2_range_iterator(bool wide, bool swap, const std::uint8_t* first,
                                 const std::uint8_t* limit, std::uint64_t base)
    : wide_(wide ? 1 : 0), swap_(swap ? 1 : 0), first_(first), current_(first), limit_(limit),
      initial_base_(base), base_(base) {
    if (first_ == nullptr)
        throw iterator_error(loc_list_null_start);
    SkipBaseSelections();
}

std::uint64_t dw2_iterator::BeginAt(const std::uint8_t* p) const {
    return wide_ != 0 ? DWARF2Defs::FieldAt<std::uint64_t>(p, swap_ != 0)
                      : DWARF2Defs::FieldAt<std::uint32_t>(p, swap_ != 0);
}

std::uint64_t dw2_iterator::EndAt(const std::uint8_t* p) const {
    return BeginAt(p + Width());
}

bool dw2_iterator::Whole(const std::uint8_t* p) const {
    if (p > limit_ || static_cast<std::size_t>(limit_ - p) < 2 * Width())
        return false;
    const std::uint64_t begin = BeginAt(p);
    if (begin == 0 && EndAt(p) == 0)
        return true;
    // A base address selection entry has no expression.
    const std::uint64_t all_ones = wide_ != 0 ? ~std::uint64_t(0) : 0xffffffffu;
    if (begin == all_ones)
        return true;
    const std::uint8_t* length_at = p + 2 * Width();
    if (limit_ - length_at < 2)
        return false;
    return limit_ - (length_at + 2) >= DWARF2Defs::FieldAt<std::uint16_t>(length_at, swap_ != 0);
}

bool dw2_iterator::EndsListAt(const std::uint8_t* p) const {
    return !Whole(p) || (BeginAt(p) == 0 && EndAt(p) == 0);
}

void dw2_iterator::SkipBaseSelections() {
    const std::uint64_t all_ones = wide_ != 0 ? ~std::uint64_t(0) : 0xffffffffu;
    // Each step moves forward by a whole entry inside the limit, so the walk ends.
    while (!EndsListAt(current_) && BeginAt(current_) == all_ones) {
        base_ = EndAt(current_);
        current_ += 2 * Width();
    }
}

bool dw2_iterator::IsEndIterator() const {
    return first_ == CDWARF2RawLocationLists::EndEntry(wide_ != 0);
}

CDWARF2LocationList::range_iterator_impl* dw2_iterator::Clone() const {
    return new dw2_range_iterator(*this);
}

bool dw2_iterator::Equals(const range_iterator_impl& other) const {
    const auto* that = dynamic_cast<const dw2_range_iterator*>(&other);
    if (that == nullptr)
        return false;
    const bool mine = IsEndIterator();
    const bool theirs = that->first_ == CDWARF2RawLocationLists::EndEntry(wide_ != 0);
    if (mine && theirs)
        return true;
    if (mine)
        return that->AtEnd();
    if (theirs)
        return AtEnd();
    return swap_ == that->swap_ && first_ == that->first_ && current_ == that->current_;
}

bool dw2_iterator::AtEnd() const {
    return EndsListAt(current_);
}

void dw2_iterator::Rewind() {
    current_ = first_;
    base_ = initial_base_;
    SkipBaseSelections();
}

std::uint64_t dw2_iterator::LowAddress() const {
    return AtEnd() ? 0 : base_ + BeginAt(current_);
}

std::uint64_t dw2_iterator::HighAddress() const {
    return AtEnd() ? 0 : base_ + EndAt(current_);
}

unsigned dw2_iterator::ExpressionLength() const {
    if (AtEnd())
        return 0;
    return DWARF2Defs::FieldAt<std::uint16_t>(current_ + 2 * Width(), swap_ != 0);
}

const std::uint8_t* dw2_iterator::ExpressionData() const {
    return current_ + 2 * Width() + 2;
}

void dw2_iterator::Advance() {
    if (AtEnd())
        throw iterator_error(loc_list_beyond_end);
    current_ += 2 * Width() + 2 + ExpressionLength();
    SkipBaseSelections();
}

std::ostream& dw2_iterator::Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                                  int indent) const {
    const std::uint64_t all_ones = wide_ != 0 ? ~std::uint64_t(0) : 0xffffffffu;
    for (const std::uint8_t* p = first_; !EndsListAt(p);) {
        for (int i = 0; i < indent; ++i)
            out << ' ';
        const bool selection = BeginAt(p) == all_ones;
        if (wide_ != 0) {
            const DWARF2Defs::DW_loc_range64 entry(p);
            if (selection)
                entry.DW_address_pair::Print(out, swap_ != 0);
            else
                entry.Print(out, producer, swap_ != 0, 0, false, limit_);
        } else {
            const DWARF2Defs::DW_loc_range entry(p);
            if (selection)
                entry.DW_address_pair::Print(out, swap_ != 0);
            else
                entry.Print(out, producer, swap_ != 0, 0, false, limit_);
        }
        out << '\n';
        p += selection ? 2 * Width()
                       : 2 * Width() + 2 +
                             DWARF2Defs::FieldAt<std::uint16_t>(p + 2 * Width(), swap_ != 0);
    }
    return out;
}

CDWARF2LocationList::CDWARF2LocationList(CRawReporter* reporter, const std::uint8_t* data,
                                         std::uint64_t size, bool big_endian, bool wide)
    : big_endian_(big_endian), wide_(wide),
      raw_(std::make_unique<CDWARF2RawLocationLists>(reporter, data, size, big_endian, wide)) {}

CDWARF2LocationList::CDWARF2LocationList(bool big_endian, bool wide)
    : big_endian_(big_endian), wide_(wide) {}

CDWARF2LocationList::~CDWARF2LocationList() = default;

void CDWARF2LocationList::SetUnitBase(std::uint32_t unitKey, std::uint32_t,
                                      std::uint64_t baseAddress) {
    unit_bases_.Set(unitKey, baseAddress);
}

CDWARF2LocationList::range_iterator
CDWARF2LocationList::ListAt(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm) {
    const std::uint8_t* entry = raw_->EntryAt(value);
    return range_iterator(new dw2_range_iterator(wide_, raw_->NeedsByteSwap(), entry,
                                                 raw_->LimitOf(entry),
                                                 unit_bases_.Holding(offsetInUnit)));
}

CDWARF2LocationList::range_iterator CDWARF2LocationList::ListEnd() {
    const std::uint8_t* end = CDWARF2RawLocationLists::EndEntry(wide_);
    return range_iterator(new dw2_range_iterator(wide_, false, end, end + 2 * (wide_ ? 8 : 4), 0));
}

} // namespace symbols
