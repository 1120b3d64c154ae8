// The reader's navigation over the DWARF fixture programs, loaded with the DWARF readers, against
// the tools' view of the same file: at every 4-byte code address inside a function, the scope at
// the address is the deepest subprogram, lexical block or inlined subroutine of llvm-dwarfdump-14's
// tree whose ranges hold the address, and the function around it is the one addr2line -f names;
// and the look-up of each global function and variable in the global scope finds the symbol at
// nm's address.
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

INSTANTIATE_TEST_SUITE_P(Fixtures, NavigationFixtureTest, ::testing::ValuesIn(QueryFixtures()),
                         [](const ::testing::TestParamInfo<QueryFixture>& info) {
                             return info.param.name;
                         });

} // namespace
