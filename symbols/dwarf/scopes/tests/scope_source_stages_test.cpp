/*
 * Checks the stages that flatten scopes into address maps and then scope line rows into them, each
 * on a small store built by hand. A shared fixture supplies one unit, three scopes and three
 * files; most tests add rows or scopes, run a stage picked by its progress id and compare the
 * resulting records and warnings as texts. The temporary maps have to be built before rows can be
 * scoped, since the row stage looks its scopes up there. Other tests call the record and lookup
 * helpers directly, use a version 1 reader, run the whole stage list or compare the debug dumps.
 */
#include "symbols/dwarf/scopes/scope_source_stages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "objfile/obj_file_progress.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using namespace symbols;
using dwarf_testing::ReaderFixture;

// Lies outside the file table, so warnings print no file name for it; as an int, the way Records
// prints files, it is -1.
constexpr std::uint32_t kNoFileNumber = 0xFFFFFFFFu;

// A unit (entry 0) with the files a.c (0) and b.c (1), c.c (2) of another unit, and scopes:
// outer [0x1000, 0x1100) holding inner [0x1040, 0x1060), and other [0x2000, 0x2100).
struct ScopingFixture {
    // The order of the calls fixes the entry numbers that the tests rely on: unit 0, outer 1,
    // inner 2, other 3. A scope that a test adds later becomes entry 4.
    ScopingFixture() {
        CDWARFEntry& unit = f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
        unit.value = 0x1000;
        unit.value2 = 0x2100;
        Scope(0x40, "outer", 0, 0x1000, 0x1100);
        Scope(0x60, "inner", 1, 0x1040, 0x1060);
        Scope(0x80, "other", 0, 0x2000, 0x2100);
        CDWARFFileTable& table = *f.reader->SharedFileTable();
        // The third argument is a number dressed as a pointer that ties a file to its unit: 0 is
        // the unit's entry, while 99 is no entry of this store. That is why rows of c.c fail the
        // unit check.
        table.AddFile("a.c", 0x0b, reinterpret_cast<void*>(std::uintptr_t(0)), nullptr);
        table.AddFile("b.c", 1, reinterpret_cast<void*>(std::uintptr_t(0)), nullptr);
        table.AddFile("c.c", 2, reinterpret_cast<void*>(std::uintptr_t(99)), nullptr);
        f.mux->SetOperatingMode(1);
        // Drops whatever building the store reported, so each test starts with an empty list.
        f.mux->ClearWarnings();
        // The members of a multiplexer report to it inside its operations.
        context = std::make_unique<CObjFileMuxContext>(*f.mux, "scope source stages");
    }
    // The parent is an entry number, not an offset, and the range is half open: start belongs to
    // the scope, end does not.
    void Scope(std::uint32_t offset, const char* name, std::uint32_t parent, std::uint64_t start,
               std::uint64_t end) {
        CDWARFEntry& e = f.Add(offset, CDWARFEntry::ek_func, parent, name);
        e.value = start;
        e.value2 = end;
    }
    LineProcessingState& State() { return f.reader->ProcessingTables().line_state; }
    // Puts every scope in the group with its payload and flattens the groups.
    ScopeAndLineGroup& FlattenedGroup() {
        // Row and Records use the same key 7, so rows added later meet the scopes put in here.
        ScopeAndLineGroup& group = State().Group(7);
        // Covers the constructor's three scopes only; a scope added by a test is not put in the
        // group.
        for (std::uint32_t i = 1; i <= 3; ++i) {
            LinePayload payload;
            MakeLinePayload(payload, f.reader->Entries(), f.At(i), false);
            group.AddScope(f.At(i), payload);
        }
        // ScopeSourceAddresses finds scopes in the map built here, so this has to run before it.
        EXPECT_EQ(BuildTemporaryScopeMaps(*f.reader, Stage(47422)), 1);
        return group;
    }
    void Row(std::uint64_t address, std::uint32_t file, std::uint32_t line, bool unit_check = false,
             std::uint8_t pe = 0) {
        // Rows are keyed by address, so a second call with the same address overwrites the first
        // row. The unit check travels in the mark field.
        LineValue& v = State().Group(7).rows[address];
        v.file_line.file = file;
        v.file_line.line = line;
        v.pe = pe;
        v.mark = unit_check ? 1 : 0;
    }
    // Looks a stage up by progress id, so the tests don't depend on its place in the list. It
    // answers a reference and has no way to say "none", hence the exception.
    static const CDWARF::Stage& Stage(int id) {
        const CDWARF::StageList& list = CDWARF::LineStageList(1);
        for (const CDWARF::Stage* s = list.first; s != list.end; ++s)
            if (s->progress_id == id)
                return *s;
        throw std::logic_error("no such stage");
    }
    // The group's scoped records as "address file[line] scope d" texts.
    std::vector<std::string> Records() {
        std::vector<std::string> texts;
        for (const auto& r : State().Group(7).ov_addr_file_line_scope_map) {
            char text[96];
            std::snprintf(text, sizeof text, "%llx %d[%u] %s%s",
                          static_cast<unsigned long long>(r.start), static_cast<int>(r.file),
                          r.line, r.scope == kNoEntry ? "-" : f.At(r.scope).name,
                          r.derived ? " d" : "");
            texts.push_back(text);
        }
        return texts;
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> texts;
        for (const ObjFileWarning& w : f.mux->Warnings())
            texts.push_back(std::to_string(w.number) + " " + w.detail);
        return texts;
    }

    ReaderFixture f;
    // Declared after f, so it is destroyed first, while the multiplexer it refers to still exists.
    std::unique_ptr<CObjFileMuxContext> context;
};

TEST(DWARFScopeSourceStages, TheTemporaryMapsOfEveryGroupNameTheInnermostScope) {
    ScopingFixture s;
    ScopeAndLineGroup& group = s.FlattenedGroup();
    std::vector<std::string> got;
    for (const ScopeSourceRecord& r : group.addr_scope_source_map)
        got.push_back(std::to_string(r.start) + " " + r.entry->name + " " +
                      std::to_string(r.payload.function) + " " + std::to_string(r.payload.unit));
    // The starts are decimal: 4096 is 0x1000, 4160 is 0x1040, 4192 is 0x1060 and 8192 is 0x2000.
    // Outer appears twice because it resumes where inner ends. The payload of inner names function
    // 1, its outermost function, not inner itself.
    EXPECT_EQ(got, (std::vector<std::string>{"4096 outer 1 0", "4160 inner 1 0", "4192 outer 1 0",
                                             "8192 other 3 0"}));
    EXPECT_EQ(s.f.file->Progress().StageId(), 47422);
    // Progress counts the three scopes put in, not the four records that come out.
    EXPECT_EQ(s.f.file->Progress().ItemTotal(), 3);
    EXPECT_EQ(s.f.file->Progress().ItemsDone(), 3);
    // No warning from this stage even for overlaps.
    EXPECT_TRUE(s.Warnings().empty());
}

TEST(DWARFScopeSourceStages, TheFinalMapsFlattenScopesAndOverlaysAndReportOverlaps) {
    // Outer ends at 0x1100 and stray starts at 0x10f0, so they share 16 bytes while neither holds
    // the other.
    ScopingFixture s;
    // "stray" [0x10f0, 0x1200) overlaps "outer" without nesting.
    s.Scope(0xa0, "stray", 0, 0x10f0, 0x1200);
    LineProcessingState& state = s.State();
    for (std::uint32_t i = 1; i <= 4; ++i)
        state.scope_entries.emplace(&s.f.At(i), 0);
    // Overlay 5 gets other alone, which shows that its map is built apart from the main one, where
    // other appears as well.
    state.OverlayScopes(5).emplace(&s.f.At(3), 0);
    EXPECT_EQ(BuildFinalScopeMaps(*s.f.reader, ScopingFixture::Stage(47423)), 1);
    std::vector<std::string> got;
    for (const auto& r : s.f.reader->AddressScopeMap())
        got.push_back(std::to_string(r.start) + " " + r.entry->name);
    // The shared bytes stay with outer: stray begins at 4352, which is 0x1100, and not at its own
    // start 0x10f0.
    EXPECT_EQ(got, (std::vector<std::string>{"4096 outer", "4160 inner", "4192 outer", "4352 stray",
                                             "8192 other"}));
    // Checked with ASSERT because at() throws for a missing key.
    ASSERT_EQ(s.f.reader->OverlayAddressScopeMaps().count(5), 1u);
    const auto& overlay = s.f.reader->OverlayAddressScopeMaps().at(5);
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_EQ(overlay[0].start, 0x2000u);
    EXPECT_EQ(overlay.name, "");
    EXPECT_EQ(s.Warnings(),
              (std::vector<std::string>{
                  "47632 .debug_info[0x00000040, outer] with addresses [0x00001000, 0x00001100) "
                  "overlaps .debug_info[0x000000a0, stray] with addresses [0x000010f0, "
                  "0x00001200)"}));
}

TEST(DWARFScopeSourceStages, RowsScopeIntoTheirGroupsWithDerivedRecordsAtScopeEnds) {
    struct RowCase {
        const char* title;
        // The fourth number is a flag: anything but 0 sets the row's unit check.
        std::vector<std::vector<std::uint32_t>> rows; // address, file, line, unit check
        std::vector<std::string> records;
        std::vector<std::string> warnings;
    };
    const std::vector<RowCase> cases = {
        {"an inner scope ending before the next row carries the row's line out",
         {{0x1000, 0, 10, 0}, {0x1040, 0, 20, 0}, {0x1080, 0, 30, 0}},
         {"1000 0[10] outer", "1040 0[20] inner", "1060 0[20] outer d", "1080 0[30] outer"},
         {}},
        {"leaving an inner scope for a row after the outer scope's line",
         {{0x1000, 0, 10, 0}, {0x1040, 0, 20, 0}, {0x1060, 0, 30, 0}},
         {"1000 0[10] outer", "1040 0[20] inner", "1060 0[30] outer"},
         {}},
        {"rows without a scope warn once per file",
         {{0x1000, 0, 10, 0}, {0x3000, 1, 5, 0}, {0x3004, 1, 6, 0}, {0x3008, 0, 7, 0}},
         {"1000 0[10] outer"},
         {"47602 0x00003000 b.c[5] source entry ignored",
          "47602 0x00003008 a.c[7] source entry ignored"}},
        {"a row with the unit check and no scope is dropped silently", {{0x3000, 1, 5, 1}}, {}, {}},
        {"a row with the unit check is kept only where its file is the unit's",
         {{0x2000, 1, 5, 1}, {0x2010, 2, 6, 1}},
         {"2000 1[5] other d"},
         {"47602 0x00002010 c.c[6] source entry ignored"}},
        {"a file number outside the file table is a nameless file",
         {{0x3000, kNoFileNumber, 4, 0}, {0x2000, kNoFileNumber, 9, 1}, {0x2004, 7, 3, 1}},
         {},
         {"47602 0x00002000 [9] source entry ignored",
          "47602 0x00002004 [3] source entry ignored"}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new fixture for each case, since rows, records and warnings stay in the store.
        ScopingFixture s;
        s.FlattenedGroup();
        for (const auto& r : c.rows)
            s.Row(r[0], r[1], r[2], r[3] != 0);
        EXPECT_EQ(ScopeSourceAddresses(*s.f.reader, ScopingFixture::Stage(47425)), 1);
        // A row kept through the unit check is marked as derived too, as in "2000 1[5] other d".
        // Such a row outside every scope vanishes without a warning, while one inside a scope
        // whose file belongs to another unit is reported.
        EXPECT_EQ(s.Records(), c.records);
        EXPECT_EQ(s.Warnings(), c.warnings);
        // Holds for the cases that leave no record as well: having rows is enough for the stage to
        // do its work.
        EXPECT_EQ(s.f.reader->LineState(), 2);
        EXPECT_EQ(s.f.file->Progress().StageId(), 47425);
        // The total counts every row, including those that are dropped.
        EXPECT_EQ(s.f.file->Progress().ItemTotal(), static_cast<std::int64_t>(c.rows.size()));
    }
}

TEST(DWARFScopeSourceStages, WarningsNeedAnOperatingModeAndWorkNeedsRows) {
    ScopingFixture s;
    s.FlattenedGroup();
    // Nothing to scope: no progress stage, the line state unchanged.
    EXPECT_EQ(ScopeSourceAddresses(*s.f.reader, ScopingFixture::Stage(47425)), 1);
    EXPECT_NE(s.f.file->Progress().StageId(), 47425);
    EXPECT_NE(s.f.reader->LineState(), 2);
    // The fixture set mode 1, in which the two rows below would each bring a warning, as they lie
    // past every scope and name different files.
    s.f.file->SetOperatingMode(0);
    s.Row(0x3000, 1, 5);
    s.Row(0x3008, 2, 5);
    EXPECT_EQ(ScopeSourceAddresses(*s.f.reader, ScopingFixture::Stage(47425)), 1);
    EXPECT_TRUE(s.Warnings().empty());
    EXPECT_TRUE(s.Records().empty());
}

// A version 1 reader keeps its rows directly in the line state and its scopes in the global group,
// and the scoped records go to the reader's own final map instead of a group's.
TEST(DWARFScopeSourceStages, AVersion1ReaderScopesTheGlobalRowsIntoItsFinalMap) {
    ReaderFixture f;
    f.mux->SetOperatingMode(1);
    const CObjFileMuxContext context(*f.mux, "version 1 scoping");
    // Built on the fixture's file, so its warnings arrive at the fixture's multiplexer.
    CDWARF1 v1(f.file);
    CDWARFEntry unit;
    // The numbers are set by hand and have to match the order of the push_back calls, because
    // parents and scoped records name entries by number.
    unit.index = 0;
    unit.symbol_kind = CDWARFEntry::ek_src_file;
    v1.Entries().push_back(unit);
    CDWARFEntry function;
    function.offset = 0x40;
    function.index = 1;
    function.parent = 0;
    function.symbol_kind = CDWARFEntry::ek_func;
    function.value = 0x1000;
    function.value2 = 0x1100;
    v1.Entries().push_back(function);
    LineProcessingState& state = v1.ProcessingTables().line_state;
    state.global_group.AddScope(*v1.Entries().At(1), LinePayload());
    EXPECT_EQ(BuildTemporaryScopeMaps(v1, ScopingFixture::Stage(47422)), 1);
    state.rows[0x1000].file_line = {0, 3};
    // Outside the function's range [0x1000, 0x1100) and without a known file, so the warning shows
    // the address and line but no name.
    state.rows[0x2000].file_line = {kNoFileNumber, 4};
    EXPECT_EQ(ScopeSourceAddresses(v1, ScopingFixture::Stage(47425)), 1);
    ASSERT_EQ(v1.AddressFileLineScopeMap().size(), 1u);
    EXPECT_EQ(v1.AddressFileLineScopeMap()[0].start, 0x1000u);
    EXPECT_EQ(v1.AddressFileLineScopeMap()[0].scope, 1u);
    EXPECT_EQ(v1.AddressFileLineScopeMap()[0].line, 3u);
    ASSERT_EQ(f.mux->Warnings().size(), 1u);
    EXPECT_EQ(f.mux->Warnings()[0].detail, "0x00002000 [4] source entry ignored");
}

TEST(DWARFScopeSourceStages, ADerivedRecordNeverReplacesARowRecord) {
    ScopeSourceMap map("addr_scope_source_map");
    CDWARFEntry scope;
    scope.index = 4;
    scope.value = 0x100;
    scope.value2 = 0x200;
    // One interval, [0x100, 0x200), whose scope is entry 4; both addresses used below lie in it.
    map.Insert(ScopeSourceRecord{0x100, &scope, LinePayload(), 0x200});
    ScopedLineMap out("ov_addr_file_line_scope_map");
    AddLineRecord(out, 0x140, 1, 10, 1, 0, map.begin(), map, false);
    AddLineRecord(out, 0x140, 2, 20, 0, 0, map.begin(), map, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].line, 10u);
    EXPECT_EQ(out[0].pe, 1);
    // A row record replaces a derived one, and a derived one a derived one.
    AddLineRecord(out, 0x180, 2, 20, 0, 0, map.begin(), map, true);
    // Passing map.end() as the scope means that there is none, and the record then stores
    // kNoEntry.
    AddLineRecord(out, 0x180, 3, 30, 0, 0, map.end(), map, true);
    EXPECT_EQ(out[1].line, 30u);
    EXPECT_EQ(out[1].scope, kNoEntry);
    // A row record takes over from the derived one at this address, including its scope, and
    // clears the derived flag.
    AddLineRecord(out, 0x180, 4, 40, 0, 0, map.begin(), map, false);
    EXPECT_EQ(out[1].line, 40u);
    EXPECT_EQ(out[1].scope, 4u);
    EXPECT_EQ(out[1].derived, 0);
    // Five calls at two addresses leave two records, since an address never holds more than one.
    EXPECT_EQ(out.size(), 2u);
}

TEST(DWARFScopeSourceStages, FindScopeAnswersTheIntervalThatHoldsTheAddress) {
    CDWARFEntry a;
    a.value = 0x100;
    a.value2 = 0x200;
    CDWARFEntry b;
    b.value = 0x300;
    b.value2 = 0x400;
    SortedVector<CDWARF::AddressScopeRecord> map("m_Addr_ScopeMap");
    map.Insert({0x100, &a, 0x200});
    map.Insert({0x300, &b, 0x400});
    // The probes sit on both sides of every edge: 0x100 and 0x1ff belong to a, 0x200 no longer
    // does, and 0x2ff lies in the gap before b. A null scope stands for an answer of end().
    const struct {
        std::uint64_t address;
        const CDWARFEntry* scope;
    } probes[] = {{0xff, nullptr},  {0x100, &a}, {0x1ff, &a}, {0x200, nullptr},
                  {0x2ff, nullptr}, {0x300, &b}, {0x3ff, &b}, {0x400, nullptr}};
    for (const auto& p : probes) {
        const auto at = FindScope(p.address, map);
        // end() can't be dereferenced, so it is turned into null before the comparison.
        EXPECT_EQ(at == map.end() ? nullptr : at->entry, p.scope) << std::hex << p.address;
    }
}

TEST(DWARFScopeSourceStages, TheLineStagesRunTheScopeStagesOverTheReadersTables) {
    ScopingFixture s;
    // The scopes go into both scope_entries and the group, because the final and the temporary
    // maps are built from different tables.
    LineProcessingState& state = s.State();
    for (std::uint32_t i = 1; i <= 3; ++i)
        state.scope_entries.emplace(&s.f.At(i), 0);
    ScopeAndLineGroup& group = state.Group(7);
    for (std::uint32_t i = 1; i <= 3; ++i)
        group.AddScope(s.f.At(i), LinePayload());
    s.Row(0x2000, 0, 3);
    s.Row(0x5000, 1, 4);
    // The first list, whose temporary maps `InitLines` would release when it is done.
    EXPECT_TRUE(s.f.reader->RunStages(CDWARF::LineStageList(1)));
    // Three scopes give four records, as outer is split in two around inner.
    EXPECT_EQ(s.f.reader->AddressScopeMap().size(), 4u);
    EXPECT_EQ(group.addr_scope_source_map.size(), 4u);
    // Only the row inside other is kept; the one at 0x5000 lies past every scope and shows up as
    // the warning below.
    EXPECT_EQ(s.Records(), (std::vector<std::string>{"2000 0[3] other"}));
    EXPECT_EQ(s.Warnings(),
              (std::vector<std::string>{"47602 0x00005000 b.c[4] source entry ignored"}));
}

// The text a stage writes on the debug stream while it runs.
template <class Run>
std::string ScopeStageDump(Run run) {
    std::ostringstream out;
    // The old stream is kept and put back after the run, because out lives only as long as this
    // call.
    std::ostream* previous = ObjFileDebug::SetDebugStream(&out);
    run();
    ObjFileDebug::SetDebugStream(previous);
    return out.str();
}

TEST(DWARFScopeSourceStages, TheTemporaryMapsDumpEachGroupsScopesWithTheirOuterFunctionAndUnit) {
    ScopingFixture s;
    s.f.file->SetDisplayTempAddrScope();
    // The global group and the group of the unit's offset hold "other" alone.
    LinePayload payload;
    // The payload supplies the pair at the end of a dump line: function 3, which is other itself,
    // and unit 0.
    MakeLinePayload(payload, s.f.reader->Entries(), s.f.At(3), false);
    s.State().global_group.AddScope(s.f.At(3), payload);
    s.State().Group(0x0b).AddScope(s.f.At(3), payload);
    // FlattenedGroup fills group 7 and then runs the stage over all groups, so the dump shows the
    // global group, group 7 and group 0x0b in that order. At 0x1060 the star follows the address
    // directly, because outer resumes there after having started at 0x1000.
    const std::string dump = ScopeStageDump([&] { s.FlattenedGroup(); });
    // Address ("*" inside the scope), the scope's range, its depth's indentation, its short
    // line, its outer function and unit entries; each group under its overlay and unit name.
    EXPECT_EQ(dump, "\nTemp\tAddress -> Scope\n"
                    "00002000 [00002000, 00002100)    (p00000000)*  [00000003, 00000000]\n"
                    "\nTemp\tAddress -> Scope - overlay=80000000 file=\n"
                    "00001000 [00001000, 00001100)    (p00000000)*  [00000001, 00000000]\n"
                    "00001040 [00001040, 00001060)       (p00000001)*  [00000001, 00000000]\n"
                    "00001060*[00001000, 00001100)    (p00000000)*  [00000001, 00000000]\n"
                    "00002000 [00002000, 00002100)    (p00000000)*  [00000003, 00000000]\n"
                    "\nTemp\tAddress -> Scope - overlay=80000000 file=u.c\n"
                    "00002000 [00002000, 00002100)    (p00000000)*  [00000003, 00000000]\n"
                    "\n");
    // Group 7 names no entry: the dump looks its unit up without reporting a bad offset.
    EXPECT_TRUE(s.Warnings().empty());
    // Nothing without the setting, nor in operating mode 0.
    ScopingFixture quiet;
    EXPECT_EQ(ScopeStageDump([&] { quiet.FlattenedGroup(); }), "");
    ScopingFixture mode0;
    mode0.f.file->SetDisplayTempAddrScope();
    // Has to come after the constructor, which sets mode 1.
    mode0.f.mux->SetOperatingMode(0);
    EXPECT_EQ(ScopeStageDump([&] { mode0.FlattenedGroup(); }), "");
}

TEST(DWARFScopeSourceStages, TheFinalMapDumpsEachScopeWithItsRange) {
    ScopingFixture s;
    s.f.file->SetDisplayAddrScope();
    for (std::uint32_t i = 1; i <= 3; ++i)
        s.State().scope_entries.emplace(&s.f.At(i), 0);
    // Runs the final stage alone on the given fixture, so the three fixtures below differ only in
    // their scopes and display setting.
    const auto run = [](ScopingFixture& x) {
        return ScopeStageDump(
            [&] { BuildFinalScopeMaps(*x.f.reader, ScopingFixture::Stage(47423)); });
    };
    // Address ("*" inside the scope), the scope's range, its depth's indentation and its full
    // line; no line end after the last.
    EXPECT_EQ(run(s), "\nAddress -> Scope\n"
                      "00001000 [00001000, 00001100)   [00000001-00000040](p00000000, s00000003, "
                      "c00000002)*  func       invalid  unknown   nv ~anal  \"outer\"\n"
                      "00001040 [00001040, 00001060)      [00000002-00000060](p00000001)*  func    "
                      "   invalid  unknown   nv ~anal  \"inner\"\n"
                      "00001060*[00001000, 00001100)   [00000001-00000040](p00000000, s00000003, "
                      "c00000002)*  func       invalid  unknown   nv ~anal  \"outer\"\n"
                      "00002000 [00002000, 00002100)   [00000003-00000080](p00000000)*  func    "
                      "   invalid  unknown   nv ~anal  \"other\"\n");
    // An empty map: the title alone.
    ScopingFixture empty;
    // The display is on but scope_entries was never filled, so the map stays empty although the
    // store holds scopes.
    empty.f.file->SetDisplayAddrScope();
    EXPECT_EQ(run(empty), "\nAddress -> Scope\n");
    ScopingFixture quiet;
    EXPECT_EQ(run(quiet), "");
}

} // namespace
