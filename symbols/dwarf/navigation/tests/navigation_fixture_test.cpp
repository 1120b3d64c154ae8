// The reader's navigation over the DWARF fixture programs, loaded with the DWARF readers, against
// the tools' view of the same file: at every 4-byte code address inside a function, the scope at
// the address is the deepest subprogram, lexical block or inlined subroutine of llvm-dwarfdump-14's
// tree whose ranges hold the address, and the function around it is the one addr2line -f names;
// and the look-up of each global function and variable in the global scope finds the symbol at
// nm's address. gdb-multiarch -batch over the same file: "info scope" of each function and of a
// line of each names the data symbols of the reader's scopes there (gdb's lengths their sizes),
// "info address" gives the label address of the symbol the all-scopes look-up finds, and the
// member functions gdb knows as namespace::class::function are found in their classes.
//
// Normalisations: addr2line names the innermost function, inlined ones included, by its linkage
// name when it has one, so the reader's function is shown by its linkage name too; the 32-bit
// programs' addresses are compared in 32 bits; nm's C++ symbols (linkage names) are not looked
// up, as the name index holds the names the source gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/gdb_batch.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"

namespace {

using dwarf_testing::DumpedDIE;
using dwarf_testing::IsCodeTag;
using dwarf_testing::LoadedFixture;
using dwarf_testing::QueryFixture;
using dwarf_testing::QueryFixtures;

// The binutils of the fixture's target: the 64-bit programs' own, else the 32-bit one of their
// byte order.
std::string NavigationToolPrefix(const std::string& fixture) {
    if (fixture.find("r6el") != std::string::npos)
        return "mipsisa64r6el-linux-gnuabi64-";
    if (fixture.find("r6be") != std::string::npos)
        return "mipsisa64r6-linux-gnuabi64-";
    return fixture.find("_le_") != std::string::npos ? "mipsel-linux-gnu-" : "mips-linux-gnu-";
}

// The deepest code entry of the dump whose non-empty ranges hold each address, by address.
std::map<std::uint64_t, const DumpedDIE*>
InnermostCode(const std::map<std::uint32_t, DumpedDIE>& dies,
              const std::vector<std::uint64_t>& addresses) {
    std::map<std::uint64_t, const DumpedDIE*> innermost;
    for (const std::uint64_t address : addresses)
        innermost[address] = nullptr;
    for (const auto& entry : dies) {
        const DumpedDIE& die = entry.second;
        if (!IsCodeTag(die.tag))
            continue;
        for (const auto& [low, high] : die.ranges) {
            for (auto at = innermost.lower_bound(low); at != innermost.end() && at->first < high;
                 ++at)
                if (at->second == nullptr || at->second->depth < die.depth)
                    at->second = &die;
        }
    }
    return innermost;
}

class NavigationFixtureTest : public dwarf_testing::DumpedFixtureTest {};

TEST_P(NavigationFixtureTest,
       TheScopeAtEachCodeAddressIsTheDumpsInnermostAndItsFunctionAddr2lines) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    // Every 4-byte address of the functions' ranges.
    std::vector<std::uint64_t> addresses;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_subprogram")
            for (const auto& [low, high] : die.ranges)
                for (std::uint64_t a = low; a < high; a += 4)
                    addresses.push_back(a);
    ASSERT_FALSE(addresses.empty());
    const auto innermost = InnermostCode(dies, addresses);

    std::vector<std::string> command{"/usr/bin/" + NavigationToolPrefix(GetParam().name) +
                                         "addr2line",
                                     "-f", "-e", GetParam().elf};
    for (const auto& entry : innermost) {
        std::ostringstream text;
        text << std::hex << "0x" << entry.first;
        command.push_back(text.str());
    }
    const auto addr2line = test_support::run_program(command);
    ASSERT_TRUE(addr2line.succeeded());
    const std::vector<std::string> lines = test_support::output_lines(addr2line.output);
    ASSERT_EQ(lines.size(), 2 * innermost.size());

    int inlined = 0;
    int blocks = 0;
    std::size_t line = 0;
    for (const auto& [address, die] : innermost) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << address);
        const std::string& expected_function = lines[line];
        line += 2;
        ASSERT_NE(die, nullptr);
        const handles::HiScopeHandle scope = reader.ScopeHandleImpl(address);
        const symbols::CDWARFEntry* entry = reader.Entries().At(scope.Index() >> 8);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->offset, die->offset) << die->tag;
        const int kind = die->tag == "DW_TAG_lexical_block" ? 5 : 4;
        EXPECT_EQ(reader.Kind(scope), kind);
        blocks += kind == 5;
        inlined += die->tag == "DW_TAG_inlined_subroutine";
        const handles::HiScopeHandle function = reader.FuncScope(scope);
        EXPECT_STREQ(reader.MangledName(reader.SymHandle(function)), expected_function.c_str());
    }
    RecordProperty("blocks", blocks);
    RecordProperty("inlined", inlined);
}

TEST_P(NavigationFixtureTest, LookUpInTheGlobalScopeFindsNmsGlobals) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    const std::string nm =
        test_support::shell_output(NavigationToolPrefix(GetParam().name) + "nm " + GetParam().elf);
    int compared = 0;
    for (const std::string& text : test_support::output_lines(nm)) {
        std::istringstream fields(text);
        std::string address, name;
        char type = 0;
        if (!(fields >> address >> type >> name) ||
            std::string("TDBR").find(type) == std::string::npos || name.rfind("_Z", 0) == 0 ||
            name.find('.') != std::string::npos)
            continue;
        const std::uint64_t value = f.Narrowed(std::stoull(address, nullptr, 16));
        // Only what the debug information describes: the names its entries carry.
        if (reader.Names().Find(name.c_str()).empty())
            continue;
        SCOPED_TRACE(name);
        symbols::CDWARF::ScopedSymbols found;
        EXPECT_GE(reader.LookUpScopedSymbols(handles::GlobalScopeHandle(), name.c_str(), found, -2),
                  1);
        int at_address = 0;
        for (const auto& [scope, symbol] : found) {
            EXPECT_EQ(scope, handles::GlobalScopeHandle());
            EXPECT_STREQ(reader.Name(symbol), name.c_str());
            // A function split into parts is labelled at its lowest part; nm's symbol is where
            // its entry part starts, inside the function's scope.
            const handles::HiScopeHandle own = reader.ScopeHandle(symbol);
            at_address += f.Narrowed(reader.LabelAddrImpl(symbol)) == value ||
                          (reader.Kind(own) == 4 && reader.FuncScope(reader.ScopeHandleImpl(
                                                        std::stoull(address, nullptr, 16))) == own);
        }
        EXPECT_EQ(at_address, 1);
        ++compared;
    }
    EXPECT_GE(compared, 1);
}

TEST_P(NavigationFixtureTest, AllTypesAreTheDumpsStructureNamesInNameOrder) {
    std::set<std::string> dumped;
    for (const auto& entry : dies) {
        const DumpedDIE& die = entry.second;
        if ((die.tag == "DW_TAG_structure_type" || die.tag == "DW_TAG_class_type" ||
             die.tag == "DW_TAG_union_type") &&
            !die.name.empty() && !die.declaration)
            dumped.insert(die.name);
    }
    const std::vector<const char*> types = loaded->reader->AllTypes();
    std::vector<std::string> listed(types.begin(), types.end());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), dumped);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
}

// --- gdb-multiarch -batch over the same file.

// gdb's answers to the commands, in order, line by line.
std::vector<std::string> GdbAnswers(const std::string& elf,
                                    const std::vector<std::string>& commands) {
    return test_support::gdb_batch_answers("/usr/bin/gdb-multiarch", elf, commands, true);
}

// The data symbols of gdb's "info scope" answer: name to length (0 when gdb gives none);
// functions, labels and typedefs that gdb also lists are left out.
std::map<std::string, std::uint64_t> GdbScopeSymbols(const std::string& answer) {
    std::map<std::string, std::uint64_t> symbols;
    const std::string marker = "Symbol ";
    std::size_t at = answer.rfind(marker, 0) == 0 ? 0 : answer.find("\n" + marker);
    while (at != std::string::npos) {
        const std::size_t start = answer[at] == '\n' ? at + 1 : at;
        const std::size_t next = answer.find("\n" + marker, start);
        const std::string record =
            answer.substr(start, next == std::string::npos ? next : next - start);
        const std::size_t space = record.find(' ', marker.size());
        const std::string name = record.substr(marker.size(), space - marker.size());
        const bool data = record.find(" is a function") == std::string::npos &&
                          record.find(" is a label") == std::string::npos &&
                          record.find(" is a typedef") == std::string::npos;
        const std::size_t length = record.rfind(", length ");
        if (data)
            symbols[name] = length == std::string::npos
                                ? 0
                                : std::stoull(record.substr(length + 9), nullptr, 10);
        at = next;
    }
    return symbols;
}

// The data symbols (parameters and variables) of the scope at the address and of the scopes
// around it up to its function, as gdb's "info scope" walks the blocks: name to size.
std::map<std::string, std::uint64_t> ReaderScopeSymbols(symbols::CDWARF& reader,
                                                        std::uint64_t address) {
    std::map<std::string, std::uint64_t> found;
    handles::HiScopeHandle scope = reader.ScopeHandleImpl(address);
    for (int step = 0; step < symbols::kMaxScopeSteps && !reader.IsABadHandle(scope); ++step) {
        handles::HiSymListHandle list = reader.ScopeSymsHandle(scope);
        handles::HiSymHandle symbol = reader.NextSymHandle(list);
        for (int n = 0; n < 100000 && !reader.IsABadHandle(symbol); ++n) {
            const auto kind = reader.Kind(symbol);
            const char* name = reader.Name(symbol);
            if ((kind == symbols::CHiSymbolTable::sk_parm ||
                 kind == symbols::CHiSymbolTable::sk_var) &&
                name != nullptr && *name != '\0')
                found.emplace(name, reader.Size(symbol));
            symbol = reader.NextSymHandle(list);
        }
        if (reader.FuncScope(scope) == scope)
            break;
        scope = reader.EnclosingScope(scope, false);
    }
    return found;
}

// Compares the names of gdb's scopes with the reader's, and collects the lengths that differ.
void CompareScopeNames(const std::map<std::string, std::uint64_t>& gdb,
                       const std::map<std::string, std::uint64_t>& ours,
                       std::vector<std::string>& lengths) {
    std::set<std::string> gdb_names, our_names;
    for (const auto& [name, length] : gdb)
        gdb_names.insert(name);
    for (const auto& [name, size] : ours)
        our_names.insert(name);
    EXPECT_EQ(our_names, gdb_names);
    for (const auto& [name, length] : gdb) {
        const auto mine = ours.find(name);
        if (length != 0 && mine != ours.end() && mine->second != length)
            lengths.push_back(name + " " + std::to_string(mine->second) + " (gdb " +
                              std::to_string(length) + ")");
    }
}

// gdb's "info scope FUNCTION" and "info scope FILE:LINE" (the first line with code of each
// function after its own) name the data symbols of the reader's scope at the function's start
// and at the line's address, with gdb's lengths as their sizes.
TEST_P(NavigationFixtureTest, InfoScopeOfFunctionsAndLinesIsGdbs) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    std::map<std::string, int> named;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_subprogram" && !die.ranges.empty() && !die.name.empty())
            ++named[die.name];
    std::vector<std::string> functions;
    std::vector<std::string> commands;
    for (const auto& [name, count] : named) {
        // A name of several functions names one of them for gdb, which one it does not say.
        if (count != 1)
            continue;
        functions.push_back(name);
        commands.push_back("info scope " + name);
        commands.push_back("info address " + name);
    }
    ASSERT_FALSE(functions.empty());
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, commands);
    std::vector<std::string> lengths;
    int compared = 0;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        SCOPED_TRACE(functions[i]);
        const std::string& address_text = answers[2 * i + 1];
        const std::size_t at = address_text.find("at address 0x");
        if (at == std::string::npos)
            continue;
        const std::uint64_t start = std::stoull(address_text.substr(at + 13), nullptr, 16);
        CompareScopeNames(GdbScopeSymbols(answers[2 * i]), ReaderScopeSymbols(reader, start),
                          lengths);
        ++compared;
        lines.push_back("info line *0x" + [&] {
            std::ostringstream hex;
            hex << std::hex << start;
            return hex.str();
        }());
    }
    EXPECT_GE(compared, 1);
    // Each function's first line, and the next line: gdb's "info scope FILE:LINE" at the
    // address "info line" gives for it.
    std::vector<std::string> places;
    for (const std::string& answer : GdbAnswers(GetParam().elf, lines)) {
        const std::size_t of = answer.find(" of \"");
        const std::size_t close = of == std::string::npos ? of : answer.find('"', of + 5);
        if (answer.rfind("Line ", 0) != 0 || close == std::string::npos)
            continue;
        const int line = std::stoi(answer.substr(5));
        const std::string path = answer.substr(of + 5, close - of - 5);
        const std::string file = path.substr(path.rfind('/') + 1);
        places.push_back(file + ":" + std::to_string(line + 1));
    }
    std::vector<std::string> scope_commands;
    for (const std::string& place : places) {
        scope_commands.push_back("info line " + place);
        scope_commands.push_back("info scope " + place);
    }
    const std::vector<std::string> scoped = GdbAnswers(GetParam().elf, scope_commands);
    for (std::size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(places[i]);
        const std::string& line = scoped[2 * i];
        const std::size_t at = line.find("starts at address 0x");
        if (at == std::string::npos)
            continue;
        const std::uint64_t address = std::stoull(line.substr(at + 20), nullptr, 16);
        CompareScopeNames(GdbScopeSymbols(scoped[2 * i + 1]), ReaderScopeSymbols(reader, address),
                          lengths);
    }
    if (!lengths.empty()) {
        std::string listed;
        for (const std::string& text : lengths)
            listed += " " + text + ";";
        ADD_FAILURE() << "the reader's sizes of these symbols differ from gdb's lengths:" << listed;
    }
}

// gdb's "info address NAME" of each function and variable of the program's global and file
// scopes, and the address of each static variable of a function ('function'::name), give the
// label address of a symbol the all-scopes look-up finds for the name.
TEST_P(NavigationFixtureTest, InfoAddressIsTheLabelAddressOfTheLookedUpSymbol) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    std::set<std::string> names;
    for (const auto& [offset, die] : dies) {
        const auto parent = dies.find(die.parent);
        const bool top = parent != dies.end() && parent->second.tag == "DW_TAG_compile_unit";
        if (top && !die.name.empty() && !die.declaration &&
            ((die.tag == "DW_TAG_subprogram" && !die.ranges.empty()) ||
             (die.tag == "DW_TAG_variable" && die.has_address)))
            names.insert(die.name);
    }
    ASSERT_FALSE(names.empty());
    std::vector<std::string> commands;
    for (const std::string& name : names)
        commands.push_back("info address " + name);
    // A function's static variables, which gdb reaches through their function only.
    std::vector<std::string> locals;
    for (const auto& [offset, die] : dies) {
        const auto parent = dies.find(die.parent);
        if (die.tag == "DW_TAG_variable" && die.has_address && !die.name.empty() &&
            parent != dies.end() && parent->second.tag == "DW_TAG_subprogram" &&
            !parent->second.name.empty()) {
            locals.push_back(die.name);
            commands.push_back("print &'" + parent->second.name + "'::" + die.name);
        }
    }
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, commands);
    std::vector<std::string> looked_up(names.begin(), names.end());
    looked_up.insert(looked_up.end(), locals.begin(), locals.end());
    int compared = 0;
    auto answer = answers.begin();
    for (const std::string& name : looked_up) {
        SCOPED_TRACE(name);
        const std::string& text = *answer++;
        // "... is static storage at address 0x...", "... is a function at address 0x...", or
        // "$1 = (int *) 0x... <name>".
        std::size_t at = text.find("at address 0x");
        at = at != std::string::npos ? at + 13 : text.find(") 0x");
        if (at == std::string::npos)
            continue;
        if (text[at] == ')')
            at += 4;
        const std::uint64_t address = f.Narrowed(std::stoull(text.substr(at), nullptr, 16));
        symbols::CDWARF::ScopedSymbols found;
        reader.LookUpScopedSymbols(handles::AllScopesHandle(), name.c_str(), found, -2);
        int at_address = 0;
        for (const auto& [scope, symbol] : found) {
            // A function split into parts is labelled at its lowest part (gdb names its entry
            // part, inside the function's scope).
            const handles::HiScopeHandle own = reader.ScopeHandle(symbol);
            at_address += f.Narrowed(reader.LabelAddrImpl(symbol)) == address ||
                          (reader.Kind(own) == symbols::CHiSymbolTable::sc_func &&
                           reader.FuncScope(reader.ScopeHandleImpl(address)) == own);
        }
        EXPECT_GE(at_address, 1) << text;
        ++compared;
    }
    EXPECT_GE(compared, 1);
}

// A function of a class of a namespace, which gdb knows as a::b::f, is found by the all-scopes
// look-up of its own name, declared in its class, at the address gdb gives it.
TEST_P(NavigationFixtureTest, AQualifiedMemberFunctionIsFoundInEveryScope) {
    if (GetParam().name.rfind("cxx", 0) != 0)
        GTEST_SKIP() << "a C program";
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    struct QualifiedCase {
        const char* qualified;
        const char* name;
        const char* class_name;
    };
    // The shapes program, and the program of the namespace a::b opened in two units.
    const std::vector<QualifiedCase> cases =
        GetParam().name.rfind("cxx_ns", 0) == 0
            ? std::vector<QualifiedCase>{{"a::C::twice", "twice", "C"},
                                         {"a::b::Pair::Sum", "Sum", "Pair"}}
            : std::vector<QualifiedCase>{{"geometry::Shape::Sides", "Sides", "Shape"},
                                         {"geometry::Square::Area", "Area", "Square"}};
    std::vector<std::string> commands;
    for (const auto& c : cases)
        commands.push_back(std::string("info address ") + c.qualified);
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, commands);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].qualified);
        const std::size_t at = answers[i].find("at address 0x");
        ASSERT_NE(at, std::string::npos) << answers[i];
        const std::uint64_t address =
            f.Narrowed(std::stoull(answers[i].substr(at + 13), nullptr, 16));
        symbols::CDWARF::ScopedSymbols found;
        reader.LookUpScopedSymbols(handles::AllScopesHandle(), cases[i].name, found, -2);
        int matched = 0;
        for (const auto& [scope, symbol] : found) {
            if (f.Narrowed(reader.LabelAddrImpl(symbol)) != address)
                continue;
            ++matched;
            EXPECT_EQ(reader.Kind(scope), symbols::CHiSymbolTable::sc_class);
            EXPECT_STREQ(reader.TagName(reader.TypeHandle(scope)), cases[i].class_name);
        }
        EXPECT_EQ(matched, 1);
    }
}

// Loaded in operating mode 1, the reader's scope index table holds, after its two special
// places, each scope entry the dump shows (units, classes, structures, unions, namespaces,
// functions, inlined instances and blocks), in .debug_info order, each with its scope kind; and
// the scope handle of each place is the scope of that entry.
TEST_P(NavigationFixtureTest, TheScopeIndexTableOfOperatingMode1HoldsTheDumpsScopes) {
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 1, 0);
    mux->Settings()->operating_mode = 1;
    const std::uint32_t owner =
        mux->LoadProgram(GetParam().elf, true, false, false, nullptr).second;
    ASSERT_NE(owner, 0u);
    const CObjFileMuxContext context(*mux, "ScopeIndexTable");
    auto* reader = dynamic_cast<symbols::CDWARF*>(mux->HiSymbolTableOf(mux->FileOfOwner(owner)));
    ASSERT_NE(reader, nullptr);
    const std::map<std::string, std::uint32_t> kinds{
        {"DW_TAG_compile_unit", 2},       {"DW_TAG_class_type", 3},   {"DW_TAG_structure_type", 3},
        {"DW_TAG_union_type", 3},         {"DW_TAG_namespace", 3},    {"DW_TAG_subprogram", 4},
        {"DW_TAG_inlined_subroutine", 4}, {"DW_TAG_lexical_block", 5}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{0xffffffffu, 6},
                                                                  {0xffffffffu, 1}};
    for (const auto& [offset, die] : dies) {
        const auto kind = kinds.find(die.tag);
        if (kind != kinds.end())
            expected.emplace_back(offset, kind->second);
    }
    const auto& table = reader->DisplayOrder();
    // Entries the reader leaves out (declarations it folds into their definitions) may be
    // missing; every place it has is one of the dump's, in its order.
    ASSERT_GT(table.size(), 2u);
    EXPECT_TRUE(
        std::includes(expected.begin() + 2, expected.end(), table.begin() + 2, table.end()));
    using Places = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(Places(table.begin(), table.begin() + 2),
              Places(expected.begin(), expected.begin() + 2));
    for (std::size_t i = 2; i < table.size(); ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << table[i].first);
        const handles::HiScopeHandle scope = reader->ScopeHandleFromIndex(i, false);
        ASSERT_FALSE(reader->IsABadHandle(scope));
        EXPECT_EQ(reader->Kind(scope), static_cast<int>(table[i].second));
        const symbols::CDWARFEntry* entry = reader->Entries().At(scope.Index() >> 8);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->offset, table[i].first);
    }
    EXPECT_TRUE(reader->IsABadHandle(reader->ScopeHandleFromIndex(table.size(), false)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NavigationFixtureTest, ::testing::ValuesIn(QueryFixtures()),
                         [](const ::testing::TestParamInfo<QueryFixture>& info) {
                             return info.param.name;
                         });

} // namespace
