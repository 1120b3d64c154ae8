// The dumps of the scope index table, the element walk, the symbol printer and the raw entries
// on entry stores built entry by entry, and the symbol map files of the units written into a
// scratch directory while the process's working directory is another one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;

// Two units of a few entries and a third without a name, their offsets as the reading leaves
// them, and the end of .debug_info after them.
struct MapDumpStore : dwarf_testing::ReaderFixture {
    // Entries are numbered from 0 in the order they are added: unit 0 holds 1 to 3, and unit 4
    // holds 5. The expected numbers and ranges in the tests rest on this order, so a new entry
    // belongs after these.
    explicit MapDumpStore(const std::string& program = "/work/dwarf.elf")
        : ReaderFixture(program), context(*mux, "MapDumpStore") {
        // The first unit goes in through Add because Unit links entry last_unit to the new one,
        // and with last_unit still 0 this entry would become its own sibling.
        Add(0x0b, CDWARFEntry::ek_src_file, symbols::kNoEntry, "dir/sub/file.c");
        Add(0x20, CDWARFEntry::ek_func, 0, "f").type_kind = CDWARFEntry::tk_int;
        Add(0x30, CDWARFEntry::ek_lexblk, 1);
        Add(0x40, CDWARFEntry::ek_var, 0, "v").type_kind = CDWARFEntry::tk_int;
        Unit(0x1c4, "C:file.c");
        Add(0x1d0, CDWARFEntry::ek_var, 4, "w").type_kind = CDWARFEntry::tk_int;
        // The last unit has no following unit to end its range, so it ends here: unit 4 gives the
        // range 0x1c4 to 0x300.
        reader->DIE().size = 0x300;
    }
    // A unit after the last one.
    std::uint32_t Unit(std::uint32_t offset, const char* name) {
        const std::uint32_t unit =
            Add(offset, CDWARFEntry::ek_src_file, symbols::kNoEntry, name).index;
        // The link is written before last_unit moves on; the other way round the new unit would be
        // linked to itself.
        At(last_unit).next_sibling = unit;
        last_unit = unit;
        return unit;
    }
    // The entry printer's line of every part.
    std::string Line(std::uint32_t number) {
        std::ostringstream out;
        symbols::WriteEntryLine(At(number), out, symbols::elp_all);
        return out.str();
    }
    // What the action writes on the debug stream; the debug indentation is on again afterwards,
    // as the dumps leave it off outside operating mode 1.
    template <class Action>
    static std::string Debug(Action action) {
        std::ostringstream out;
        // The stream in use is kept and put back below, because out ends with this call and later
        // debug output must not go to it.
        std::ostream* previous = ObjFileDebug::SetDebugStream(&out);
        {
            const ObjFileDebug::DebugIndentGuard restore(true, 1);
            action();
        }
        ObjFileDebug::SetDebugStream(previous);
        return out.str();
    }

    // The base class makes the mux before this member is constructed from it, and outlives it on
    // destruction.
    CObjFileMuxContext context;
    // Entry 0 is the unit the constructor adds first, so the first call of Unit links from there.
    std::uint32_t last_unit = 0;
};

TEST(DWARFMapDumps, TheScopeIndexTableOfALoadListsItsPlacesAfterAllScopesAndTheGlobalScope) {
    MapDumpStore f;
    CDWARF& r = *f.reader;
    // The mode is set before the recordings: without it, as the next test shows, the recorded
    // places answer bad handles.
    f.file->SetOperatingMode(1);
    // Places are given in the order of recording, not of offset. Places 0 and 1 are taken by the
    // two fixed rows, so offset 0x20 gets place 2, 0x30 place 3 and 0x0b place 4.
    r.RecordScopeIndexEntry(0x20, 4);
    r.RecordScopeIndexEntry(0x30, 5);
    r.RecordScopeIndexEntry(0x0b, 2);
    // An offset that names no entry keeps its place and shows no entry.
    r.RecordScopeIndexEntry(0x7ff0, 3);
    // The table is filled by now, but the verbose dumps stay silent until its display is switched
    // on.
    EXPECT_EQ(MapDumpStore::Debug([&] { r.RunVerboseDumps(); }), "");
    f.file->SetDisplayScopeMap();
    std::ostringstream out;
    EXPECT_EQ(r.DumpScopeIndexTable(out), 1);
    EXPECT_EQ(out.str(), "m_dbg_scope_map\nIndex\t Kind\t\t\tSymbol\n"
                         "    0: scope(6)\n"
                         "    1: global   \n"
                         "    2: func     \t" +
                             f.Line(1) +
                             "\n"
                             "    3: block    \t" +
                             f.Line(2) +
                             "\n"
                             "    4: file     \t" +
                             f.Line(0) +
                             "\n"
                             "    5: class    \t\n"
                             "\n");
    // The places the dump shows are the scope handles the table answers.
    struct Place {
        // The place is the row number in the dump, the entry is the number expected in the handle,
        // and the kind is the number that was passed when the place was recorded.
        std::uint64_t place;
        std::uint64_t entry;
        int kind;
    };
    for (const Place& p : {Place{2, 1, 4}, Place{3, 2, 5}, Place{4, 0, 2}}) {
        const CDWARF::ScopeH scope = r.ScopeHandleFromIndex(p.place, false);
        // The entry number lies above the low eight bits of a handle's index, so place 2, recorded
        // for offset 0x20, must give 1 after the shift.
        EXPECT_EQ(scope.Index() >> 8, p.entry) << p.place;
        EXPECT_EQ(r.Kind(scope), p.kind) << p.place;
    }
    // Place 5 has a row in the dump, but its offset 0x7ff0 led to no entry, so no usable handle
    // comes from it.
    EXPECT_TRUE(r.IsABadHandle(r.ScopeHandleFromIndex(5, false)));
}

TEST(DWARFMapDumps, OutsideTheDiagnosticModeTheScopeIndexTableHasOnlyItsHeadings) {
    MapDumpStore f;
    CDWARF& r = *f.reader;
    // The display is on here, so the missing rows come from the operating mode alone.
    f.file->SetDisplayScopeMap();
    r.RecordScopeIndexEntry(0x20, 4);
    std::ostringstream out;
    r.DumpScopeIndexTable(out);
    EXPECT_EQ(out.str(), "m_dbg_scope_map\nIndex\t Kind\t\t\tSymbol\n\n");
    // These are the four places that the preceding test fills; here even place 2, the first to be
    // given out, must be bad.
    for (std::uint64_t place = 2; place < 6; ++place)
        EXPECT_TRUE(r.IsABadHandle(r.ScopeHandleFromIndex(place, false))) << place;
}

TEST(DWARFMapDumps, ElementsCountsTheWalkOnceAndDumpsItInTheDiagnosticMode) {
    struct Case {
        int mode;
        bool display;
        bool failed_load;
    };
    // Only the first case dumps. Each of the others changes one condition of it: the display, the
    // mode or the outcome of the load.
    for (const Case& c :
         {Case{1, true, false}, Case{1, false, false}, Case{0, true, false}, Case{1, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.mode << c.display << c.failed_load);
        MapDumpStore f;
        CDWARF& r = *f.reader;
        f.file->SetOperatingMode(c.mode);
        if (c.display)
            f.file->SetDisplayElements();
        if (c.failed_load)
            f.mux->SetProcessingStatus(2);
        std::vector<std::uint32_t> walked;
        // The limit of 20 makes a walk that never reaches its end fail at the comparison below
        // instead of hanging the test.
        for (TableRange<CDWARF::SymH> at = r.begin(); at != r.end() && walked.size() < 20;
             at.current = r.iterate(at.next))
            walked.push_back(static_cast<std::uint32_t>(at.current.Index() >> 8));
        // The walk passes over the units 0 and 4 and the lexical block 2, leaving f, v and w.
        ASSERT_EQ(walked, (std::vector<std::uint32_t>{1, 3, 5}));
        // The start value is no possible count, so a call that does not set it cannot pass.
        std::int32_t count = -1;
        const std::string dump = MapDumpStore::Debug([&] { count = r.Elements(); });
        // After a failed load the count is 0, although the walk above still found three symbols in
        // the same store.
        EXPECT_EQ(count, c.failed_load ? 0 : 3);
        EXPECT_EQ(r.ElementCountCache(), count);
        if (c.mode == 1 && c.display && !c.failed_load)
            EXPECT_EQ(dump, "Elements of HiSymbolTable\n"
                            "symbol      handle details              symbol table details\n"
                            "     0: " +
                                f.Line(1) + "\n     1: " + f.Line(3) + "\n     2: " + f.Line(5) +
                                "\n\n");
        else
            EXPECT_EQ(dump, "");
        // Counted once: a later symbol and a later call change nothing, and dump nothing.
        f.Add(0x1e0, CDWARFEntry::ek_var, 4, "later").type_kind = CDWARFEntry::tk_int;
        EXPECT_EQ(MapDumpStore::Debug([&] { count = r.Elements(); }), "");
        // The added entry 6 is a variable like the others, so a fresh count would give 4; the
        // remembered 3 shows that the walk was not repeated. The 0 of a failed load is remembered
        // too.
        EXPECT_EQ(count, c.failed_load ? 0 : 3);
    }
}

TEST(DWARFMapDumps, TheSymbolPrinterPutsTheEntrysLineFirstWhilePrintingInFull) {
    MapDumpStore f;
    CDWARF& r = *f.reader;
    const CDWARF::SymH symbol = r.MakeHiSymHandle(*f.mux, &f.At(3));
    // Interactive: the generic printer shows a symbol in full each time, not once.
    f.file->SetInteractive(true);
    // This text, taken before full printing is switched on, is the yardstick for what must follow
    // the entry's line.
    std::ostringstream plain;
    r.Print(plain, symbol, 0, 0);
    r.SetPrintSymbolFull(true);
    std::ostringstream full;
    {
        // The deeper indentation accounts for the three blanks expected before the entry's line.
        // The text after it must equal the plain print made outside this scope, so it is not
        // indented.
        const ObjFileDebug::DebugIndentScope deeper;
        r.Print(full, symbol, 0, 0);
    }
    EXPECT_EQ(full.str(), "   " + f.Line(3) + "\n" + plain.str());
    std::ostringstream bad;
    // Full printing is still on, so this shows that a null handle gets no entry line either.
    r.Print(bad, CDWARF::SymH(), 0, 0);
    EXPECT_EQ(bad.str(), "");
}

TEST(DWARFMapDumps, TheRawEntriesAreListedByNumberUnderTheSymbolMapOrDIEMapDisplay) {
    for (const bool die_map : {false, true}) {
        MapDumpStore f;
        CDWARF& r = *f.reader;
        std::ostringstream none;
        // With neither display switched on the call still returns 1, but writes not even the
        // heading.
        EXPECT_EQ(r.DumpRawSymbols(none, false), 1);
        EXPECT_EQ(none.str(), "");
        if (die_map)
            f.file->SetDisplaySymbolDIEMap(8, true);
        else
            f.file->SetDisplaySymbolMap(0);
        std::ostringstream out;
        EXPECT_EQ(r.DumpRawSymbols(out, false), 1);
        // The six include the two units and the lexical block, unlike the element count, which
        // takes in only three of these entries.
        std::string expected = "\nNumber of raw symbols (excluding synthetics) = 6\n";
        const char* numbers[] = {"    0(0000):", "    1(0001):", "    2(0002):",
                                 "    3(0003):", "    4(0004):", "    5(0005):"};
        for (std::uint32_t i = 0; i < 6; ++i)
            expected += numbers[i] + f.Line(i) + "\n";
        EXPECT_EQ(out.str(), expected + "\n");
    }
}

TEST(DWARFMapDumps, AStoreWithoutEntriesCountsNoRawSymbols) {
    dwarf_testing::ReaderFixture f;
    f.file->SetDisplaySymbolMap(0);
    std::ostringstream out;
    // Without entries the heading and the closing blank line are still written.
    f.reader->DumpRawSymbols(out, false);
    EXPECT_EQ(out.str(), "\nNumber of raw symbols (excluding synthetics) = 0\n\n");
}

TEST(DWARFMapDumps, ASymbolMapFileIsNamedByTheProgramTheUnitsRangeAndItsSourceName) {
    struct Case {
        const char* unit;
        const char* expected;
    };
    // The directory part is cut first, at the last slash or backslash, and the rest then ends at
    // its colon: a:b/c:d.c becomes c:d.c and then c. Cutting at the colon first would give a. An
    // empty name also drops its dot.
    const Case cases[] = {
        {"dir/sub/file.c", "prog.elf.0000000b-000001c4.file.c.smd"},
        {"C:file.c", "prog.elf.0000000b-000001c4.C.smd"},
        {"dir\\sub\\file.c", "prog.elf.0000000b-000001c4.file.c.smd"},
        {"a:b/c:d.c", "prog.elf.0000000b-000001c4.c.smd"},
        {"", "prog.elf.0000000b-000001c4.smd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDWARF::SymbolMapFileName("prog.elf", 0x0b, 0x1c4, c.unit), c.expected) << c.unit;
    // Names of any length: nothing is cut at a buffer's end.
    const std::string program(3000, 'p');
    const std::string source(5000, 's');
    // The offsets are written as eight hexadecimal digits in the order given, even where the start
    // is above the end.
    EXPECT_EQ(CDWARF::SymbolMapFileName(program, 0xffffffffu, 0, "/" + source),
              program + ".ffffffff-00000000." + source + ".smd");
}

TEST(DWARFMapDumps, EachUnitGetsASymbolMapFileBesideTheProgramWhateverTheWorkingDirectory) {
    const test_support::scratch_directory beside;
    const test_support::scratch_directory elsewhere;
    MapDumpStore f(beside.path() + "prog.elf");
    CDWARF& r = *f.reader;
    // A unit whose file name is longer than a directory entry can be: it cannot be made, and
    // the units after it still get theirs.
    const std::string long_name(300, 'n');
    // The two added units move the end of unit 4 from 0x300 to 0x200 and bring the store to eight
    // entries, numbered 0 to 7.
    f.Unit(0x200, long_name.c_str());
    f.Unit(0x250, nullptr);
    f.file->SetOperatingMode(1);
    f.file->SetDisplaySymbolMap(0);
    std::ostringstream out;
    {
        // The inner block limits the change of directory to the dump and the two readings around
        // it.
        const test_support::working_directory current(elsewhere.path());
        char before[4096];
        ASSERT_NE(getcwd(before, sizeof before), nullptr);
        EXPECT_EQ(r.DumpRawSymbols(out, true), 1);
        char after[4096];
        ASSERT_NE(getcwd(after, sizeof after), nullptr);
        EXPECT_STREQ(after, before);
    }
    // Each range ends where the next unit starts, and the last one at the size 0x300. The unit
    // without a name gets no source part.
    const std::string files[] = {
        "prog.elf.0000000b-000001c4.file.c.smd",
        "prog.elf.000001c4-00000200.C.smd",
        "prog.elf.00000200-00000250." + long_name + ".smd",
        "prog.elf.00000250-00000300.smd",
    };
    // The listing names all four files, including the one that cannot be made, so it is no proof
    // that a file exists.
    EXPECT_EQ(out.str(), "\nNumber of raw symbols (excluding synthetics) = 8\n"
                         "Number of source files = 4\n\n" +
                             files[0] + "\n" + files[1] + "\n" + files[2] + "\n" + files[3] +
                             "\n\n");
    EXPECT_TRUE(test_support::directory_entries(elsewhere.path()).empty());
    std::vector<std::string> written = test_support::directory_entries(beside.path());
    // A directory gives its entries in no fixed order, so they are sorted before the comparison.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{files[0], files[1], files[3]}));
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
        {0x0b, 0x1c4}, {0x1c4, 0x200}, {0x200, 0x250}, {0x250, 0x300}};
    // The range of the unit whose file could not be made is recorded as well; the later dump below
    // prints it with the others.
    EXPECT_EQ(f.file->SymbolOffsetRanges(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>(
                                                std::begin(ranges), std::end(ranges))));
    // Each file holds its unit's range as the range dump writes it: the unit's entries only.
    for (const std::size_t i : {0u, 1u, 3u}) {
        std::ostringstream range;
        r.DumpSymbolOffsetRange(range, ranges[i].first, ranges[i].second);
        EXPECT_EQ(test_support::file_contents(beside.path() + files[i]), range.str()) << i;
    }
    const std::string first = test_support::file_contents(beside.path() + files[0]);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the heading.
    EXPECT_EQ(first.rfind("Symbol offset range = (0000000b, 000001c4)\n\n"
                          "symhandle:detail[index]-offset\n",
                          0),
              0u);
    for (const std::uint32_t e : {0u, 1u, 2u, 3u})
        EXPECT_NE(first.find(f.Line(e)), std::string::npos) << e;
    // Entry 5 lies at 0x1d0, past the end 0x1c4 of the first file's range.
    EXPECT_EQ(first.find(f.Line(5)), std::string::npos);

    // A later dump prints the ranges the files were made of, and makes no file again.
    for (const std::string& file : files)
        std::remove((beside.path() + file).c_str());
    std::ostringstream again;
    r.DumpRawSymbols(again, true);
    EXPECT_TRUE(test_support::directory_entries(beside.path()).empty());
    std::ostringstream expected;
    // This time there is no count of source files and no list of names: the recorded ranges are
    // written to the stream itself.
    expected << "\nNumber of raw symbols (excluding synthetics) = 8\n";
    for (const auto& range : ranges)
        r.DumpSymbolOffsetRange(expected, range.first, range.second);
    EXPECT_EQ(again.str(), expected.str() + "\n");
}

TEST(DWARFMapDumps, TheSymbolMapFilesGoIntoTheProgramsDirectoryAsItIsNamed) {
    // A directory whose name holds a backslash: it is not rewritten into another directory.
    // A program named with a backslash gets its base name after it, and its files still start
    // with the program's path, so they lie beside it.
    const test_support::scratch_directory scratch;
    const std::string directory = scratch.path() + "a\\b/";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // Both programs write into the same directory, so the comparison at the end expects two files
    // from each.
    for (const char* program : {"prog.elf", "sub\\prog.elf"}) {
        MapDumpStore f(directory + program);
        f.file->SetDisplaySymbolMap(0);
        std::ostringstream out;
        f.reader->DumpRawSymbols(out, true);
        // The line breaks on both sides make this match a whole line: the listing shows the base
        // name prog.elf for both programs, while the second one's files on disk start with
        // sub\prog.elf.
        EXPECT_NE(out.str().find("\nprog.elf.0000000b-000001c4.file.c.smd\n"), std::string::npos)
            << out.str();
    }
    std::vector<std::string> written = test_support::directory_entries(directory);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"prog.elf.0000000b-000001c4.file.c.smd",
                                                 "prog.elf.000001c4-00000300.C.smd",
                                                 "sub\\prog.elf.0000000b-000001c4.file.c.smd",
                                                 "sub\\prog.elf.000001c4-00000300.C.smd"}));
    // The directory made above is still the only entry of the scratch directory, so no file went
    // beside it.
    EXPECT_EQ(test_support::directory_entries(scratch.path()), std::vector<std::string>{"a\\b"});
}

TEST(DWARFMapDumps, TheSymbolMapValueChoosesTheRangeOfEntriesToDump) {
    struct Case {
        // The upper 32 bits number the last entry and the lower 32 bits the first. With upper bits
        // of zero, the lower number is the end instead.
        std::uint64_t value;
        std::pair<std::uint32_t, std::uint32_t> range;
    };
    // Entries 1 to 3; without a last entry, from the first entry the DIE reader has up to the
    // entry named.
    for (const Case& c : {Case{std::uint64_t(3) << 32 | 1, {0x20, 0x40}}, Case{1, {0, 0x20}}}) {
        // Entries 1 and 3 lie at 0x20 and 0x40, which gives the first range. The value 1 alone
        // ends at entry 1, so its range is 0 to 0x20.
        MapDumpStore f;
        CDWARF& r = *f.reader;
        f.file->SetDisplaySymbolMap(c.value);
        // The DIE map display is on too, and the range must still come from the symbol map's
        // value.
        f.file->SetDisplaySymbolDIEMap(8, true);
        std::ostringstream out;
        r.DumpRawSymbols(out, true);
        // This stops the test before the first range is read from an empty list.
        ASSERT_EQ(f.file->SymbolOffsetRanges().size(), 1u);
        EXPECT_EQ(f.file->SymbolOffsetRanges()[0], c.range);
        std::ostringstream range;
        r.DumpSymbolOffsetRange(range, c.range.first, c.range.second);
        // Although files are asked for, a chosen range is written to the stream, without a count
        // of source files.
        EXPECT_EQ(out.str(),
                  "\nNumber of raw symbols (excluding synthetics) = 6\n" + range.str() + "\n");
    }
}

TEST(DWARFMapDumps, ARangeDumpStopsAtItsLastEntryAndShowsNothingForAnUnknownStart) {
    MapDumpStore f;
    CDWARF& r = *f.reader;
    std::ostringstream bounded;
    r.DumpSymbolOffsetRange(bounded, 0x0b, 0x1c4);
    for (const std::uint32_t e : {0u, 1u, 2u, 3u})
        EXPECT_NE(bounded.str().find(f.Line(e)), std::string::npos) << e;
    // Entry 4 lies exactly at 0x1c4, so the end of a range is not part of it.
    EXPECT_EQ(bounded.str().find(f.Line(4)), std::string::npos);
    std::ostringstream open;
    r.DumpSymbolOffsetRange(open, 0x0b, 0xffffffffu);
    for (const std::uint32_t e : {0u, 3u, 4u, 5u})
        EXPECT_NE(open.str().find(f.Line(e)), std::string::npos) << e;
    // The heading repeats the end as it was given and does not lower it to the 0x300 of the store.
    EXPECT_EQ(open.str().rfind("Symbol offset range = (0000000b, ffffffff)\n\n", 0), 0u);
    std::ostringstream unknown;
    // Offset 0x11 falls between entry 0 at 0x0b and entry 1 at 0x20. The dump does not move on to
    // the next entry, although 0x20 and 0x30 lie before the end 0x40; only the headings appear.
    r.DumpSymbolOffsetRange(unknown, 0x11, 0x40);
    EXPECT_EQ(unknown.str(),
              "Symbol offset range = (00000011, 00000040)\n\nsymhandle:detail[index]-offset\n");
}

} // namespace
