// The fixture high-level table of each symbol fixture program, reached as the tests reach it:
// through the multiplexer of a program loaded while the fixture maker is in place. Its symbols
// are checked against nm, its line rows against addr2line, its scopes and types against gdb.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_hi_table.h"
#include "fixture_tables.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CHiSymbolTable;
using symbols_fixture::SymbolFixture;

// A fixture program loaded into a multiplexer of its own, its ELF file holding the fixture table.
struct LoadedFixture {
    explicit LoadedFixture(const SymbolFixture& f)
        : fixture(f), manager(symbols::TableMaker()), program(manager, 1, f.elf),
          hi(program.mux->HiSymbolTable()) {}

    std::uint64_t Mask(std::uint64_t address) const {
        return fixture.address_bytes == 8 ? address : address & 0xffffffffu;
    }
    TargetAddress At(std::uint64_t address) const {
        return TargetAddress(address, fixture.address_bytes == 8 ? 2u : 1u);
    }
    std::uint64_t LabelAddress(const CHiSymbolTable::SymH& symbol) const {
        return Mask(hi->LabelAddr(symbol).value);
    }

    const SymbolFixture& fixture;
    CObjFileManagerImpl manager;
    objfile_testing::LoadedProgram program;
    CHiSymbolTable* hi;
};

// One symbol as `nm` lists it: address, type letter, name and, for a static one, the leaf of
// the file that defines it as gdb finds it there.
struct NmRow {
    std::uint64_t address = 0;
    char type = 0;
    std::string name;
    std::string file;
};

std::string path_leaf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The static symbols of the two units, each by the file that defines it.
const std::vector<std::pair<std::string, std::string>>& fixture_statics() {
    static const std::vector<std::pair<std::string, std::string>> statics = {
        {"first.c", "counter"},      {"first.c", "tally"},         {"first.c", "first_nodes"},
        {"first.c", "first_colour"}, {"second.c", "counter"},      {"second.c", "tally"},
        {"second.c", "second_node"}, {"second.c", "second_colour"}};
    return statics;
}

std::uint64_t masked(const SymbolFixture& f, std::uint64_t address) {
    return f.address_bytes == 4 ? address & 0xffffffffu : address;
}

// The address of each static symbol as gdb prints &'file'::name, mapped to the file's leaf.
std::map<std::uint64_t, std::string> gdb_static_files(const SymbolFixture& f) {
    std::string command = "gdb-multiarch -nx -batch";
    for (const auto& s : fixture_statics())
        command += " -ex \"print/x (unsigned long long)&'" + s.first + "'::" + s.second + "\"";
    const std::vector<std::string> lines = test_support::output_lines(
        test_support::shell_output(command + " " + f.elf + " 2>/dev/null"));
    std::map<std::uint64_t, std::string> files;
    std::size_t n = 0;
    for (const std::string& line : lines) {
        const auto hex = line.find("= 0x");
        if (line.rfind("$", 0) != 0 || hex == std::string::npos || n >= fixture_statics().size())
            continue;
        files[masked(f, std::stoull(line.substr(hex + 2), nullptr, 16))] =
            fixture_statics()[n++].first;
    }
    EXPECT_EQ(n, fixture_statics().size()) << command;
    return files;
}

std::vector<NmRow> nm_rows(const SymbolFixture& f) {
    const std::map<std::uint64_t, std::string> statics = gdb_static_files(f);
    std::vector<NmRow> rows;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(f.tool_prefix + "nm --defined-only " + f.elf))) {
        std::istringstream in(line);
        NmRow row;
        std::string address, type;
        if (!(in >> address >> type >> row.name))
            continue;
        row.address = masked(f, std::stoull(address, nullptr, 16));
        row.type = type[0];
        const auto file = statics.find(row.address);
        if (file != statics.end() && std::islower(static_cast<unsigned char>(row.type)))
            row.file = file->second;
        rows.push_back(row);
    }
    return rows;
}

// The names the fixture's C units define.
const std::set<std::string>& fixture_names() {
    static const std::set<std::string> names = {
        "main",        "tally",       "first_step",   "second_step", "counter",
        "first_nodes", "second_node", "first_colour", "main_colour", "second_colour"};
    return names;
}

class FixtureHiTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (symbols_fixture::SymbolFixtures().empty())
            GTEST_FAIL() << "no MIPS cross compiler: no symbol fixture was built";
    }
    symbols_fixture::FixtureTables tables;
};

// The maker in place gives the fixture table to a fixture's ELF file and leaves it when it goes.
TEST_F(FixtureHiTableTest, MakerIsInPlaceOnlyWhileItLives) {
    const SymbolFixture& f = symbols_fixture::SymbolFixtures().front();
    const auto installed = symbols::TableMaker();
    {
        symbols_fixture::FixtureTables nested;
        EXPECT_NE(symbols::TableMaker(), installed);
    }
    EXPECT_EQ(symbols::TableMaker(), installed);
    {
        LoadedFixture loaded(f);
        CObjFile* file = loaded.program.mux->FileOfOwner(loaded.program.main_owner);
        ASSERT_NE(file, nullptr);
        EXPECT_NE(dynamic_cast<symbols_fixture::FixtureHiTable*>(file->HiSymbolTable()), nullptr);
    }
    const auto fixture_maker = symbols::ReplaceTableMaker(nullptr);
    {
        LoadedFixture plain(f);
        CObjFile* file = plain.program.mux->FileOfOwner(plain.program.main_owner);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(dynamic_cast<symbols_fixture::FixtureHiTable*>(file->HiSymbolTable()), nullptr);
        std::vector<CHiSymbolTable::SymH> found;
        EXPECT_EQ(plain.hi->LookUpAllScopes("first_step", found, -2), 0);
    }
    symbols::ReplaceTableMaker(fixture_maker);
}

// Every function and variable nm lists is found by name at nm's address, as a label at that
// address, and in the scope nm's file gives it: the global scope for the global symbols, the
// unit's file scope for the static ones.
TEST_F(FixtureHiTableTest, SymbolsAreWhereNmHasThem) {
    for (const SymbolFixture& f : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(f.name);
        LoadedFixture loaded(f);
        CHiSymbolTable& hi = *loaded.hi;
        std::map<std::string, int> counts;
        for (const NmRow& row : nm_rows(f)) {
            if (fixture_names().count(row.name) == 0)
                continue;
            SCOPED_TRACE(row.name + " in " + row.file);
            ++counts[row.name];
            std::vector<CHiSymbolTable::SymH> found;
            hi.LookUpAllScopes(row.name.c_str(), found, -2);
            const auto at = std::find_if(found.begin(), found.end(), [&](const auto& s) {
                return loaded.LabelAddress(s) == row.address;
            });
            ASSERT_NE(at, found.end());
            const CHiSymbolTable::SymH symbol = *at;
            EXPECT_EQ(hi.Kind(symbol), (row.type == 'T' || row.type == 't')
                                           ? CHiSymbolTable::sk_func
                                           : CHiSymbolTable::sk_var);
            // The symbol is a label at its address, and its location is that address.
            CHiSymbolTable::SymDeque labels;
            hi.Labels(loaded.At(row.address), 2, labels, -2);
            EXPECT_NE(std::find(labels.begin(), labels.end(), symbol), labels.end());
            const ObjFileExprPtr location = hi.Location(symbol, loaded.At(row.address));
            ASSERT_TRUE(location);
            CObjFileExpr::Operand operand;
            EXPECT_EQ(location->Next(operand), CObjFileExpr::ok_abs_address);
            EXPECT_EQ(loaded.Mask(operand.Value()), row.address);
            // A global symbol lives in the global scope, a static one in its unit's file scope.
            const bool global = row.type >= 'A' && row.type <= 'Z';
            const CHiSymbolTable::ScopeH scope = hi.ScopeHandle(symbol);
            if (global) {
                EXPECT_EQ(scope, handles::GlobalScopeHandle());
            } else {
                EXPECT_EQ(hi.Kind(scope), CHiSymbolTable::sc_file);
                EXPECT_EQ(path_leaf(hi.FileName(scope)), row.file);
            }
            std::vector<CHiSymbolTable::SymH> in_global;
            hi.LookUp(handles::GlobalScopeHandle(), row.name.c_str(), in_global, -2);
            EXPECT_EQ(std::count(in_global.begin(), in_global.end(), symbol), global ? 1 : 0);
        }
        // Three of tally and counter, one of each other name; the table knows as many.
        EXPECT_EQ(counts["tally"], 3);
        EXPECT_EQ(counts["counter"], 3);
        for (const auto& count : counts) {
            std::vector<CHiSymbolTable::SymH> found;
            EXPECT_EQ(hi.LookUpAllScopes(count.first.c_str(), found, -2), count.second)
                << count.first;
        }
        const std::vector<const char*> names = hi.AllNames();
        for (const std::string& name : fixture_names())
            EXPECT_NE(
                std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }),
                names.end())
                << name;
    }
}

// From inside first_step's block, "counter" is first.c's own before the global one, and the
// scopes lead out through the function and the file to the global scope.
TEST_F(FixtureHiTableTest, ScopesLeadOutFromTheBlock) {
    for (const SymbolFixture& f : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(f.name);
        LoadedFixture loaded(f);
        CHiSymbolTable& hi = *loaded.hi;
        std::map<std::string, std::uint64_t> first_c;
        std::uint64_t global_counter = 0;
        std::uint64_t first_step = 0;
        for (const NmRow& row : nm_rows(f)) {
            if (row.file == "first.c")
                first_c[row.name] = row.address;
            if (row.name == "counter" && row.type == 'B')
                global_counter = row.address;
            if (row.name == "first_step")
                first_step = row.address;
        }
        ASSERT_NE(first_step, 0u);
        ASSERT_NE(first_c["counter"], 0u);
        std::vector<CHiSymbolTable::SymH> doubled;
        ASSERT_EQ(hi.LookUpAllScopes("doubled", doubled, -2), 1);
        const CHiSymbolTable::ScopeH block = hi.ScopeHandle(doubled[0]);
        ASSERT_EQ(hi.Kind(block), CHiSymbolTable::sc_block);
        // The block's code is inside first_step's, and the innermost scope there is the block.
        const std::uint64_t start = loaded.Mask(hi.StartAddr(block).value);
        const std::uint64_t end = loaded.Mask(hi.EndAddr(block).value);
        EXPECT_LT(first_step, start);
        EXPECT_LT(start, end);
        EXPECT_EQ(hi.ScopeHandle(loaded.At(start)), block);
        const CHiSymbolTable::ScopeH function = hi.EnclosingScope(block, false);
        ASSERT_EQ(hi.Kind(function), CHiSymbolTable::sc_func);
        EXPECT_STREQ(hi.Name(hi.SymHandle(function)), "first_step");
        EXPECT_EQ(hi.ScopeHandle(loaded.At(first_step)), function);
        EXPECT_EQ(hi.FuncScope(block), function);
        const CHiSymbolTable::ScopeH file = hi.EnclosingScope(function, false);
        EXPECT_EQ(hi.Kind(file), CHiSymbolTable::sc_file);
        EXPECT_EQ(hi.FileScope(block), file);
        EXPECT_EQ(path_leaf(hi.FileName(file)), "first.c");
        EXPECT_EQ(hi.EnclosingScope(file, false), handles::GlobalScopeHandle());

        std::vector<CHiSymbolTable::SymH> counters;
        ASSERT_EQ(hi.LookUp(block, handles::GlobalScopeHandle(), "counter", counters, -2), 2);
        EXPECT_EQ(loaded.LabelAddress(counters[0]), first_c["counter"]);
        EXPECT_EQ(loaded.LabelAddress(counters[1]), global_counter);
        // The function's parameter and local are its scope's symbols.
        std::set<std::string> in_function;
        CHiSymbolTable::ListH list = hi.ScopeSymsHandle(function);
        for (CHiSymbolTable::SymH s = hi.NextSymHandle(list); !hi.IsABadHandle(s);
             s = hi.NextSymHandle(list))
            in_function.insert(hi.Name(s));
        EXPECT_EQ(in_function, (std::set<std::string>{"amount", "total"}));
        const CHiSymbolTable::SymDeque parameters = hi.Parameters(hi.SymHandle(function));
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(hi.Kind(parameters[0]), CHiSymbolTable::sk_parm);
    }
}

// gdb's answers about the fixture's types and enumerators, one per line: the sizes of the node
// and of first_nodes, first_nodes' element count and the values of the enumerators.
std::vector<std::string> gdb_answers(const SymbolFixture& f) {
    const std::string command =
        std::string("gdb-multiarch -nx -batch -ex 'print sizeof(struct node)'") +
        " -ex 'print sizeof(first_nodes)' -ex 'print sizeof(first_nodes)/sizeof(first_nodes[0])'" +
        " -ex 'print (int)colour_red' -ex 'print (int)colour_green' -ex 'print (int)colour_blue' " +
        f.elf + " 2>/dev/null";
    std::vector<std::string> answers;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(command)))
        if (line.rfind("$", 0) == 0)
            answers.push_back(line.substr(line.find("= ") + 2));
    return answers;
}

// The list node is a structure of two members whose second points to the node itself, in each
// unit; first_nodes is an array of two of them; the enumerators have gdb's values.
TEST_F(FixtureHiTableTest, TypesAreWhatGdbSays) {
    for (const SymbolFixture& f : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(f.name);
        LoadedFixture loaded(f);
        CHiSymbolTable& hi = *loaded.hi;
        const std::vector<std::string> gdb = gdb_answers(f);
        ASSERT_EQ(gdb.size(), 6u);
        std::vector<CHiSymbolTable::SymH> found;
        ASSERT_EQ(hi.LookUpAllScopes("first_nodes", found, -2), 1);
        const CHiSymbolTable::TypeH array = hi.TypeHandle(found[0]);
        ASSERT_EQ(hi.Type(array), CHiSymbolTable::bt_array);
        EXPECT_EQ(std::to_string(hi.Size(array)), gdb[1]);
        EXPECT_EQ(std::to_string(hi.ElementCount(array)), gdb[2]);
        const CHiSymbolTable::TypeH node = hi.ElementHandle(array);
        ASSERT_EQ(hi.Type(node), CHiSymbolTable::bt_SUC);
        EXPECT_STREQ(hi.TagName(node), "node");
        EXPECT_FALSE(hi.IsUnion(node));
        EXPECT_EQ(std::to_string(hi.Size(node)), gdb[0]);
        CHiSymbolTable::ListH members = hi.SUCMembersHandle(node);
        ASSERT_EQ(hi.Count(members), 2);
        const CHiSymbolTable::SymH value = hi.NextSymHandle(members);
        const CHiSymbolTable::SymH next = hi.NextSymHandle(members);
        EXPECT_STREQ(hi.Name(value), "value");
        EXPECT_EQ(hi.Type(value), CHiSymbolTable::bt_int);
        EXPECT_STREQ(hi.Name(next), "next");
        EXPECT_EQ(hi.Kind(next), CHiSymbolTable::sk_SUC_memb);
        const CHiSymbolTable::TypeH pointer = hi.TypeHandle(next);
        EXPECT_EQ(hi.Type(pointer), CHiSymbolTable::bt_ptr);
        EXPECT_EQ(hi.Size(pointer), f.address_bytes);
        EXPECT_EQ(hi.PointedToHandle(pointer), node);
        // The second unit's node is a type of its own, alike.
        std::vector<CHiSymbolTable::SymH> second;
        ASSERT_EQ(hi.LookUpAllScopes("second_node", second, -2), 1);
        const CHiSymbolTable::TypeH other = hi.TypeHandle(second[0]);
        EXPECT_NE(other, node);
        EXPECT_STREQ(hi.TagName(other), "node");
        EXPECT_EQ(hi.Size(other), hi.Size(node));

        const char* enumerators[] = {"colour_red", "colour_green", "colour_blue"};
        for (int i = 0; i < 3; ++i) {
            std::vector<CHiSymbolTable::SymH> hits;
            // The enumerators are declared in each of the three units.
            ASSERT_EQ(hi.LookUpAllScopes(enumerators[i], hits, -2), 3) << enumerators[i];
            for (const auto& hit : hits) {
                EXPECT_EQ(hi.Kind(hit), CHiSymbolTable::sk_enum_memb);
                EXPECT_EQ(std::to_string(hi.IntegerValue(hit)), gdb[3 + i]);
                EXPECT_EQ(hi.Type(hi.TypeHandle(hit)), CHiSymbolTable::bt_enum);
                EXPECT_EQ(hi.EnumElement(hi.TypeHandle(hit), hi.IntegerValue64(hit)), hit);
            }
        }
    }
}

// The source line of code addresses (each row's first address, one inside it and each
// function's start) is the line addr2line gives; the line's first address leads back to it.
TEST_F(FixtureHiTableTest, LinesAreWhatAddr2lineSays) {
    for (const SymbolFixture& f : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(f.name);
        LoadedFixture loaded(f);
        CHiSymbolTable& hi = *loaded.hi;
        CObjFile* file = loaded.program.mux->FileOfOwner(loaded.program.main_owner);
        auto* table = dynamic_cast<symbols_fixture::FixtureHiTable*>(file->HiSymbolTable());
        ASSERT_NE(table, nullptr);
        std::vector<std::uint64_t> addresses;
        for (const auto& row : table->Rows()) {
            addresses.push_back(row.start);
            if (row.start + 4 < row.end)
                addresses.push_back(row.start + 4);
        }
        ASSERT_GT(addresses.size(), 40u);
        std::ostringstream command;
        command << f.tool_prefix << "addr2line -e " << f.elf << std::hex;
        for (std::uint64_t a : addresses)
            command << " 0x" << a;
        const std::vector<std::string> oracle =
            test_support::output_lines(test_support::shell_output(command.str()));
        ASSERT_EQ(oracle.size(), addresses.size());
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            std::ostringstream where;
            where << std::hex << addresses[i];
            SCOPED_TRACE(where.str() + ": " + oracle[i]);
            const CHiSymbolTable::SrcH source = hi.SourceInfo(loaded.At(addresses[i]), 0);
            ASSERT_FALSE(hi.IsABadHandle(source));
            const std::string text = oracle[i].substr(0, oracle[i].find(' '));
            const auto colon = text.rfind(':');
            EXPECT_EQ(hi.FileName(source), text.substr(0, colon));
            EXPECT_EQ(std::to_string(hi.LineNo(source)), text.substr(colon + 1));
            const std::uint64_t start = loaded.Mask(hi.LineStartAddr(source).value);
            EXPECT_LE(start, addresses[i]);
            EXPECT_LT(addresses[i], loaded.Mask(hi.LineEndAddr(source).value));
            // The line's own first row holds an address at or below this one.
            const CHiSymbolTable::SrcH line_start =
                hi.SourceInfo(hi.FileIndex(source), hi.LineNo(source), 0, false);
            ASSERT_FALSE(hi.IsABadHandle(line_start));
            EXPECT_LE(loaded.Mask(hi.LineStartAddr(line_start).value), start);
        }
        // Past the last row there is no line.
        const std::uint64_t beyond = table->Rows().back().end + 0x100;
        EXPECT_TRUE(hi.IsABadHandle(hi.SourceInfo(loaded.At(beyond), 0)));
    }
}

} // namespace
