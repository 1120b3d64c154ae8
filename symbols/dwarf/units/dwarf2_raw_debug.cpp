#include "symbols/dwarf/units/dwarf2_raw_debug.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int raw_debug_endianness_conflict = 47039;
constexpr int raw_debug_bad_unit_header = 47054;
constexpr int raw_debug_bad_unit_header_detail = 47055;
constexpr int raw_debug_bad_offset = 47061;
constexpr int raw_debug_inconsistent_units = 47071;
constexpr int raw_debug_mismatching_ids = 47076;
constexpr int raw_debug_bad_tag = 47087;
constexpr int raw_debug_bad_tag_detail = 47088;
constexpr int raw_debug_unknown_tag = 47089;
constexpr int raw_debug_unknown_tag_detail = 47090;
constexpr int raw_debug_address_size = 47093;
constexpr int raw_debug_address_size_detail = 47094;
constexpr int raw_debug_bad_length = 47100;
constexpr int raw_debug_bad_length_detail = 47101;
constexpr int raw_debug_abbreviations_stage = 47407;
constexpr int raw_debug_repeated_code = 47618;
constexpr int raw_debug_repeated_code_detail = 47619;
constexpr int raw_debug_no_unit_declaration = 47637;
constexpr int raw_debug_no_unit_declaration_detail = 47638;
constexpr int raw_debug_bad_abbrev_offset = 47639;
constexpr int raw_debug_bad_abbrev_offset_detail = 47640;

const char* const raw_debug_info_name = ".debug_info";
const char* const raw_debug_types_name = ".debug_types";
// A .debug_types unit header: the version 4 header, the type signature and the type offset.
constexpr std::uint32_t raw_debug_types_header_size = 23;
const char* const raw_debug_abbrev_name = ".debug_abbrev";

// A DWARF 2 unit of one null entry: length 8, version 2, abbreviations at 0, 4-byte addresses.
const std::uint8_t raw_debug_empty_unit_le[12] = {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0};
const std::uint8_t raw_debug_empty_unit_be[12] = {0, 0, 0, 8, 0, 2, 0, 0, 0, 0, 4, 0};
// Code 0, tag 0, no children, no attributes.
const std::uint8_t raw_debug_empty_declaration[16] = {};

const std::uint8_t* RawDebugEmptyUnit() {
    return DWARF2Defs::HostIsBigEndian() ? raw_debug_empty_unit_be : raw_debug_empty_unit_le;
}

// Tags up to 75 that are not DWARF tags, and those that never own children.
bool RawDebugInvalidTag(std::uint64_t tag) {
    return tag == 6 || tag == 7 || tag == 9 || tag == 12 || tag == 14 || tag == 62;
}

bool RawDebugChildless(std::uint64_t tag) {
    static const std::set<std::uint64_t> childless = {3,  5,  10, 13, 15, 16, 20, 22, 24, 33, 36,
                                                      38, 40, 52, 53, 66, 69, 70, 71, 74, 75};
    return childless.count(tag) != 0;
}

bool RawDebugProducerTag(std::uint64_t tag) {
    return tag == 0x4102 || tag == 0x4103 || tag == 0x4109 || tag == 0x410A || tag == 0x5000 ||
           tag == 0x5001;
}

constexpr std::uint64_t raw_debug_overlay_branch_tag = 0x4081;

// Just past the first two consecutive zero bytes at or after from; end when there are none.
const std::uint8_t* RawDebugPastDoubleZero(const std::uint8_t* from, const std::uint8_t* end) {
    for (const std::uint8_t* p = from; p < end && end - p >= 2; ++p)
        if (p[0] == 0 && p[1] == 0)
            return p + 2;
    return end;
}

// The size of a unit header by version and DWARF 5 unit type; 0 for a unit type that is none.
std::uint32_t RawDebugHeaderSize(std::uint16_t version, std::uint8_t unit_type) {
    if (version < 5)
        return 11;
    switch (unit_type) {
    case 1: // compile
    case 3: // partial
        return 12;
    case 4: // skeleton
    case 5: // split compile
        return 20;
    case 2: // type
    case 6: // split type
        return 24;
    default:
        return 0;
    }
}

constexpr std::uint8_t raw_debug_type_unit = 2;

// The start of the unit header at offset in a section: where it is, the bytes from there to the
// section's end, its offset, its length field and version (0 for a field that is not there),
// and the whole unit's length.
struct RawDebugHeaderStart {
    const std::uint8_t* header;
    std::uint64_t remaining;
    std::uint32_t at;
    std::uint32_t length;
    std::uint16_t version;
    std::uint64_t unit_length;
};

RawDebugHeaderStart RawDebugReadStart(const std::uint8_t* data, std::uint32_t size,
                                      std::uint64_t offset, bool swap) {
    RawDebugHeaderStart h{
        data + offset, size - offset, static_cast<std::uint32_t>(offset), 0, 0, 0};
    if (h.remaining >= 4)
        h.length = DWARF2Defs::FieldAt<std::uint32_t>(h.header, swap);
    if (h.remaining >= 6)
        h.version = DWARF2Defs::FieldAt<std::uint16_t>(h.header + 4, swap);
    h.unit_length = std::uint64_t(h.length) + 4;
    return h;
}

} // namespace

struct CDWARF2RawDebug::UnitSpan {
    std::uint32_t unit_offset;
    std::uint32_t unit_length;
    std::uint32_t abbrev_offset;
    std::uint32_t abbrev_length;
};

struct CDWARF2RawDebug::AbbrevTable {
    std::uint32_t offset = 0;
    std::int64_t first_repeated = -1;
    std::uint32_t length = 0;
    std::vector<std::pair<std::uint32_t, const std::uint8_t*>> pairs;
};

const std::uint8_t* CDWARF2RawDebug::Declarations::At(std::uint64_t code) const {
    if (code > largest_)
        return nullptr;
    if (!dense_.empty())
        return dense_[code];
    const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), code,
                                        [](const std::pair<std::uint32_t, const std::uint8_t*>& p,
                                           std::uint64_t c) { return p.first < c; });
    if (found != sorted_.end() && found->first == code)
        return found->second;
    return EmptyDeclaration();
}

const std::uint8_t* CDWARF2RawDebug::NullEntry() {
    return RawDebugEmptyUnit() + 11;
}

const std::uint8_t* CDWARF2RawDebug::EmptyDeclaration() {
    return raw_debug_empty_declaration;
}

CDWARF2RawDebug::CDWARF2RawDebug(CRawReporter* reporter, bool big_endian, bool korva, bool wide,
                                 const std::uint8_t* info, std::uint32_t info_size,
                                 const std::uint8_t* abbrev, std::uint32_t abbrev_size,
                                 const std::uint8_t* types, std::uint32_t types_size)
    : CDWARFRaw(reporter, big_endian != DWARF2Defs::HostIsBigEndian(), wide), korva_(korva),
      info_(info), info_size_(info_size), info_end_(info + info_size), abbrev_(abbrev),
      abbrev_size_(abbrev_size), reporter_(reporter != nullptr ? reporter : &SilentRawReporter()) {
    if (info == nullptr || info_size == 0 || abbrev == nullptr || abbrev_size == 0) {
        // Reports never come back; the index holds the empty unit should one do.
        info_ = RawDebugEmptyUnit();
        info_size_ = sizeof raw_debug_empty_unit_le;
        info_end_ = info_ + info_size_;
        abbrev_ = raw_debug_empty_declaration;
        abbrev_size_ = 1;
        Report(raw_debug_inconsistent_units, std::string(), false);
    } else if (types != nullptr && types_size != 0 &&
               std::uint64_t(info_size) + types_size < 0xFFFFFFFFu) {
        // The offsets of both sections must fit in 32 bits below the all-ones of no offset.
        types_ = types;
        types_size_ = types_size;
    }
    Build();
}

CDWARF2RawDebug::CDWARF2RawDebug(EmptyUnitTag)
    : CDWARFRaw(&SilentRawReporter(), false, false), korva_(false), info_(RawDebugEmptyUnit()),
      info_size_(sizeof raw_debug_empty_unit_le), info_end_(info_ + info_size_),
      abbrev_(raw_debug_empty_declaration), abbrev_size_(1), reporter_(&SilentRawReporter()) {
    Build();
}

CDWARF2RawDebug::~CDWARF2RawDebug() = default;

CDWARF2RawDebug& CDWARF2RawDebug::Default() {
    static CDWARF2RawDebug instance{EmptyUnitTag{}};
    return instance;
}

void CDWARF2RawDebug::Build() {
    std::vector<UnitSpan> spans = ScanUnits();
    ScanTypeUnits(spans);
    std::vector<AbbrevTable> tables = ReadTables(spans);
    Pair(spans, tables);
    IndexTypeUnits();
    cached_unit_ = nullptr;
}

std::vector<CDWARF2RawDebug::UnitSpan> CDWARF2RawDebug::ScanUnits() {
    const bool swap = NeedsByteSwap();
    std::vector<UnitSpan> spans;
    std::uint64_t offset = 0;
    while (offset < info_size_) {
        const auto [header, remaining, at, length, version, unit_length] =
            RawDebugReadStart(info_, info_size_, offset, swap);
        // The common part of the header: through the abbreviation offset of version 5, the
        // address size of the earlier ones.
        const std::uint32_t least_header = version == 5 ? 12 : 11;
        if (remaining < 6 || length >= 0xFFFFFFF0u || unit_length > remaining || version < 2 ||
            version > 5 || unit_length < least_header)
            Report(raw_debug_bad_length,
                   FormatString(raw_debug_bad_length_detail, raw_debug_info_name, at, length,
                                int(version)),
                   false);
        const std::uint32_t abbrev_offset =
            DWARF2Defs::FieldAt<std::uint32_t>(header + (version == 5 ? 8 : 6), swap);
        if (abbrev_offset >= abbrev_size_) {
            const std::string detail = FormatString("%s[0x%08x]", raw_debug_info_name, at);
            if (__builtin_bswap32(abbrev_offset) < abbrev_size_)
                Report(raw_debug_endianness_conflict, detail, false);
            Report(raw_debug_bad_unit_header,
                   FormatString(raw_debug_bad_unit_header_detail, raw_debug_info_name, at), true);
        }
        const std::uint8_t unit_type = version == 5 ? header[6] : 0;
        if (version == 5 && (unit_type < 1 || unit_type > 6))
            Report(raw_debug_bad_unit_header,
                   FormatString(raw_debug_bad_unit_header_detail, raw_debug_info_name, at), true);
        if (unit_length < RawDebugHeaderSize(version, unit_type))
            Report(raw_debug_bad_length,
                   FormatString(raw_debug_bad_length_detail, raw_debug_info_name, at, length,
                                int(version)),
                   false);

        // The table runs to the next unit's, read only when that header's fields are there.
        const std::uint64_t next = offset + unit_length;
        std::uint32_t abbrev_end = abbrev_size_;
        if (next + 6 <= info_size_) {
            const std::uint16_t next_version =
                DWARF2Defs::FieldAt<std::uint16_t>(info_ + next + 4, swap);
            const std::uint64_t field = next + (next_version == 5 ? 8 : 6);
            if (field + 4 <= info_size_)
                abbrev_end = DWARF2Defs::FieldAt<std::uint32_t>(info_ + field, swap);
        }
        spans.push_back(UnitSpan{at, static_cast<std::uint32_t>(unit_length), abbrev_offset,
                                 abbrev_end - abbrev_offset});

        const std::uint8_t address_size = version == 5 ? header[7] : header[10];
        const std::uint8_t expected = korva_ || !IsWide() ? 4 : 8;
        if ((korva_ && IsWide()) || address_size != expected) {
            std::ostringstream printed;
            if (version == 5)
                DWARF2Defs::DW5_unit_hdr_common(header).Print(printed, swap);
            else
                DWARF2Defs::DW_sf_hdr(header).Print(printed, swap);
            Report(
                raw_debug_address_size,
                FormatString(raw_debug_address_size_detail, raw_debug_info_name, at, printed.str()),
                false);
        }
        offset = next;
    }
    return spans;
}

void CDWARF2RawDebug::ScanTypeUnits(std::vector<UnitSpan>& spans) {
    const bool swap = NeedsByteSwap();
    const std::size_t first = spans.size();
    std::uint64_t offset = 0;
    while (offset < types_size_) {
        const auto [header, remaining, at, length, version, unit_length] =
            RawDebugReadStart(types_, types_size_, offset, swap);
        // Type units of .debug_types are of version 4, with the whole header in the unit.
        if (remaining < 6 || length >= 0xFFFFFFF0u || unit_length > remaining || version != 4 ||
            unit_length < raw_debug_types_header_size)
            Report(raw_debug_bad_length,
                   FormatString(raw_debug_bad_length_detail, raw_debug_types_name, at, length,
                                int(version)),
                   false);
        const std::uint32_t abbrev_offset = DWARF2Defs::FieldAt<std::uint32_t>(header + 6, swap);
        if (abbrev_offset >= abbrev_size_)
            Report(raw_debug_bad_unit_header,
                   FormatString(raw_debug_bad_unit_header_detail, raw_debug_types_name, at), true);
        spans.push_back(
            UnitSpan{info_size_ + at, static_cast<std::uint32_t>(unit_length), abbrev_offset, 0});
        const std::uint8_t expected = korva_ || !IsWide() ? 4 : 8;
        if ((korva_ && IsWide()) || header[10] != expected) {
            std::ostringstream printed;
            DWARF2Defs::DW_sf_hdr(header).Print(printed, swap);
            Report(raw_debug_address_size,
                   FormatString(raw_debug_address_size_detail, raw_debug_types_name, at,
                                printed.str()),
                   false);
        }
        offset += unit_length;
    }
    // Type units share the tables of the compile units or have tables of their own, in any
    // order: a table runs to the next table that any unit names, or to the section's end.
    std::set<std::uint32_t> starts;
    for (const UnitSpan& span : spans)
        starts.insert(span.abbrev_offset);
    for (std::size_t i = first; i < spans.size(); ++i) {
        const auto next = starts.upper_bound(spans[i].abbrev_offset);
        spans[i].abbrev_length =
            (next == starts.end() ? abbrev_size_ : *next) - spans[i].abbrev_offset;
    }
}

std::vector<CDWARF2RawDebug::AbbrevTable>
CDWARF2RawDebug::ReadTables(const std::vector<UnitSpan>& spans) {
    const std::int64_t step = 1;
    const std::int64_t every = 0;
    reporter_->StartStage(raw_debug_abbreviations_stage, std::int64_t(spans.size()), &step, &every);
    std::vector<AbbrevTable> tables;
    std::set<std::uint32_t> read;
    for (const UnitSpan& span : spans) {
        if (span.abbrev_length != 0) {
            if (std::uint64_t(span.abbrev_offset) + span.abbrev_length > abbrev_size_)
                Report(raw_debug_bad_abbrev_offset,
                       FormatString(raw_debug_bad_abbrev_offset_detail, raw_debug_info_name,
                                    span.unit_offset, raw_debug_abbrev_name, span.abbrev_offset),
                       false);
            // Two spans with the table's offset and a length each cannot both pass the range
            // check; one table per offset all the same.
            if (read.insert(span.abbrev_offset).second) {
                tables.emplace_back();
                ReadTable(tables.back(), span);
            }
        }
        reporter_->Advance(1);
    }
    return tables;
}

void CDWARF2RawDebug::ReadTable(AbbrevTable& table, const UnitSpan& span) {
    table.offset = span.abbrev_offset;
    table.length = span.abbrev_length;
    table.pairs.emplace_back(0u, EmptyDeclaration());
    std::set<std::uint32_t> seen;
    bool unit_declaration = false;
    const std::uint8_t* p = abbrev_ + span.abbrev_offset;
    const std::uint8_t* const end = p + span.abbrev_length;
    while (p < end) {
        if (*p == 0) {
            ++p;
            continue;
        }
        const std::uint8_t* const declaration = p;
        std::uint64_t code64 = 0;
        // A declaration cut by the table's end ends the table.
        if (!DWARF2Defs::ReadULEB128(p, end, code64))
            break;
        const std::uint32_t code = static_cast<std::uint32_t>(code64);
        if (seen.count(code) != 0) {
            if (table.first_repeated < 0)
                table.first_repeated = code;
            p = RawDebugPastDoubleZero(std::min(p + 1, end), end);
            continue;
        }
        std::uint64_t tag = 0;
        if (!DWARF2Defs::ReadULEB128(p, end, tag))
            break;
        if (p >= end)
            break;
        const std::uint8_t* const after_tag = p;
        const std::uint8_t children = *p++;
        const std::uint32_t at = static_cast<std::uint32_t>(declaration - abbrev_);
        const std::uint32_t tag32 = static_cast<std::uint32_t>(tag);
        bool bad = false;
        bool unknown = false;
        if (tag <= 75)
            bad = RawDebugInvalidTag(tag) || children > 1 ||
                  (children == 1 && RawDebugChildless(tag));
        else if (tag == raw_debug_overlay_branch_tag)
            bad = children != 0;
        else
            unknown = !RawDebugProducerTag(tag) || children > 1;
        if (bad)
            Report(raw_debug_bad_tag,
                   FormatString(raw_debug_bad_tag_detail, raw_debug_abbrev_name, at, tag32,
                                unsigned(children)),
                   false);
        if (unknown && reporter_->WarningsEnabled())
            reporter_->Warning(
                raw_debug_unknown_tag,
                FormatString(raw_debug_unknown_tag_detail, raw_debug_abbrev_name, at, tag32),
                nullptr);
        // A declaration of tag 0 is none: reading goes on with its children byte.
        if (tag == 0) {
            p = after_tag;
            continue;
        }
        if (tag == 0x11 || tag == 0x41 || tag == 0x4A)
            unit_declaration = true;
        if (tag == raw_debug_overlay_branch_tag && korva_) {
            unit_declaration = true;
            reporter_->NoteOverlayBranches();
        }
        table.pairs.emplace_back(code, declaration);
        p = RawDebugPastDoubleZero(p, end);
        seen.insert(code);
    }
    std::sort(table.pairs.begin(), table.pairs.end());
    if (table.pairs.size() > 1 && !unit_declaration)
        Report(raw_debug_no_unit_declaration,
               FormatString(raw_debug_no_unit_declaration_detail, raw_debug_info_name,
                            span.unit_offset, raw_debug_abbrev_name, span.abbrev_offset),
               false);
}

void CDWARF2RawDebug::Pair(std::vector<UnitSpan>& spans, std::vector<AbbrevTable>& tables) {
    // Tables that repeat a code are dropped with their units: which declaration a code means is
    // not known.
    const auto repeats = [](const AbbrevTable& t) { return t.first_repeated >= 0; };
    const auto first_repeating = std::find_if(tables.begin(), tables.end(), repeats);
    if (first_repeating != tables.end()) {
        const std::uint32_t table_offset = first_repeating->offset;
        const std::int64_t repeated = first_repeating->first_repeated;
        // The unit named is the first (counted from 0) that uses the table.
        int unit_number = 0;
        for (std::size_t i = 0; i < spans.size(); ++i)
            if (spans[i].abbrev_offset == table_offset) {
                unit_number = static_cast<int>(i);
                break;
            }
        tables.erase(std::remove_if(tables.begin(), tables.end(), repeats), tables.end());
        std::set<std::uint32_t> kept;
        for (const AbbrevTable& t : tables)
            kept.insert(t.offset);
        spans.erase(
            std::remove_if(spans.begin(), spans.end(),
                           [&](const UnitSpan& s) { return kept.count(s.abbrev_offset) == 0; }),
            spans.end());
        reporter_->Warning(
            raw_debug_repeated_code,
            FormatString(raw_debug_repeated_code_detail, table_offset, unit_number, int(repeated)),
            nullptr);
    }

    if (tables.empty() || spans.empty())
        Report(raw_debug_inconsistent_units, std::string(), false);

    for (AbbrevTable& t : tables) {
        Declarations& d = declarations_[t.offset];
        d.largest_ = t.pairs.back().first;
        for (const auto& pair : t.pairs)
            if (pair.first != 0)
                d.sorted_.push_back(pair);
        // Gaps are filled when the slots cost no more than the table's bytes; a table with a
        // code far beyond what its bytes can hold is searched.
        if (d.largest_ <= t.length) {
            d.dense_.assign(std::size_t(d.largest_) + 1, EmptyDeclaration());
            for (const auto& pair : t.pairs)
                d.dense_[pair.first] = pair.second;
        }
    }

    const bool one_each = tables.size() == spans.size();
    for (const UnitSpan& s : spans) {
        const auto found = declarations_.find(s.abbrev_offset);
        if (found == declarations_.end()) {
            if (one_each)
                Report(raw_debug_inconsistent_units, std::string(), false);
            continue;
        }
        UnitInfo unit;
        const std::uint8_t* header = BytesAt(s.unit_offset);
        const std::uint16_t version =
            DWARF2Defs::FieldAt<std::uint16_t>(header + 4, NeedsByteSwap());
        unit.unit_offset = s.unit_offset;
        unit.unit_length = s.unit_length;
        unit.first_entry =
            s.unit_offset + (s.unit_offset >= info_size_
                                 ? raw_debug_types_header_size
                                 : RawDebugHeaderSize(version, version == 5 ? header[6] : 0));
        unit.end_offset = s.unit_offset + s.unit_length;
        unit.abbrev_offset = s.abbrev_offset;
        unit.abbrev_length = s.abbrev_length;
        unit.header = header;
        unit.end = header + s.unit_length;
        unit.declarations = &found->second;
        unit.big_endian = NeedsByteSwap() != DWARF2Defs::HostIsBigEndian();
        units_.push_back(unit);
    }
}

void CDWARF2RawDebug::IndexTypeUnits() {
    const bool swap = NeedsByteSwap();
    for (const UnitInfo& unit : units_) {
        // The type units of .debug_types (version 4), and of .debug_info in version 5.
        const bool older = unit.unit_offset >= info_size_;
        if (!older && (DWARF2Defs::FieldAt<std::uint16_t>(unit.header + 4, swap) != 5 ||
                       unit.header[6] != raw_debug_type_unit))
            continue;
        const std::uint32_t signature_at = older ? 11 : 12;
        const std::uint32_t header_size = older ? raw_debug_types_header_size : 24;
        const std::uint32_t type_offset =
            DWARF2Defs::FieldAt<std::uint32_t>(unit.header + signature_at + 8, swap);
        if (type_offset < header_size || type_offset >= unit.unit_length)
            throw ObjFile::processing_aborted(
                nullptr, raw_debug_bad_offset,
                FormatString("0x%08x is not within unit at 0x%08x [0x%08x:0x%08x)", type_offset,
                             unit.unit_offset, unit.first_entry, unit.end_offset));
        type_units_[DWARF2Defs::FieldAt<std::uint64_t>(unit.header + signature_at, swap)] =
            unit.unit_offset + type_offset;
    }
}

void CDWARF2RawDebug::NotWithinUnit(std::uint32_t offset, const UnitInfo& near) const {
    throw ObjFile::processing_aborted(
        nullptr, raw_debug_bad_offset,
        FormatString("0x%08x is not within unit at 0x%08x [0x%08x:0x%08x)", offset,
                     near.unit_offset, near.first_entry, near.end_offset));
}

const CDWARF2RawDebug::UnitInfo& CDWARF2RawDebug::UnitAt(std::uint32_t offset) {
    if (offset >= IndexedSize())
        throw ObjFile::processing_aborted(
            nullptr, raw_debug_bad_offset,
            FormatString("0x%08x exceeds section length 0x%08x", offset, IndexedSize()));
    if (cached_unit_ != nullptr && cached_unit_->Holds(offset))
        return *cached_unit_;
    const auto after =
        std::upper_bound(units_.begin(), units_.end(), offset,
                         [](std::uint32_t o, const UnitInfo& u) { return o < u.unit_offset; });
    if (after == units_.begin()) {
        static const UnitInfo none{};
        NotWithinUnit(offset, units_.empty() ? none : units_.front());
    }
    const UnitInfo& unit = *(after - 1);
    cached_unit_ = &unit;
    if (!unit.Holds(offset))
        NotWithinUnit(offset, unit);
    return unit;
}

std::uint32_t CDWARF2RawDebug::UnitOffsetAt(std::uint32_t offset) {
    return UnitAt(offset).unit_offset;
}

CDWARF2RawDebug::Entry CDWARF2RawDebug::EntryAt(std::uint32_t offset) {
    const Entry null{NullEntry(), EmptyDeclaration()};
    if (units_.empty() || offset >= IndexedSize())
        return null;
    if (offset == cached_offset_)
        return Entry{cached_entry_, cached_declaration_};
    const UnitInfo& unit = UnitAt(offset);
    const std::uint8_t* cursor = BytesAt(offset);
    std::uint64_t code = 0;
    // The code is read inside the unit; one that runs past it names no declaration.
    if (!DWARF2Defs::ReadULEB128(cursor, unit.end, code))
        return null;
    const std::uint8_t* declaration = unit.declarations->At(code);
    if (declaration == nullptr)
        return null;
    cached_offset_ = offset;
    cached_entry_ = BytesAt(offset);
    cached_declaration_ = declaration;
    return Entry{cached_entry_, cached_declaration_};
}

int CDWARF2RawDebug::VersionAt(std::uint32_t offset) {
    try {
        return DWARF2Defs::FieldAt<std::uint16_t>(UnitAt(offset).header + 4, NeedsByteSwap());
    } catch (const ObjFile::processing_aborted&) {
        return -1;
    }
}

std::uint32_t CDWARF2RawDebug::UnitEndAt(std::uint32_t offset) {
    return UnitAt(offset).end_offset;
}

std::int64_t CDWARF2RawDebug::NextUnitFirstEntry(std::uint32_t offset) {
    const UnitInfo& unit = UnitAt(offset);
    const std::size_t next = std::size_t(&unit - units_.data()) + 1;
    if (next >= units_.size())
        return -1;
    return units_[next].first_entry;
}

std::int64_t CDWARF2RawDebug::FirstEntryOffset() const {
    return units_.empty() ? -1 : std::int64_t(units_.front().first_entry);
}

std::uint32_t CDWARF2RawDebug::TypeUnitEntryOffset(std::uint64_t signature) const {
    const auto found = type_units_.find(signature);
    return found == type_units_.end() ? 0xFFFFFFFFu : found->second;
}

void CDWARF2RawDebug::ResetEntryCache() {
    cached_offset_ = 0xFFFFFFFFu;
    ClearFresh();
}

const std::uint8_t* CDWARF2RawDebug::BytesAt(std::uint32_t offset) const {
    if (offset < info_size_)
        return info_ + offset;
    if (offset - info_size_ < types_size_)
        return types_ + (offset - info_size_);
    return nullptr;
}

std::int64_t CDWARF2RawDebug::OffsetOf(const std::uint8_t* p) const {
    if (p >= info_ && p < info_end_)
        return p - info_;
    if (types_ != nullptr && p >= types_ && p < types_ + types_size_)
        return std::int64_t(info_size_) + (p - types_);
    return -1;
}

const std::uint8_t* CDWARF2RawDebug::ReadableEnd(const std::uint8_t* p) const {
    const auto within = [p](const std::uint8_t* first, std::size_t size) {
        return p >= first && p < first + size;
    };
    if (within(info_, info_size_))
        return info_end_;
    if (types_ != nullptr && within(types_, types_size_))
        return types_ + types_size_;
    if (within(abbrev_, abbrev_size_))
        return abbrev_ + abbrev_size_;
    if (within(RawDebugEmptyUnit(), sizeof raw_debug_empty_unit_le))
        return RawDebugEmptyUnit() + sizeof raw_debug_empty_unit_le;
    if (within(raw_debug_empty_declaration, sizeof raw_debug_empty_declaration))
        return raw_debug_empty_declaration + sizeof raw_debug_empty_declaration;
    return nullptr;
}

RawEntryCursor RawEntryCursor::At(CDWARF2RawDebug& index, std::uint32_t offset) {
    const CDWARF2RawDebug::Entry found = index.EntryAt(offset);
    RawEntryCursor cursor;
    cursor.index = &index;
    cursor.entry = found.entry;
    cursor.declaration = found.declaration;
    // The null result lies outside the sections of any index but the default one.
    const std::int64_t at = index.OffsetOf(found.entry);
    cursor.offset = at >= 0 ? static_cast<std::uint32_t>(at) : offset;
    return cursor;
}

std::uint32_t RawEntryCursor::Refresh() {
    const std::int64_t at = index->OffsetOf(entry);
    if (at >= 0)
        offset = static_cast<std::uint32_t>(at);
    declaration = index->EntryAt(offset).declaration;
    return offset;
}

void RawEntryCursor::CheckCode() {
    // The detail is made only for a report: the check runs for every entry read.
    const auto mismatch = [this] {
        index->Report(raw_debug_mismatching_ids, FormatString("%s[0x%08x]", ".debug_info", offset),
                      false);
    };
    if (index->Checking()) {
        const CDWARF2RawDebug::UnitInfo* unit = index->CachedUnit();
        if (unit == nullptr || !(entry < unit->end && entry >= unit->header))
            mismatch();
    }
    const std::uint8_t* entry_end = index->ReadableEnd(entry);
    const std::uint8_t* declaration_end = index->ReadableEnd(declaration);
    std::uint64_t entry_code = 0;
    std::uint64_t declaration_code = 0;
    if (entry_end == nullptr || declaration_end == nullptr ||
        !DWARF2Defs::ReadULEB128(entry, entry_end, entry_code) ||
        !DWARF2Defs::ReadULEB128(declaration, declaration_end, declaration_code) ||
        entry_code != declaration_code)
        mismatch();
}

RawEntryCursor RawEntryCursor::AtRoot(CDWARF2RawDebug& index, std::uint32_t offset) {
    RawEntryCursor cursor = At(index, offset);
    const std::uint8_t* bytes = index.BytesAt(offset);
    if (CDWARF2RawDebug::IsNull({cursor.entry, cursor.declaration}) && bytes != nullptr &&
        *bytes != 0) {
        cursor.entry = bytes;
        cursor.offset = offset;
    }
    return cursor;
}

bool RawEntryCursor::EnterNextUnit() {
    try {
        const std::int64_t next = index->NextUnitFirstEntry(offset);
        *this = AtRoot(*index, next < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next));
        const std::uint8_t* end = index->ReadableEnd(entry);
        return end != nullptr && *entry != 0;
    } catch (const ObjFile::processing_aborted&) {
        return false;
    }
}

const RawEntryCursor& RawEntryCursor::Null() {
    static const RawEntryCursor null = At(CDWARF2RawDebug::Default(), 11);
    return null;
}

} // namespace symbols
