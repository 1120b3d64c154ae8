// The declaration coordinate pass over stores and raw triples built in the test: which triples
// survive (the entry must lie in a unit, the unit file map must have the file and the unit's line
// program list it, the first surviving triple of an entry wins), the progress stage, the dump and
// the query by symbol; and the version 1 reader, which knows no file of any unit. The fixture
// tests compare the table of real loads with llvm-dwarfdump.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "objfile/brenmoor_progress.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/dwarf_file_table.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using Coordinate = symbols::CDWARFBaseTypes::DeclarationCoordinate;
using CoordinateRows = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;

// The stages a progress object hears of.
class CoordinateProgress : public CBrenmoorProgress {
public:
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    bool Step(int, int phase, std::int64_t, std::int64_t, int) override {
        heard.insert(phase);
        return true;
    }
    std::set<int> heard;
};

Coordinate MakeCoordinate(std::uint32_t entry, std::uint32_t file, std::uint32_t line) {
    return Coordinate{entry, file, line};
}

// A version 2-5 reader whose units' line programs are the test's: the position of each file
// number in a unit's list, and the numbers the list has.
class CoordinateReader : public dwarf_testing::TestReader {
public:
    using TestReader::TestReader;
    std::int64_t UnitFilePosition(std::uint32_t unit, std::uint32_t file) override {
        const auto found = positions.find({unit, file});
        return found == positions.end() ? -1 : found->second;
    }
    bool HasSourceFile(std::uint32_t unit, std::uint32_t file) override {
        return listed.count({unit, file}) != 0;
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> positions;
    std::set<std::pair<std::uint32_t, std::uint32_t>> listed;
};

// A unit "main.c" with a variable, a function and a typedef, and an entry outside every unit.
// The unit's entries number its files from 1: 1 "/src/main.c", 2 "/src/util.h"; 3 is in the
// unit file map (as "/src/main.c") but the line program does not list it; 4 is nowhere.
struct CoordinateStore : dwarf_testing::ReaderFixture {
    CoordinateStore() {
        auto own = std::make_unique<CoordinateReader>(file);
        lines = own.get();
        reader = std::move(own);
        unit = Add(0x0b, CDWARFEntry::ek_src_file, symbols::kNoEntry, "main.c").index;
        variable = Add(0x20, CDWARFEntry::ek_var, unit, "counter").index;
        function = Add(0x30, CDWARFEntry::ek_func, unit, "compute").index;
        type = Add(0x40, CDWARFEntry::ek_typedef, unit, "scaled").index;
        loose = Add(0x50, CDWARFEntry::ek_var, symbols::kNoEntry, "loose").index;
        main_file = reader->SharedFileTable()->AddFileAutoKey("/src/main.c", nullptr, nullptr);
        util_file = reader->SharedFileTable()->AddFileAutoKey("/src/util.h", nullptr, nullptr);
        for (std::uint32_t n = 1; n <= 3; ++n)
            lines->positions[{0x0b, n}] = n - 1;
        lines->listed = {{0x0b, 1}, {0x0b, 2}};
    }
    // The pass over the raw triples given, in that order, in a fresh load state (whose unit file
    // map the test fills) and into an empty table.
    void Run(const std::vector<Coordinate>& raw) {
        reader->ResetTempState().declaration_coordinates.items = raw;
        auto& map = reader->Passes().unit_files;
        map[{unit, 1}] = main_file;
        map[{unit, 2}] = util_file;
        map[{unit, 3}] = main_file;
        reader->SymbolDeclarationCoordinates().clear();
        reader->AnalyseSymbolCoordinates();
    }
    CoordinateRows Table() {
        CoordinateRows rows;
        for (const Coordinate& c : reader->SymbolDeclarationCoordinates())
            rows.emplace_back(c.start, c.file, c.line);
        return rows;
    }
    std::string Line(std::uint32_t number) {
        std::ostringstream out;
        symbols::WriteEntryLine(At(number), out, symbols::elp_all);
        return out.str();
    }

    CObjFileMuxContext context{*mux, "CoordinateStore"};
    CoordinateReader* lines = nullptr;
    std::uint32_t unit = 0, variable = 0, function = 0, type = 0, loose = 0;
    std::uint32_t main_file = 0, util_file = 0;
};

TEST(SymbolCoordinates, TheFirstSurvivingTripleOfAnEntryWins) {
    CoordinateStore s;
    s.Run({MakeCoordinate(s.variable, 4, 1), MakeCoordinate(s.variable, 3, 2),
           MakeCoordinate(s.variable, 2, 7), MakeCoordinate(s.variable, 1, 9),
           MakeCoordinate(s.function, 1, 11), MakeCoordinate(s.type, 2, 12)});
    EXPECT_EQ(s.Table(), (CoordinateRows{{s.variable, s.util_file, 7},
                                         {s.function, s.main_file, 11},
                                         {s.type, s.util_file, 12}}));
}

TEST(SymbolCoordinates, TriplesOfUnknownEntriesUnitsOrFilesAreDropped) {
    enum Which { the_variable, the_loose_entry, no_entry };
    const struct {
        const char* what;
        Which entry;
        std::uint32_t file;
    } cases[] = {
        {"a file in the unit file map that the line program does not list", the_variable, 3},
        {"a file nobody lists", the_variable, 4},
        {"an entry outside every unit", the_loose_entry, 1},
        {"an entry the store does not have", no_entry, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CoordinateStore s;
        const std::uint32_t entry = c.entry == the_variable      ? s.variable
                                    : c.entry == the_loose_entry ? s.loose
                                                                 : 99;
        s.Run({MakeCoordinate(entry, c.file, 2)});
        EXPECT_TRUE(s.Table().empty());
        // The variable with a listed file is kept.
        s.Run({MakeCoordinate(s.variable, 1, 2)});
        EXPECT_EQ(s.Table().size(), 1u);
    }
}

TEST(SymbolCoordinates, ThePassStartsItsStageOnlyWithTriplesAndAlwaysDumps) {
    CoordinateStore s;
    CoordinateProgress progress;
    s.file->SetProgress(&progress);
    std::ostringstream debug;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&debug);
    const auto dump = [&](const std::vector<Coordinate>& raw) {
        debug.str("");
        s.Run(raw);
        return debug.str();
    };
    // The dump is off: nothing is written.
    EXPECT_EQ(dump({MakeCoordinate(s.variable, 1, 2)}), "");
    const bool heard = progress.heard.count(progress_phase_symbol_coordinates) != 0;
    progress.heard.clear();

    s.file->SetDisplayDeclarationCoordinates();
    EXPECT_EQ(dump({}), "\nSymbol Coordinate Declarations\n");
    EXPECT_EQ(progress.heard.count(progress_phase_symbol_coordinates), 0u);

    // Two files of one unit: the unit's line stands for its first file, the second file is
    // named; each symbol is indented by a tab, and each group ends with an empty line.
    const std::string text = dump({MakeCoordinate(s.variable, 2, 4),
                                   MakeCoordinate(s.function, 1, 5), MakeCoordinate(s.type, 2, 6)});
    ObjFileDebug::SetDebugStream(previous);
    s.file->SetProgress(nullptr);
    EXPECT_TRUE(heard);
    EXPECT_EQ(text, "\nSymbol Coordinate Declarations\n" + s.Line(s.unit) + "\n\t" +
                        s.Line(s.function) + "\n\n/src/util.h\n\t" + s.Line(s.variable) + "\n\t" +
                        s.Line(s.type) + "\n\n");
}

TEST(SymbolCoordinates, OnlyANamedSymbolHasCoordinates) {
    CoordinateStore s;
    s.Run({MakeCoordinate(s.type, 2, 12)});
    CDWARFEntry& entry = s.At(s.type);
    const auto symbol = s.reader->MakeHiSymHandle(*s.mux, &entry);
    const auto named = s.reader->DeclarationCoordinates(symbol);
    EXPECT_EQ((*s.reader->SharedFileTable())[named.first], std::string("/src/util.h"));
    EXPECT_EQ(named.second, 12);
    entry.name = symbols::EmptyText();
    const auto unnamed = s.reader->DeclarationCoordinates(symbol);
    EXPECT_EQ(unnamed.first, handles::NullFileHandle());
    EXPECT_EQ(unnamed.second, 0);
    EXPECT_EQ(s.reader->DeclarationCoordinates(handles::NullHiSymHandle()).second, 0);
}

TEST(SymbolCoordinates, TheVersionOneReaderKnowsNoFileOfAnyUnit) {
    dwarf_testing::ReaderFixture f;
    symbols::CDWARF1 reader(f.file, [](CObjFile*, symbols::CSymbolContext&, symbols::CDWARF&) {
        return std::make_unique<dwarf_testing::TableDIE>();
    });
    // A unit (offset 0x0b) and a variable in it.
    for (const std::uint32_t offset : {0x0bu, 0x20u}) {
        CDWARFEntry e;
        e.offset = offset;
        e.index = static_cast<std::uint32_t>(reader.Entries().size());
        e.parent = e.index == 0 ? symbols::kNoEntry : 0;
        e.symbol_kind = e.index == 0 ? CDWARFEntry::ek_src_file : CDWARFEntry::ek_var;
        reader.Entries().push_back(e);
    }
    for (std::uint32_t n = 0; n < 4; ++n)
        EXPECT_FALSE(reader.HasSourceFile(0x0b, n));
    reader.ResetTempState().declaration_coordinates.items = {MakeCoordinate(1, 1, 3)};
    reader.AnalyseSymbolCoordinates();
    EXPECT_TRUE(reader.SymbolDeclarationCoordinates().empty());
}

} // namespace
