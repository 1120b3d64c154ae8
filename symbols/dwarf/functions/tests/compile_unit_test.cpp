// The unit entry the symbol processor makes of a compile unit: its kinds and value, its names in
// the entry-name map and the string pool, the address-range pieces of a unit with a range list,
// the line and macro offsets it registers; first on units made here, then on the units of the
// DWARF fixture programs replayed from pyelftools' view and compared with llvm-dwarfdump's.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/processor/symbol_info.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"
#include "symbols/path_components.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::RunWalk;
using dwarf_testing::TestSymbolContext;
using dwarf_testing::WalkStep;
using symbols::CCompileUnit;
using symbols::CDWARFEntry;
using symbols::kNoEntry;

// Joins a test context with the call that makes a unit. Tests that loop over cases build one per
// case, so that counts such as a single placement or line record start from zero.
struct UnitMaker {
    TestSymbolContext context;

    // CompileUnit answers an index, and the entry is then looked up in the context; the returned
    // reference points into the context and must not outlive this object.
    CDWARFEntry& Make(CCompileUnit& info) {
        const std::uint32_t index = context.Symbols().CompileUnit(info);
        return *context.entries.At(index);
    }
};

// Resets the record to the unit's offset before setting the names, so the fields a test leaves
// alone keep their reset values.
CCompileUnit UnitInfo(std::uint32_t offset, const char* name, const char* directory) {
    CCompileUnit info;
    info.Reset(offset);
    info.name = name;
    info.comp_dir = directory;
    return info;
}

TEST(CompileUnitEntry, KindsValueAndNames) {
    struct Case {
        const char* what;
        const char* name;
        const char* directory;
        std::uint64_t low, high;
        const char* source_path;
        const char* directory_name;
        int value_kind;
        std::uint64_t value;
    };
    // Paths are expected joined and normalised: "/src/./app" with "prog.c" gives
    // "/src/app/prog.c". A null name leaves the directory as the path, and an absolute name
    // ignores the directory, which is still kept as the directory name. A low pc of all ones means
    // that none was given, and the expected value is then 0.
    const Case cases[] = {
        {"addresses", "prog.c", "/src/./app", 0x1000, 0x1100, "/src/app/prog.c", "/src/app", 2,
         0x1000},
        {"no low pc, no ranges", "prog.c", "/src", ~std::uint64_t(0), 0, "/src/prog.c", "/src", 2,
         0},
        {"no name", nullptr, "/src/lib/../app", 0x20, 0x40, "/src/app", "/src/app", 2, 0x20},
        {"absolute name", "/abs/x.c", "/src", 0x20, 0x40, "/abs/x.c", "/src", 2, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitMaker m;
        CCompileUnit info = UnitInfo(0xb, c.name, c.directory);
        info.low_pc = c.low;
        info.high_pc = c.high;
        info.producer_kind = 1;
        info.language = 2;
        const CDWARFEntry& e = m.Make(info);
        EXPECT_EQ(int(e.symbol_kind), CDWARFEntry::ek_src_file);
        EXPECT_EQ(int(e.type_kind), CDWARFEntry::tk_invalid);
        EXPECT_EQ(int(e.scope_kind), CDWARFEntry::sk_file);
        EXPECT_EQ(int(e.pending), 0);
        EXPECT_TRUE(e.complete);
        EXPECT_EQ(int(e.value_kind), c.value_kind);
        EXPECT_EQ(int(e.address_space), 0);
        EXPECT_EQ(e.value, c.value);
        EXPECT_STREQ(e.name, c.source_path);
        // Equal text is not enough: the name must be the pooled copy, because entries hold bare
        // pointers.
        EXPECT_TRUE(m.context.pool.IsPooled(e.name));
        EXPECT_STREQ(m.context.entry_names.at(e.index), c.directory_name);
        EXPECT_EQ(m.context.producer, 1);
        EXPECT_EQ(m.context.temp->language_class, 2);
        // The low pc kept for the unit must agree with the entry's value, including the 0 that
        // replaces a missing one.
        EXPECT_EQ(m.context.Symbols().UnitLowPC(), c.value);
        // The unit's placement from its offset on, with the language class.
        ASSERT_EQ(m.context.placements.size(), 1u);
        EXPECT_EQ(m.context.placements[0].offset, 0xbu);
        EXPECT_EQ(m.context.placements[0].language, 2);
    }
}

// The ranges are given out of order to show that pieces and records are sorted by start address:
// the range at 0x1000 is second in the input and must come out first.
TEST(CompileUnitEntry, ThreeRangesMakeThreePiecesAndRecordsInStartOrder) {
    UnitMaker m;
    CCompileUnit info = UnitInfo(0xb, "a.c", "/d");
    info.low_pc = 0;
    info.high_pc = 0;
    info.address_ranges = {{0x3000, 0x3010}, {0x1000, 0x1040}, {0x2000, 0x2004}};
    const CDWARFEntry& e = m.Make(info);
    // Pieces are stored under the index of the unit that owns them, apart from the main entry
    // list. The size is asserted, not merely expected, because the loop below indexes fixed arrays
    // of three.
    const auto& pieces = m.context.temp->synthetic[2].at(e.index);
    ASSERT_EQ(pieces.size(), 3u);
    const std::uint64_t starts[] = {0x1000, 0x2000, 0x3000};
    const std::uint64_t ends[] = {0x1040, 0x2004, 0x3010};
    auto& records = m.context.temp->funcs_blocks;
    ASSERT_EQ(records.size(), 3u);
    std::uint32_t i = 0;
    for (const CDWARFEntry& piece : pieces) {
        SCOPED_TRACE(i);
        // Piece offsets are numbered from 0x90000000, so the three here are 0x90000000 to
        // 0x90000002.
        EXPECT_EQ(piece.offset, 0x90000000u + i);
        // A piece has no index of its own, which is why its record names it by offset.
        EXPECT_EQ(piece.index, kNoEntry);
        EXPECT_EQ(piece.parent, e.index);
        // The first two pieces carry 1 here and the last carries kNoEntry, which marks the end of
        // the run.
        EXPECT_EQ(piece.next_sibling, i < 2 ? 1u : kNoEntry);
        EXPECT_EQ(piece.first_child, kNoEntry);
        EXPECT_EQ(piece.target, kNoEntry);
        EXPECT_EQ(int(piece.symbol_kind), CDWARFEntry::ek_alexblk);
        EXPECT_EQ(int(piece.scope_kind), CDWARFEntry::sk_block);
        EXPECT_EQ(piece.FlagBytes(), (std::array<std::uint8_t, 4>{0x3f, 0xbe, 0x1e, 0x00}));
        EXPECT_EQ(records[i].entry, piece.offset);
        EXPECT_EQ(records[i].specification, 0u);
        EXPECT_EQ(records[i].low, starts[i]);
        EXPECT_EQ(records[i].high, ends[i]);
        ++i;
    }
    // The counter stands one past the last piece handed out: three pieces from 0x90000000 leave
    // 0x90000003.
    EXPECT_EQ(m.context.temp->next_piece_offset, 0x90000003u);
    // The next unit's pieces go on from there.
    CCompileUnit second = UnitInfo(0x100, "b.c", "/d");
    // A single range is enough to make a piece, even though this unit sets no low or high pc.
    second.address_ranges = {{0x4000, 0x4010}};
    const CDWARFEntry& f = m.Make(second);
    // Numbering runs on across units. If it restarted, two pieces would share an offset and a
    // record could no longer be matched to one of them.
    EXPECT_EQ(m.context.temp->synthetic[2].at(f.index).begin()->offset, 0x90000003u);
}

// Covers three independent outcomes for a unit: whether its line program is registered, whether
// the unit itself becomes a scope, and whether its macros are registered.
TEST(CompileUnitEntry, LineProgramsMacrosAndAssemblerScopes) {
    struct Case {
        const char* what;
        std::uint32_t language;
        std::uint64_t low, high;
        std::uint32_t stmt;
        std::uint32_t macro;
        bool line_registered, scope, macro_registered;
    };
    // Offset 0 is valid for both line programs and macros, and only 0xFFFFFFFF means none. A scope
    // is expected for language 3 alone, and then only with a low pc, a range that is not empty and
    // a line program; each of the other assembler cases takes one of these away.
    const Case cases[] = {
        {"offset 0 is a line program", 1, 0x1000, 0x1004, 0, 0xFFFFFFFFu, true, false, false},
        {"no line program", 1, 0x1000, 0x1004, 0xFFFFFFFFu, 0x40, false, false, true},
        {"assembler, empty range", 3, 0x1000, 0x1000, 0x10, 0xFFFFFFFFu, true, false, false},
        {"assembler with code", 3, 0x1000, 0x1004, 0x10, 0, true, true, true},
        {"assembler without low pc", 3, ~std::uint64_t(0), 0x1004, 0x10, 0xFFFFFFFFu, true, false,
         false},
        {"assembler without line program", 3, 0x1000, 0x1004, 0xFFFFFFFFu, 0xFFFFFFFFu, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnitMaker m;
        CCompileUnit info = UnitInfo(0xb, "a.S", "/d");
        info.language = int(c.language);
        info.low_pc = c.low;
        info.high_pc = c.high;
        // The cast turns 0xFFFFFFFF into -1, the form in which the record holds a missing offset.
        info.stmt_list = static_cast<std::int32_t>(c.stmt);
        info.macro_offset = static_cast<std::int32_t>(c.macro);
        info.macro_kind = 0x79;
        const CDWARFEntry& e = m.Make(info);
        const auto& lines = m.context.line_state.unit_statement_lists;
        EXPECT_EQ(lines.size(), c.line_registered ? 1u : 0u);
        // EXPECT_EQ does not end the test, so the check for an empty list keeps a failed size
        // comparison from leading to a read of a missing element.
        if (c.line_registered && !lines.empty())
            EXPECT_EQ(lines[0], std::make_pair(e.index, c.stmt));
        EXPECT_EQ(m.context.scopes.size(), c.scope ? 1u : 0u);
        const auto& macros = m.context.line_state.unit_macros;
        EXPECT_EQ(macros.size(), c.macro_registered ? 1u : 0u);
        // The macro kind has to come through with the offset, next to the unit's index.
        if (c.macro_registered && !macros.empty())
            EXPECT_EQ(macros[0], std::make_tuple(e.index, c.macro, 0x79u));
    }
}

// Works with indexes instead of entry references, as the first unit is examined again after the
// second has been added.
TEST(CompileUnitEntry, TwoUnitsOfOneSourceShareThePooledNameAndAreSiblings) {
    UnitMaker m;
    CCompileUnit first = UnitInfo(0xb, "same.c", "/d");
    const std::uint32_t a = m.context.Symbols().CompileUnit(first);
    // The link is requested before the second unit exists, yet the first must end up with the
    // index of the second as its sibling.
    m.context.Symbols().link_sibling(a, true);
    CCompileUnit second = UnitInfo(0x80, "same.c", "/d");
    const std::uint32_t b = m.context.Symbols().CompileUnit(second);
    m.context.Symbols().link_sibling(b, false);
    // Compares the pointers and not the text, so it passes only if both entries share one pooled
    // string.
    EXPECT_EQ(m.context.entries.At(a)->name, m.context.entries.At(b)->name);
    EXPECT_EQ(m.context.entries.At(a)->next_sibling, b);
    EXPECT_EQ(m.context.entries.At(a)->parent, kNoEntry);
    EXPECT_EQ(m.context.entries.At(b)->parent, kNoEntry);
}

// --- The fixture programs' units.

std::vector<dwarf_testing::DWARFFixture> Fixtures() {
    // The manifest path is a macro that the build has to define.
    return dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
}

// A unit as llvm-dwarfdump shows it.
struct DumpedUnit {
    std::string name, directory;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    // -1 means the attribute is absent; 0 cannot serve for that, since it is a valid offset.
    std::int64_t stmt = -1;
    std::int64_t macro = -1;
};

// Reads the text line by line into units keyed by offset, so that "0x0000000b:
// DW_TAG_compile_unit" starts the unit with key 0xb. Attribute lines go to the unit that was
// opened last.
std::map<std::uint32_t, DumpedUnit> DumpUnits(const std::string& elf) {
    const std::string text =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info " + elf);
    std::map<std::uint32_t, DumpedUnit> units;
    // A single space after the colon is required, which matches top-level entries; children are
    // printed with deeper indentation.
    const std::regex unit(R"(^0x([0-9a-f]+): DW_TAG_compile_unit)");
    const std::regex other(R"(^0x[0-9a-f]+:\s+(DW_TAG|NULL))");
    // The raw string needs its own delimiter because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    const std::regex string_attribute(R"re(^\s+DW_AT_(name|comp_dir)\s+\("(.*)"\)$)re");
    // The three macro attribute names share one field, as a unit is compared by a single macro
    // offset.
    const std::regex number_attribute(
        R"(^\s+DW_AT_(stmt_list|macro_info|GNU_macros|macros)\s+\(0x([0-9a-f]+)\)$)");
    // The optional second parenthesis belongs to the last range of a list, where the attribute's
    // own bracket closes as well.
    const std::regex range(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\)\)?$)");
    DumpedUnit* u = nullptr;
    std::smatch m;
    for (const std::string& l : test_support::output_lines(text)) {
        // Must be tested before the pattern for other entries, which would match a unit's line too
        // and close the unit just opened.
        if (std::regex_search(l, m, unit)) {
            u = &units[std::stoul(m[1], nullptr, 16)];
            continue;
        }
        if (u == nullptr)
            continue;
        // Any further entry ends the unit's own attributes. Without this, the names of its
        // variables and functions would overwrite the unit's name.
        if (std::regex_search(l, other)) {
            u = nullptr;
        } else if (std::regex_match(l, m, string_attribute)) {
            (m[1] == "name" ? u->name : u->directory) = m[2];
        } else if (std::regex_match(l, m, number_attribute)) {
            (m[1] == "stmt_list" ? u->stmt : u->macro) = std::stoll(m[2], nullptr, 16);
        } else if (std::regex_match(l, m, range)) {
            const std::uint64_t start = std::stoull(m[1], nullptr, 16);
            const std::uint64_t end = std::stoull(m[2], nullptr, 16);
            // An empty range such as [0x10, 0x10) covers no address, and the comparison expects no
            // piece for it.
            if (start != end)
                u->ranges.emplace_back(start, end);
        }
    }
    return units;
}

// Replays each fixture's walk into a new context and compares every unit entry with the dump of
// the same program. The counters show at the end that the interesting shapes really occurred.
TEST(CompileUnitEntry, FixtureUnitsEqualLlvmDwarfdumps) {
    std::size_t units_checked = 0, ranged_units = 0, macro_units = 0;
    for (const dwarf_testing::DWARFFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        std::vector<WalkStep> steps = ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk));
        dwarf_testing::ReplayUnitsAsUnits(steps);
        TestSymbolContext context;
        RunWalk(context, steps);
        const std::map<std::uint32_t, DumpedUnit> dumped = DumpUnits(fixture.elf);
        // With an empty dump and no unit entries the comparison would hold without having checked
        // anything.
        ASSERT_FALSE(dumped.empty());
        std::size_t seen = 0;
        for (const CDWARFEntry& e : context.entries) {
            if (e.symbol_kind != CDWARFEntry::ek_src_file)
                continue;
            ++seen;
            SCOPED_TRACE(e.offset);
            // Units are paired by their .debug_info offset, which both sides share.
            const auto found = dumped.find(e.offset);
            ASSERT_NE(found, dumped.end());
            const DumpedUnit& d = found->second;
            // The dump shows paths as they are stored, so they are normalised the same way before
            // comparing. The name is joined to the directory already normalised.
            const std::string directory = symbols::NormalisePath(d.directory, '/');
            EXPECT_STREQ(context.entry_names.at(e.index), directory.c_str());
            EXPECT_EQ(std::string(e.name),
                      symbols::NormalisePath(symbols::JoinPath(directory, d.name, '/'), '/'));
            // One piece per range, in start order, each with its record.
            std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = d.ranges;
            // The dump lists ranges in the order of the file, while pieces are expected by start
            // address.
            std::sort(ranges.begin(), ranges.end());
            const auto pieces = context.temp->synthetic[2].find(e.index);
            if (ranges.empty()) {
                // A unit without ranges must have no element in the map at all, not just an empty
                // one.
                EXPECT_EQ(pieces, context.temp->synthetic[2].end());
            } else {
                ++ranged_units;
                ASSERT_NE(pieces, context.temp->synthetic[2].end());
                ASSERT_EQ(pieces->second.size(), ranges.size());
                std::size_t i = 0;
                for (const CDWARFEntry& piece : pieces->second) {
                    // The record is found by the piece's offset, because the shared list holds the
                    // records of all units.
                    const auto record = std::find_if(
                        context.temp->funcs_blocks.begin(), context.temp->funcs_blocks.end(),
                        [&](const auto& r) { return r.entry == piece.offset; });
                    ASSERT_NE(record, context.temp->funcs_blocks.end());
                    EXPECT_EQ(std::make_pair(record->low, record->high), ranges[i]);
                    ++i;
                }
            }
            const auto& lines = context.line_state.unit_statement_lists;
            // A missing line program is -1, which becomes 0xFFFFFFFF here; that pair must not be
            // registered, so the search fails just as the right side of the check is false.
            const bool line_registered =
                std::find(lines.begin(), lines.end(),
                          std::make_pair(e.index, std::uint32_t(d.stmt))) != lines.end();
            EXPECT_EQ(line_registered, d.stmt >= 0);
            const auto& macros = context.line_state.unit_macros;
            // Only index and offset are compared, as the dump reader does not keep which macro
            // attribute it saw.
            const bool macro_registered =
                std::find_if(macros.begin(), macros.end(), [&](const auto& t) {
                    return std::get<0>(t) == e.index && std::get<1>(t) == std::uint32_t(d.macro);
                }) != macros.end();
            EXPECT_EQ(macro_registered, d.macro >= 0);
            if (d.macro >= 0)
                ++macro_units;
        }
        // The loop shows that each entry has a dumped unit; the equal count shows that no dumped
        // unit was left without an entry.
        EXPECT_EQ(seen, dumped.size());
        units_checked += seen;
    }
    // Lower bounds instead of exact counts let fixtures be added, yet fail if the manifest shrinks
    // or the walks yield too few units.
    EXPECT_GE(units_checked, 30u);
    // The -O2 builds' shapes.c has a range list; the -g3 builds have macros.
    EXPECT_GE(ranged_units, 2u);
    // Counts units with a macro offset, so the macro comparison above is known to have run on real
    // ones.
    EXPECT_GE(macro_units, 5u);
}

} // namespace
