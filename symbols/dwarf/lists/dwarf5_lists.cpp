#include "symbols/dwarf/lists/dwarf5_lists.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dumps/expression_dump.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int dw5_list_bad_index = 47104;
constexpr int dw5_list_bad_index_detail = 47105;
constexpr int dw5_list_run_off_detail = 47107;
constexpr int dw5_list_run_off_ranges = 47108;
const char* const dw5_list_null_start = "Cannot initialise with NULL pointer";
constexpr std::uint64_t dw5_no_address = ~std::uint64_t(0);

// The DW_LLE codes; a range list's DW_RLE codes 5 to 7 are DW_LLE 6 to 8.
enum : std::uint8_t {
    lle_end_of_list = 0,
    lle_base_addressx = 1,
    lle_startx_endx = 2,
    lle_startx_length = 3,
    lle_offset_pair = 4,
    lle_default_location = 5,
    lle_base_address = 6,
    lle_start_end = 7,
    lle_start_length = 8,
    // gcc's view pair (-gvariable-location-views=incompat5): the views of the next entry.
    lle_gnu_view_pair = 9,
};

// The one byte of the end iterators' list: DW_LLE_end_of_list.
const std::uint8_t dw5_end_list[1] = {0};

std::uint32_t DW5ListSizeOf(const std::uint8_t* data, std::uint64_t size) {
    if (data == nullptr)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xffffffffu));
}

} // namespace

CDWARF5ListSection::CDWARF5ListSection(CRawReporter& reporter, DW5HeaderIndex::Kind kind,
                                       const std::uint8_t* data, std::uint64_t size, bool bigEndian,
                                       bool address8)
    : data_(DW5ListSizeOf(data, size) == 0 ? nullptr : data), size_(DW5ListSizeOf(data, size)),
      swap_(bigEndian != DWARF2Defs::HostIsBigEndian()), address_size_(address8 ? 8 : 4),
      index_(reporter, kind, data_, size_, address_size_, bigEndian) {}

void CDWARF5ListSection::FindContributions() {
    walked_ = true;
    // Each contribution moves the walk on by at least its 12-byte header.
    for (std::uint64_t at = 0; at + 12 <= size_;) {
        const DWARF2Defs::DW5_list_hdr header(data_ + at);
        const std::uint64_t length = header.UnitLength(swap_);
        if (length < 8 || length > 0xffffffefu || at + 4 + length > size_)
            break;
        const std::uint64_t end = at + 4 + length;
        const std::uint64_t lists = at + 12 + 4 * std::uint64_t(header.OffsetEntryCount(swap_));
        if (header.Version(swap_) == 5 && header.AddressSize(swap_) == address_size_ &&
            header.SegmentSelectorSize(swap_) == 0 && lists <= end)
            contributions_.push_back({static_cast<std::uint32_t>(at),
                                      static_cast<std::uint32_t>(lists),
                                      static_cast<std::uint32_t>(end)});
        at = end;
    }
}

DW5ListSpan CDWARF5ListSection::AtOffset(std::uint32_t offset) {
    if (!walked_)
        FindContributions();
    // The walk finds the contributions one after another, so their ends ascend: the one that
    // may hold the offset is the first that ends past it.
    const auto c = std::upper_bound(
        contributions_.begin(), contributions_.end(), offset,
        [](std::uint32_t at, const Contribution& contribution) { return at < contribution.end; });
    if (c != contributions_.end() && c->lists <= offset)
        return {data_ + offset, data_ + c->end, c->header};
    return {};
}

DW5ListSpan CDWARF5ListSection::AtIndex(std::uint32_t index, std::uint32_t offsetInUnit) const {
    const DW5HeaderIndex::Entry* header = index_.Find(offsetInUnit);
    if (header == nullptr || header->header == nullptr)
        return {};
    const auto list = DWARF2Defs::DW5_list_hdr(header->header).Entry(index, swap_);
    if (list.first == nullptr)
        return {nullptr, nullptr, header->offset};
    return {list.first, list.second, header->offset};
}

bool DecodeDW5ListEntry(bool locations, bool address8, bool swap, CDWARFAddressTableBase* addresses,
                        std::uint32_t addressKey, const std::uint8_t*& position,
                        const std::uint8_t* limit, std::uint64_t& base, DW5ListEntry& entry,
                        std::string& unknown) {
    // An index beyond the table, and an entry of all ones of the width, resolve to none.
    const auto address_at = [&](std::uint64_t index) {
        if (addresses == nullptr)
            return dw5_no_address;
        const std::uint64_t address =
            addresses->AddressAtIndex(static_cast<std::uint32_t>(index), addressKey);
        return !address8 && address == 0xffffffffu ? dw5_no_address : address;
    };
    const auto read_address = [&](std::uint64_t& value) {
        if (address8)
            return DWARF2Defs::ReadField(position, limit, swap, value);
        std::uint32_t narrow = 0;
        if (!DWARF2Defs::ReadField(position, limit, swap, narrow))
            return false;
        value = narrow;
        return true;
    };
    // The counted location description of a location list's entry.
    const auto read_expression = [&]() {
        if (!locations)
            return true;
        const std::uint8_t* at = position;
        std::uint64_t length = 0;
        if (!DWARF2Defs::ReadULEB128(position, limit, length) ||
            length > static_cast<std::uint64_t>(limit - position)) {
            position = at;
            return false;
        }
        entry.expression = at;
        position += length;
        return true;
    };
    // Every pass of the loop takes at least one byte.
    while (position < limit) {
        std::uint8_t code = *position++;
        // DW_RLE 0 to 4 are DW_LLE 0 to 4, DW_RLE 5 to 7 are DW_LLE 6 to 8; no other.
        if (!locations)
            code = code <= 4 ? code : code <= 7 ? static_cast<std::uint8_t>(code + 1) : 0xff;
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        bool ok = true;
        bool yielded = true;
        switch (code) {
        case lle_end_of_list:
            entry = DW5ListEntry();
            return true;
        case lle_base_addressx:
            ok = DWARF2Defs::ReadULEB128(position, limit, a);
            if (ok)
                base = address_at(a);
            yielded = false;
            break;
        case lle_base_address:
            ok = read_address(a);
            if (ok)
                base = a;
            yielded = false;
            break;
        case lle_startx_endx:
            ok = DWARF2Defs::ReadULEB128(position, limit, a) &&
                 DWARF2Defs::ReadULEB128(position, limit, b) && read_expression();
            a = address_at(a);
            b = address_at(b);
            yielded = a != dw5_no_address && b != dw5_no_address;
            break;
        case lle_startx_length:
            ok = DWARF2Defs::ReadULEB128(position, limit, a) &&
                 DWARF2Defs::ReadULEB128(position, limit, b) && read_expression();
            a = address_at(a);
            yielded = a != dw5_no_address;
            b += a;
            break;
        case lle_offset_pair:
            ok = DWARF2Defs::ReadULEB128(position, limit, a) &&
                 DWARF2Defs::ReadULEB128(position, limit, b) && read_expression();
            // A base that did not resolve makes no addresses.
            yielded = base != dw5_no_address;
            a += base;
            b += base;
            break;
        case lle_default_location:
            ok = read_expression();
            yielded = false;
            break;
        case lle_gnu_view_pair:
            ok = DWARF2Defs::ReadULEB128(position, limit, a) &&
                 DWARF2Defs::ReadULEB128(position, limit, b);
            yielded = false;
            break;
        case lle_start_end:
            ok = read_address(a) && read_address(b) && read_expression();
            break;
        case lle_start_length:
            ok =
                read_address(a) && DWARF2Defs::ReadULEB128(position, limit, b) && read_expression();
            b += a;
            break;
        default:
            unknown = FormatString("unknown location list operation %d",
                                   static_cast<unsigned>(position[-1]));
            continue;
        }
        if (!ok)
            return false;
        if (yielded) {
            unknown.clear();
            entry.kind = code;
            entry.begin = a;
            entry.end = b;
            if (!locations)
                entry.expression = nullptr;
            return true;
        }
    }
    return false;
}

using dw5_iterator = CDWARF5LocationLists::dw5_range_iterator;

dw5_iterator::dw5_range_iterator(bool wide, bool swap, const DW5ListSpan& span, std::uint64_t base,
                                 std::uint32_t unitKey,
                                 const boost::shared_ptr<CDWARFAddressTableBase>& addresses)
    : wide_(wide ? 1 : 0), swap_(swap ? 1 : 0), span_(span), position_(span.start),
      initial_base_(base), base_(base), unit_key_(unitKey), addresses_(addresses) {
    if (span_.start == nullptr)
        throw iterator_error(dw5_list_null_start);
    Decode();
}

void dw5_iterator::Decode() {
    std::string unknown;
    const std::uint8_t* at = position_;
    entry_.expression = nullptr;
    if (!DecodeDW5ListEntry(true, wide_ != 0, swap_ != 0, addresses_.get(), unit_key_, position_,
                            span_.limit, base_, entry_, unknown)) {
        position_ = at;
        throw iterator_error(unknown + FormatString(dw5_list_run_off_detail, ".debug_loclists",
                                                    span_.header_offset, "DW5_location_list_hdr",
                                                    unit_key_));
    }
    entry_at_ = at;
}

bool dw5_iterator::IsEndIterator() const {
    return span_.start == dw5_end_list;
}

CDWARF2LocationList::range_iterator_impl* dw5_iterator::Clone() const {
    return new dw5_range_iterator(*this);
}

bool dw5_iterator::Equals(const range_iterator_impl& other) const {
    const auto* that = dynamic_cast<const dw5_range_iterator*>(&other);
    if (that == nullptr)
        return false;
    if (IsEndIterator() || that->IsEndIterator())
        return AtEnd() && that->AtEnd();
    return span_.start == that->span_.start && position_ == that->position_ &&
           entry_.kind == that->entry_.kind;
}

bool dw5_iterator::AtEnd() const {
    return span_.start == nullptr || entry_.kind == lle_end_of_list;
}

void dw5_iterator::Rewind() {
    position_ = span_.start;
    base_ = initial_base_;
    entry_ = DW5ListEntry();
    Decode();
}

unsigned dw5_iterator::ExpressionLength() const {
    const std::uint8_t* at = entry_.expression;
    std::uint64_t length = 0;
    if (at == nullptr || !DWARF2Defs::ReadULEB128(at, span_.limit, length))
        return 0;
    return static_cast<unsigned>(length);
}

const std::uint8_t* dw5_iterator::ExpressionData() const {
    const std::uint8_t* at = entry_.expression;
    std::uint64_t length = 0;
    if (at == nullptr || !DWARF2Defs::ReadULEB128(at, span_.limit, length))
        return nullptr;
    return at;
}

void dw5_iterator::Advance() {
    if (AtEnd())
        return;
    Decode();
}

std::ostream& dw5_iterator::Print(std::ostream& out, DWARFGenericDefs::e_PRODUCER_values producer,
                                  int indent) const {
    try {
        dw5_range_iterator walk(*this);
        walk.Rewind();
        // Each step decodes at least one byte further inside the contribution.
        for (; !walk.AtEnd(); walk.Advance()) {
            for (int i = 0; i < indent; ++i)
                out << ' ';
            const int digits = wide_ != 0 ? 16 : 8;
            out << '[' << std::hex << std::right << std::setfill('0') << std::setw(digits)
                << walk.LowAddress() << ", " << std::setw(digits) << walk.HighAddress() << ')';
            DWARF2Defs::ExpressionView e;
            e.address8 = wide_ != 0;
            e.producer = producer;
            e.family = PROCFAMILY_MIPS;
            e.swap = swap_ != 0;
            e.begin = walk.ExpressionData();
            e.end = walk.ExpressionData() + walk.ExpressionLength();
            DWARF2Defs::PrintExpression(out << ' ', e) << '\n';
        }
    } catch (const iterator_error& error) {
        out << "<" << error.what() << ">\n";
    }
    return out;
}

CDWARF5LocationLists::CDWARF5LocationLists(CRawReporter& reporter, const std::uint8_t* data,
                                           std::uint64_t size, bool big_endian, bool wide,
                                           int family,
                                           boost::shared_ptr<CDWARFAddressTableBase> addresses)
    : CDWARF2LocationList(big_endian, wide), family_(family), addresses_(std::move(addresses)),
      section_(reporter, DW5HeaderIndex::location_lists, data, size, big_endian, wide) {
    (void)family_;
}

void CDWARF5LocationLists::SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                                       std::uint64_t baseAddress) {
    section_.Register(unitKey, listBase);
    unit_bases_.Set(unitKey, baseAddress);
}

CDWARF2LocationList::range_iterator
CDWARF5LocationLists::ListAt(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form) {
    const DW5ListSpan span = form == DWARFListForm::index ? section_.AtIndex(value, offsetInUnit)
                                                          : section_.AtOffset(value);
    return range_iterator(new dw5_range_iterator(IsWide(), section_.Swap(), span,
                                                 unit_bases_.Holding(offsetInUnit),
                                                 unit_bases_.KeyHolding(offsetInUnit), addresses_));
}

CDWARF2LocationList::range_iterator CDWARF5LocationLists::ListEnd() {
    const DW5ListSpan span{dw5_end_list, dw5_end_list + 1, 0};
    return range_iterator(new dw5_range_iterator(IsWide(), false, span, 0, 0, nullptr));
}

CDWARF5Ranges::CDWARF5Ranges(CRawReporter& reporter, const std::uint8_t* data, std::uint64_t size,
                             bool big_endian, bool wide, int family,
                             boost::shared_ptr<CDWARFAddressTableBase> addresses)
    : CDWARF3Ranges(wide, family), reporter_(reporter), addresses_(std::move(addresses)),
      section_(reporter, DW5HeaderIndex::range_lists, data, size, big_endian, wide) {}

void CDWARF5Ranges::SetUnitBase(std::uint32_t unitKey, std::uint32_t listBase,
                                std::uint64_t baseAddress) {
    unit_bases_.Set(unitKey, baseAddress);
    section_.Register(unitKey, listBase);
}

void CDWARF5Ranges::Seek(std::uint32_t value, std::uint32_t offsetInUnit, DWARFListForm form) {
    seeked_ = true;
    entry_ = DW5ListEntry();
    unit_key_ = unit_bases_.KeyHolding(offsetInUnit);
    base_ = unit_bases_.Holding(offsetInUnit);
    span_ = form == DWARFListForm::index ? section_.AtIndex(value, offsetInUnit)
                                         : section_.AtOffset(value);
    position_ = span_.start;
    if (span_.start == nullptr) {
        reporter_.Abort(dw5_list_bad_index,
                        FormatString(dw5_list_bad_index_detail, ".debug_rnglists",
                                     span_.header_offset, value, "DW5_range_list_hdr", unit_key_),
                        false);
    }
    Next();
}

bool CDWARF5Ranges::HasEntry() const {
    return position_ != nullptr && entry_.kind != 0;
}

void CDWARF5Ranges::Next() {
    if (position_ == nullptr || (entry_.kind == 0 && position_ != span_.start))
        return;
    std::string unknown;
    if (!DecodeDW5ListEntry(false, IsWide(), section_.Swap(), addresses_.get(), unit_key_,
                            position_, span_.limit, base_, entry_, unknown)) {
        entry_ = DW5ListEntry();
        position_ = nullptr;
        reporter_.Abort(dw5_list_run_off_ranges,
                        FormatString(dw5_list_run_off_detail, ".debug_rnglists",
                                     span_.header_offset, "DW5_range_list_hdr", unit_key_) +
                            unknown,
                        false);
    }
}

CDWARF3Ranges::Ranges CDWARF5Ranges::RangesAt(std::uint32_t value, std::uint32_t offsetInUnit,
                                              DWARFListForm form) {
    Ranges ranges;
    if (value == 0xffffffffu && form == DWARFListForm::section_offset)
        return ranges;
    for (Seek(value, offsetInUnit, form); HasEntry(); Next())
        ranges.emplace(entry_.begin, entry_.end);
    return ranges;
}

std::ostream& CDWARF5Ranges::Print(std::ostream& out, const int& indent) const {
    for (int i = 0; i < indent; ++i)
        out << ' ';
    const int digits = IsWide() ? 16 : 8;
    if (!seeked_) {
        return out << '[' << std::hex << std::right << std::setfill('0') << std::setw(digits)
                   << (IsWide() ? ~std::uint64_t(0) : 0xffffffffu) << ", " << std::setw(digits) << 0
                   << ')';
    }
    const std::uint8_t* position = position_;
    std::uint64_t base = base_;
    DW5ListEntry entry = entry_;
    std::string unknown;
    // Each pass decodes at least one byte further inside the contribution.
    while (position != nullptr && entry.kind != 0) {
        out << '[' << std::hex << std::right << std::setfill('0') << std::setw(digits)
            << entry.begin << ", " << std::setw(digits) << entry.end << ") ";
        if (!DecodeDW5ListEntry(false, IsWide(), section_.Swap(), addresses_.get(), unit_key_,
                                position, span_.limit, base, entry, unknown))
            break;
    }
    return out;
}

} // namespace symbols
