// The iteration, the namespace lists and the global scope's list over the DWARF fixture
// programs, loaded with the DWARF readers, against the tools' view of the same files: the names
// the iteration hands out are those of llvm-dwarfdump-14's entries at the level of a unit that
// the filter below takes; a namespace's list names the entries the filter takes among the
// children of every part of the namespace; and the global scope's list names the variables and
// functions gdb-multiarch's "info variables" and "info functions" show with debug information,
// in the unoptimised programs.
//
// Normalisations: names are compared as multisets (a name declared in several units comes once
// per unit on both sides); the pieces the reader makes for a function split into parts are left
// out; an anonymous namespace is named "<unnamed>", as the reading names it; gdb's static
// symbols are left out (the global scope holds the external ones), and so is what it lists
// without debug information.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "symbols/dwarf/tests/support/dumped_die_tree.h"

namespace {

using dwarf_testing::DumpedDIE;
using dwarf_testing::LoadedFixture;
using dwarf_testing::QueryFixture;
using dwarf_testing::QueryFixtures;

using IteratedNameCounts = std::map<std::string, int>;

// What the iteration hands out of a unit's own entries: its variables, the functions with code
// (a prototype or the abstract instance of an inlined function is read as a function type,
// which is handed out only as a class member's), its named structures, classes, unions,
// enumerations and namespaces, the named pointer types and the typedefs. Base types are left
// out on both sides (the reader keeps most of them without a name).
bool IsIteratedDIE(const DumpedDIE& die, int depth = 1) {
    static const std::set<std::string> tags = {"DW_TAG_variable",         "DW_TAG_structure_type",
                                               "DW_TAG_class_type",       "DW_TAG_union_type",
                                               "DW_TAG_enumeration_type", "DW_TAG_namespace",
                                               "DW_TAG_pointer_type",     "DW_TAG_typedef"};
    if (die.depth != depth || die.name.empty())
        return false;
    if (die.tag == "DW_TAG_subprogram")
        return !die.declaration && (die.has_low || !die.ranges.empty());
    return tags.count(die.tag) != 0;
}

// The names of the entries a list hands out, stepping it as often as it counts; as many steps
// as the count yield a symbol each.
IteratedNameCounts ListedNames(symbols::CDWARF& reader, handles::HiSymListHandle list) {
    const int counted = reader.Count(list);
    IteratedNameCounts listed;
    int steps = 0;
    for (; steps <= counted && !reader.IsABadHandle(list); ++steps) {
        const handles::HiSymHandle symbol = reader.NextSymHandle(list);
        if (reader.IsABadHandle(symbol))
            break;
        ++listed[reader.Entries().At(symbol.Index() >> 8)->name];
    }
    EXPECT_EQ(steps, counted);
    return listed;
}

class IterationFixtureTest : public dwarf_testing::DumpedFixtureTest {};

TEST_P(IterationFixtureTest, TheIterationNamesTheDumpsNamedEntriesOfEachUnit) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    IteratedNameCounts dumped;
    for (const auto& [offset, die] : dies)
        if (die.depth == 1 && die.tag == "DW_TAG_namespace" && die.name.empty())
            ++dumped["<unnamed>"];
        else if (IsIteratedDIE(die))
            ++dumped[die.name];
    IteratedNameCounts iterated;
    handles::HiSymHandle it = reader.first_symbol();
    for (std::size_t n = 0; n <= reader.Entries().size() && !reader.IsABadHandle(it); ++n) {
        const handles::HiSymHandle symbol = reader.iterate(it);
        ASSERT_FALSE(reader.IsABadHandle(symbol));
        const symbols::CDWARFEntry* e = reader.Entries().At(symbol.Index() >> 8);
        ASSERT_NE(e, nullptr);
        // The pieces the reader made for a function split into parts stand for the function.
        const auto die = dies.find(e->offset);
        if (!e->IsSynthetic() && (die == dies.end() || die->second.tag != "DW_TAG_base_type"))
            ++iterated[e->name];
    }
    EXPECT_TRUE(reader.IsABadHandle(it));
    EXPECT_FALSE(dumped.empty());
    EXPECT_EQ(iterated, dumped);

    // The program's table walks the same symbols with its range, through the multiplexer.
    symbols::CHiSymbolTable& table = *f.program.mux->HiSymbolTable();
    std::size_t walked = 0;
    std::size_t handed_out = 0;
    it = reader.first_symbol();
    for (; !reader.IsABadHandle(it) && handed_out <= reader.Entries().size(); ++handed_out)
        reader.iterate(it);
    for (TableRange<handles::HiSymHandle> r = table.begin();
         r != table.end() && walked <= handed_out; r.current = table.iterate(r.next)) {
        ASSERT_FALSE(table.IsABadHandle(r.current));
        ++walked;
    }
    EXPECT_EQ(walked, handed_out);
}

class NamespaceListFixtureTest : public dwarf_testing::DumpedFixtureTest {};

TEST_P(NamespaceListFixtureTest, ANamespacesListNamesTheDumpsEntriesOfEveryPartOfIt) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    // The parts of each namespace at the level of a unit, by name.
    std::map<std::string, std::vector<const DumpedDIE*>> parts;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_namespace" && die.depth == 1 && !die.name.empty())
            parts[die.name].push_back(&die);
    for (const auto& [name, dumped_parts] : parts) {
        SCOPED_TRACE(name);
        IteratedNameCounts dumped;
        for (const DumpedDIE* part : dumped_parts)
            for (const std::uint32_t child : part->children) {
                const DumpedDIE& c = dies.at(child);
                // The reading names an anonymous namespace "<unnamed>".
                if (c.tag == "DW_TAG_namespace" && c.name.empty())
                    ++dumped["<unnamed>"];
                else if (IsIteratedDIE(c, 2))
                    ++dumped[c.name];
            }
        symbols::CDWARFEntry* e = f.Entry(dumped_parts.back()->offset);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(ListedNames(reader, reader.NamespaceSymsHandle(f.Sym(*e))), dumped);
    }
    EXPECT_FALSE(parts.empty());
}

// The names gdb shows with debug information under "info variables" or "info functions", less
// the static ones.
IteratedNameCounts GdbGlobalNames(const std::string& elf) {
    const auto gdb = test_support::run_program(
        {XQ_GDB, "-batch", "-nx", "-ex", "info variables", "-ex", "info functions", elf});
    EXPECT_TRUE(gdb.succeeded());
    const std::regex declaration(R"(^\d+:\s+(.*);$)");
    const std::regex pointer(R"(\(\*\s*([A-Za-z_]\w*)\))");
    const std::regex function(R"(([A-Za-z_]\w*)\s*\()");
    const std::regex variable(R"(([A-Za-z_]\w*)\s*(\[[^\]]*\]\s*)*$)");
    IteratedNameCounts names;
    bool with_debug_information = false;
    bool functions = false;
    for (const std::string& line : test_support::output_lines(gdb.output)) {
        if (line.rfind("All defined", 0) == 0) {
            with_debug_information = true;
            functions = line.find("functions") != std::string::npos;
            continue;
        }
        if (line.rfind("Non-debugging symbols:", 0) == 0)
            with_debug_information = false;
        std::smatch m;
        if (!with_debug_information || !std::regex_search(line, m, declaration))
            continue;
        const std::string text = m[1];
        if (text.rfind("static ", 0) == 0)
            continue;
        if (std::regex_search(text, m, pointer) ||
            std::regex_search(text, m, functions ? function : variable))
            ++names[m[1]];
    }
    return names;
}

class GlobalListFixtureTest : public dwarf_testing::DumpedFixtureTest {};

TEST_P(GlobalListFixtureTest, TheGlobalScopesListNamesGdbsGlobalVariablesAndFunctions) {
    symbols::CDWARF& reader = *loaded->reader;
    const IteratedNameCounts listed =
        ListedNames(reader, reader.ScopeSymsHandle(handles::GlobalScopeHandle()));
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed, GdbGlobalNames(GetParam().elf));
}

// The fixtures whose names hold the text.
std::vector<QueryFixture> IterationFixturesNamed(const char* text) {
    std::vector<QueryFixture> named;
    for (const QueryFixture& fixture : QueryFixtures())
        if (fixture.name.find(text) != std::string::npos)
            named.push_back(fixture);
    return named;
}

std::string IterationFixtureTestName(const ::testing::TestParamInfo<QueryFixture>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Unoptimised, GlobalListFixtureTest,
                         ::testing::ValuesIn(IterationFixturesNamed("_O0")),
                         IterationFixtureTestName);
// The C++ programs, which have namespaces.
INSTANTIATE_TEST_SUITE_P(Cxx, NamespaceListFixtureTest,
                         ::testing::ValuesIn(IterationFixturesNamed("cxx")),
                         IterationFixtureTestName);

INSTANTIATE_TEST_SUITE_P(Fixtures, IterationFixtureTest, ::testing::ValuesIn(QueryFixtures()),
                         IterationFixtureTestName);

} // namespace
