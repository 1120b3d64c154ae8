// A reader's run of passes over its own processor, context and tables: once, also when it fails,
// and with the structures of its units in equivalence classes.

#include "symbols/dwarf/processor/reader_processing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::WalkStep;

// A version reader whose debug information is a walk, replayed through the reader's own
// processor; it records the version hooks the run calls.
class WalkingReader : public dwarf_testing::TestReader {
public:
    using TestReader::TestReader;
    void ReadDebugInfo() override {
        hooks.push_back("ReadDebugInfo");
        if (fail_reading)
            throw std::runtime_error("unreadable");
        dwarf_testing::RunWalkOn(*SymbolContext().Processor(), SymbolContext(), steps);
        if (TempState() != nullptr)
            read_references = TempState()->refs_to_specs.items;
    }
    // The source maps, the load's largest part, are built once the workspace is gone.
    bool InitLines() override {
        workspace_at_lines.push_back(TempState() != nullptr);
        return TestReader::InitLines();
    }
    void ReadLineTables() override { hooks.push_back("ReadLineTables"); }
    void AnalyseMacros() override { hooks.push_back("AnalyseMacros"); }
    void AnalyseFunctions() override { hooks.push_back("AnalyseFunctions"); }
    void FinishBuild() override { hooks.push_back("FinishBuild"); }

    std::vector<WalkStep> steps;
    std::vector<std::string> hooks;
    bool fail_reading = false;
    // The references the reading recorded, and whether the workspace was there at each build
    // of the source maps.
    std::vector<symbols::CDWARFBaseTypes::RefToSpec> read_references;
    std::vector<bool> workspace_at_lines;
};

struct ReaderProcessing : ::testing::Test {
    ReaderProcessing() : reader(fixture.file) {}
    dwarf_testing::ReaderFixture fixture;
    WalkingReader reader;
};

TEST_F(ReaderProcessing, RunsItsPassesOnceAndAnswersTheFileTable) {
    reader.steps = ParseWalk("P 1\nD unit 0x0b 0 name=a.c\nO\n"
                             "D struct 0x20 1 name=P size=4 file=1 line=2\nO\n"
                             "D member 0x28 2 name=x vk=1 value=0 type=0x40\nL 2 0\nL 1 1\n"
                             "D var 0x30 1 name=f spec=0x40 vk=1 value=3\nL 3 1\n"
                             "D base 0x40 1 name=int enc=5 size=4\nL 4 0\nL 0 1\n"
                             "D unit 0x50 0 name=b.c\nO\n"
                             "D struct 0x60 1 name=P size=8\nO\n"
                             "D member 0x68 2 name=y vk=1 value=0\nL 7 0\nL 6 0\nL 5 0\nR\n");
    const auto table = reader.Process();
    EXPECT_EQ(table, reader.SharedFileTable());
    EXPECT_TRUE(reader.LoadStarted());
    EXPECT_EQ(reader.hooks,
              (std::vector<std::string>{"ReadDebugInfo", "ReadLineTables", "AnalyseMacros",
                                        "AnalyseFunctions", "FinishBuild"}));
    ASSERT_EQ(reader.Entries().size(), 8u);
    EXPECT_EQ(reader.RawElements(), 8);
    EXPECT_EQ(reader.label_maps, 1);
    // The forward reference was applied with the entry it names once the reading met it.
    ASSERT_EQ(reader.read_references.size(), 1u);
    EXPECT_EQ(reader.read_references[0].target, 4u);
    EXPECT_EQ(reader.read_references[0].target_is_index, 1);
    // The load's workspace is released before the source maps are built, and stays so.
    EXPECT_EQ(reader.workspace_at_lines, std::vector<bool>{false});
    EXPECT_EQ(reader.TempState(), nullptr);
    // The two structures of one name each make a class of their own.
    ASSERT_NE(reader.StructureEquivalence(), nullptr);
    const auto& classes = reader.StructureEquivalence()->classes.at("P");
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].items, std::vector<std::uint32_t>{1});
    EXPECT_EQ(classes[1].items, std::vector<std::uint32_t>{6});
    EXPECT_EQ(reader.StructureEquivalence()->representatives, (std::set<std::uint32_t>{1, 6}));

    // A second call only answers the table.
    EXPECT_EQ(reader.Process(), table);
    EXPECT_EQ(reader.hooks.size(), 5u);
    EXPECT_EQ(reader.label_maps, 1);
}

TEST_F(ReaderProcessing, AFailedOrEmptyRunIsNotRepeated) {
    reader.fail_reading = true;
    EXPECT_THROW(reader.Process(), std::runtime_error);
    EXPECT_TRUE(reader.LoadStarted());
    EXPECT_EQ(reader.Process(), reader.SharedFileTable());
    EXPECT_EQ(reader.hooks, std::vector<std::string>{"ReadDebugInfo"});

    WalkingReader empty(fixture.file);
    try {
        empty.Process();
        ADD_FAILURE() << "no abort";
    } catch (const ObjFile::processing_aborted& e) {
        EXPECT_STREQ(e.what(), "processing aborted");
    }
    EXPECT_EQ(empty.label_maps, 0);
    EXPECT_EQ(empty.Process(), empty.SharedFileTable());
    EXPECT_EQ(empty.hooks.size(), 4u); // up to the analysis passes, not FinishBuild
}

// The lowest start of a function's range pieces that hold an address answers the same from the
// workspace and, once the load has released it, from what was kept of it.
TEST_F(ReaderProcessing, TheLowestPieceStartOutlivesTheWorkspace) {
    using symbols::CDWARFEntry;
    CDWARFEntry& unit = fixture.Add(0x0b, CDWARFEntry::ek_src_file);
    CDWARFEntry& pieced = fixture.Add(0x20, CDWARFEntry::ek_func, unit.index);
    CDWARFEntry& plain = fixture.Add(0x30, CDWARFEntry::ek_func, unit.index);
    CDWARFEntry& unplaced = fixture.Add(0x40, CDWARFEntry::ek_func, unit.index);
    symbols::CDWARFBaseTypes::temp_s& state = fixture.reader->ResetTempState();
    const auto piece = [](std::uint64_t value, int kind) {
        CDWARFEntry e;
        e.value = value;
        e.value_kind = static_cast<std::uint8_t>(kind);
        return e;
    };
    state.synthetic[2][pieced.index].push_back(piece(0x2000, CDWARFEntry::vk_av));
    state.synthetic[2][pieced.index].push_back(piece(0x800, CDWARFEntry::vk_av));
    // A piece without an address does not count, however low its value.
    state.synthetic[2][pieced.index].push_back(piece(0x10, CDWARFEntry::vk_nv));
    state.synthetic[2][unplaced.index].push_back(piece(0x10, CDWARFEntry::vk_nv));
    const struct {
        const CDWARFEntry* function;
        std::uint64_t start;
        std::uint64_t lowest;
    } cases[] = {
        {&pieced, 0x1000, 0x800},
        {&pieced, 0x400, 0x400},
        {&plain, 0x3000, 0x3000},
        {&unplaced, 0x3000, 0x3000},
    };
    for (const bool released : {false, true}) {
        if (released)
            fixture.reader->ReleaseProcessingState(false);
        ASSERT_EQ(fixture.reader->TempState() == nullptr, released);
        for (const auto& c : cases)
            EXPECT_EQ(fixture.reader->LowestPieceStart(*c.function, c.start), c.lowest)
                << std::hex << c.function->offset << " from " << c.start << " released "
                << released;
    }
}

// The classes of which a later part holds more than the data members (here a member function in
// the third unit's "P"; "Q" is alike in every unit) are noted by their first parts: a member
// listing may leave the later parts of the others unread.
TEST_F(ReaderProcessing, TheClassesWhoseLaterPartsHoldMoreThanDataAreNoted) {
    std::string walk;
    int next = 0;
    // Each line processes one entry (numbered in turn) and, with `link`, links it as the
    // sibling walk of the reading would.
    const auto entry = [&](const std::string& line, const char* link) {
        const int number = next++;
        walk += line + "\n";
        return
            [&walk, number, link]() { walk += "L " + std::to_string(number) + " " + link + "\n"; };
    };
    for (int unit = 0; unit < 3; ++unit) {
        // The unit's entries lie at 0xN0b, 0xN20, ... in the unit's own 0x100 bytes.
        const std::string at = "0x" + std::to_string(unit + 1);
        const auto link_unit = entry(
            "D unit " + at + "0b 0 name=u" + std::to_string(unit) + ".c\nO", unit == 2 ? "0" : "1");
        const auto link_p = entry("D struct " + at + "20 1 name=P size=4\nO", "1");
        entry("D member " + at + "28 2 name=x vk=1 value=0", unit == 2 ? "1" : "0")();
        if (unit == 2)
            entry("D func " + at + "30 2 name=get decl=1", "0")();
        link_p();
        const auto link_q = entry("D struct " + at + "40 1 name=Q size=4\nO", "0");
        entry("D member " + at + "48 2 name=y vk=1 value=0", "0")();
        link_q();
        link_unit();
    }
    reader.steps = ParseWalk(walk + "R\n");
    reader.Process();
    ASSERT_NE(reader.StructureEquivalence(), nullptr);
    const auto& tables = *reader.StructureEquivalence();
    ASSERT_EQ(tables.classes.at("P").size(), 1u);
    ASSERT_EQ(tables.classes.at("Q").size(), 1u);
    const std::vector<std::uint32_t> p = tables.classes.at("P")[0].items;
    const std::vector<std::uint32_t> q = tables.classes.at("Q")[0].items;
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(tables.classes_with_more, std::set<std::uint32_t>{p.front()});
    EXPECT_FALSE(reader.CopiesHoldDataOnly(p.front()));
    EXPECT_TRUE(reader.CopiesHoldDataOnly(q.front()));
    // Only a class's first part speaks for it.
    EXPECT_FALSE(reader.CopiesHoldDataOnly(q.back()));
}

} // namespace
