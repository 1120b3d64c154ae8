#include "symbols/dwarf/lists/dwarf2_raw_lists.h"

#include <algorithm>
#include <iomanip>
#include <iterator>

#include "objfile/raw_reporter.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dumps/call_frame_dump.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int raw_frame_corrupt = 47083;
constexpr int raw_frame_corrupt_detail = 47084;
constexpr std::uint32_t raw_frame_cie_id = 0xffffffffu;

// The end entries of the two widths; const, so never written.
const std::uint8_t raw_list_end_entry4[8] = {};
const std::uint8_t raw_list_end_entry8[16] = {};

std::uint32_t RawListSizeOf(const std::uint8_t* data, std::uint64_t size) {
    if (data == nullptr)
        return 0;
    // Offsets are 32-bit: a larger section is read up to 4 GiB - 1.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xffffffffu));
}

} // namespace

void CDWARFUnitBases::Set(std::uint32_t unitKey, std::uint64_t base) {
    bases_[unitKey] = base == ~std::uint64_t(0) ? 0 : base;
}

std::uint64_t CDWARFUnitBases::Holding(std::uint32_t offsetInUnit) const {
    if (bases_.empty())
        return 0;
    return bases_.at(KeyHolding(offsetInUnit));
}

std::uint32_t CDWARFUnitBases::KeyHolding(std::uint32_t offsetInUnit) const {
    if (bases_.empty())
        return offsetInUnit;
    auto at = bases_.upper_bound(offsetInUnit);
    if (at == bases_.begin())
        return at->first;
    return std::prev(at)->first;
}

CDWARFRawListSection::CDWARFRawListSection(CRawReporter* reporter, const std::uint8_t* data,
                                           std::uint64_t size, bool big_endian, bool wide)
    : CDWARFRaw(reporter, big_endian != DWARF2Defs::HostIsBigEndian(), wide),
      size_(RawListSizeOf(data, size)), contents_(size_ == 0 ? EndEntryOf(wide) : data) {}

CDWARFRawListSection::~CDWARFRawListSection() = default;

const std::uint8_t* CDWARFRawListSection::EndEntryOf(bool wide) {
    return wide ? raw_list_end_entry8 : raw_list_end_entry4;
}

const std::uint8_t* CDWARFRawListSection::EntryAt(std::uint32_t offset) const {
    if (offset < size_)
        return contents_ + offset;
    return EndEntryOf(IsWide());
}

const std::uint8_t* CDWARFRawListSection::LimitOf(const std::uint8_t* p) const {
    if (p == raw_list_end_entry4)
        return raw_list_end_entry4 + sizeof raw_list_end_entry4;
    if (p == raw_list_end_entry8)
        return raw_list_end_entry8 + sizeof raw_list_end_entry8;
    return contents_ + size_;
}

bool ReadEhPointer(const std::uint8_t*& cursor, const std::uint8_t* end, bool swap, bool wide,
                   std::uint8_t encoding, std::uint64_t fieldAddress, bool valueOnly,
                   std::uint64_t& value) {
    const std::uint8_t relative = encoding & 0x70;
    if (encoding == kEhPointerOmitted || (encoding & 0x80) != 0 ||
        (!valueOnly && relative != kEhPointerAbsolute && relative != kEhPointerPcRelative))
        return false;
    const auto read = [&](auto field) {
        if (!DWARF2Defs::ReadField(cursor, end, swap, field))
            return false;
        value = static_cast<std::uint64_t>(field);
        return true;
    };
    bool read_it = false;
    switch (encoding & 0x0f) {
    case 0x00:
        read_it = wide ? read(std::uint64_t{}) : read(std::uint32_t{});
        break;
    case 0x01:
        read_it = DWARF2Defs::ReadULEB128(cursor, end, value);
        break;
    case 0x02:
        read_it = read(std::uint16_t{});
        break;
    case 0x03:
        read_it = read(std::uint32_t{});
        break;
    case 0x04:
    case 0x0c:
        read_it = read(std::uint64_t{});
        break;
    case 0x09: {
        std::int64_t signed_value = 0;
        read_it = DWARF2Defs::ReadSLEB128(cursor, end, signed_value);
        value = static_cast<std::uint64_t>(signed_value);
        break;
    }
    case 0x0a:
        read_it = read(std::int16_t{});
        break;
    case 0x0b:
        read_it = read(std::int32_t{});
        break;
    default:
        return false;
    }
    if (!read_it)
        return false;
    if (!valueOnly && relative == kEhPointerPcRelative)
        value += fieldAddress;
    if (!wide)
        value &= 0xffffffffu;
    return true;
}

std::uint8_t EhFDEPointerEncoding(const std::uint8_t* cie, const std::uint8_t* end, bool swap,
                                  bool wide) {
    const std::uint8_t* cursor = cie + 8;
    std::uint8_t version = 0;
    if (cursor > end || !DWARF2Defs::ReadField(cursor, end, swap, version))
        return kEhPointerAbsolute;
    const char* augmentation = DWARF2Defs::ReadText(cursor, end);
    if (augmentation == nullptr || augmentation[0] != 'z')
        return kEhPointerAbsolute;
    std::uint64_t skipped = 0;
    std::int64_t factor = 0;
    // The alignment factors and the return-address column (one byte in version 1).
    if (!DWARF2Defs::ReadULEB128(cursor, end, skipped) ||
        !DWARF2Defs::ReadSLEB128(cursor, end, factor))
        return kEhPointerAbsolute;
    std::uint8_t column = 0;
    if (version == 1 ? !DWARF2Defs::ReadField(cursor, end, swap, column)
                     : !DWARF2Defs::ReadULEB128(cursor, end, skipped))
        return kEhPointerAbsolute;
    std::uint64_t length = 0;
    if (!DWARF2Defs::ReadULEB128(cursor, end, length) ||
        length > static_cast<std::uint64_t>(end - cursor))
        return kEhPointerAbsolute;
    const std::uint8_t* data_end = cursor + length;
    for (const char* c = augmentation + 1; *c != '\0'; ++c) {
        std::uint8_t encoding = 0;
        if (*c == 'R') {
            return DWARF2Defs::ReadField(cursor, data_end, swap, encoding) ? encoding
                                                                           : kEhPointerAbsolute;
        } else if (*c == 'P') {
            // The personality routine's pointer, in an encoding of its own.
            std::uint64_t personality = 0;
            if (!DWARF2Defs::ReadField(cursor, data_end, swap, encoding) ||
                !ReadEhPointer(cursor, data_end, swap, wide, encoding & 0x0f, 0, true, personality))
                return kEhPointerAbsolute;
        } else if (*c == 'L') {
            if (!DWARF2Defs::ReadField(cursor, data_end, swap, encoding))
                return kEhPointerAbsolute;
        } else if (*c != 'S' && *c != 'B') {
            break;
        }
    }
    return kEhPointerAbsolute;
}

CDWARF2RawFrame::CDWARF2RawFrame(CRawReporter* reporter, int family, bool big_endian, bool wide,
                                 const std::uint8_t* debugFrame, std::uint64_t debugFrameSize,
                                 const std::uint8_t* ehFrame, std::uint64_t ehFrameSize)
    : CDWARFRaw(reporter, big_endian != DWARF2Defs::HostIsBigEndian(), wide),
      address8_(wide ? 1 : 0), debug_frame_size_(RawListSizeOf(debugFrame, debugFrameSize)),
      debug_frame_(debug_frame_size_ == 0 ? nullptr : debugFrame),
      eh_frame_size_(RawListSizeOf(ehFrame, ehFrameSize)),
      eh_frame_(eh_frame_size_ == 0 ? nullptr : ehFrame), family_(family) {}

CDWARF2RawFrame::~CDWARF2RawFrame() = default;

void CDWARF2RawFrame::BuildRangeMap(int producer) {
    producer_ = producer;
    if (HasDebugFrame())
        AddSectionRanges(debug_frame_, debug_frame_size_, false);
    if (HasEhFrame())
        AddSectionRanges(eh_frame_, eh_frame_size_, true);
}

void CDWARF2RawFrame::ReportCorrupt(bool ehFrame, std::uint32_t offset) {
    Report(raw_frame_corrupt,
           FormatString(raw_frame_corrupt_detail, ehFrame ? ".eh_frame" : ".debug_frame", offset),
           true);
}

void CDWARF2RawFrame::AddSectionRanges(const std::uint8_t* contents, std::uint32_t size,
                                       bool ehFrame) {
    const bool swap = NeedsByteSwap();
    const std::uint32_t cie_id = ehFrame ? 0 : raw_frame_cie_id;
    // Every field is read inside its entry, and every entry inside the section: a length, id,
    // location or range that would reach past either makes the entry corrupt.
    const auto fits = [size](std::uint64_t at, std::uint64_t bytes) {
        return at <= size && bytes <= size - at;
    };
    std::uint64_t position = 0;
    while (position < size) {
        const std::uint32_t offset = static_cast<std::uint32_t>(position);
        if (!fits(position, 4))
            ReportCorrupt(ehFrame, offset);
        const std::uint8_t* entry = contents + position;
        const std::uint32_t length = DWARF2Defs::FieldAt<std::uint32_t>(entry, swap);
        if (length == 0) {
            position += 4;
            continue;
        }
        // The 64-bit format is not read.
        if (length > 0xffffffefu || length < 4 || !fits(position + 4, length))
            ReportCorrupt(ehFrame, offset);
        const std::uint64_t next = position + 4 + length;
        const std::uint32_t id = DWARF2Defs::FieldAt<std::uint32_t>(entry + 4, swap);
        if (id == cie_id) {
            position = next;
            continue;
        }
        // An .eh_frame FDE gives its code addresses in its CIE's pointer encoding, when that
        // CIE can be read.
        std::uint8_t encoding = kEhPointerAbsolute;
        if (ehFrame && id <= position + 4 && fits(position + 4 - id, 4)) {
            const std::uint8_t* cie = contents + position + 4 - id;
            const std::uint32_t cie_length = DWARF2Defs::FieldAt<std::uint32_t>(cie, swap);
            if (fits(position + 8 - id, cie_length))
                encoding = EhFDEPointerEncoding(cie, cie + 4 + cie_length, swap, address8_ != 0);
        }
        const std::uint8_t* field = entry + 8;
        const std::uint8_t* entry_end = entry + 4 + length;
        std::uint64_t low = 0;
        std::uint64_t range = 0;
        if (!ReadEhPointer(field, entry_end, swap, address8_ != 0, encoding,
                           eh_frame_address_ + (position + 8), false, low) ||
            !ReadEhPointer(field, entry_end, swap, address8_ != 0, encoding, 0, true, range))
            ReportCorrupt(ehFrame, offset);
        if (family_ == 5)
            low &= ~std::uint64_t(1);
        if (Reporter().IsInOverlayArea(low)) {
            position = next;
            continue;
        }
        // The CIE: in .debug_frame at the id's section offset, in .eh_frame the id's distance
        // back from the id field. It must be a whole CIE of the section.
        std::uint64_t cie_at = 0;
        if (ehFrame) {
            if (id > position + 4)
                ReportCorrupt(ehFrame, offset);
            cie_at = position + 4 - id;
        } else {
            cie_at = id;
        }
        if (!fits(cie_at, 9))
            ReportCorrupt(ehFrame, offset);
        const std::uint8_t* cie = contents + cie_at;
        const std::uint32_t cie_length = DWARF2Defs::FieldAt<std::uint32_t>(cie, swap);
        if (cie_length < 5 || cie_length > 0xffffffefu || !fits(cie_at + 4, cie_length) ||
            DWARF2Defs::FieldAt<std::uint32_t>(cie + 4, swap) != cie_id)
            ReportCorrupt(ehFrame, offset);
        range_entry_s added{low, low + range,
                            DWARF2Defs::cfi_info_s(entry, cie, swap, ehFrame, address8_ != 0)};
        map_.Insert(added);
        reach_valid_ = false;
        position = next;
    }
}

void CDWARF2RawFrame::BuildCoverage() {
    reach_.resize(map_.size());
    std::uint64_t reach = 0;
    for (std::size_t i = 0; i < map_.size(); ++i) {
        reach = std::max(reach, map_[i].high);
        reach_[i] = reach;
    }
    reach_valid_ = true;
}

const DWARF2Defs::cfi_info_s& CDWARF2RawFrame::FindFrameRecord(std::uint64_t address) {
    if (map_.empty())
        return no_fde_;
    // The first entry after (address, address): one starting at the address covers it.
    const auto after = std::upper_bound(
        map_.begin(), map_.end(), std::make_pair(address, address),
        [](const std::pair<std::uint64_t, std::uint64_t>& key, const range_entry_s& e) {
            return key < std::make_pair(e.low, e.high);
        });
    if (after != map_.end() && after->low == address)
        return after->record;
    // Entries that start below: the closest first, then further back while one may still reach
    // the address.
    if (!reach_valid_)
        BuildCoverage();
    for (std::size_t i = static_cast<std::size_t>(after - map_.begin()); i-- > 0;) {
        if (reach_[i] <= address)
            break;
        if (map_[i].low <= address && address < map_[i].high)
            return map_[i].record;
    }
    return no_fde_;
}

void CDWARF2RawFrame::DumpFrameRangeMap() {
    if (Reporter().OperatingMode() == 0 || map_.empty())
        return;
    PrintFrameRangeMap(ObjFileDebug::DebugStream());
}

void CDWARF2RawFrame::PrintFrameRangeMap(std::ostream& out) const {
    out << std::endl;
    out << "Frame Address Range -> Pointer Map" << std::endl;
    out << "  lowpc    highpc   fde                                 cie" << std::endl;
    const bool swap = NeedsByteSwap();
    for (const range_entry_s& e : map_) {
        out << std::hex << std::right << std::setfill('0') << std::setw(8) << e.low << "  "
            << std::setw(8) << e.high << ' ';
        e.record.Print(out) << ' ';
        const bool eh = e.record.from_eh_frame != 0;
        // The map holds only CIEs found whole inside their section.
        const std::uint8_t* cie_end =
            e.record.cie + 4 + DWARF2Defs::FieldAt<std::uint32_t>(e.record.cie, swap);
        if (e.record.address8 != 0)
            DWARF2Defs::DW_CFI64(e.record.cie, cie_end).Print(out, swap, eh);
        else
            DWARF2Defs::DW_CFI(e.record.cie, cie_end).Print(out, swap, eh);
        out << std::endl;
    }
}

} // namespace symbols
