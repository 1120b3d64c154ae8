/*
 * Runs the reader of DWARF line sections over small units built in memory and checks what it
 * reports, which files it names and which rows it gives. A unit is described as a LineUnit, turned
 * into bytes by BuildLineUnit and handed to CDWARF2Lines through a Reader, whose RecordingSite
 * places addresses in sections and keeps the reports. Reading goes in two passes: pass 0 processes
 * units and walks their source files, pass 1 walks the line collections and their rows. The last
 * tests drive the unit index and the string table directly, without that reader.
 */
#include "symbols/dwarf/lines/dwarf2_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/tests/support/line_section_bytes.h"

namespace {

using dwarf_testing::BuildLineUnit;
using dwarf_testing::Bytes;
using dwarf_testing::LineProgram;
using dwarf_testing::LineUnit;
using symbols::CDWARF2Lines;

struct Report {
    int number;
    std::string text;
};

// Code sections at fixed ranges; every report kept.
class RecordingSite : public symbols::CDWARF2LineSite {
public:
    // Ranges are half open, so 0x2000 falls in the second section and not in the first. Section
    // numbers start at 1: 0x1004 gives 1 and 0x2002 gives 2. An address in neither range, such as
    // 0x9000, gives false and leaves `section` as it was; the tests expect rows at such an address
    // to be dropped.
    bool PlaceAddress(std::uint64_t address, std::uint64_t, std::uint64_t& section) override {
        for (std::size_t i = 0; i < sections.size(); ++i)
            if (sections[i].first <= address && address < sections[i].second) {
                section = i + 1;
                return true;
            }
        return false;
    }
    // Receives the reports that come with a refused unit. They are kept apart from `warnings`, so
    // a test can tell a unit that failed from one that was read with complaints.
    void ReportWarning(int number, const std::string& detail) override {
        load_warnings.push_back({number, detail});
    }
    void Warning(int number, const std::string& text) override {
        warnings.push_back({number, text});
    }
    void Error(int number, const std::string& text) override { errors.push_back({number, text}); }
    void Advance(int) override { ++advances; }

    // The two ranges touch, so a sequence can run from one section into the next without a gap. A
    // test may replace them, but has to do so before it processes a unit.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sections = {{0x1000, 0x2000},
                                                                     {0x2000, 0x3000}};
    std::vector<Report> load_warnings, warnings, errors;
    int advances = 0;
};

using Row = dwarf_testing::LineRow;

// Owns the bytes of a section together with the reader over them. The reader is handed the
// addresses of the data in `section` and `line_str`, so neither vector may be resized or
// reassigned while `lines` is in use.
struct Reader {
    // `big` selects big-endian data and `wide` 64-bit addresses. Both byte vectors come by value
    // and are moved into the members, so the body has to use the members: the parameters have been
    // moved from by then.
    explicit Reader(Bytes bytes, bool big = false, bool wide = false, Bytes strings = {},
                    int family = 5)
        : section(std::move(bytes)), line_str(std::move(strings)) {
        // data() of an empty vector may or may not be null, so a section without strings is passed
        // as an explicit null pointer with size 0.
        auto str =
            std::make_shared<symbols::CDWARF2Strings>(line_str.empty() ? nullptr : line_str.data(),
                                                      static_cast<std::uint32_t>(line_str.size()));
        lines = std::make_unique<CDWARF2Lines>(site, family, section.data(), section.size(), big,
                                               wide, str);
    }
    // The first pass over the unit of code outside overlays at offset 0 (key 0x10).
    bool ProcessPlainUnit() {
        // Pass 0 and the compilation directory are set before the unit is processed and its files
        // are walked, because relative names are joined to that directory: "a.c" becomes
        // "/cu/a.c".
        lines->BeginLines(1, 0);
        lines->SetCompilationDirectory("/cu");
        // The arguments are the unit's offset in the line section, the key of the referring unit
        // (printed in warnings as an offset into .debug_info), that unit's name for messages, and
        // the overlay key.
        if (!lines->ProcessUnit(0, 0x10, "u.c", CDWARF2Lines::kNoOverlayKey))
            return false;
        // Called for its effect, not its result: the walk is what builds the full paths that the
        // rows of the second pass then carry. Before it, a unit still holds bare names such as
        // "b.c" beside a directory index, as the printing test shows.
        Files();
        return true;
    }
    // The resolved files of the current unit (first pass).
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        // MoreSourceFiles moves the reader's own position forward and CurrentFileName reads at
        // that position, so the two have to alternate. Storing a std::string copies the text, and
        // the result no longer depends on the reader.
        while (lines->MoreSourceFiles())
            names.push_back(lines->CurrentFileName());
        return names;
    }
    // Every row of the second pass, in the reader's order.
    std::vector<Row> Rows(int producer = 1) {
        return dwarf_testing::SecondPassRows(*lines, producer);
    }

    // The rows of the second pass where a breakpoint on their line goes.
    std::vector<Row> StatementRows() {
        lines->BeginLines(1, 1);
        std::vector<Row> rows;
        while (lines->MoreLECs()) {
            // A collection holds rows under one file name, so the name is read once per
            // collection, after MoreLECs has stepped to it and before its rows are walked.
            const std::string file = lines->CurrentFileName();
            while (lines->NextLine()) {
                bool more = false;
                const CDWARF2Lines::lec_type::row_s* row = lines->CurrentLine(more);
                // A row that takes no breakpoint stays in the collection and merely has its
                // statement flag clear. Rows() therefore lists a row at the very address where its
                // sequence ends, while this filter leaves it out.
                if (row != nullptr && row->statement)
                    rows.push_back(Row{file, row->line, row->address});
            }
        }
        return rows;
    }

    RecordingSite site;
    Bytes section;
    Bytes line_str;
    std::unique_ptr<CDWARF2Lines> lines;
};

// A unit of two files ("a.c" in the compilation directory, "b.c" in "inc") whose program is the
// one given.
LineUnit TwoFiles(const Bytes& program, int version = 4) {
    LineUnit u;
    u.version = version;
    u.directories = {"inc"};
    // Directory index 0 is the compilation directory in both layouts, but versions up to 4 imply
    // it and version 5 writes it as the first entry. That is why the file entries are alike in
    // both branches and only the directory list differs: index 1 names "inc" either way.
    if (version >= 5) {
        u.directories = {"/cu", "inc"};
        u.files = {{"a.c", 0}, {"b.c", 1}};
    } else {
        u.files = {{"a.c", 0}, {"b.c", 1}};
    }
    // The file register of a program starts at 1. Version 4 counts files from 1, so a program
    // without SetFile speaks of "a.c"; version 5 counts from 0, so there it speaks of the second
    // entry.
    u.program = program;
    return u;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test has to come first. For a text shorter than `tail` the subtraction would wrap,
    // and compare would throw std::out_of_range where the answer should be false.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each case spoils one thing in a unit that is otherwise well formed, so the expected number and
// detail can be tied to that one change. The checks after the refusal make sure that no part of
// the unit stays behind in the reader.
TEST(DWARF2LinesHeader, EachFaultDiscardsTheUnitWithOneWarning) {
    const Bytes program = LineProgram().SetAddress(0x1000).Copy().EndSequence().bytes();
    struct Case {
        const char* what;
        LineUnit unit;
        int number;
        std::string detail_part;
    };
    std::vector<Case> cases;
    // A good unit here has opcode_base 13, so 12 is the nearest value below it and 0 the extreme.
    // The expected detail is formatted from the same number, 12 giving "opcode_base=0x0c". This
    // fault has its own number, 47091, while the other header faults share 47611.
    for (const int base : {12, 0}) {
        LineUnit u = TwoFiles(program);
        u.opcode_base = static_cast<std::uint8_t>(base);
        char tail[32];
        std::snprintf(tail, sizeof tail, "opcode_base=0x%02x", base);
        cases.push_back({"opcode base", u, 47091, tail});
    }
    {
        LineUnit u = TwoFiles(program);
        u.line_range = 0;
        cases.push_back({"line_range 0", u, 47611, "line_range=0"});
    }
    {
        LineUnit u = TwoFiles(program);
        u.header_padding = 1;
        // The first letter of the message is left out, so the search matches whether it is a
        // capital or not.
        cases.push_back({"padding", u, 47611, "nexpected program statement"});
    }
    {
        LineUnit u = TwoFiles(program);
        u.header_length = 0x10000;
        cases.push_back({"header past the unit", u, 47611, "prologue length = 0x00010000"});
    }
    {
        // A directory text whose NUL lies past the header's end.
        LineUnit u = TwoFiles(program);
        // In version 4 the header length covers six one-byte fields and twelve opcode lengths, 18
        // bytes in all, before the directories begin. A length of 20 (0x14) leaves two bytes for a
        // name of 39 characters, so the text runs out of the header although it still ends inside
        // the unit.
        u.header_length = 20;
        u.directories = {"a-directory-name-longer-than-the-header"};
        cases.push_back({"text past the header", u, 47611, "prologue length = 0x00000014"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" ") + c.detail_part);
        Bytes bytes = BuildLineUnit(c.unit);
        // A new Reader per case starts with empty report lists, which the check for exactly one
        // warning relies on.
        Reader r(bytes);
        EXPECT_FALSE(r.lines->ProcessUnit(0, 0x10, "unit.c", CDWARF2Lines::kNoOverlayKey));
        ASSERT_EQ(r.site.load_warnings.size(), 1u);
        EXPECT_EQ(r.site.load_warnings[0].number, c.number);
        const std::string& text = r.site.load_warnings[0].text;
        EXPECT_NE(text.find(c.detail_part), std::string::npos) << text;
        // The key 0x10 given to ProcessUnit comes back here as eight hex digits, followed by the
        // name given with it.
        EXPECT_TRUE(EndsWith(text, " referenced from .debug_info[0x00000010] unit.c")) << text;
        // The key of the refused unit finds no file at all, which is null, whereas the current
        // file name is an empty text and not null. With no address entries and no lines counted,
        // the unit adds nothing to a second pass.
        EXPECT_EQ(r.lines->UnitFileName(0x10, 0), nullptr);
        EXPECT_EQ(r.lines->IncludeDirectoryCount(), 0u);
        EXPECT_FALSE(r.lines->MoreSourceFiles());
        EXPECT_STREQ(r.lines->CurrentFileName(), "");
        EXPECT_EQ(r.lines->AddressEntryCount(), 0u);
        EXPECT_EQ(r.lines->LineCount(), 0u);
    }
}

TEST(DWARF2LinesHeader, BadVersionsOfAnIndexedUnitAreRefusedByTheHeader) {
    // The section walk stops at a version it does not read, so a bad version is seen by the
    // header reader only through a unit built directly over the bytes.
    for (const int v : {1, 6, 65535}) {
        SCOPED_TRACE(v);
        Bytes bytes = BuildLineUnit(TwoFiles(LineProgram().Copy().bytes()));
        Reader r(bytes);
        // `r` has already copied the bytes, so this change reaches only the index and header read
        // below; `r` merely lends its site. The version is a two-byte little-endian field behind
        // the four-byte length: 6 is stored as 06 00 and 65535 as ff ff.
        bytes[4] = static_cast<std::uint8_t>(v);
        bytes[5] = static_cast<std::uint8_t>(v >> 8);
        CDWARF2Lines::impl_s state;
        symbols::CDWARF2RawLines raw(nullptr, bytes.data(), bytes.size(), false, false);
        // The header reader gets its section and its report target through this state, so both
        // pointers are set before the unit is constructed.
        state.raw = &raw;
        state.site = &r.site;
        try {
            CDWARF2Lines::source_info_s unit(state, 0, 0x10, "u.c", 0x80000000u, bytes.data());
            // Reached when the constructor does not throw. An exception of another type passes the
            // handler below and fails the test as well.
            FAIL() << "accepted";
        } catch (const symbols::DWARF2Defs::bad_line_info& e) {
            EXPECT_STREQ(e.what(), "bad_line_info");
            EXPECT_EQ(e.Number(), 47644);
            char tail[32];
            std::snprintf(tail, sizeof tail, "version=0x%04x", v);
            EXPECT_TRUE(EndsWith(e.Detail(), tail)) << e.Detail();
        }
    }
    // 64-bit DWARF: refused however it is reached.
    const Bytes bytes = BuildLineUnit(TwoFiles(LineProgram().Copy().bytes()));
    // In 32-bit DWARF the lengths from 0xfffffff0 up are reserved, and 0xffffffff announces a
    // 64-bit length. Just the first four bytes are replaced, so nothing but the length can cause
    // the refusal. It is checked twice: the index lists no unit, and a unit built directly over
    // the bytes throws.
    for (const std::uint32_t length : {0xfffffff0u, 0xffffffffu}) {
        Bytes wide;
        dwarf_testing::PutFixed(wide, length, 4, false);
        wide.insert(wide.end(), bytes.begin() + 4, bytes.end());
        RecordingSite site;
        CDWARF2Lines::impl_s state;
        symbols::CDWARF2RawLines raw(nullptr, wide.data(), wide.size(), false, false);
        EXPECT_TRUE(raw.Units().empty());
        state.raw = &raw;
        state.site = &site;
        EXPECT_THROW(CDWARF2Lines::source_info_s(state, 0, 0, nullptr, 0x80000000u, wide.data()),
                     symbols::DWARF2Defs::bad_line_info);
    }
}

// Up to version 4 a file's directory index counts from 1, with 0 for the compilation directory.
// With two directories, 2 is the last good index and 3 the first bad one. The bad entry costs only
// its own file: the unit is still accepted, and "two.c" behind it still gets its path.
TEST(DWARF2LinesHeader, DirectoryIndexesOfVersions2To4) {
    for (const int v : {2, 3, 4}) {
        SCOPED_TRACE(v);
        LineUnit u;
        u.version = v;
        u.directories = {"d1", "d2"};
        u.files = {{"zero.c", 0}, {"bad.c", 3}, {"two.c", 2}};
        u.program = LineProgram().SetAddress(0x1000).Copy().EndSequence().bytes();
        Reader r(BuildLineUnit(u));
        r.lines->SetCompilationDirectory("/cu");
        ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "unit.c", CDWARF2Lines::kNoOverlayKey));
        ASSERT_EQ(r.site.errors.size(), 1u);
        EXPECT_EQ(r.site.errors[0].number, 47067);
        // The message prints the index counted from 0, so the 3 written in the table appears as 2.
        EXPECT_EQ(r.site.errors[0].text,
                  "Cannot load the debug info: the source information appears to be corrupt.\n\n"
                  ".debug_line[0x00000000] in \"unit.c\" invalid directory index 2 bad.c");
        EXPECT_EQ(r.lines->IncludeDirectoryCount(), 2u);
        // IncludeDirectory counts from 0 too: the directory that the file table calls 2 is found
        // at 1.
        EXPECT_STREQ(r.lines->IncludeDirectory(1), "d2");
        EXPECT_EQ(r.Files(), (std::vector<std::string>{"/cu/zero.c", "/cu/d2/two.c"}));
    }
}

// Version 5 tables written byte by byte: formats, counts, entries.
struct Tables5 {
    Bytes bytes;
    // The number of pairs is one byte, so a table can hold at most 255 of them. A pair is a
    // content type followed by the form its value is stored in. A complete table calls this twice:
    // for the directories and, once their entries are written, for the files.
    Tables5& Formats(std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs) {
        bytes.push_back(static_cast<std::uint8_t>(pairs.size()));
        for (const auto& p : pairs) {
            dwarf_testing::PutULEB(bytes, p.first);
            dwarf_testing::PutULEB(bytes, p.second);
        }
        return *this;
    }
    // Writes a plain ULEB number, so the cases also use it for values inside an entry. After a
    // file name Count(1) is directory index 1, and before three raw bytes Count(3) is the length
    // of a block.
    Tables5& Count(std::uint64_t n) {
        dwarf_testing::PutULEB(bytes, n);
        return *this;
    }
    Tables5& Text(const std::string& t) {
        dwarf_testing::PutText(bytes, t);
        return *this;
    }
    // The byte order is fixed to little-endian, so a table with such fields fits only a
    // little-endian unit.
    Tables5& Fixed(std::uint64_t v, int size) {
        dwarf_testing::PutFixed(bytes, v, size, false);
        return *this;
    }
    Tables5& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// Content type codes as DWARF 5 assigns them (DW_LNCT_*); they go first in a pair given to
// Formats.
constexpr std::uint64_t kPath = 1, kDirIndex = 2, kMD5 = 5, kSize = 4;
// Form codes (DW_FORM_*), the second half of such a pair. The form alone tells how many bytes a
// value takes, which is what lets the reader step over content it has no use for.
constexpr std::uint64_t kString = 0x08, kLineStrp = 0x1f, kStrp = 0x0e, kUdata = 0x0f,
                        kData1 = 0x0b, kData2 = 0x05, kData16 = 0x1e, kBlock = 0x09, kAddr = 0x01;

// Directory tables of inline paths: the compilation directory alone, or with "d".
Tables5 CuOnly() {
    // The table stops right after the directory entries, so a case can go on with the file formats
    // and entries. With this single directory, 0 is the only valid directory index.
    return Tables5().Formats({{kPath, kString}}).Count(1).Text("/cu");
}
Tables5 CuAndD() {
    return Tables5().Formats({{kPath, kString}}).Count(2).Text("/cu").Text("d");
}

// A well-formed table has to give exactly the listed files and no load warning. A faulty one has
// to refuse the unit with number 47611 and a text that names the fault.
TEST(DWARF2LinesHeader, Version5TablesAndTheirFaults) {
    // .debug_line_str: "/cu" at 0, "src" at 4, "m.c" at 8, and a text without its NUL at 12.
    const Bytes strings = {'/', 'c', 'u', 0, 's', 'r', 'c', 0, 'm', '.', 'c', 0, 'x', 'y'};
    const Bytes md5(16, 0xab);
    struct Case {
        const char* what;
        Tables5 tables;
        std::vector<std::string> files; // empty with a fault
        std::string fault;
    };
    // In the first case the directories at offsets 0 and 4 are "/cu" and "src", and both files use
    // the name at 8 with directory 1 and then 0, giving "/cu/src/m.c" and "/cu/m.c". Each MD5 has
    // to be skipped by its 16 bytes, or the second entry would be read from the wrong place. The
    // empty directory has to keep its slot, or index 2 would no longer be "d2". The huge count has
    // two texts behind it and is expected to end in an ordinary fault.
    std::vector<Case> cases = {
        {"line_strp paths, MD5 skipped",
         Tables5()
             .Formats({{kPath, kLineStrp}})
             .Count(2)
             .Fixed(0, 4)
             .Fixed(4, 4)
             .Formats({{kPath, kLineStrp}, {kDirIndex, kUdata}, {kMD5, kData16}})
             .Count(2)
             .Fixed(8, 4)
             .Count(1)
             .Raw(md5)
             .Fixed(8, 4)
             .Count(0)
             .Raw(md5),
         {"/cu/src/m.c", "/cu/m.c"},
         ""},
        {"no directory index, size skipped",
         CuAndD()
             .Formats({{kPath, kString}, {kSize, kBlock}})
             .Count(1)
             .Text("x.c")
             .Count(3)
             .Raw({1, 2, 3}),
         {"/cu/x.c"},
         ""},
        {"data1 directory index",
         CuAndD().Formats({{kDirIndex, kData1}, {kPath, kString}}).Count(1).Fixed(1, 1).Text("y.c"),
         {"/cu/d/y.c"},
         ""},
        {"data2 directory index",
         CuAndD().Formats({{kDirIndex, kData2}, {kPath, kString}}).Count(1).Fixed(1, 2).Text("z.c"),
         {"/cu/d/z.c"},
         ""},
        {"empty inline directory kept at its index",
         Tables5()
             .Formats({{kPath, kString}})
             .Count(3)
             .Text("/cu")
             .Text("")
             .Text("d2")
             .Formats({{kPath, kString}, {kDirIndex, kUdata}})
             .Count(2)
             .Text("e.c")
             .Count(1)
             .Text("f.c")
             .Count(2),
         {"/cu/e.c", "/cu/d2/f.c"},
         ""},
        {"other directory content skipped by form",
         Tables5()
             .Formats({{kSize, kUdata}, {kPath, kString}, {kMD5, kData16}})
             .Count(1)
             .Count(300)
             .Text("/cu")
             .Raw(md5)
             .Formats({{kPath, kString}, {kDirIndex, kUdata}})
             .Count(1)
             .Text("g.c")
             .Count(0),
         {"/cu/g.c"},
         ""},
        {"strp directory path",
         Tables5().Formats({{kPath, kStrp}}).Count(1).Fixed(0, 4),
         {},
         "invalid path content specification for directories"},
        {"no file path",
         Tables5().Formats({{kPath, kString}}).Count(1).Text("/cu").Formats({{kDirIndex, kUdata}}),
         {},
         "invalid path content specification for filenames"},
        {"directory index equal to the count",
         CuOnly().Formats({{kPath, kString}, {kDirIndex, kUdata}}).Count(1).Text("h.c").Count(1),
         {},
         "invalid filename or directory index"},
        {"empty file name",
         CuOnly().Formats({{kPath, kString}}).Count(1).Text(""),
         {},
         "invalid filename or directory index"},
        {"directory index of an address form",
         CuOnly().Formats({{kPath, kString}, {kDirIndex, kAddr}}).Count(1).Text("h.c").Fixed(0, 4),
         {},
         "invalid data form for directory index"},
        {"unhandled content form",
         CuOnly().Formats({{kPath, kString}, {kMD5, kAddr}}).Count(1).Text("h.c").Fixed(0, 4),
         {},
         "invalid data form for unhandled line content definition"},
        {"line_strp offset past the section",
         Tables5().Formats({{kPath, kLineStrp}}).Count(1).Fixed(100, 4),
         {},
         "bad string offset for directory"},
        {"line_strp text without its NUL in the section",
         Tables5().Formats({{kPath, kLineStrp}}).Count(1).Fixed(12, 4),
         {},
         "bad string offset for directory"},
        {"a huge directory count",
         Tables5().Formats({{kPath, kString}}).Count(0xffffffffffull).Text("").Text(""),
         {},
         "nexpected program statement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineUnit u;
        u.version = 5;
        // The hand-written bytes supply both tables, so the directory and file lists of the unit
        // are left empty.
        u.tables5 = c.tables.bytes;
        u.program = LineProgram().SetAddress(0x1000).Copy().EndSequence().bytes();
        Reader r(BuildLineUnit(u), false, false, strings);
        r.lines->SetCompilationDirectory("/cu");
        // The null name is deliberate input: the warnings then say "<unknown source file>" in its
        // place.
        const bool read = r.lines->ProcessUnit(0, 0x20, nullptr, CDWARF2Lines::kNoOverlayKey);
        if (c.fault.empty()) {
            ASSERT_TRUE(read) << (r.site.load_warnings.empty() ? "" : r.site.load_warnings[0].text);
            EXPECT_EQ(r.Files(), c.files);
            EXPECT_TRUE(r.site.load_warnings.empty());
        } else {
            EXPECT_FALSE(read);
            ASSERT_EQ(r.site.load_warnings.size(), 1u);
            EXPECT_EQ(r.site.load_warnings[0].number, 47611);
            EXPECT_NE(r.site.load_warnings[0].text.find(c.fault), std::string::npos)
                << r.site.load_warnings[0].text;
            EXPECT_TRUE(EndsWith(r.site.load_warnings[0].text,
                                 " referenced from .debug_info[0x00000020] <unknown source file>"));
        }
    }
}

TEST(DWARF2LinesProgram, SequencesRowsAndRegisters) {
    struct Case {
        const char* what;
        int version;
        Bytes program;
        std::vector<Row> rows;
        bool has_lines;
        // Decides how set_discriminator is taken: with 1 it is read and the program goes on, with
        // 4 the program ends there and keeps the rows it already has.
        int producer;
        // With an overlay's key, here 7, a change of file does not start a new run, so the rows of
        // "b.c" appear under "a.c".
        std::uint64_t section_key;
    };
    const std::uint64_t plain = CDWARF2Lines::kNoOverlayKey;
    // Standard opcode 6 (DW_LNS_negate_stmt) flips the statement flag for the rows that follow it.
    const Bytes negate_stmt{6};
    // Special opcode for (address advance, line advance) with line_base -5, line_range 14,
    // opcode_base 13.
    const auto special = [](unsigned address, int line) {
        // special(2, 1) is 13 + 6 + 28 = 47. Decoding gives 47 - 13 = 34, then 34 / 14 = 2 for the
        // address and 34 % 14 - 5 = 1 for the line. `line` has to lie between -5 and 8 and the sum
        // has to stay within 255, or the cast yields another opcode.
        return static_cast<std::uint8_t>(13 + (line + 5) + 14 * address);
    };
    // Rows of files A, B, A at increasing addresses.
    const Bytes files_a_b_a = LineProgram()
                                  .SetAddress(0x1000)
                                  .Copy()
                                  .SetFile(2)
                                  .Special(special(2, 1))
                                  .SetFile(1)
                                  .Special(special(2, 1))
                                  .AdvancePc(2)
                                  .EndSequence()
                                  .bytes();
    // Some expected values need working out. const_add_pc advances like special opcode 255, (255 -
    // 13) / 14 = 17, so its row lies at 0x1000 + 17 + 0x11. The line register starts at 1: minus 2
    // it wraps to 0xffffffff, and adding 0x100000003, whose low 32 bits are 3, gives 2. Address
    // 0x1001 loses bit 0 and becomes 0x1000. From 0x1ffe an advance of 4 lands at 0x2002, in the
    // other section, which starts a new run.
    const std::vector<Case> cases = {
        {"end_sequence as the last opcode",
         4,
         LineProgram().SetAddress(0x1000).EndSequence().bytes(),
         {},
         false,
         1,
         plain},
        {"end_sequence followed by more",
         4,
         LineProgram().SetAddress(0x1000).EndSequence().SetAddress(0x1000).bytes(),
         {},
         true,
         1,
         plain},
        {"the last row of an address follows its others, though its line is lower",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .AdvanceLine(6)
             .Copy()
             .AdvanceLine(-4)
             .Copy()
             .AdvancePc(4)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 7, 0x1000}, {"/cu/a.c", 3, 0x1000}, {"/cu/a.c", 3, 0x1004}},
         true,
         1,
         plain},
        {"the other rows of an address sort by line",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .AdvanceLine(8)
             .Copy()
             .AdvanceLine(-4)
             .Copy()
             .AdvanceLine(-3)
             .Copy()
             .AdvancePc(4)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 5, 0x1000},
          {"/cu/a.c", 9, 0x1000},
          {"/cu/a.c", 2, 0x1000},
          {"/cu/a.c", 2, 0x1004}},
         true,
         1,
         plain},
        {"the last statement row of an address states its line, else its last row",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .AdvanceLine(7)
             .Copy()
             .AdvanceLine(-5)
             .Copy()
             .Raw(negate_stmt)
             .AdvanceLine(1)
             .Copy()
             .AdvancePc(4)
             .Copy()
             .AdvanceLine(2)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 4, 0x1000},
          {"/cu/a.c", 8, 0x1000},
          {"/cu/a.c", 3, 0x1000},
          {"/cu/a.c", 4, 0x1004},
          {"/cu/a.c", 6, 0x1004}},
         true,
         1,
         plain},
        {"files A B A give three runs",
         4,
         files_a_b_a,
         {{"/cu/a.c", 1, 0x1000}, {"/cu/inc/b.c", 2, 0x1002}, {"/cu/a.c", 3, 0x1004}},
         true,
         1,
         plain},
        {"one run in an overlay",
         4,
         files_a_b_a,
         {{"/cu/a.c", 1, 0x1000}, {"/cu/a.c", 2, 0x1002}, {"/cu/a.c", 3, 0x1004}},
         true,
         1,
         7},
        {"MIPS clears bit 0, rows outside sections and line 0 dropped",
         4,
         LineProgram()
             .SetAddress(0x1001)
             .Copy()
             .SetAddress(0x9000)
             .Copy()
             .SetAddress(0x1004)
             .AdvanceLine(-1)
             .Copy()
             .AdvanceLine(5)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}, {"/cu/a.c", 5, 0x1004}},
         true,
         1,
         plain},
        {"rows of two sections are two runs",
         4,
         LineProgram().SetAddress(0x1ffe).Copy().AdvancePc(4).Copy().EndSequence().bytes(),
         {{"/cu/a.c", 1, 0x1ffe}, {"/cu/a.c", 1, 0x2002}},
         true,
         1,
         plain},
        {"set_discriminator under GNU",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .SetDiscriminator(3)
             .Copy()
             .AdvancePc(2)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}, {"/cu/a.c", 1, 0x1002}},
         true,
         1,
         plain},
        {"set_discriminator of an unknown producer ends the program",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .Copy()
             .SetDiscriminator(3)
             .AdvancePc(2)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}},
         true,
         4,
         plain},
        {"an extended opcode of length 0 is skipped",
         4,
         LineProgram().SetAddress(0x1000).Raw({0, 0}).Copy().EndSequence().bytes(),
         {{"/cu/a.c", 1, 0x1000}},
         true,
         1,
         plain},
        {"set_file 2 of version 5 is the third entry",
         5,
         LineProgram().SetAddress(0x1000).SetFile(2).Copy().EndSequence().bytes(),
         {{"/cu/inc/c.c", 1, 0x1000}},
         true,
         1,
         plain},
        {"set_file 2 of version 4 is the second entry",
         4,
         LineProgram().SetAddress(0x1000).SetFile(2).Copy().EndSequence().bytes(),
         {{"/cu/inc/b.c", 1, 0x1000}},
         true,
         1,
         plain},
        {"const_add_pc, fixed_advance_pc, define_file",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .ConstAddPc()
             .FixedAdvancePc(0x11)
             .DefineFile("x.c")
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000 + 17 + 0x11}},
         true,
         1,
         plain},
        {"a truncated opcode keeps the rows before it",
         4,
         LineProgram().SetAddress(0x1000).Copy().AdvancePc(2).Copy().Raw({2, 0x80}).bytes(),
         {{"/cu/a.c", 1, 0x1000}, {"/cu/a.c", 1, 0x1002}},
         true,
         1,
         plain},
        {"a truncated set_address",
         4,
         LineProgram().SetAddress(0x1000).Copy().Raw({0, 5, 2, 0x10}).bytes(),
         {{"/cu/a.c", 1, 0x1000}},
         true,
         1,
         plain},
        {"the line register wraps",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .AdvanceLine(-2)
             .Copy()
             .AdvanceLine(0x100000003ll)
             .AdvancePc(2)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 0xffffffffu, 0x1000}, {"/cu/a.c", 2, 0x1002}},
         true,
         1,
         plain},
        {"a bad file index drops its rows",
         4,
         LineProgram()
             .SetAddress(0x1000)
             .SetFile(9)
             .Copy()
             .SetFile(0)
             .Copy()
             .SetFile(1)
             .AdvancePc(2)
             .Copy()
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1002}},
         true,
         1,
         plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineUnit u = TwoFiles(c.program, c.version);
        // Version 5 counts files from 0, so SetFile(2) needs a third entry to name; with the two
        // files of version 4 it names "b.c".
        if (c.version >= 5)
            u.files = {{"a.c", 0}, {"b.c", 1}, {"c.c", 1}};
        Reader r(BuildLineUnit(u));
        r.lines->BeginLines(c.producer, 0);
        r.lines->SetCompilationDirectory("/cu");
        ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "u.c", c.section_key));
        r.Files();
        // The count is taken after the first pass and before Rows() starts the second, so it shows
        // what processing the unit has stored.
        EXPECT_EQ(r.lines->LineCount(), c.has_lines ? c.rows.size() : 0u);
        // The second pass is given the same producer as the first.
        EXPECT_EQ(r.Rows(c.producer), c.rows);
    }
}

// Each collection knows the code of the sequence it came from: its lowest row to the address
// its end of sequence names, also where that end of sequence is the program's last opcode, or
// one past its last row where the program stops first. Two sequences at one address (two
// overlays' code) are told apart by it.
TEST(DWARF2LinesProgram, CollectionsKnowTheirSequencesCode) {
    // The ends follow from adding up the advances: 0x2000 + 4 + 0x10 = 0x2014, 0x2000 + 0x30 + 8 =
    // 0x2038 and 0x1800 + 6 + 2 = 0x1808. The program that stops early has its last row at 0x1806,
    // so its code ends at 0x1807.
    const struct {
        const char* what;
        Bytes program;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> code;
    } cases[] = {
        {"two sequences at one address",
         LineProgram()
             .SetAddress(0x2000)
             .Copy()
             .AdvancePc(4)
             .Copy()
             .AdvancePc(0x10)
             .EndSequence()
             .SetAddress(0x2000)
             .Copy()
             .AdvancePc(0x30)
             .Copy()
             .AdvancePc(8)
             .EndSequence()
             .bytes(),
         {{0x2000, 0x2014}, {0x2000, 0x2038}}},
        {"a sequence ended by the program's first and last end of sequence",
         LineProgram()
             .SetAddress(0x1800)
             .Copy()
             .AdvancePc(6)
             .Copy()
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{0x1800, 0x1808}}},
        {"a program that stops inside its sequence",
         LineProgram().SetAddress(0x1800).Copy().AdvancePc(6).Copy().bytes(),
         {{0x1800, 0x1807}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(BuildLineUnit(TwoFiles(c.program)));
        ASSERT_TRUE(r.ProcessPlainUnit());
        r.lines->BeginLines(1, 1);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> code;
        while (r.lines->MoreLECs())
            code.push_back(r.lines->CurrentCodeRange());
        // Both collections of the first case start at 0x2000, so the order in which the reader
        // gives them is not part of the check. Sorting puts the smaller end, 0x2014, first.
        std::sort(code.begin(), code.end());
        EXPECT_EQ(code, c.code);
    }
    // Before the second pass reaches a collection there is none.
    Reader fresh(BuildLineUnit(TwoFiles(cases[0].program)));
    // The lower bound is the highest address and the upper bound is 0, a range that no address can
    // fall into.
    EXPECT_EQ(fresh.lines->CurrentCodeRange(), std::make_pair(~std::uint64_t(0), std::uint64_t(0)));
}

// Checks which rows keep their statement flag once the reader has weighed rows at the same
// address, rows of one line that follow each other, and the end of the sequence.
TEST(DWARF2LinesProgram, StatementRowsAreWhereBreakpointsGo) {
    const Bytes negate_stmt{6};
    const auto special = [](unsigned address, int line) {
        return static_cast<std::uint8_t>(13 + (line + 5) + 14 * address);
    };
    const struct {
        const char* what;
        Bytes program;
        std::vector<Row> statements;
    } cases[] = {
        {"rows after negate_stmt are no statements until the next one",
         LineProgram()
             .SetAddress(0x1000)
             .Copy()
             .Raw(negate_stmt)
             .Special(special(2, 1))
             .Raw(negate_stmt)
             .Special(special(2, 1))
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}, {"/cu/a.c", 3, 0x1004}}},
        {"a statement of another file at the address takes it from the rows before",
         LineProgram()
             .SetAddress(0x1000)
             .Copy()
             .AdvanceLine(1)
             .Copy()
             .SetFile(2)
             .Copy()
             .AdvancePc(2)
             .SetFile(1)
             .Copy()
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{"/cu/inc/b.c", 2, 0x1000}, {"/cu/a.c", 2, 0x1002}}},
        {"a row of another file that is no statement leaves the address as it was",
         LineProgram()
             .SetAddress(0x1000)
             .Copy()
             .SetFile(2)
             .Raw(negate_stmt)
             .Copy()
             .Raw(negate_stmt)
             .SetFile(1)
             .AdvancePc(2)
             .Copy()
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}, {"/cu/a.c", 1, 0x1002}}},
        // gdb's rule for the blocks of one line (PR 17276): consecutive rows of a line that
        // has had a discriminator are one row, the first; without a discriminator two rows of
        // one line stay two (the second ends the prologue).
        {"consecutive rows of a line with a discriminator are its first row",
         LineProgram()
             .SetAddress(0x1000)
             .Copy()
             .AdvancePc(2)
             .SetDiscriminator(3)
             .Copy()
             .AdvancePc(2)
             .SetDiscriminator(1)
             .Copy()
             .AdvancePc(2)
             .Copy()
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}}},
        {"a discriminator belongs to the line it was given on",
         LineProgram()
             .SetAddress(0x1000)
             .SetDiscriminator(2)
             .Copy()
             .AdvancePc(2)
             .AdvanceLine(1)
             .Copy()
             .AdvancePc(2)
             .Copy()
             .AdvancePc(2)
             .AdvanceLine(-1)
             .Copy()
             .AdvancePc(2)
             .Copy()
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000},
          {"/cu/a.c", 2, 0x1002},
          {"/cu/a.c", 2, 0x1004},
          {"/cu/a.c", 1, 0x1006},
          {"/cu/a.c", 1, 0x1008}}},
        {"another file's row between two rows of a line keeps both",
         LineProgram()
             .SetAddress(0x1000)
             .SetDiscriminator(1)
             .Copy()
             .AdvancePc(2)
             .SetFile(2)
             .Copy()
             .AdvancePc(2)
             .SetFile(1)
             .SetDiscriminator(1)
             .Copy()
             .AdvancePc(2)
             .EndSequence()
             .bytes(),
         {{"/cu/a.c", 1, 0x1000}, {"/cu/inc/b.c", 1, 0x1002}, {"/cu/a.c", 1, 0x1004}}},
        {"the end of a sequence at a row's address takes it",
         LineProgram().SetAddress(0x1000).Copy().AdvancePc(2).Copy().EndSequence().bytes(),
         {{"/cu/a.c", 1, 0x1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(BuildLineUnit(TwoFiles(c.program)));
        ASSERT_TRUE(r.ProcessPlainUnit());
        EXPECT_EQ(r.StatementRows(), c.statements);
    }
}

// An opcode the reader does not handle, or a file number without an entry, gives a warning while
// ProcessUnit still succeeds. These reports arrive through Warning, not through ReportWarning.
TEST(DWARF2LinesProgram, WarningsOfUnhandledOpcodesAndBadFiles) {
    struct Case {
        const char* what;
        Bytes program;
        int producer;
        int number;
        std::string text;
    };
    // The offset 0x37 is that of the zero byte opening the extended opcode. The program of this
    // two-file unit starts at 0x30, and the set_address before the opcode takes 7 bytes: the zero,
    // a length, the code and four address bytes. In the last case file 7 is printed counted from
    // 0, as 6, and its two rows give one warning between them.
    const std::vector<Case> cases = {
        {"discriminator, unknown producer",
         LineProgram().SetAddress(0x1000).SetDiscriminator(1).bytes(), 4, 47641,
         ".debug_line[0x00000000, u.c] DWARF4 extended_code=0x04 @ 0x00000037"},
        {"vendor opcode", LineProgram().SetAddress(0x1000).Extended(0x80, {}).bytes(), 1, 47641,
         ".debug_line[0x00000000, u.c] DWARF4 producer specific extended_code=0x80 @ "
         "0x00000037"},
        {"unknown opcode", LineProgram().SetAddress(0x1000).Extended(0x7f, {}).bytes(), 1, 47641,
         ".debug_line[0x00000000, u.c] DWARF4 extended_code=0x7f @ 0x00000037"},
        {"bad file", LineProgram().SetFile(7).Copy().Copy().EndSequence().bytes(), 1, 47605,
         ".debug_line[0x00000000] u.c: Bad file index 6 - source entry ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(BuildLineUnit(TwoFiles(c.program)));
        r.lines->BeginLines(c.producer, 0);
        ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "u.c", CDWARF2Lines::kNoOverlayKey));
        ASSERT_EQ(r.site.warnings.size(), 1u);
        EXPECT_EQ(r.site.warnings[0].number, c.number);
        EXPECT_EQ(r.site.warnings[0].text, c.text);
    }
}

TEST(DWARF2LinesReader, UnitsShareRecordsAndResolvePaths) {
    LineUnit first =
        TwoFiles(LineProgram().SetAddress(0x1100).Copy().AdvancePc(4).Copy().EndSequence().bytes());
    // One directory is relative and has a backslash, which comes out as a slash; the other is
    // absolute, so the compilation directory is not put before it.
    first.directories = {"src\\lib", "/opt/inc"};
    first.files = {{"a.c", 1}, {"a.c", 2}, {"<BUILT-IN>", 0}, {"top.c", 0}};
    LineUnit second =
        TwoFiles(LineProgram().SetAddress(0x1000).SetFile(2).Copy().EndSequence().bytes());
    Bytes section = BuildLineUnit(first);
    // The second unit starts where the first ends. This is the offset ProcessUnit has to be given
    // for it, so it is taken before the bytes are appended.
    const std::uint32_t second_offset = static_cast<std::uint32_t>(section.size());
    const Bytes second_bytes = BuildLineUnit(second);
    section.insert(section.end(), second_bytes.begin(), second_bytes.end());

    Reader r(section);
    EXPECT_EQ(r.lines->LineCount(), 0u);
    EXPECT_EQ(r.lines->SectionSize(), section.size());
    r.lines->BeginLines(1, 0);
    r.lines->SetCompilationDirectory("/home/u/p");
    ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "one.c", CDWARF2Lines::kNoOverlayKey));
    EXPECT_EQ(r.lines->UnitKey(), 0x10u);
    EXPECT_EQ(r.Files(), (std::vector<std::string>{"/home/u/p/src/lib/a.c", "/opt/inc/a.c", "",
                                                   "/home/u/p/top.c"}));
    // The range covers the rows at 0x1100 and 0x1104. The sequence ends at the address of its last
    // row, so the end adds nothing to it.
    EXPECT_EQ(r.lines->UnitMinAddress(), 0x1100u);
    EXPECT_EQ(r.lines->UnitMaxAddress(), 0x1104u);
    // Without a compilation directory the paths stay relative: "a.c" and "inc/b.c".
    r.lines->SetCompilationDirectory(nullptr);
    ASSERT_TRUE(r.lines->ProcessUnit(second_offset, 0x80, "two.c", CDWARF2Lines::kNoOverlayKey));
    EXPECT_EQ(r.Files(), (std::vector<std::string>{"a.c", "inc/b.c"}));
    // A third unit naming the first unit's program shares its record.
    ASSERT_TRUE(r.lines->ProcessUnit(0, 0x200, "three.c", CDWARF2Lines::kNoOverlayKey));
    // The shared record keeps the key it was first made with, 0x10. The new key 0x200 still leads
    // to it, as the lookup by UnitFileName below shows.
    EXPECT_EQ(r.lines->UnitKey(), 0x10u);
    EXPECT_EQ(r.lines->IncludeDirectoryCount(), 2u);
    EXPECT_EQ(r.Files().size(), 4u);
    EXPECT_STREQ(r.lines->UnitFileName(0x200, 1), "/opt/inc/a.c");
    EXPECT_STREQ(r.lines->UnitFileName(0x80, 1), "inc/b.c");
    // File indexes count from 0 here, so 2 is one past the two files of that unit. The next check
    // uses a key that was given to no unit, and both answers are null.
    EXPECT_EQ(r.lines->UnitFileName(0x80, 2), nullptr);
    EXPECT_EQ(r.lines->UnitFileName(0x81, 0), nullptr);
    // A DW_AT_stmt_list that is no unit's start.
    EXPECT_FALSE(r.lines->ProcessUnit(4, 0x300, nullptr, CDWARF2Lines::kNoOverlayKey));
    ASSERT_EQ(r.site.load_warnings.size(), 1u);
    EXPECT_EQ(r.site.load_warnings[0].number, 47052);
    EXPECT_EQ(r.site.load_warnings[0].text,
              ".debug_line[0x00000004] referenced from .debug_info[0x00000300] <unknown source "
              "file>");
    EXPECT_FALSE(r.lines->MoreSourceFiles());
    // The reader is still in pass 0, where asking for line collections is an error and not merely
    // an empty answer.
    EXPECT_THROW(r.lines->MoreLECs(), ObjFile::internal_processing_error);

    // The second pass walks both units' collections in address order, once each.
    EXPECT_EQ(r.lines->AddressEntryCount(), 2u);
    EXPECT_EQ(r.lines->LineCount(), 3u);
    r.lines->BeginLines(1, 1);
    ASSERT_TRUE(r.lines->MoreLECs());
    // The unit processed second comes first here, because its row at 0x1000 lies below 0x1100.
    EXPECT_EQ(r.lines->UnitKey(), 0x80u);
    EXPECT_STREQ(r.lines->CurrentFileName(), "inc/b.c");
    EXPECT_EQ(r.lines->CollectionCount(), 1u);
    ASSERT_TRUE(r.lines->NextLine());
    EXPECT_EQ(r.lines->LineAddress(), 0x1000u);
    // 0 says that no row follows in this collection. Further down the same call gives 1, the line
    // number of the row still to come.
    EXPECT_EQ(r.lines->NextLineNumber(), 0u);
    EXPECT_FALSE(r.lines->NextLine());
    ASSERT_TRUE(r.lines->MoreLECs());
    EXPECT_EQ(r.lines->UnitKey(), 0x10u);
    EXPECT_STREQ(r.lines->CurrentFileName(), "/home/u/p/src/lib/a.c");
    ASSERT_TRUE(r.lines->NextLine());
    bool more = false;
    ASSERT_NE(r.lines->CurrentLine(more), nullptr);
    EXPECT_TRUE(more);
    EXPECT_EQ(r.lines->NextLineNumber(), 1u);
    ASSERT_TRUE(r.lines->NextLine());
    EXPECT_EQ(r.lines->LineAddress(), 0x1104u);
    // Called for `more` alone, which turns false on the last row of the collection.
    r.lines->CurrentLine(more);
    EXPECT_FALSE(more);
    EXPECT_FALSE(r.lines->NextLine());
    // Asking again past the end has to give the same answer, for the rows here and for the
    // collections below.
    EXPECT_FALSE(r.lines->NextLine());
    EXPECT_FALSE(r.lines->MoreLECs());
    EXPECT_FALSE(r.lines->MoreLECs());
}

// Both paths are 9004 characters long and share their directory. The first is looked up again
// after the second has been built, so a pool that overwrote or moved the earlier text would be
// noticed.
TEST(DWARF2LinesReader, PathsLongerThanAPoolChunkKeepTheirText) {
    const std::string directory(9000, 'd');
    LineUnit u = TwoFiles(LineProgram().SetAddress(0x1000).Copy().EndSequence().bytes());
    u.directories = {directory};
    u.files = {{"a.c", 1}, {"b.c", 1}};
    Reader r(BuildLineUnit(u));
    ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "u.c", CDWARF2Lines::kNoOverlayKey));
    const std::vector<std::string> files = r.Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], directory + "/a.c");
    EXPECT_EQ(files[1], directory + "/b.c");
    EXPECT_STREQ(r.lines->UnitFileName(0x10, 0), (directory + "/a.c").c_str());
}

TEST(DWARF2LinesReader, BigEndianSectionsAnd64BitAddresses) {
    LineUnit u = TwoFiles({});
    u.big_endian = true;
    // fixed_advance_pc has a two-byte operand that follows the byte order of the section: read the
    // wrong way round, 0x0100 would be 1, and the row would not land at 0x1234 + 0x100 = 0x1334.
    u.program =
        LineProgram(true, 8).SetAddress(0x1234).FixedAdvancePc(0x100).Copy().EndSequence().bytes();
    Reader r(BuildLineUnit(u), true, true);
    r.site.sections = {{0x1000, 0x2000}};
    EXPECT_TRUE(r.lines->NeedsSwap());
    ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "u.c", CDWARF2Lines::kNoOverlayKey));
    r.Files();
    EXPECT_EQ(r.Rows(), (std::vector<Row>{{"a.c", 1, 0x1334}}));
    // The same bytes read as little-endian find no unit.
    Reader wrong(BuildLineUnit(u), false, true);
    // Read in the wrong order, a small length such as 0x40 becomes 0x40000000, far past the end of
    // the section, so the index takes in no unit.
    EXPECT_TRUE(wrong.lines->Raw().Units().empty());
}

TEST(DWARF2LinesReader, SourceInfoAndCollectionsPrint) {
    LineUnit u = TwoFiles(LineProgram()
                              .SetAddress(0x1000)
                              .PrologueEnd()
                              .Copy()
                              .EpilogueBegin()
                              .AdvanceLine(9)
                              .AdvancePc(4)
                              .Copy()
                              .EndSequence()
                              .bytes());
    Reader r(BuildLineUnit(u));
    std::ostringstream none;
    r.lines->PrintSourceInfo(none, true);
    // Before a unit has been processed there is nothing to print, which is no error.
    EXPECT_EQ(none.str(), "");
    ASSERT_TRUE(r.lines->ProcessUnit(0, 0x10, "u.c", CDWARF2Lines::kNoOverlayKey));
    std::ostringstream verbose, brief;
    r.lines->PrintSourceInfo(verbose, true);
    // The index values are -1 because neither the file walk nor the second pass has started.
    // nopcodes is opcode_base - 1, so 13 gives 12. Files are numbered from 1, but their directory
    // is shown counted from 0, with -1 for the compilation directory, and "file=0" also counts
    // from 0.
    EXPECT_EQ(verbose.str(), "source_info\n"
                             "nopcodes=12\n"
                             "sf_idx=-1\n"
                             "ninclude_dirs=1\n"
                             "  0: inc\n"
                             "nsource_files=2\n"
                             "  1:  -1 a.c\n"
                             "  2:   0 b.c\n"
                             "min_addr=00001000 max_addr=00001004\n"
                             "lec_idx=-1\n"
                             "\n"
                             "nlecs=1\n"
                             "file=0 num_line_addresses=2\n"
                             "  1 00001000 pe\n"
                             " 10 00001004 eb\n");
    r.lines->BeginLines(1, 1);
    ASSERT_TRUE(r.lines->MoreLECs());
    r.lines->PrintSourceInfo(brief, false);
    // The brief form gives the directory and file counts without their names, and prints just the
    // collection the second pass stands on, hence lec_idx=0.
    EXPECT_EQ(brief.str(), "source_info\n"
                           "nopcodes=12\n"
                           "sf_idx=-1\n"
                           "ninclude_dirs=1\n"
                           "nsource_files=2\n"
                           "min_addr=00001000 max_addr=00001004\n"
                           "lec_idx=0\n"
                           "file=0 num_line_addresses=2\n"
                           "  1 00001000 pe\n"
                           " 10 00001004 eb\n");
    // The header of the unit, and nothing where no unit starts.
    std::ostringstream header, nothing;
    r.lines->PrintUnitHeader(header, 0, false);
    // rfind with position 0 can match at the start of the text only, so this is a test for the
    // prefix.
    EXPECT_EQ(header.str().rfind("DW_ln_hdr@00000000: len=", 0), 0u) << header.str();
    r.lines->PrintUnitHeader(nothing, 3, true);
    EXPECT_EQ(nothing.str(), "");
    // Indented: the blanks asked for, after the debug indentation.
    std::ostringstream indented, deeper;
    r.lines->PrintUnitHeader(indented, 0, false, 3);
    EXPECT_EQ(indented.str().rfind("   DW_ln_hdr@00000000: len=", 0), 0u) << indented.str();
    // While this object lives, output gets three more blanks in front. Together with the three
    // asked for, the next header starts after six.
    const ObjFileDebug::DebugIndentScope level;
    r.lines->PrintUnitHeader(deeper, 0, false, 3);
    EXPECT_EQ(deeper.str().rfind("      DW_ln_hdr@00000000: len=", 0), 0u) << deeper.str();
}

TEST(DWARF2RawLines, TheUnitIndex) {
    const Bytes unit4 = BuildLineUnit(TwoFiles(LineProgram().Copy().bytes()));
    const Bytes unit5 = BuildLineUnit(TwoFiles(LineProgram().Copy().bytes(), 5));
    Bytes both = unit4;
    both.insert(both.end(), unit5.begin(), unit5.end());
    Bytes damaged = both;
    // Appends a length of 0x7fffffff, stored little-endian and far larger than the section,
    // followed by version 4. A good unit comes after it, but the walk cannot step over the bad
    // length to reach it, so just the two units in front are expected.
    damaged.insert(damaged.end(), {0xff, 0xff, 0xff, 0x7f, 4, 0});
    damaged.insert(damaged.end(), unit4.begin(), unit4.end());
    const Bytes small(15, 0);
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::uint32_t> offsets;
    };
    const std::vector<Case> cases = {
        {"15 bytes", small, {}},
        {"versions 4 and 5", both, {0, static_cast<std::uint32_t>(unit4.size())}},
        {"a damaged length ends the walk", damaged, {0, static_cast<std::uint32_t>(unit4.size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        symbols::CDWARF2RawLines raw(nullptr, c.bytes.data(), c.bytes.size(), false, false);
        std::vector<std::uint32_t> offsets;
        for (const auto& unit : raw.Units())
            offsets.push_back(unit.first);
        EXPECT_EQ(offsets, c.offsets);
        for (const std::uint32_t o : c.offsets)
            EXPECT_EQ(raw.UnitAt(o), c.bytes.data() + o);
        try {
            // In the sections that have units, offset 1 lies inside the first one and so is no
            // unit's start; in the short section even offset 0 is refused.
            raw.UnitAt(c.offsets.empty() ? 0 : 1);
            FAIL() << "no unit there";
        } catch (const symbols::DWARF2Defs::bad_line_info& e) {
            EXPECT_EQ(e.Number(), 47052);
            EXPECT_EQ(e.Detail(),
                      c.offsets.empty() ? ".debug_line[0x00000000]" : ".debug_line[0x00000001]");
        }
    }
}

// A text may start anywhere, so offset 3 gives the tail "c" of "bc", and offset 1, which is a NUL
// itself, gives an empty text and not null. Offset 5 starts "de", which runs to the end of the
// section without a NUL, and is refused, as are 7, the size itself, and the largest offset.
TEST(DWARF2Strings, TextsWhoseNulLiesInsideTheSection) {
    const Bytes bytes = {'a', 0, 'b', 'c', 0, 'd', 'e'};
    symbols::CDWARF2Strings strings(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_STREQ(strings.StringAtOffset(0), "a");
    EXPECT_STREQ(strings.StringAtOffset(1), "");
    EXPECT_STREQ(strings.StringAtOffset(3), "c");
    EXPECT_EQ(strings.StringAtOffset(5), nullptr);
    EXPECT_EQ(strings.StringAtOffset(7), nullptr);
    EXPECT_EQ(strings.StringAtOffset(0xffffffffu), nullptr);
    EXPECT_EQ(strings.StringAtIndex(0, 0), nullptr);
    // A null section counts as empty whatever size is passed with it, so Size() is 0 and not 10,
    // and a lookup does not touch the pointer.
    symbols::CDWARF2Strings empty(nullptr, 10);
    EXPECT_EQ(empty.StringAtOffset(0), nullptr);
    EXPECT_EQ(empty.Size(), 0u);
}

} // namespace
