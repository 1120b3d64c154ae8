// The namespace tables and the specification fix-ups over the C++ fixtures that open a::b in two
// units (o32 big-endian DWARF 4, n64 little-endian DWARF 5), loaded with the DWARF readers:
// a::b's list walks both parts and finds a::b::f; each unit's anonymous namespace is a group of
// its own; the static data member a::C::s resolves to its out-of-class definition, at the address
// gdb-multiarch gives for it; and every DW_AT_specification pair of llvm-dwarfdump-14's dump is
// joined as the fix-ups join it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"
#include <cstdio>

namespace {

using dwarf_testing::DumpedDIE;
using dwarf_testing::QueryFixture;
using symbols::CDWARF;
using symbols::CDWARFEntry;

std::vector<QueryFixture> NamespaceFixtures() {
    std::vector<QueryFixture> fixtures;
    for (const QueryFixture& f : dwarf_testing::QueryFixtures())
        if (f.name.rfind("cxx_ns_", 0) == 0)
            fixtures.push_back(f);
    return fixtures;
}

// The address gdb gives for a symbol ("... at address 0x..."); all ones when it gives none.
std::uint64_t GdbAddress(const std::string& elf, const std::string& symbol) {
    const auto run = test_support::run_program(
        {XQ_GDB, "-batch", "-ex", "file " + elf, "-ex", "info address " + symbol});
    std::smatch m;
    const std::regex address(R"(at address (0x[0-9a-f]+))");
    if (!std::regex_search(run.output, m, address))
        return ~std::uint64_t(0);
    return std::stoull(m[1], nullptr, 16);
}

class NamespaceFixtureTest : public dwarf_testing::DumpedFixtureTest {
protected:
    CDWARF& Reader() { return *loaded->reader; }
    // The entries of the dump's DIEs of a tag and name.
    std::vector<CDWARFEntry*> EntriesOf(const std::string& tag, const std::string& name) {
        std::vector<CDWARFEntry*> out;
        for (const auto& [offset, die] : dies)
            if (die.tag == tag && die.name == name)
                if (CDWARFEntry* e = loaded->Entry(offset))
                    out.push_back(e);
        return out;
    }
};

TEST_P(NamespaceFixtureTest, TheListOfABWalksBothUnits) {
    CDWARF& r = Reader();
    const std::vector<CDWARFEntry*> parts = EntriesOf("DW_TAG_namespace", "b");
    ASSERT_EQ(parts.size(), 2u);
    // Filed by name and depth, with the name of the namespace around them.
    const auto& table = r.NamespaceParts();
    ASSERT_EQ(table.count("b"), 1u);
    ASSERT_EQ(table.at("b").count(2), 1u);
    EXPECT_EQ(table.at("b").at(2).items,
              (std::vector<std::uint32_t>{parts[0]->index, parts[1]->index}));
    for (const CDWARFEntry* part : parts) {
        ASSERT_EQ(r.NamespaceNames().count(part->index), 1u);
        ASSERT_EQ(r.NamespaceNames().at(part->index).size(), 1u);
        EXPECT_STREQ(r.NamespaceNames().at(part->index)[0], "a");
    }
    // The list starts in the first unit's part, whichever part is asked.
    for (CDWARFEntry* part : parts) {
        const CDWARF::ListH list = r.NamespaceSymsHandle(loaded->Sym(*part));
        EXPECT_EQ(CDWARF::EntryNumberOf(list.Index()), parts[0]->first_child);
        EXPECT_EQ(list.Index() & 0xff, 31u << 3 | 5u);
    }
    // Part after part, the children that the dump shows in a::b.
    std::set<std::string> walked;
    std::set<std::uint32_t> visited_parts;
    std::uint64_t cursor = ~std::uint64_t(0);
    bool end = r.NextNamespacePart(*parts[1], cursor, true);
    for (int turn = 0; !end && turn < 4; ++turn) {
        const CDWARFEntry* child = r.Entries().At(CDWARF::EntryNumberOf(cursor));
        ASSERT_NE(child, nullptr);
        CDWARFEntry* part = r.Entries().At(child->parent);
        visited_parts.insert(part->index);
        r.Entries().ForEachChild(*part, [&](CDWARFEntry& c) {
            walked.insert(c.name);
            return true;
        });
        end = r.NextNamespacePart(*part, cursor, false);
    }
    EXPECT_TRUE(end);
    EXPECT_EQ(visited_parts, (std::set<std::uint32_t>{parts[0]->index, parts[1]->index}));
    // A variable declared in the namespace and defined at unit level gave its name to the
    // definition: the list has it nameless.
    std::set<std::uint32_t> specified;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_variable" && die.has_address)
            specified.insert(die.specification);
    std::set<std::string> dumped;
    for (const CDWARFEntry* part : parts)
        for (const std::uint32_t child : dies.at(part->offset).children)
            if (!dies.at(child).name.empty() && specified.count(child) == 0)
                dumped.insert(dies.at(child).name);
    for (const char* name : {"f", "g", "Pair", "Triple", "Mode", "Window", "Frame"})
        EXPECT_EQ(dumped.count(name), 1u) << name;
    for (const std::string& name : dumped)
        EXPECT_EQ(walked.count(name), 1u) << name;
    EXPECT_EQ(walked.count("counter"), 0u);
}

TEST_P(NamespaceFixtureTest, EachUnitsAnonymousNamespaceIsAGroupOfItsOwn) {
    CDWARF& r = Reader();
    std::vector<std::uint32_t> anonymous;
    for (const auto& [offset, die] : dies)
        if (die.tag == "DW_TAG_namespace" && die.name.empty())
            anonymous.push_back(loaded->Entry(offset)->index);
    ASSERT_EQ(anonymous.size(), 2u);
    const auto& groups = r.AnonymousNamespaceParts();
    ASSERT_EQ(groups.count(1), 1u);
    ASSERT_EQ(groups.at(1).size(), 2u);
    std::vector<std::uint32_t> grouped;
    for (const auto& [unit, parts] : groups.at(1)) {
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(r.Entries().At(parts[0])->parent, unit);
        grouped.push_back(parts[0]);
    }
    EXPECT_EQ(grouped, anonymous);
    // The list of one unit's anonymous namespace does not go on into the other's.
    for (const std::uint32_t part : anonymous) {
        std::uint64_t cursor = ~std::uint64_t(0);
        EXPECT_TRUE(r.NextNamespacePart(*r.Entries().At(part), cursor, false));
        EXPECT_EQ(cursor, ~std::uint64_t(0));
    }
}

TEST_P(NamespaceFixtureTest, AStaticMemberIsItsDefinitionAtGdbsAddress) {
    CDWARF& r = Reader();
    const std::uint64_t address = GdbAddress(GetParam().elf, "a::C::s");
    ASSERT_NE(address, ~std::uint64_t(0));
    // The name leads to the definition, not to the declaration in the class, and the
    // definition to its proxy in a::C.
    const auto& numbers = r.Names().Find("s");
    ASSERT_EQ(numbers.size(), 1u);
    CDWARFEntry* definition = r.Entries().At(numbers[0]);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->value_kind, CDWARFEntry::vk_av);
    EXPECT_EQ(loaded->Narrowed(definition->value), address);
    EXPECT_TRUE(definition->class_member);
    CDWARFEntry* proxy = r.ProxyOf(*definition);
    ASSERT_NE(proxy, nullptr);
    EXPECT_STREQ(proxy->name, "");
    const CDWARFEntry* cls = r.Entries().At(proxy->parent);
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->name, "C");
    const CDWARFEntry* space = r.Entries().At(cls->parent);
    ASSERT_NE(space, nullptr);
    EXPECT_STREQ(space->name, "a");
    EXPECT_EQ(space->namespace_kind, CDWARFEntry::nk_named);
    ASSERT_NE(r.StaticDefinitionsOf(*proxy), nullptr);
    EXPECT_EQ(r.StaticDefinitionsOf(*proxy)->count(definition->index), 1u);
    EXPECT_EQ(r.MemberDefinition(*proxy), definition);
    EXPECT_EQ(r.ClassDefinitions().at(cls->name).at(cls->index).at(definition->index),
              definition->value);
}

TEST_P(NamespaceFixtureTest, SpecificationPairsAreJoinedAsTheDumpShowsThem) {
    CDWARF& r = Reader();
    std::set<std::string> variables;
    for (const auto& [offset, die] : dies) {
        if (die.specification == symbols::kNoEntry)
            continue;
        SCOPED_TRACE(die.tag + " at " + std::to_string(offset));
        const DumpedDIE& declared = dies.at(die.specification);
        CDWARFEntry* definition = loaded->Entry(offset);
        CDWARFEntry* declaration = loaded->Entry(die.specification);
        ASSERT_NE(definition, nullptr);
        ASSERT_NE(declaration, nullptr);
        // Every pair stays two entries, the chain leading from one to the other.
        EXPECT_NE(definition, declaration);
        EXPECT_EQ(r.FollowSpecificationChain(definition), declaration);
        if (die.tag != "DW_TAG_variable" || !die.has_address)
            continue;
        // A variable's declaration gave its name and its place in the name index away to the
        // definition.
        variables.insert(declared.name);
        EXPECT_STREQ(definition->name, declared.name.c_str());
        EXPECT_STREQ(declaration->name, "");
        const std::vector<std::uint32_t>& numbers = r.Names().Find(declared.name.c_str()).items;
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), definition->index), 1);
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), declaration->index), 0);
        EXPECT_EQ(loaded->Narrowed(definition->value), die.address);
        EXPECT_EQ(r.ProxyOf(*definition), declaration);
    }
    EXPECT_EQ(variables,
              (std::set<std::string>{"s", "counter", "hidden_first", "hidden_second", "frame"}));
    // Only declarations (and what they hold) were hidden as noise, none with an address.
    for (const auto& [offset, die] : dies) {
        const CDWARFEntry* e = loaded->Entry(offset);
        if (e == nullptr || !e->name_removed)
            continue;
        SCOPED_TRACE(die.tag + " " + die.name + " at " + std::to_string(offset));
        EXPECT_FALSE(die.has_address || !die.ranges.empty());
        bool declared = die.declaration;
        for (std::uint32_t up = die.parent; !declared && dies.count(up) != 0;
             up = dies.at(up).parent)
            declared = dies.at(up).declaration;
        EXPECT_TRUE(declared);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NamespaceFixtureTest, ::testing::ValuesIn(NamespaceFixtures()),
                         [](const ::testing::TestParamInfo<QueryFixture>& info) {
                             return info.param.name;
                         });

} // namespace
