/*
 * Walks the begin and end pairs of .debug_ranges in place with a single cursor. A null cursor
 * means that no Seek has happened, and the raw reader's end entry means that there is nothing left
 * to read; the accessors test for both before they touch the section. RangesAt drives that same
 * cursor, so it discards the position of an earlier Seek.
 */
#include "symbols/dwarf/lists/dwarf_ranges.h"

#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {
constexpr std::uint64_t range_all_ones = ~std::uint64_t(0);
}

CDWARF3Ranges::CDWARF3Ranges(CRawReporter* reporter, const std::uint8_t* data, std::uint64_t size,
                             bool big_endian, bool wide, int family)
    : wide_(wide ? 1 : 0), family_(family),
      raw_(std::make_unique<CDWARF3RawRanges>(reporter, data, size, big_endian, wide)) {}

// Leaves raw_ null, so a class built on this constructor must override Seek and whatever else
// reads the section.
CDWARF3Ranges::CDWARF3Ranges(bool wide, int family) : wide_(wide ? 1 : 0), family_(family) {}

CDWARF3Ranges::~CDWARF3Ranges() = default;

void CDWARF3Ranges::SetUnitBase(std::uint32_t unitKey, std::uint32_t, std::uint64_t baseAddress) {
    unit_bases_.Set(unitKey, baseAddress);
}

std::uint64_t CDWARF3Ranges::Field(const std::uint8_t* p) const {
    const bool swap = raw_->NeedsByteSwap();
    return wide_ != 0 ? DWARF2Defs::FieldAt<std::uint64_t>(p, swap)
                      : DWARF2Defs::FieldAt<std::uint32_t>(p, swap);
}

bool CDWARF3Ranges::Whole(const std::uint8_t* p) const {
    const std::uint8_t* limit = raw_->LimitOf(p);
    // The order test comes first because a negative difference would turn into a huge size. With
    // 8-byte addresses an entry takes 16 bytes, so 12 remaining bytes are not an entry.
    return p <= limit && static_cast<std::size_t>(limit - p) >= 2 * Width();
}

void CDWARF3Ranges::Seek(std::uint32_t value, std::uint32_t, DWARFListForm) {
    current_ = raw_->EntryAt(value);
    if (!Whole(current_))
        current_ = raw_->EndEntry();
}

bool CDWARF3Ranges::HasEntry() const {
    return current_ != nullptr && current_ != raw_->EndEntry() &&
           !(Field(current_) == 0 && Field(current_ + Width()) == 0);
}

void CDWARF3Ranges::Next() {
    if (current_ == nullptr || current_ == raw_->EndEntry())
        return;
    // The step does not look for the (0, 0) pair: callers test HasEntry first, or the cursor would
    // run on into the following list.
    current_ += 2 * Width();
    if (!Whole(current_))
        current_ = raw_->EndEntry();
}

const std::uint8_t* CDWARF3Ranges::AfterList() const {
    if (current_ == nullptr || current_ == raw_->EndEntry())
        return nullptr;
    return current_ + 2 * Width();
}

std::uint64_t CDWARF3Ranges::LowAddress() const {
    if (current_ == nullptr || current_ == raw_->EndEntry())
        return range_all_ones;
    // A base address selection entry's begin is all ones of the width.
    const std::uint64_t begin = Field(current_);
    // Widening the 4-byte marker lets RangesAt recognise a base address selection entry by one
    // value for both widths.
    return wide_ == 0 && begin == 0xffffffffu ? range_all_ones : begin;
}

std::uint64_t CDWARF3Ranges::HighAddress() const {
    if (current_ == nullptr || current_ == raw_->EndEntry())
        return 0;
    return Field(current_ + Width());
}

CDWARF3Ranges::Ranges CDWARF3Ranges::RangesAt(std::uint32_t value, std::uint32_t offsetInUnit,
                                              DWARFListForm form) {
    Ranges ranges;
    if (value == 0xffffffffu)
        return ranges;
    Seek(value, offsetInUnit, form);
    std::uint64_t base = unit_bases_.Holding(offsetInUnit);
    for (; HasEntry(); Next()) {
        const std::uint64_t begin = LowAddress();
        const std::uint64_t end = HighAddress();
        if (begin == range_all_ones) {
            // With 4-byte addresses, (0xffffffff, 0x1000) followed by (0x10, 0x20) yields (0x1010,
            // 0x1020).
            base = end;
            continue;
        }
        // A pair whose end is 0 is kept as written, without the base; its begin is not 0 here,
        // since (0, 0) has already ended the loop.
        if (end == 0)
            ranges.emplace(begin, end);
        else
            ranges.emplace(begin + base, end + base);
    }
    return ranges;
}

std::ostream& CDWARF3Ranges::Print(std::ostream& out, const int& indent) const {
    for (int i = 0; i < indent; ++i)
        out << ' ';
    const bool swap = raw_ != nullptr && raw_->NeedsByteSwap();
    if (current_ == nullptr) {
        // All ones and zero read the same in either byte order, so the pair is printed without
        // swapping.
        std::uint8_t pair[16] = {};
        for (std::uint32_t i = 0; i < Width(); ++i)
            pair[i] = 0xff;
        if (wide_ != 0)
            return DWARF2Defs::DW3_range64(pair).Print(out, false);
        return DWARF2Defs::DW3_range(pair).Print(out, false);
    }
    for (const std::uint8_t* p = current_;
         Whole(p) && p != raw_->EndEntry() && !(Field(p) == 0 && Field(p + Width()) == 0);
         p += 2 * Width()) {
        if (wide_ != 0)
            DWARF2Defs::DW3_range64(p).Print(out, swap);
        else
            DWARF2Defs::DW3_range(p).Print(out, swap);
        out << ' ';
    }
    return out;
}

} // namespace symbols
