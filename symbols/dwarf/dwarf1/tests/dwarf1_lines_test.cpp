// The version 1 line tables over hand-made ".line" bytes in both byte orders: selection with its
// checks and reports, the entry and range cursors (which never leave the table), the cache of
// the last table, and the two printers.

#include "symbols/dwarf/dwarf1/dwarf1_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"
#include "symbols/dwarf/tests/support/dwarf_section_bytes.h"

namespace {

using dwarf_testing::SectionBytes;
using symbols::CDWARF1Lines;
using LineReports = std::vector<std::pair<int, std::string>>;

// In a table to be written, `delta` is the distance from the base address; in the rows WalkRows
// returns, the same field holds the full address.
struct LineRow {
    std::uint32_t line;
    std::uint16_t column;
    std::uint32_t delta;
};

// One table: its header and its rows; `length` 0 is the length the rows take.
void AppendLineTable(SectionBytes& s, std::uint32_t base, const std::vector<LineRow>& rows,
                     std::uint32_t length = 0) {
    // The length counts the 8 bytes of the header and 10 for each row, so three rows give 38. A
    // caller passes another length to make a header that disagrees with its rows.
    s.u32(length != 0 ? length : 8 + 10 * static_cast<std::uint32_t>(rows.size())).u32(base);
    for (const LineRow& r : rows)
        s.u32(r.line).u16(r.column).u32(r.delta);
}

// The section copied to a buffer exactly as large, so that the sanitizer sees a read past it.
struct LineSection {
    // `swap` compares the section's order with the host's, so the same tests exercise both the
    // swapped and the direct reading on either kind of machine.
    explicit LineSection(const SectionBytes& s)
        : size(static_cast<std::uint32_t>(s.bytes.size())),
          data(new std::uint8_t[s.bytes.size() + 1]),
          swap(s.big_endian != symbols::DWARF2Defs::HostIsBigEndian()) {
        if (!s.bytes.empty())
            std::memcpy(data.get(), s.bytes.data(), s.bytes.size());
    }
    // The lines read from this object's buffer, which must outlive them, as must the reporter. The
    // default data offset is not 0 because 0 is reported by BeginLines.
    std::unique_ptr<CDWARF1Lines> Lines(dwarf_testing::KeepingRawReporter& reporter,
                                        std::uint64_t dataOffset = 0x400) const {
        return std::make_unique<CDWARF1Lines>(data.get(), size, dataOffset, &reporter, swap);
    }
    std::uint32_t size;
    std::unique_ptr<std::uint8_t[]> data;
    bool swap;
};

// The column 0xffff is the one that PrintRange shows as "none".
const std::vector<LineRow> kThreeRows = {{7, 0xffff, 0}, {8, 3, 0x10}, {10, 1, 0x24}};

// Two tables (the first of three rows at 0x400000, the second of two at 0x500000 with its
// rows ended early by a line of 0) and a table of one row.
SectionBytes TwoTables(bool big) {
    // The offsets used throughout the tests follow from the lengths: the first table takes 0 to
    // 37, the second starts at 38 and takes 8 + 4 * 10 = 48, and the third takes the 18 bytes from
    // 86 to the end at 104.
    SectionBytes s{big, {}};
    AppendLineTable(s, 0x400000, kThreeRows);
    AppendLineTable(s, 0x500000, {{3, 0, 0}, {4, 0, 8}, {0, 0, 0x10}, {5, 0, 0x18}});
    AppendLineTable(s, 0x600000, {{1, 0, 0}});
    return s;
}

// Goes on from the cursor's present place and leaves it at the end, so a table has to be selected
// again before a second walk.
std::vector<LineRow> WalkRows(CDWARF1Lines& lines) {
    std::vector<LineRow> rows;
    for (; lines.AtEntry(); lines.NextEntry())
        rows.push_back({lines.EntryLine(), lines.EntryColumn(), lines.EntryAddress()});
    return rows;
}

// Lets EXPECT_EQ compare whole vectors of rows.
bool operator==(const LineRow& a, const LineRow& b) {
    return a.line == b.line && a.column == b.column && a.delta == b.delta;
}

TEST(Dwarf1LinesTest, TablesReadAliveInEitherByteOrder) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const LineSection section(TwoTables(big));
        dwarf_testing::KeepingRawReporter reporter;
        auto lines = section.Lines(reporter);
        lines->BeginLines(1, 0);
        EXPECT_EQ(lines->SectionSize(), section.size);

        lines->SelectTable(0);
        ASSERT_TRUE(lines->HasTable());
        EXPECT_EQ(lines->BaseAddress(), 0x400000u);
        EXPECT_EQ(lines->EntryCount(), 3u);
        EXPECT_EQ(lines->LastIndex(), 2u);
        EXPECT_EQ(lines->FirstAddress(), 0x400000u);
        // The base plus the distance in the last row: 0x400000 + 0x24.
        EXPECT_EQ(lines->LastAddress(), 0x400024u);
        const std::vector<LineRow> first = {
            {7, 0xffff, 0x400000}, {8, 3, 0x400010}, {10, 1, 0x400024}};
        EXPECT_EQ(WalkRows(*lines), first);

        // The walk stops at the row of line 0 though the length allows a fourth.
        lines->SelectTable(38);
        ASSERT_TRUE(lines->HasTable());
        EXPECT_EQ(lines->EntryCount(), 4u);
        const std::vector<LineRow> second = {{3, 0, 0x500000}, {4, 0, 0x500008}};
        EXPECT_EQ(WalkRows(*lines), second);
        EXPECT_EQ(reporter.warnings, LineReports());
    }
}

TEST(Dwarf1LinesTest, SelectionChecksTheTableAndReports) {
    SectionBytes s = TwoTables(false);
    // The last table is 8 + 10 = 18 bytes long. Its single row is not enough for a table to be
    // selected, and nothing is reported.
    const std::uint32_t lone = static_cast<std::uint32_t>(s.bytes.size()) - 18;
    // A header whose length runs past the section, one below 8, and one larger than the section.
    const std::uint32_t past = static_cast<std::uint32_t>(s.bytes.size());
    // Three rows take 38 bytes but the header says 60. The tables added below fill the section to
    // 161 bytes, so 104 + 60 = 164 still ends beyond it; adding more bytes here would undo the
    // case.
    AppendLineTable(s, 0x700000, kThreeRows, 60);
    const std::uint32_t short_length = static_cast<std::uint32_t>(s.bytes.size());
    AppendLineTable(s, 0x700000, {}, 6);
    const std::uint32_t huge = static_cast<std::uint32_t>(s.bytes.size());
    // At offset 150, a 32-bit sum of offset and length would wrap round to 134 and look as if it
    // lay inside the section.
    AppendLineTable(s, 0x700000, {}, 0xFFFFFFF0u);
    // Three bytes: no room for a length field.
    const std::uint32_t stub = static_cast<std::uint32_t>(s.bytes.size());
    s.u8(1).u8(2).u8(3);
    const LineSection section(s);
    const int kNone = 0;
    struct Case {
        std::uint32_t offset;
        bool table;
        int report;
    } const cases[] = {
        {0xFFFFFFFFu, false, kNone},
        {lone, false, kNone},
        {past, false, 47056},
        {short_length, false, 47056},
        {huge, false, 47056},
        {stub, false, kNone},
        {section.size, false, kNone},
        {section.size + 1, false, 47042},
        {0, true, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // A new reporter and new lines for each case, so that neither an earlier report nor a
        // remembered table affects the next.
        dwarf_testing::KeepingRawReporter reporter;
        auto lines = section.Lines(reporter);
        lines->SelectTable(c.offset);
        EXPECT_EQ(lines->HasTable(), c.table);
        // Without a table the accessors must still be callable and give zeros.
        if (!c.table) {
            EXPECT_EQ(lines->BaseAddress(), 0u);
            EXPECT_EQ(lines->EntryCount(), 0u);
            EXPECT_FALSE(lines->AtEntry());
            EXPECT_EQ(lines->EntryLine(), 0u);
            EXPECT_EQ(lines->EntryAddress(), 0u);
        }
        const LineReports expected =
            c.report == kNone ? LineReports() : LineReports{{c.report, std::string()}};
        EXPECT_EQ(reporter.warnings, expected);
    }
}

TEST(Dwarf1LinesTest, FileWithoutLineSection) {
    dwarf_testing::KeepingRawReporter reporter;
    CDWARF1Lines lines(nullptr, 0, 0, &reporter, false);
    lines.BeginLines(4, 0);
    EXPECT_EQ(reporter.warnings, LineReports());
    // Offset 0 equals the size of the empty section, so it is the end and not beyond it: no table
    // and no report. Offsets 1 and 0x40 lie beyond and are reported each time.
    lines.SelectTable(0);
    EXPECT_EQ(reporter.warnings, LineReports());
    for (const std::uint32_t offset : {1u, 0x40u}) {
        lines.SelectTable(offset);
        EXPECT_FALSE(lines.HasTable());
    }
    EXPECT_EQ(reporter.warnings, (LineReports{{47042, ""}, {47042, ""}}));
}

TEST(Dwarf1LinesTest, SectionAtFileOffsetZeroIsReportedAndRead) {
    const LineSection section(TwoTables(true));
    dwarf_testing::KeepingRawReporter reporter;
    auto lines = section.Lines(reporter, 0);
    // The report does not stop the reading: the table at 0 can still be selected afterwards.
    lines->BeginLines(1, 0);
    EXPECT_EQ(reporter.warnings, (LineReports{{47053, ".line file offset = 0x00000000"}}));
    lines->SelectTable(0);
    EXPECT_TRUE(lines->HasTable());
}

TEST(Dwarf1LinesTest, SelectingAgainStartsAtTheFirstEntry) {
    const LineSection section(TwoTables(false));
    dwarf_testing::KeepingRawReporter reporter;
    auto lines = section.Lines(reporter);
    lines->SelectTable(0);
    const std::uint8_t* first = lines->SelectedTable();
    // The table is read in place, so its address is that of the section's buffer.
    EXPECT_EQ(first, section.data.get());
    // Moves the entry cursor and sets a range, so that selecting the same table again has both to
    // reset.
    lines->NextEntry();
    lines->SetRange(8, 2);
    lines->SelectTable(0);
    EXPECT_EQ(lines->SelectedTable(), first);
    EXPECT_EQ(lines->CursorIndex(), 0u);
    EXPECT_FALSE(lines->RangeHasMore());
    EXPECT_EQ(lines->Raw().TableAt(0), first);
    // Once the lines end, the header is read afresh: the same table again.
    lines->EndLines();
    lines->SelectTable(0);
    EXPECT_EQ(lines->SelectedTable(), first);
    EXPECT_EQ(WalkRows(*lines).size(), 3u);
    lines->ClearTable();
    EXPECT_EQ(lines->SelectedTable(), nullptr);
    EXPECT_EQ(reporter.warnings, LineReports());
}

TEST(Dwarf1LinesTest, RangesStayInsideTheSelectedTable) {
    const LineSection section(TwoTables(false));
    dwarf_testing::KeepingRawReporter reporter;
    auto lines = section.Lines(reporter);
    lines->SelectTable(0);
    struct Case {
        std::uint32_t offset, n;
        std::vector<std::uint32_t> lines;
    } const cases[] = {
        {8, 3, {7, 8, 10}},
        {18, 1, {8}},
        {18, 5, {8, 10}},
        // The second table's rows are not the first table's.
        {38, 2, {}},
        {0xFFFFFFF0u, 0xFFFFFFF0u, {}},
        {4, 2, {}},
        {8, 0, {}},
    };
    // An offset of 8 is the first row, behind the header, and 18 the second. A count beyond the
    // table is cut, so five rows from 18 give two; an offset inside the header, or one outside the
    // table, gives none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        lines->SetRange(c.offset, c.n);
        std::vector<std::uint32_t> seen;
        // The limit of ten steps makes a cursor that fails to end show up as a wrong list, not as
        // a test that hangs.
        for (int steps = 0; lines->RangeHasMore() && steps < 10; lines->RangeNext(), ++steps)
            seen.push_back(lines->RangeLine());
        EXPECT_EQ(seen, c.lines);
        std::ostringstream out;
        // The walk has used up the range, and printing starts from where the range stands, so
        // nothing is left to print.
        lines->PrintRange(out, 2);
        EXPECT_EQ(out.str(), "");
    }
    lines->SetRange(8, 3);
    std::ostringstream out;
    lines->PrintRange(out, 2);
    // The printer shows the distances as stored, without the base address, while RangeAddress
    // below adds it.
    EXPECT_EQ(out.str(), "  LEC: line=    7 col=none     addr=00000000\n"
                         "  LEC: line=    8 col=  3 addr=00000010\n"
                         "  LEC: line=   10 col=  1 addr=00000024\n");
    // Still the first row: printing the range did not move its cursor.
    EXPECT_EQ(lines->RangeAddress(), 0x400000u);
    EXPECT_EQ(lines->RangeColumn(), 0xffffu);
    // Without a table there is no range.
    lines->ClearTable();
    lines->SetRange(8, 3);
    EXPECT_FALSE(lines->RangeHasMore());
}

TEST(Dwarf1LinesTest, PrintTableWritesTheHeaderOfTheSelectedTable) {
    const LineSection section(TwoTables(true));
    dwarf_testing::KeepingRawReporter reporter;
    auto lines = section.Lines(reporter);
    std::ostringstream none;
    // With no table selected the printer writes nothing, not even an empty header.
    lines->PrintTable(none, 4);
    EXPECT_EQ(none.str(), "");
    lines->SelectTable(38);
    std::ostringstream out;
    lines->PrintTable(out, 4);
    // The length is 0x30, or 48. The count printed is 3, one below the four rows that length
    // allows, and the indent of 4 goes to the second line alone.
    EXPECT_EQ(out.str(), "l_length=00000030 l_addr=00500000\n    lines=3\n");
}

} // namespace
