/*
 * Ties each unit to its header in a DWARF 5 table section. Register steps back from the unit's
 * base to the header, has Acceptable check it and stores the outcome in a map keyed by the unit's
 * offset; Find searches that map. Units must be registered before they are looked up. The entries
 * point into the section's bytes, so those must outlive the index.
 */
#include "symbols/dwarf/expressions/dw5_header_index.h"

#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace {

constexpr int kDW5HeaderRefused = 47102;
constexpr int kDW5HeaderRefusedDetail = 47103;

struct DW5HeaderKindText {
    const char* section;
    const char* header;
    std::uint32_t size;
};
// Indexed by Kind, so the rows must stay in the order of that enum. The 12-byte headers have a
// 4-byte count after the first 8 bytes.
constexpr DW5HeaderKindText kDW5HeaderKinds[] = {
    {".debug_str_offsets", "DW5_string_offsets_hdr", 8},
    {".debug_addr", "DW5_address_hdr", 8},
    {".debug_rnglists", "DW5_range_list_hdr", 12},
    {".debug_loclists", "DW5_location_list_hdr", 12},
};

} // namespace

// A null pointer or a size of 0 clears both fields, so later checks need to test only one of them.
DW5HeaderIndex::DW5HeaderIndex(CRawReporter& reporter, Kind kind, const std::uint8_t* data,
                               std::uint32_t size, std::uint8_t addressSize, bool bigEndian)
    : reporter_(reporter), kind_(kind), data_(size != 0 ? data : nullptr),
      size_(data != nullptr ? size : 0), address_size_(addressSize), big_endian_(bigEndian) {}

const char* DW5HeaderIndex::SectionName() const {
    return kDW5HeaderKinds[kind_].section;
}

const char* DW5HeaderIndex::HeaderKind() const {
    return kDW5HeaderKinds[kind_].header;
}

std::uint32_t DW5HeaderIndex::HeaderSize() const {
    return kDW5HeaderKinds[kind_].size;
}

bool DW5HeaderIndex::Acceptable(std::uint32_t h) const {
    // Every length and count is summed in 64 bits, so no field can wrap a check.
    const std::uint64_t fixed = HeaderSize();
    if (data_ == nullptr || std::uint64_t(h) + fixed > size_)
        return false;
    const bool swap = big_endian_ != DWARF2Defs::HostIsBigEndian();
    const std::uint8_t* header = data_ + h;
    // The length leaves out its own 4 bytes, hence the 4 added below: a length of 12 at h 0 needs
    // a section of 16 bytes. All ones marks the 64-bit format, which is refused.
    const auto unitLength = DWARF2Defs::FieldAt<std::uint32_t>(header, swap);
    if (unitLength == 0xffffffffu || std::uint64_t(h) + 4 + unitLength > size_)
        return false;
    if (DWARF2Defs::FieldAt<std::uint16_t>(header + 4, swap) != 5)
        return false;
    // The length covers 4 bytes of version and padding and at least one 4-byte offset.
    if (kind_ == string_offsets)
        return unitLength >= 4 + 4;
    if (header[6] != address_size_ || header[7] != 0)
        return false;
    if (kind_ == addresses)
        return std::uint64_t(unitLength) >= 4 + std::uint64_t(address_size_);
    const auto count = DWARF2Defs::FieldAt<std::uint32_t>(header + 8, swap);
    // The 8 bytes are the rest of the header after the length; a count of 3 then needs a length of
    // at least 20.
    return count >= 1 && std::uint64_t(unitLength) >= 8 + 4 * std::uint64_t(count);
}

void DW5HeaderIndex::Register(std::uint32_t unitKey, std::uint32_t base) {
    if (base == 0xffffffffu)
        return;
    // A base below the header size wraps: base 4 with size 8 gives 0xfffffffc, which Acceptable
    // refuses as past the section.
    const std::uint32_t h = base - HeaderSize();
    if (Acceptable(h)) {
        headers_.emplace(unitKey, Entry{h, data_ + h});
        return;
    }
    // The refusal is kept before it is reported: the report may end the reading, and a reader
    // that carries on must find no table for this unit.
    headers_.emplace(unitKey, Entry{h, nullptr});
    reporter_.Abort(
        kDW5HeaderRefused,
        FormatString(kDW5HeaderRefusedDetail, SectionName(), h, HeaderKind(), base, unitKey),
        false);
}

const DW5HeaderIndex::Entry* DW5HeaderIndex::Find(std::uint32_t offsetInUnit) const {
    if (headers_.empty())
        return nullptr;
    // With keys 0x10 and 0x80, offset 0x90 steps back to 0x80, while offset 0x05 stays at 0x10.
    auto at = headers_.upper_bound(offsetInUnit);
    if (at != headers_.begin())
        --at;
    return at->second.header != nullptr ? &at->second : nullptr;
}

} // namespace symbols
