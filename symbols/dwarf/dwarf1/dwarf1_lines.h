#pragma once

// The line tables of DWARF version 1 (".line"): one table per unit, found through the unit's
// statement-list offset. A table is an 8-byte header (its length, these 8 bytes included, and
// the unit's base address) followed by 10-byte entries (line, position in the line, address
// delta from the base); a line of 0 ends the usable entries. Every field is read in the file's
// byte order. A table that does not lie whole inside the section is reported and treated as
// absent; the cursors never leave the selected table's entries.

#include <cstdint>
#include <ostream>

#include "objfile/handles.h"
#include "symbols/dwarf/lines/dwarf_lines.h"
#include "symbols/dwarf_raw_dumper.h"

class CObjFile;
class CRawReporter;

namespace symbols {

// Byte-order-aware access to the bytes of ".line".
class CDWARF1RawLine : public CDWARFRaw {
public:
    // Over the object file's ".line" (none when it has no such section).
    CDWARF1RawLine(CObjFile* file, CRawReporter* reporter, bool swap);
    // Over a section's bytes, which must outlive the reader, at a file offset; null contents
    // stand for a file without ".line".
    CDWARF1RawLine(const std::uint8_t* contents, std::uint32_t size, std::uint64_t dataOffset,
                   CRawReporter* reporter, bool swap);
    ~CDWARF1RawLine() override;

    // The table at the offset, or null: an offset at the section's end is no table and no fault;
    // one past it is reported. The last table found is cached.
    const std::uint8_t* TableAt(std::uint32_t offset);
    // Reports a ".line" that lies at file offset 0.
    void CheckFileOffset();
    // The next TableAt reads the table header afresh; ForgetAll also drops the cached table.
    void Forget();
    void ForgetAll();

    CObjFile* ObjectFile() const { return file_; }
    bool Present() const { return present_; }
    std::uint64_t DataOffset() const { return data_offset_; }
    std::uint32_t Size() const { return size_; }
    const std::uint8_t* Contents() const { return contents_; }
    // The 32-bit and 16-bit fields at a place in the section, in the file's byte order.
    std::uint32_t Word(const std::uint8_t* at) const;
    std::uint16_t Half(const std::uint8_t* at) const;

private:
    struct Located {
        handles::SectionHandle handle = handles::NullSectionHandle();
        bool present = false;
        const std::uint8_t* contents = nullptr;
        std::uint32_t size = 0;
        std::uint64_t data_offset = ~std::uint64_t(0);
    };
    static Located Locate(CObjFile* file);
    CDWARF1RawLine(CObjFile* file, const Located& section, CRawReporter* reporter, bool swap);

    CObjFile* file_;
    handles::SectionHandle section_;
    bool present_;
    std::uint64_t data_offset_;
    std::uint32_t size_;
    const std::uint8_t* contents_;
    std::uint32_t cached_offset_;
    std::uint32_t cached_length_ = 0;
    const std::uint8_t* cached_table_ = nullptr;
};

// The version 1 line reader: selects one unit's table and walks its entries with a cursor, and
// a stretch of them with a range cursor.
class CDWARF1Lines : public CDWARFLines {
public:
    // The word is the version 2 to 5 reader's and ignored here; the swap flag is the entry
    // reader's, so that both sections are read in one byte order.
    CDWARF1Lines(CObjFile* file, CRawReporter* reporter, std::uint32_t unused, bool swap);
    // Over a section's bytes (see CDWARF1RawLine).
    CDWARF1Lines(const std::uint8_t* contents, std::uint32_t size, std::uint64_t dataOffset,
                 CRawReporter* reporter, bool swap);
    ~CDWARF1Lines() override;

    // The producer kind and the pass do not matter to version 1: the section's placement is
    // checked.
    void BeginLines(int producer, int pass) override;
    std::uint32_t SectionSize() override { return raw_.Size(); }
    void EndLines() override { raw_.Forget(); }

    // Selects the table at the ".line" offset (all ones: none), with both cursors at its start.
    void SelectTable(std::uint32_t offset);
    void ClearTable() { SelectTable(0xFFFFFFFFu); }
    bool HasTable() const { return count_ > 1; }
    std::uint32_t LastIndex() const { return count_ - 1; }
    std::uint32_t EntryCount() const { return count_; }
    std::uint32_t SelectedOffset() const { return offset_; }
    const std::uint8_t* SelectedTable() const { return table_; }

    bool AtEntry() const;
    void NextEntry() { ++cursor_; }
    std::uint32_t CursorIndex() const { return cursor_; }
    std::uint32_t EntryLine() const { return LineOf(cursor_); }
    std::uint16_t EntryColumn() const { return ColumnOf(cursor_); }
    std::uint32_t EntryAddress() const { return AddressOf(cursor_); }
    std::uint32_t FirstAddress() const { return AddressOf(0); }
    std::uint32_t LastAddress() const { return AddressOf(count_ - 1); }
    std::uint32_t BaseAddress() const { return base_; }

    // The range of n entries from the entry at that byte offset in the table, cut to the
    // table's entries (an offset inside the header is no entry: the range is empty).
    void SetRange(std::uint32_t byteOffset, std::uint32_t n);
    bool RangeHasMore() const { return range_cursor_ < range_end_; }
    void RangeNext() { ++range_cursor_; }
    std::uint32_t RangeCursor() const { return range_cursor_; }
    std::uint32_t RangeEnd() const { return range_end_; }
    std::uint32_t RangeLine() const { return LineOf(range_cursor_); }
    std::uint16_t RangeColumn() const { return ColumnOf(range_cursor_); }
    std::uint32_t RangeAddress() const { return AddressOf(range_cursor_); }

    bool NeedsSwap() const { return raw_.NeedsByteSwap(); }
    CDWARF1RawLine& Raw() { return raw_; }

    // The selected table's header and (with the object file's entry-map display) its entries,
    // lines after the first indented; nothing without a table.
    void PrintTable(std::ostream& out, int indent);
    // One line per entry of the range: the indent, "LEC: " and the entry with its raw delta.
    void PrintRange(std::ostream& out, int indent);

private:
    // The entry i of the selected table; null outside its entries.
    const std::uint8_t* EntryAt(std::uint32_t i) const;
    std::uint32_t LineOf(std::uint32_t i) const;
    std::uint16_t ColumnOf(std::uint32_t i) const;
    std::uint32_t AddressOf(std::uint32_t i) const;
    void NoTable();

    CDWARF1RawLine raw_;
    std::uint32_t offset_ = 0;
    const std::uint8_t* table_ = nullptr;
    std::uint32_t base_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t cursor_ = 0;
    std::uint32_t range_cursor_ = 0;
    std::uint32_t range_end_ = 0;
};

} // namespace symbols
