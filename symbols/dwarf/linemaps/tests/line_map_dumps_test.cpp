// The printers of the source maps and the scope list under their display settings, the
// warning about scopes with bad addresses in each operating mode, and the end of a load.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;

// The tests address lines by position in this list. The first heading of a table stands at index
// 1, so a printer that drops or adds a line before it shifts the expectations after it.
std::vector<std::string> DumpLines(const std::string& text) {
    return test_support::output_lines(text);
}

// Two records of a function and their two elements.
struct DumpedMaps {
    DumpedMaps() {
        CDWARFEntry& f = fx.Add(0x40, CDWARFEntry::ek_func, symbols::kNoEntry, "f");
        f.value = 0x1000;
        f.value2 = 0x1100;
        auto& records = fx.reader->AddressFileLineScopeMap();
        for (const std::uint32_t i : {0u, 1u}) {
            // Record and element refer to each other by position: the record's second argument is
            // its place in the file/line index, and the element's last field is the record's place
            // in the address map. For i = 1 that is the record 0x1010 with the element {2, 8, 1},
            // so both tables have to be filled in the same order.
            CDWARF::AddressFileLineScopeRecord r(0x1000 + 0x10 * i, i, f.index);
            r.file = 2;
            r.line = 7 + i;
            records.Insert(r);
            fx.reader->FileLineIndex().push_back({2, 7 + i, i});
        }
    }
    dwarf_testing::ReaderFixture fx;
};

TEST(DWARFLineMapDumps, TheIndexPrintsUnderItsSettingWithEachElementsRecord) {
    DumpedMaps m;
    std::ostringstream out;
    // With the setting off the printer still answers 1 but writes nothing, which is why the same
    // stream can serve again for the verbose dump.
    EXPECT_EQ(m.fx.reader->DumpFileLineIndex(out, true), 1);
    EXPECT_EQ(out.str(), "");
    m.fx.file->SetDisplayFileLineIndex();
    EXPECT_EQ(m.fx.reader->DumpFileLineIndex(out, true), 1);
    const auto verbose = DumpLines(out.str());
    // The five lines are an empty one, the heading, one for each of the two elements and a closing
    // empty one.
    ASSERT_EQ(verbose.size(), 5u);
    EXPECT_EQ(verbose[0], "");
    EXPECT_EQ(verbose[1], "      (File[Line]  AFLSIx) ->  Address      File[Line]      Scope     "
                          "        FLIdx   LSAddr   LEAddr");
    EXPECT_EQ(verbose[2].rfind("    0:(   2[   7],      0) -> (00001000     ,    2[   7] 00000000)"
                               " 00001000 00001010 ",
                               0),
              0u)
        << verbose[2];
    EXPECT_EQ(verbose[4], "");
    std::ostringstream brief;
    m.fx.reader->DumpFileLineIndex(brief, false);
    // The brief form leaves out the record's address and scope and keeps its link back to the
    // element, here 1 for both directions.
    EXPECT_EQ(DumpLines(brief.str())[3], "    1:(   2[   8],      1)(     1)");
}

TEST(DWARFLineMapDumps, TheAddressMapPrintsEachRecordsElementAndMarksAMismatch) {
    DumpedMaps m;
    m.fx.reader->AddressFileLineScopeMap()[1].line = 9;
    // A record with neither an element nor a scope. It also sits after record 1, so it gives that
    // record's line its end, 0x2000.
    CDWARF::AddressFileLineScopeRecord none(0x2000, CDWARF::kNoSourceIndex, symbols::kNoEntry);
    m.fx.reader->AddressFileLineScopeMap().Insert(none);
    std::ostringstream out;
    m.fx.reader->DumpAddrFileLineScopeMaps(out);
    EXPECT_EQ(out.str(), "");
    m.fx.file->SetDisplayAddrFileLineScope();
    EXPECT_EQ(m.fx.reader->DumpAddrFileLineScopeMaps(out), 1);
    const auto lines = DumpLines(out.str());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "       Address      File[Line]    ScopeIdx   FLIdx(AFLSIdx)   LSAddr    "
                        "LEAddr");
    EXPECT_EQ(lines[2].find("***"), std::string::npos);
    // The file and line in the brackets come from the element, so they still read 8 and not the 9
    // written into the record. The range runs from 0x1010 to the next record at 0x2000.
    EXPECT_NE(lines[3].find("(   2[   8],      1) *** 00001010  00002000"), std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find("(  -1[   0],      0)"), std::string::npos) << lines[4];

    // An overlay's map shows its first and last record.
    CDWARF::OverlayLineMap record;
    record.overlay = 5;
    for (const std::uint64_t a : {0x9000u, 0x9010u, 0x9020u})
        record.map.Insert(CDWARF::AddressFileLineScopeRecord(a, CDWARF::kNoSourceIndex, 0));
    m.fx.reader->OverlayLineMaps().push_back(std::move(record));
    std::ostringstream overlays;
    m.fx.reader->DumpAddrFileLineScopeMaps(overlays);
    // The main map is printed into the same stream first, so the overlay's lines are counted from
    // the end: the heading, then record 0 and record 2, with 0x9010 left out.
    const auto tail = DumpLines(overlays.str());
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(tail[tail.size() - 3], "      Address       File[Line] Scope (5, 0)");
    EXPECT_EQ(tail[tail.size() - 2].rfind("    0:(00009000", 0), 0u);
    EXPECT_EQ(tail[tail.size() - 1].rfind("    2:(00009020", 0), 0u);
}

// The list holds only entries 0 and 3, while block (entry 1) lies between them in the nesting. The
// dump follows the nesting, so it reaches inner through block and must not print it a second time
// when the list itself comes to it. The variable v is no scope and gets no line.
TEST(DWARFLineMapDumps, TheScopeListPrintsEachScopeOnceWithItsNestedBlocks) {
    dwarf_testing::ReaderFixture f;
    CDWARF& r = *f.reader;
    r.StartReaderLoad();
    f.Add(0x10, CDWARFEntry::ek_func, symbols::kNoEntry, "outer");
    f.Add(0x20, CDWARFEntry::ek_lexblk, 0, "block");
    f.Add(0x28, CDWARFEntry::ek_var, 0, "v");
    f.Add(0x30, CDWARFEntry::ek_lexblk, 1, "inner");
    // These links repeat the parents given to Add, as the dump reaches nested blocks from their
    // parent.
    f.Link(0, 1);
    f.Link(0, 2);
    f.Link(1, 3);
    for (const std::uint32_t scope : {0u, 3u})
        r.CommonState()->scopes.Insert(scope);
    std::ostringstream out;
    r.DumpScopeAddrs(out);
    EXPECT_EQ(out.str(), "");
    f.file->SetDisplayScopeAddrs();
    EXPECT_EQ(r.DumpScopeAddrs(out), 1);
    const auto lines = DumpLines(out.str());
    ASSERT_EQ(lines.size(), 6u) << out.str();
    EXPECT_EQ(lines[1], "      (Scope, [Start, End] )");
    EXPECT_EQ(lines[2].rfind("    0:", 0), 0u);
    // The block that is not in the list has the list's size as its position.
    EXPECT_EQ(lines[3].rfind("    2:", 0), 0u);
    EXPECT_NE(lines[3].find("block"), std::string::npos);
    // Inner is second in the list, so it keeps position 1 although it is printed third, after
    // block.
    EXPECT_EQ(lines[4].rfind("    1:", 0), 0u);
    EXPECT_NE(lines[4].find("inner"), std::string::npos);
    EXPECT_EQ(lines[5], "");
}

// The scope b goes both into the global group and into the group of one unit, so it is expected
// once under each heading. No display setting is needed for this dump.
TEST(DWARFLineMapDumps, TheStartOrderedScopesPrintForTheGlobalGroupAndEachOverlayUnit) {
    dwarf_testing::ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x0b, CDWARFEntry::ek_src_file, symbols::kNoEntry, "u.c");
    CDWARFEntry& a = f.Add(0x20, CDWARFEntry::ek_func, 0, "a");
    a.value = 0x1000;
    a.value2 = 0x1040;
    CDWARFEntry& b = f.Add(0x30, CDWARFEntry::ek_lexblk, 1, "b");
    b.value = 0x1010;
    b.value2 = 0x1020;
    symbols::LineProcessingState& state = r.ProcessingTables().line_state;
    state.global_group.AddScope(a, symbols::LinePayload());
    state.global_group.AddScope(b, symbols::LinePayload());
    // The group's key 0x0b is the offset of the source file entry added above, and the heading's
    // file=u.c is that entry's name.
    state.Group(0x0b).AddScope(b, symbols::LinePayload());
    std::ostringstream out;
    EXPECT_EQ(r.DumpTempStartAddressScope(out), 1);
    const auto lines = DumpLines(out.str());
    ASSERT_EQ(lines.size(), 8u) << out.str();
    EXPECT_EQ(lines[1], "Temp\tStart Address -> Scope");
    EXPECT_EQ(lines[2].rfind("[00001000, 00001040) ", 0), 0u) << lines[2];
    // The extra spaces after the range show the nesting: b lies within a, whose range is [0x1000,
    // 0x1040).
    EXPECT_EQ(lines[3].rfind("[00001010, 00001020)    ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[5].rfind("Temp\tStart Address -> Scope - overlay=", 0), 0u);
    EXPECT_NE(lines[5].find(" file=u.c"), std::string::npos);
    EXPECT_EQ(lines[6].rfind("[00001010, 00001020) ", 0), 0u);
    EXPECT_EQ(lines[7], "");
}

TEST(DWARFLineMapDumps, ProxyMembersAndStaticDefinitionsPrintBothWays) {
    dwarf_testing::ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_tag, symbols::kNoEntry, "C");
    CDWARFEntry& proxy = f.Add(0x20, CDWARFEntry::ek_var, 0, "count");
    CDWARFEntry& definition = f.Add(0x30, CDWARFEntry::ek_var, symbols::kNoEntry, "count");
    r.LinkDefinition(proxy, definition, 0x4000);
    std::ostringstream out;
    r.DumpProxyToStatic(out, true);
    r.DumpStaticProxyMap(out, true);
    EXPECT_EQ(out.str(), "");
    // The second argument asks for label maps, but with the settings off nothing is printed and
    // none is made. The count rises to 1 with the first dump that does print, and the later call
    // with false leaves it there.
    EXPECT_EQ(f.reader->label_maps, 0);
    f.file->SetDisplayProxyStaticMap();
    f.file->SetDisplayStaticProxyMap();
    r.DumpProxyToStatic(out, true);
    EXPECT_EQ(f.reader->label_maps, 1);
    auto lines = DumpLines(out.str());
    ASSERT_EQ(lines.size(), 7u) << out.str();
    EXPECT_EQ(lines[1], "Proxy Members -> Static Members Map");
    EXPECT_EQ(lines[2], "Class     Proxy     Static");
    EXPECT_NE(lines[3].find("C"), std::string::npos);
    // The column tells the kind of entry: the class starts the line, the proxy stands at column 10
    // and the static at column 20, under their headings.
    EXPECT_EQ(lines[4].find_first_not_of(' '), 10u) << lines[4];
    EXPECT_EQ(lines[5].find_first_not_of(' '), 20u) << lines[5];
    EXPECT_EQ(lines[6], "");
    std::ostringstream back;
    r.DumpStaticProxyMap(back, false);
    EXPECT_EQ(f.reader->label_maps, 1);
    lines = DumpLines(back.str());
    // In the other direction the static member comes first and the class last, at column 20.
    ASSERT_EQ(lines.size(), 8u) << back.str();
    EXPECT_EQ(lines[1], "Static Members -> Proxy Members Map");
    EXPECT_EQ(lines[2], "Static     Proxy     Class");
    EXPECT_EQ(lines[4].find_first_not_of(' '), 10u) << lines[4];
    EXPECT_EQ(lines[5].find_first_not_of(' '), 20u) << lines[5];
    EXPECT_NE(lines[5].find("C"), std::string::npos);
}

// Each case makes four calls, a and b as invalid and then a and b again with the flag off, and
// compares the numbers that were reported. Mode 0 reports each kind once by itself; mode 2 does so
// only with the suppress setting.
TEST(DWARFLineMapDumps, BadScopeAddressesAreWarnedOncePerUnitAndKindWhereTheFileSaysSo) {
    const struct {
        int mode;
        bool suppress;
        std::vector<int> expected;
    } cases[] = {
        {0, false, {47603, 47604}},
        {2, true, {47603, 47604}},
        {2, false, {47603, 47603, 47604, 47604}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        dwarf_testing::ReaderFixture f;
        const CObjFileMuxContext context(*f.mux, "BadScopeAddresses");
        // The warning memory is the load's.
        f.reader->ResetTempState();
        f.file->SetOperatingMode(c.mode);
        if (c.suppress)
            f.file->SetSuppressAfterFirstWarning();
        f.Add(0x0b, CDWARFEntry::ek_src_file, symbols::kNoEntry, "u.c");
        CDWARFEntry& a = f.Add(0x20, CDWARFEntry::ek_func, 0, "a");
        CDWARFEntry& b = f.Add(0x30, CDWARFEntry::ek_lexblk, 0, nullptr);
        // Clearing here keeps warnings from the set-up out of the counts below.
        f.mux->ClearWarnings();
        std::vector<bool> repeated;
        for (const bool invalid : {true, false})
            for (CDWARFEntry* e : {&a, &b})
                repeated.push_back(f.reader->WarnBadScopeAddress(*e, invalid));
        std::vector<int> numbers;
        for (const ObjFileWarning& w : f.mux->Warnings())
            numbers.push_back(w.number);
        EXPECT_EQ(numbers, c.expected);
        // The second call is b with the same kind as a. It answers true exactly when its warning
        // was held back, that is, when two numbers are expected and not four.
        EXPECT_EQ(repeated[1], c.expected.size() == 2);
        EXPECT_FALSE(repeated[0]);
        ASSERT_FALSE(f.mux->Warnings().empty());
        EXPECT_NE(f.mux->Warnings()[0].detail.find(".debug_info[0x00000020]: start address="),
                  std::string::npos)
            << f.mux->Warnings()[0].detail;
        // Only this case reports b as the second warning, and b was added without a name.
        if (!c.suppress && c.mode == 2)
            EXPECT_NE(f.mux->Warnings()[1].detail.find(" in <no name>"), std::string::npos);
    }
}

TEST(DWARFLineMapDumps, TheLoadsEndMarksTheReaderLoadedAndPutsTheDisplayPairsFirst) {
    dwarf_testing::ReaderFixture f;
    CDWARF& r = *f.reader;
    f.Add(0x10, CDWARFEntry::ek_var, symbols::kNoEntry, "v");
    r.StartReaderLoad();
    f.file->SetOperatingMode(1);
    r.FinishLoad();
    EXPECT_TRUE(r.LoadFinished());
    EXPECT_TRUE(r.LinesRead());
    // These pairs must come first and in this order; the test compares the whole list, so a
    // further pair would fail it too.
    EXPECT_EQ(r.DisplayOrder(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {0xffffffffu, 6}, {0xffffffffu, 1}}));
    // A bad offset met from now on is no longer warned about.
    const CObjFileMuxContext context(*f.mux, "LoadsEnd");
    f.mux->ClearWarnings();
    // The only entry is at 0x10, so this offset finds nothing. The answer stays null after the
    // load, and just the warning is gone.
    EXPECT_EQ(r.FindDIE(0x7777, true), nullptr);
    EXPECT_TRUE(f.mux->Warnings().empty());
}

} // namespace
