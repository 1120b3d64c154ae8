/*
 * Locates the ".line" section, checks each unit's table against the section's bounds and answers
 * line, column and address by entry number. CDWARF1RawLine holds the section's bytes and the last
 * table found; CDWARF1Lines keeps the selected table, its base address, its entry count and two
 * cursors. SelectTable comes before entry reads: it gets the table from TableAt, and while no
 * table is accepted the count stays 0 and those reads give 0.
 */
#include "symbols/dwarf/dwarf1/dwarf1_lines.h"

#include <algorithm>
#include <string>

#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf1_definitions.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int dwarf1_bad_statement_list = 47042;
constexpr int dwarf1_line_invalid_file_offset = 47053;
constexpr int dwarf1_bad_line_header = 47056;
constexpr const char* dwarf1_line_section = ".line";

} // namespace

// Runs as an argument of the delegating constructor, before the object's members exist, hence
// static. A section that is found but empty keeps present true with size 0, so CheckFileOffset
// still looks at its placement while TableAt finds nothing.
CDWARF1RawLine::Located CDWARF1RawLine::Locate(CObjFile* file) {
    Located found;
    CSectionTable* sections = file != nullptr ? file->SectionTable() : nullptr;
    if (sections == nullptr)
        return found;
    const handles::SectionHandle handle = sections->Handle(dwarf1_line_section);
    if (sections->IsABadHandle(handle))
        return found;
    found.handle = handle;
    found.present = true;
    found.data_offset = sections->DataOffset(handle);
    const std::int64_t size = sections->Size(handle);
    const std::uint8_t* contents = sections->GetContentsPtr(handle);
    // A section too large for its 32-bit offsets is read as far as they reach.
    if (size > 0 && contents != nullptr) {
        // Clamped before the cast, which would otherwise turn a size of 0x100000010 into 0x10.
        found.size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0xFFFFFFFF));
        found.contents = contents;
    }
    return found;
}

CDWARF1RawLine::CDWARF1RawLine(CObjFile* file, CRawReporter* reporter, bool swap)
    : CDWARF1RawLine(file, Locate(file), reporter, swap) {}

// Null contents force size 0 and an all-ones data offset, whatever was passed, so no table is
// found and CheckFileOffset stays silent.
CDWARF1RawLine::CDWARF1RawLine(const std::uint8_t* contents, std::uint32_t size,
                               std::uint64_t dataOffset, CRawReporter* reporter, bool swap)
    : CDWARF1RawLine(nullptr,
                     Located{handles::NullSectionHandle(), contents != nullptr, contents,
                             contents != nullptr ? size : 0,
                             contents != nullptr ? dataOffset : ~std::uint64_t(0)},
                     reporter, swap) {}

CDWARF1RawLine::CDWARF1RawLine(CObjFile* file, const Located& section, CRawReporter* reporter,
                               bool swap)
    : CDWARFRaw(reporter, swap, false), file_(file), section_(section.handle),
      present_(section.present), data_offset_(section.data_offset), size_(section.size),
      contents_(section.contents), cached_offset_(section.size) {}

CDWARF1RawLine::~CDWARF1RawLine() = default;

std::uint32_t CDWARF1RawLine::Word(const std::uint8_t* at) const {
    return DWARF2Defs::FieldAt<std::uint32_t>(at, NeedsByteSwap());
}

std::uint16_t CDWARF1RawLine::Half(const std::uint8_t* at) const {
    return DWARF2Defs::FieldAt<std::uint16_t>(at, NeedsByteSwap());
}

const std::uint8_t* CDWARF1RawLine::TableAt(std::uint32_t offset) {
    // The length field must end inside the section for the table to be read at all.
    if (contents_ != nullptr && offset < size_ && size_ - offset >= 4) {
        if (offset == cached_offset_ && cached_table_ != nullptr)
            return cached_table_;
        cached_offset_ = offset;
        cached_table_ = contents_ + offset;
        cached_length_ = Word(cached_table_);
        return cached_table_;
    }
    // All ones is the mark for a unit without a table, so it is not reported.
    if (offset != 0xFFFFFFFFu && offset > size_)
        Warning(dwarf1_bad_statement_list, std::string());
    cached_table_ = nullptr;
    cached_offset_ = size_;
    return nullptr;
}

void CDWARF1RawLine::CheckFileOffset() {
    if (present_ && data_offset_ == 0)
        Warning(dwarf1_line_invalid_file_offset,
                FormatString("%s file offset = 0x00000000", dwarf1_line_section));
}

// TableAt accepts only offsets below size_, so this value never matches and the next call reads
// the length again.
void CDWARF1RawLine::Forget() {
    cached_offset_ = size_;
}

void CDWARF1RawLine::ForgetAll() {
    cached_offset_ = size_;
    cached_table_ = nullptr;
}

CDWARF1Lines::CDWARF1Lines(CObjFile* file, CRawReporter* reporter, std::uint32_t /*unused*/,
                           bool swap)
    : raw_(file, reporter, swap) {}

CDWARF1Lines::CDWARF1Lines(const std::uint8_t* contents, std::uint32_t size,
                           std::uint64_t dataOffset, CRawReporter* reporter, bool swap)
    : raw_(contents, size, dataOffset, reporter, swap) {}

CDWARF1Lines::~CDWARF1Lines() = default;

void CDWARF1Lines::BeginLines(int /*producer*/, int /*pass*/) {
    raw_.CheckFileOffset();
}

// A count of 0 makes EntryAt return null for every number, also for the all-ones one that
// LastIndex then gives, so FirstAddress and LastAddress are both 0.
void CDWARF1Lines::NoTable() {
    table_ = nullptr;
    base_ = 0;
    count_ = 0;
}

// The state is reset before the checks, so a refused table leaves nothing of the previous unit's
// behind; only the offset asked for is kept.
void CDWARF1Lines::SelectTable(std::uint32_t offset) {
    offset_ = offset;
    cursor_ = 0;
    range_cursor_ = 0;
    range_end_ = 0;
    NoTable();
    if (offset == 0xFFFFFFFFu)
        return;
    const std::uint8_t* table = raw_.TableAt(offset);
    if (table == nullptr)
        return;
    const std::uint32_t length = raw_.Word(table);
    const std::uint32_t size = raw_.Size();
    // TableAt has made sure that offset is below size, so the subtraction cannot wrap. With a size
    // of 100, an offset of 60 and a length of 48, only 40 bytes are left and the table is refused.
    if (size < length || length < DWARF1Definitions::DW_line_hdr::size || size - offset < length) {
        raw_.Warning(dwarf1_bad_line_header, std::string());
        return;
    }
    // A length of 48 gives (48 - 8) / 10 = 4 entries; bytes after the last whole entry are
    // dropped.
    const std::uint32_t count =
        (length - DWARF1Definitions::DW_line_hdr::size) / DWARF1Definitions::DW_lineno::size;
    if (count <= 1)
        return;
    table_ = table;
    count_ = count;
    base_ = raw_.Word(table + 4);
}

const std::uint8_t* CDWARF1Lines::EntryAt(std::uint32_t i) const {
    if (table_ == nullptr || i >= count_)
        return nullptr;
    return table_ + DWARF1Definitions::DW_line_hdr::size + std::size_t(i) * 10;
}

std::uint32_t CDWARF1Lines::LineOf(std::uint32_t i) const {
    const std::uint8_t* entry = EntryAt(i);
    return entry != nullptr ? raw_.Word(entry) : 0;
}

std::uint16_t CDWARF1Lines::ColumnOf(std::uint32_t i) const {
    const std::uint8_t* entry = EntryAt(i);
    return entry != nullptr ? raw_.Half(entry + 4) : 0;
}

std::uint32_t CDWARF1Lines::AddressOf(std::uint32_t i) const {
    const std::uint8_t* entry = EntryAt(i);
    return entry != nullptr ? base_ + raw_.Word(entry + 6) : 0;
}

bool CDWARF1Lines::AtEntry() const {
    return cursor_ < count_ && LineOf(cursor_) != 0;
}

void CDWARF1Lines::SetRange(std::uint32_t byteOffset, std::uint32_t n) {
    const std::uint32_t header = DWARF1Definitions::DW_line_hdr::size;
    if (byteOffset < header) {
        range_cursor_ = range_end_ = 0;
        return;
    }
    // With 4 entries, a byte offset of 28 and n of 5 give a start of (28 - 8) / 10 = 2 and an end
    // of min(7, 4) = 4. The 64-bit sum keeps a large n from wrapping.
    range_cursor_ = std::min((byteOffset - header) / DWARF1Definitions::DW_lineno::size, count_);
    range_end_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(range_cursor_) + n, count_));
}

void CDWARF1Lines::PrintTable(std::ostream& out, int indent) {
    if (table_ == nullptr)
        return;
    CObjFile* file = raw_.ObjectFile();
    const bool entries = file != nullptr && file->DisplayFileSymbolsDIEMap();
    const std::uint32_t available =
        raw_.Size() - static_cast<std::uint32_t>(table_ - raw_.Contents());
    DWARF1Definitions::DW_lhdr_lines(table_, available)
        .Print(out, raw_.NeedsByteSwap(), entries, indent, 0);
}

void CDWARF1Lines::PrintRange(std::ostream& out, int indent) {
    const std::string prefix(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
    // A local counter leaves range_cursor_ where it was, so printing does not use up the range.
    for (std::uint32_t i = range_cursor_; i < range_end_; ++i) {
        const std::uint8_t* entry = EntryAt(i);
        if (entry == nullptr)
            break;
        out << prefix << "LEC: ";
        DWARF1Definitions::DW_lineno(entry).Print(out, raw_.NeedsByteSwap(), 0) << '\n';
    }
}

} // namespace symbols
