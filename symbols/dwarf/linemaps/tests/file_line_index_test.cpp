// The file/line index and the address records it ties together: after a real load of each GNU
// fixture, both name each other and the index holds every line that llvm-dwarfdump-14 lists
// inside a function; on maps made here, the overlaid records' numbering, the renumbering after a
// middle insertion and the per-overlay maps; and the run of the build by `InitLines`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "objfile/tests/support/fake_obj_file.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/processor/symbol_context.h"
#include "symbols/dwarf/reader/build_state_records.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/scopes/scope_source_stages.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/path_components.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using FileLineElement = CDWARF::FileLineIndexRecord;
using AddressRecord = CDWARF::AddressFileLineScopeRecord;

std::tuple<std::int32_t, std::int32_t, std::int32_t> FileLineKey(const FileLineElement& e) {
    return {static_cast<std::int32_t>(e.file), static_cast<std::int32_t>(e.line),
            static_cast<std::int32_t>(e.address_record)};
}

// Both directions of the link: an element naming a record of "Addr_FileLineScopeMap" names one
// of its file and line whose source index names the element back, or is a statement of another
// line at the record's address, beside the record's own element; and the index is sorted.
void ExpectIndexAndRecordsLinked(CDWARF& reader) {
    const auto& index = reader.FileLineIndex();
    auto& records = reader.AddressFileLineScopeMap();
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (i > 0)
            EXPECT_LT(FileLineKey(index[i - 1]), FileLineKey(index[i])) << i;
        const auto m = static_cast<std::int32_t>(index[i].address_record);
        if (m < 0)
            continue;
        ASSERT_LT(static_cast<std::size_t>(m), records.size()) << i;
        const AddressRecord& r = records[static_cast<std::size_t>(m)];
        if (r.file != index[i].file || r.line != index[i].line) {
            ASSERT_LT(r.file_line, index.size()) << i;
            EXPECT_NE(r.file_line, i) << i;
            EXPECT_EQ(index[r.file_line].address_record, index[i].address_record) << i;
            continue;
        }
        EXPECT_EQ(r.file_line, i) << i;
    }
    for (std::size_t p = 0; p < records.size(); ++p) {
        if (records[p].file_line == CDWARF::kNoSourceIndex)
            continue;
        ASSERT_LT(records[p].file_line, index.size()) << p;
        EXPECT_EQ(index[records[p].file_line].address_record, p) << p;
    }
}

// --- Real loads.

struct LineMapLoad {
    explicit LineMapLoad(const std::string& elf) : loaded(manager, 0, elf) {
        if (loaded.main_owner == 0)
            return;
        CObjFile* file = loaded.mux->FileOfOwner(loaded.main_owner);
        context = std::make_unique<CObjFileMuxContext>(*loaded.mux, "LineMaps");
        reader = dynamic_cast<CDWARF*>(loaded.mux->HiSymbolTableOf(file));
        if (reader != nullptr)
            reader->Process();
    }
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram loaded;
    std::unique_ptr<CObjFileMuxContext> context;
    CDWARF* reader = nullptr;
};

// A row of llvm-dwarfdump's line tables: its address, the base name of its file and its line.
struct DumpedLineRow {
    std::uint64_t address;
    std::string file;
    std::uint32_t line;
};

std::vector<DumpedLineRow> DumpedLineRows(const std::string& elf) {
    const std::regex table(R"(^debug_line\[0x[0-9a-f]+\])");
    const std::regex entry(R"(^file_names\[\s*(\d+)\]:)");
    const std::regex name(R"re(^\s+name:\s+"(.*)"$)re");
    const std::regex row(R"(^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+(\d+)\s+\d+\s+\d+\s*(.*)$)");
    std::vector<DumpedLineRow> rows;
    std::map<std::uint32_t, std::string> names;
    std::uint32_t current = 0;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-line '" + elf + "'"))) {
        if (std::regex_search(l, m, table)) {
            names.clear();
        } else if (std::regex_search(l, m, entry)) {
            current = static_cast<std::uint32_t>(std::stoul(m[1]));
        } else if (std::regex_match(l, m, name)) {
            names[current] = symbols::BaseName(m[1].str().c_str());
        } else if (std::regex_match(l, m, row) &&
                   m[4].str().find("end_sequence") == std::string::npos) {
            const auto file = names.find(static_cast<std::uint32_t>(std::stoul(m[3])));
            if (file != names.end())
                rows.push_back({std::stoull(m[1], nullptr, 16), file->second,
                                static_cast<std::uint32_t>(std::stoul(m[2]))});
        }
    }
    return rows;
}

// The [low, high) ranges of the functions that llvm-dwarfdump lists with a low and high pc.
std::vector<std::pair<std::uint64_t, std::uint64_t>> DumpedFunctionRanges(const std::string& elf) {
    const std::regex tag(R"(^0x[0-9a-f]+:\s+(DW_TAG_\w+))");
    const std::regex pc(R"(^\s+DW_AT_(low|high)_pc\s+\(0x([0-9a-f]+)\)$)");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    bool function = false;
    std::uint64_t low = 0, high = 0;
    const auto finish = [&] {
        if (function && low < high)
            ranges.emplace_back(low, high);
        low = high = 0;
    };
    std::smatch m;
    for (const std::string& l : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " --debug-info '" + elf + "'"))) {
        if (std::regex_search(l, m, tag)) {
            finish();
            function = m[1] == "DW_TAG_subprogram";
        } else if (function && std::regex_match(l, m, pc)) {
            (m[1] == "low" ? low : high) = std::stoull(m[2], nullptr, 16);
        }
    }
    finish();
    return ranges;
}

TEST(DWARFFileLineIndex, ARealLoadLinksIndexAndRecordsAndIndexesEveryLineInAFunction) {
    int programs = 0;
    for (const auto& fixture : dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST)) {
        // The decoder does not yet take every form of clang's units.
        if (fixture.name.rfind("clang", 0) == 0)
            continue;
        SCOPED_TRACE(fixture.name);
        LineMapLoad load(fixture.elf);
        ASSERT_NE(load.reader, nullptr);
        CDWARF& reader = *load.reader;
        EXPECT_TRUE(reader.LinesRead());
        ASSERT_FALSE(reader.FileLineIndex().empty());
        ExpectIndexAndRecordsLinked(reader);
        // Without overlays every element names a record of the non-overlaid map.
        for (const FileLineElement& e : reader.FileLineIndex())
            EXPECT_GE(static_cast<std::int32_t>(e.address_record), 0);

        std::set<std::pair<std::string, std::uint32_t>> indexed;
        symbols::CDWARFFileTable& files = *reader.SharedFileTable();
        for (const FileLineElement& e : reader.FileLineIndex()) {
            const char* name = files.Store().NameAt(e.file);
            indexed.emplace(symbols::BaseName(name == nullptr ? "" : name), e.line);
        }
        // A row counts where it is the only line at its address: the map keeps one record an
        // address.
        const std::vector<DumpedLineRow> rows = DumpedLineRows(fixture.elf);
        std::map<std::uint64_t, std::set<std::pair<std::string, std::uint32_t>>> at_address;
        for (const DumpedLineRow& r : rows)
            at_address[r.address].emplace(r.file, r.line);
        const auto functions = DumpedFunctionRanges(fixture.elf);
        ASSERT_FALSE(functions.empty());
        int checked = 0;
        for (const DumpedLineRow& r : rows) {
            const bool in_function =
                std::any_of(functions.begin(), functions.end(), [&](const auto& f) {
                    return f.first <= r.address && r.address < f.second;
                });
            if (!in_function || at_address[r.address].size() != 1)
                continue;
            EXPECT_EQ(indexed.count({r.file, r.line}), 1u)
                << r.file << ":" << r.line << " at " << std::hex << r.address;
            ++checked;
        }
        EXPECT_GT(checked, 10);
        ++programs;
    }
    EXPECT_GE(programs, 8);
}

// The dumps of a load in operating mode 1 print each map's header, and as many lines as the maps
// have elements.
TEST(DWARFFileLineIndex, ALoadInOperatingMode1DumpsItsMaps) {
    const auto fixtures = dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
    const auto cxx = std::find_if(fixtures.begin(), fixtures.end(),
                                  [](const auto& f) { return f.name.rfind("cxx", 0) == 0; });
    ASSERT_NE(cxx, fixtures.end());
    std::ostringstream text;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&text);
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 0);
    mux->SetOperatingMode(1);
    mux->SetDisplayFileLineIndex();
    mux->SetDisplayAddrFileLineScope();
    mux->SetDisplayScopeAddrs();
    mux->SetDisplayTempSAddrScope();
    mux->SetDisplayProxyStaticMap();
    mux->SetDisplayStaticProxyMap();
    const std::uint32_t owner = mux->LoadProgram(cxx->elf, true, false, false, nullptr).second;
    ASSERT_NE(owner, 0u);
    const CObjFileMuxContext context(*mux, "LineMapDumps");
    auto* reader = dynamic_cast<CDWARF*>(mux->HiSymbolTableOf(mux->FileOfOwner(owner)));
    ASSERT_NE(reader, nullptr);
    reader->Process();
    ObjFileDebug::SetDebugStream(previous);
    const std::vector<std::string> lines = test_support::output_lines(text.str());
    const auto count = [&](const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    };
    EXPECT_EQ(count("      (Scope, [Start, End] )"), 1);
    EXPECT_EQ(count("Temp\tStart Address -> Scope"), 1);
    EXPECT_EQ(count("       Address      File[Line]    ScopeIdx   FLIdx(AFLSIdx)   LSAddr    "
                    "LEAddr"),
              1);
    const auto index = std::find(lines.begin(), lines.end(),
                                 "      (File[Line]  AFLSIx) ->  Address      File[Line]      "
                                 "Scope             FLIdx   LSAddr   LEAddr");
    ASSERT_NE(index, lines.end());
    // One line an element, none naming a record it does not have.
    const std::size_t elements = reader->FileLineIndex().size();
    ASSERT_GT(static_cast<std::size_t>(lines.end() - index), elements);
    for (std::size_t i = 0; i < elements; ++i)
        EXPECT_EQ(index[1 + static_cast<std::ptrdiff_t>(i)].find("none"), std::string::npos);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find(" *** ") != std::string::npos; }),
        0);
}

// --- Maps made here.

// The stage records of the line lists by progress id.
const CDWARF::Stage& LineMapStage(int id) {
    for (int which = 1; which <= 2; ++which) {
        const CDWARF::StageList& list = CDWARF::LineStageList(which);
        for (const CDWARF::Stage* s = list.first; s != list.end; ++s)
            if (s->progress_id == id)
                return *s;
    }
    ADD_FAILURE() << id;
    return *CDWARF::LineStageList(1).first;
}

// A reader with one function entry outside the overlays (offset 0x400), and units at 0x100 and
// 0x200 placed in overlays 5 and 7.
struct OverlayLineMaps {
    OverlayLineMaps() {
        f.Add(0x400, CDWARFEntry::ek_func, symbols::kNoEntry, "f");
        symbols::OverlayPlacement overlaid;
        overlaid.area = 1;
        overlaid.overlay = 5;
        f.reader->OffsetSteps().Set(0x100, overlaid);
        overlaid.overlay = 7;
        f.reader->OffsetSteps().Set(0x200, overlaid);
        f.reader->OffsetSteps().Set(
            0x300, symbols::OverlayPlacement{symbols::kNotInOverlayArea, symbols::kAnyOverlay, 0});
    }
    // A record of the function at the address.
    void AddRecord(std::uint64_t address, std::uint32_t file, std::uint32_t line) {
        AddressRecord r(address, CDWARF::kNoSourceIndex, 0);
        r.file = file;
        r.line = line;
        f.reader->AddressFileLineScopeMap().Insert(r);
    }
    void AddOverlaid(std::uint32_t unit, std::uint64_t address, std::uint32_t file,
                     std::uint32_t line) {
        AddressRecord r(address, CDWARF::kNoSourceIndex, 0);
        r.file = file;
        r.line = line;
        r.payload.flag = 1;
        State().Group(unit).ov_addr_file_line_scope_map.Insert(r);
    }
    symbols::LineProcessingState& State() { return f.reader->ProcessingTables().line_state; }
    bool Run(int id) {
        const CDWARF::Stage& stage = LineMapStage(id);
        return (f.reader.get()->*(stage.step))(stage);
    }
    dwarf_testing::ReaderFixture f;
};

std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> Keys(CDWARF& reader) {
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> keys;
    for (const FileLineElement& e : reader.FileLineIndex())
        keys.push_back(FileLineKey(e));
    return keys;
}

TEST(DWARFFileLineIndex, NonOverlaidRecordsIndexByFileLineAndPosition) {
    OverlayLineMaps m;
    m.AddRecord(0x1000, 2, 10);
    m.AddRecord(0x1004, 1, 5);
    m.AddRecord(0x1008, 1, 5);
    m.AddRecord(0x100c, 2, 3);
    // A record of code in an overlay is left to the overlays' stages.
    CDWARFEntry& g = m.f.Add(0x180, CDWARFEntry::ek_func, symbols::kNoEntry, "g");
    AddressRecord inside(0x1010, CDWARF::kNoSourceIndex, g.index);
    inside.file = 1;
    inside.line = 1;
    m.f.reader->AddressFileLineScopeMap().Insert(inside);
    EXPECT_TRUE(m.Run(47426));
    EXPECT_EQ(m.State().file_lines.size(), 2u);
    EXPECT_TRUE(m.Run(47427));
    EXPECT_EQ(Keys(*m.f.reader), (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
                                     {1, 5, 1}, {1, 5, 2}, {2, 3, 3}, {2, 10, 0}}));
    ExpectIndexAndRecordsLinked(*m.f.reader);
    EXPECT_EQ(m.f.reader->AddressFileLineScopeMap()[4].file_line, CDWARF::kNoSourceIndex);
    EXPECT_GE(m.f.reader->FileLineIndex().capacity(), 5u);
}

TEST(DWARFFileLineIndex, OverlaidRecordsNumberDownwardsAndSortFirst) {
    OverlayLineMaps m;
    m.AddRecord(0x1000, 1, 5);
    m.AddRecord(0x1004, 4, 4);
    m.AddRecord(0x1008, 9, 1);
    m.AddOverlaid(0x100, 0x9000, 1, 5);
    m.AddOverlaid(0x100, 0x9004, 3, 1);
    m.AddOverlaid(0x100, 0x9008, 2, 3);
    m.AddOverlaid(0x200, 0xa000, 1, 5);
    m.AddOverlaid(0x200, 0xa004, 4, 4);
    EXPECT_TRUE(m.Run(47426));
    EXPECT_TRUE(m.Run(47427));
    EXPECT_TRUE(m.Run(47428));
    // Each overlaid element went in before non-overlaid ones: those records name their new places.
    EXPECT_EQ(Keys(*m.f.reader), (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
                                     {1, 5, -4},
                                     {1, 5, -1},
                                     {1, 5, 0},
                                     {2, 3, -3},
                                     {3, 1, -2},
                                     {4, 4, -5},
                                     {4, 4, 1},
                                     {9, 1, 2}}));
    ExpectIndexAndRecordsLinked(*m.f.reader);

    EXPECT_TRUE(m.Run(47429));
    auto& maps = m.f.reader->OverlayLineMaps();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].overlay, 5u);
    EXPECT_EQ(maps[0].first_position, 0u);
    EXPECT_EQ(maps[0].map.size(), 3u);
    EXPECT_EQ(maps[1].overlay, 7u);
    EXPECT_EQ(maps[1].first_position, 3u);
    EXPECT_EQ(maps[0].map.name, "ov_addr_file_line_scope_map");
    EXPECT_TRUE(m.State().groups.empty());
    // Each overlaid record's source index names its element, whose map index names it back.
    const auto& index = m.f.reader->FileLineIndex();
    for (const auto& record : maps)
        for (std::size_t k = 0; k < record.map.size(); ++k) {
            const AddressRecord& r = record.map[k];
            ASSERT_LT(r.file_line, index.size());
            EXPECT_EQ(static_cast<std::int32_t>(index[r.file_line].address_record),
                      -1 - static_cast<std::int32_t>(record.first_position + k));
            EXPECT_EQ(index[r.file_line].file, r.file);
            EXPECT_EQ(index[r.file_line].line, r.line);
            std::size_t position = 99;
            EXPECT_EQ(m.f.reader->OverlayRecordOf(
                          static_cast<std::uint32_t>(record.first_position + k), position),
                      &record);
            EXPECT_EQ(position, k);
        }
    std::size_t position = 0;
    EXPECT_EQ(m.f.reader->OverlayRecordOf(5, position), nullptr);
}

TEST(DWARFFileLineIndex, WithoutOverlaysTheOverlayStagesHaveNoWork) {
    OverlayLineMaps m;
    m.AddRecord(0x1000, 1, 5);
    std::int64_t step = 0;
    EXPECT_EQ(m.f.reader->OverlayUnitEstimate(step), 0);
    EXPECT_EQ(m.f.reader->OverlayLinkEstimate(step), 0);
    EXPECT_TRUE(m.Run(47426));
    EXPECT_TRUE(m.Run(47427));
    const auto before = Keys(*m.f.reader);
    EXPECT_TRUE(m.Run(47428));
    EXPECT_TRUE(m.Run(47429));
    EXPECT_EQ(Keys(*m.f.reader), before);
    EXPECT_TRUE(m.f.reader->OverlayLineMaps().empty());
}

// A record without a scope goes in among the others: those after it keep their elements, and
// records whose source index is none or beyond the index are passed over.
TEST(DWARFFileLineIndex, AnUnscopedInsertionRenumbersTheRecordsAfterIt) {
    OverlayLineMaps m;
    m.AddRecord(0x1000, 1, 5);
    m.AddRecord(0x2000, 1, 6);
    m.AddRecord(0x3000, 1, 7);
    EXPECT_TRUE(m.Run(47426));
    EXPECT_TRUE(m.Run(47427));
    auto& records = m.f.reader->AddressFileLineScopeMap();
    AddressRecord stray(0x3800, CDWARF::kNoSourceIndex, 0);
    records.Insert(stray);
    AddressRecord beyond(0x3900, 1000, 0);
    records.Insert(beyond);
    m.f.reader->InsertUnscopedAddressRecord(0x1800, ~std::uint32_t(0), 0, 0, 0);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].start, 0x1800u);
    EXPECT_EQ(records[1].file_line, CDWARF::kNoSourceIndex);
    EXPECT_EQ(records[1].scope, symbols::kNoEntry);
    EXPECT_EQ(records[1].payload.flag, 1);
    const auto& index = m.f.reader->FileLineIndex();
    ASSERT_EQ(index.size(), 3u);
    for (std::size_t i = 0; i < index.size(); ++i) {
        ASSERT_LT(index[i].address_record, records.size());
        EXPECT_EQ(records[index[i].address_record].file_line, i);
        EXPECT_EQ(records[index[i].address_record].line, index[i].line);
    }
    EXPECT_EQ(index[0].address_record, 0u);
    EXPECT_EQ(index[1].address_record, 2u);
    EXPECT_EQ(records[5].file_line, 1000u);
    // A second record at the same address is not inserted.
    m.f.reader->InsertUnscopedAddressRecord(0x1800, 3, 3, 0, 0);
    EXPECT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].file, ~std::uint32_t(0));
}

// A map index read from the index that names no record is not followed.
TEST(DWARFFileLineIndex, ElementsNamingNoRecordAreNotFollowed) {
    OverlayLineMaps m;
    m.AddRecord(0x1000, 1, 5);
    m.f.reader->FileLineIndex().push_back({0, 1, 77});
    m.f.reader->FileLineIndex().push_back({0, 2, 0x80000000u});
    EXPECT_TRUE(m.Run(47426));
    EXPECT_TRUE(m.Run(47427));
    EXPECT_EQ(m.f.reader->FileLineIndex().size(), 3u);
    EXPECT_EQ(m.f.reader->AddressFileLineScopeMap()[0].file_line, 2u);
    EXPECT_TRUE(m.Run(47429));
}

// --- Overlaid units through the whole build.

// A file with two overlay areas, [0x9000, 0xa000) holding overlay 5 and [0xa000, 0xb000)
// holding overlay 7, each overlay loaded at its area's start.
class OverlaidLineFile : public objfile_testing::FakeObjFile {
public:
    OverlaidLineFile(const std::string& path, CObjFileMux& mux)
        : FakeObjFile(std::make_shared<objfile_testing::NamedRawFile>(path, 7), mux,
                      {{".text", 0x1000, 0x1000, objfile_testing::fake_code_section}}) {}
    int OverlayAreas(std::vector<handles::OverlayAreaHandle>& out) override {
        out = {handles::MakeOverlayAreaHandle(1), handles::MakeOverlayAreaHandle(2)};
        return 2;
    }
    int Overlays(const handles::OverlayAreaHandle& area,
                 std::vector<handles::OverlayHandle>& out) override {
        out = {handles::MakeOverlayHandle(handles::HandleId(area) == 1 ? 5 : 7)};
        return 1;
    }
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle& h) override {
        return handles::HandleId(h) == 1 ? 0x9000 : 0xa000;
    }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle& h) override {
        return StartAddrImpl(h) + 0x1000;
    }
    std::uint64_t StartAddrImpl(const handles::OverlayHandle& h) override {
        return handles::HandleId(h) == 5 ? 0x9000 : 0xa000;
    }
};

struct OverlaidLineProgram {
    OverlaidLineProgram() {
        manager.SetPathOpener([](const std::string& path, CObjFileMux& m) {
            return std::shared_ptr<CObjFile>(std::make_shared<OverlaidLineFile>(path, m));
        });
        mux = CObjFileMux::Create(&manager, 1, 1);
        mux->LoadProgram("/work/overlaid.elf", true, true, false, nullptr);
        reader = std::make_unique<dwarf_testing::TestReader>(mux->PrimaryFile());
    }
    // An entry numbered by its position, with code at [start, end).
    CDWARFEntry& Add(std::uint32_t offset, int kind, std::uint32_t parent, std::uint64_t start,
                     std::uint64_t end) {
        CDWARFEntry e;
        e.offset = offset;
        e.index = static_cast<std::uint32_t>(reader->Entries().size());
        e.symbol_kind = static_cast<std::uint8_t>(kind);
        e.parent = parent;
        e.name = "";
        e.value_kind = CDWARFEntry::vk_av;
        e.value = start;
        e.value2 = end;
        return reader->Entries().push_back(e);
    }
    symbols::LineProcessingState& State() { return reader->ProcessingTables().line_state; }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::unique_ptr<dwarf_testing::TestReader> reader;
};

TEST(DWARFFileLineIndex, OverlayAreasMakePseudoEntriesThatMarkTheirOverlays) {
    OverlaidLineProgram p;
    CDWARF& r = *p.reader;
    r.MakeOverlayAreaEntries();
    ASSERT_EQ(r.OverlayAreaEntries().size(), 2u);
    const CDWARFEntry& area = *r.OverlayAreaEntries().At(1);
    EXPECT_EQ(area.value, 0xa000u);
    EXPECT_EQ(area.value2, 0xb000u);
    EXPECT_EQ(area.target, 2u);
    EXPECT_EQ(area.index, symbols::kNoEntry);
    EXPECT_EQ(area.parent, symbols::kNoEntry);
    EXPECT_EQ(area.symbol_kind, CDWARFEntry::ek_invalid);
    EXPECT_EQ(area.FlagBytes(), (std::array<std::uint8_t, 4>{0xbf, 0x3e, 0x1e, 0}));
    r.MakeOverlayAreaEntries();
    EXPECT_EQ(r.OverlayAreaEntries().size(), 2u);

    symbols::OverlayPlacement overlaid{1, 5, 0};
    r.OffsetSteps().Set(0x100, overlaid);
    CDWARFEntry& unit = p.Add(0x100, CDWARFEntry::ek_src_file, symbols::kNoEntry, 0x9000, 0x9100);
    CDWARFEntry& f = p.Add(0x110, CDWARFEntry::ek_func, unit.index, 0x9000, 0x9080);
    CDWARFEntry& empty = p.Add(0x120, CDWARFEntry::ek_func, unit.index, 0x9080, 0x9080);
    r.OverlayUnitState(0x100, empty, symbols::LinePayload());
    EXPECT_TRUE(p.State().groups.empty());
    r.OverlayUnitState(0x100, f, symbols::LinePayload());
    ASSERT_EQ(p.State().groups.count(0x100), 1u);
    EXPECT_EQ(p.State().groups.at(0x100).scopes.size(), 1u);
    r.MarkOverlaidScope(0x100, empty);
    r.MarkOverlaidScope(0x100, f);
    const symbols::ScopeMarkMap& marks = p.State().OverlayScopes(5);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks.at(&f), 0);
    EXPECT_EQ(marks.at(r.OverlayAreaEntries().At(0)), 1);
}

// Scopes and rows of two overlaid units and one outside the overlays, from the scope list to
// the finished maps.
TEST(DWARFFileLineIndex, OverlaidUnitsEndInTheirOverlaysMaps) {
    OverlaidLineProgram p;
    CDWARF& r = *p.reader;
    r.StartReaderLoad();
    r.OffsetSteps().Set(0x100, symbols::OverlayPlacement{1, 5, 0});
    r.OffsetSteps().Set(0x200, symbols::OverlayPlacement{2, 7, 0});
    r.OffsetSteps().Set(
        0x300, symbols::OverlayPlacement{symbols::kNotInOverlayArea, symbols::kAnyOverlay, 0});
    const std::uint32_t u1 =
        p.Add(0x100, CDWARFEntry::ek_src_file, symbols::kNoEntry, 0x9000, 0x9100).index;
    const std::uint32_t f1 = p.Add(0x110, CDWARFEntry::ek_func, u1, 0x9000, 0x9100).index;
    const std::uint32_t u2 =
        p.Add(0x200, CDWARFEntry::ek_src_file, symbols::kNoEntry, 0xa000, 0xa100).index;
    const std::uint32_t f2 = p.Add(0x210, CDWARFEntry::ek_func, u2, 0xa000, 0xa100).index;
    const std::uint32_t u3 =
        p.Add(0x300, CDWARFEntry::ek_src_file, symbols::kNoEntry, 0x1000, 0x1100).index;
    const std::uint32_t f3 = p.Add(0x310, CDWARFEntry::ek_func, u3, 0x1000, 0x1100).index;
    for (const std::uint32_t scope : {f1, f2, f3})
        r.CommonState()->scopes.Insert(scope);
    r.CollectAddressScopes();
    EXPECT_EQ(p.State().groups.size(), 2u);
    EXPECT_EQ(p.State().global_group.scopes.size(), 1u);
    const auto row = [&](std::uint32_t unit, std::uint64_t address, std::uint32_t line) {
        symbols::LineValue& v = p.State().Group(unit).rows[address];
        v.file_line = {1, line};
    };
    row(0x100, 0x9000, 10);
    row(0x100, 0x9010, 11);
    row(0x100, 0x9020, 12);
    row(0x200, 0xa000, 20);
    row(0x200, 0xa010, 21);
    AddressRecord outside(0x1000, CDWARF::kNoSourceIndex, f3);
    outside.file = 1;
    outside.line = 11;
    r.AddressFileLineScopeMap().Insert(outside);
    EXPECT_TRUE(r.InitLines());
    EXPECT_TRUE(r.LinesRead());

    // Each overlay's address starts a record of no file and no scope.
    auto& records = r.AddressFileLineScopeMap();
    ASSERT_EQ(records.size(), 3u);
    for (const std::size_t i : {1, 2}) {
        EXPECT_EQ(records[i].start, i == 1 ? 0x9000u : 0xa000u);
        EXPECT_EQ(records[i].file, ~std::uint32_t(0));
        EXPECT_EQ(records[i].scope, symbols::kNoEntry);
        EXPECT_EQ(records[i].file_line, CDWARF::kNoSourceIndex);
    }
    const auto& maps = r.OverlayLineMaps();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].map.size(), 3u);
    EXPECT_EQ(maps[0].map[0].scope, f1);
    EXPECT_EQ(maps[1].first_position, 3u);
    EXPECT_EQ(Keys(r),
              (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
                  {1, 10, -1}, {1, 11, -2}, {1, 11, 0}, {1, 12, -3}, {1, 20, -4}, {1, 21, -5}}));
    ExpectIndexAndRecordsLinked(r);
    const auto& index = r.FileLineIndex();
    for (const auto& record : maps)
        for (const AddressRecord& a : record.map) {
            ASSERT_LT(a.file_line, index.size());
            EXPECT_EQ(index[a.file_line].line, a.line);
        }
}

// --- The build's run.

TEST(DWARFFileLineIndex, InitLinesRunsOnceAfterTheLoadHasStarted) {
    OverlayLineMaps m;
    CDWARF& r = *m.f.reader;
    m.AddRecord(0x1000, 1, 5);
    // Before the load nothing is built.
    EXPECT_TRUE(r.InitLines());
    EXPECT_TRUE(m.f.reader->stages_run.empty());
    EXPECT_FALSE(r.LinesRead());
    r.StartReaderLoad();
    m.AddRecord(0x1000, 1, 5);
    m.State().Group(0x100);
    EXPECT_TRUE(r.InitLines());
    EXPECT_TRUE(r.LinesRead());
    EXPECT_EQ(r.FileLineIndex().size(), 1u);
    // The map-building state is released.
    EXPECT_TRUE(m.State().groups.empty());
    EXPECT_TRUE(m.State().file_lines.empty());
    const std::size_t runs = m.f.reader->stages_run.size();
    EXPECT_TRUE(r.InitLines());
    EXPECT_EQ(m.f.reader->stages_run.size(), runs);
    EXPECT_EQ(r.FileLineIndex().size(), 1u);
}

TEST(DWARFFileLineIndex, AStoppedListEndsTheBuildWithoutLines) {
    OverlayLineMaps m;
    CDWARF& r = *m.f.reader;
    r.StartReaderLoad();
    m.AddRecord(0x1000, 1, 5);
    m.f.reader->failing_stages = {47427};
    EXPECT_TRUE(r.InitLines());
    EXPECT_EQ(r.LineState(), 0);
    EXPECT_TRUE(r.LinesRead());
    // The second list did not run; the state is released all the same.
    EXPECT_EQ(std::count(m.f.reader->stages_run.begin(), m.f.reader->stages_run.end(), 47428), 0);
    EXPECT_TRUE(m.State().file_lines.empty());
}

} // namespace
