// The members of unnamed members over real programs: the anonymous-member fixtures (a structure
// holding an unnamed union two levels deep, a union holding an unnamed structure; DWARF 2 to 5,
// both byte orders), loaded with the DWARF readers. The members the reader makes visible in each
// type, with the offsets of their locations, are the members that llvm-dwarfdump-14's tree
// reaches through the type's unnamed members (adding up their data member locations), and those
// that gdb-multiarch's "ptype /o" shows inside the type's unnamed members; and the type's member
// list (what scripts read) yields its named members and the made ones at gdb's offsets.
//
// Normalisations: gdb prints no offset for a union's members, which lie at the union's own.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/tests/support/dumped_die_tree.h"

namespace {

using dwarf_testing::DumpedDIE;
using dwarf_testing::LoadedFixture;
using dwarf_testing::QueryFixture;
using Members = std::set<std::pair<std::string, std::uint64_t>>;
using symbols::CDWARF;

// The named members reached through the unnamed members of a type's tree, at their offsets
// from the type's start.
void DumpedThroughUnnamed(const std::map<std::uint32_t, DumpedDIE>& dies, const DumpedDIE& type,
                          std::uint64_t base, bool through, Members& out, int depth) {
    if (depth > 16)
        return;
    for (const std::uint32_t child : type.children) {
        const DumpedDIE& member = dies.at(child);
        if (member.tag != "DW_TAG_member")
            continue;
        const std::uint64_t at = base + (member.has_member_offset ? member.member_offset : 0);
        if (!member.name.empty()) {
            if (through)
                out.emplace(member.name, at);
            continue;
        }
        const auto inner = dies.find(member.type);
        if (inner != dies.end())
            DumpedThroughUnnamed(dies, inner->second, at, true, out, depth + 1);
    }
}

// The members "ptype /o" shows inside the unnamed members of the type (with `all`, the type's
// own named members too).
Members GdbThroughUnnamed(const std::string& elf, const std::string& type, bool all = false) {
    const auto run =
        test_support::run_program({XQ_GDB, "-nx", "-batch", "-ex", "ptype /o " + type, elf});
    EXPECT_TRUE(run.succeeded()) << run.output;
    const std::regex line(R"(^/\*\s+(\d+)?(?::\s*\d+)?\s*(?:\|)?\s*\d+\s*\*/\s*(.*)$)");
    const std::regex member(R"(([A-Za-z_]\w*)\s*;$)");
    Members found;
    // The offsets of the open braces: the type's own (0), then each unnamed member's.
    std::vector<std::uint64_t> open;
    for (const std::string& text : test_support::output_lines(run.output)) {
        std::smatch m;
        if (text.find("type = ") != std::string::npos && text.back() == '{') {
            open = {0};
            continue;
        }
        if (std::regex_search(text, m, line)) {
            const std::uint64_t at = m[1].matched ? std::stoull(m[1]) : open.back();
            const std::string body = m[2];
            if (!body.empty() && body.back() == '{') {
                open.push_back(at);
                continue;
            }
            std::smatch name;
            if ((all || open.size() > 1) && std::regex_search(body, name, member))
                found.emplace(name[1], at);
            continue;
        }
        const auto close = text.find_first_not_of(' ');
        if (close != std::string::npos && text.compare(close, 2, "};") == 0 && open.size() > 1)
            open.pop_back();
    }
    return found;
}

class AnonymousFixtureTest : public ::testing::TestWithParam<QueryFixture> {};

TEST_P(AnonymousFixtureTest, MadeMembersAreThoseTheDumpAndGdbReachThroughUnnamedMembers) {
    LoadedFixture f(GetParam());
    ASSERT_NE(f.reader, nullptr);
    const auto dies = dwarf_testing::DumpDIEs(GetParam().elf, f.narrow);
    const struct {
        const char* name;
        const char* tag;
        const char* gdb_type;
        std::size_t made;
    } cases[] = {
        {"S", "DW_TAG_structure_type", "struct S", 4},
        {"V", "DW_TAG_union_type", "union V", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DumpedDIE* dumped = nullptr;
        for (const auto& [offset, die] : dies)
            if (die.tag == c.tag && die.name == c.name)
                dumped = &die;
        ASSERT_NE(dumped, nullptr);
        Members expected;
        DumpedThroughUnnamed(dies, *dumped, 0, false, expected, 0);
        EXPECT_EQ(expected.size(), c.made);
        EXPECT_EQ(GdbThroughUnnamed(GetParam().elf, c.gdb_type), expected);

        symbols::CDWARFEntry* type = f.Entry(dumped->offset);
        ASSERT_NE(type, nullptr);
        Members made;
        std::size_t count = 0;
        f.reader->Entries().ForEachChild(*type, [&](symbols::CDWARFEntry& e) {
            if (!e.IsSynthetic())
                return true;
            ++count;
            EXPECT_EQ(e.symbol_kind, symbols::CDWARFEntry::ek_suc_memb);
            ObjFileExprPtr location = f.reader->SyntheticLocation(e.offset);
            EXPECT_NE(location, nullptr) << e.name;
            if (location == nullptr)
                return true;
            CObjFileExpr::Operand value;
            location->Rewind();
            EXPECT_EQ(location->Next(value), CObjFileExpr::ok_SUC_offset) << e.name;
            location->Rewind();
            made.emplace(e.name, value.Value() & 0xffffffffu);
            return true;
        });
        EXPECT_EQ(count, made.size()) << "each member is made once";
        EXPECT_EQ(made, expected);

        // The type's member list, as scripts read it: its named members and the made ones, at
        // the offsets gdb shows.
        Members listed;
        CDWARF::ListH list =
            f.reader->SUCMembersHandle(f.reader->MakeHiTypeHandle(*f.program.mux, type));
        for (int steps = 0; steps < 64 && list != handles::NullHiSymListHandle(); ++steps) {
            const CDWARF::SymH symbol = f.reader->NextSymHandle(list);
            if (symbol == handles::NullHiSymHandle())
                break;
            const symbols::CDWARFEntry* e =
                f.reader->Entries().At(CDWARF::EntryNumberOf(symbol.Index()));
            ASSERT_NE(e, nullptr);
            ObjFileExprPtr location = f.reader->EntryLocation(*e);
            CObjFileExpr::Operand value;
            if (location != nullptr) {
                location->Rewind();
                location->Next(value);
                location->Rewind();
            }
            listed.emplace(e->name, value.Value() & 0xffffffffu);
        }
        EXPECT_EQ(listed, GdbThroughUnnamed(GetParam().elf, c.gdb_type, true));
    }
}

// An unnamed union at namespace level (the C++ program): its members are made beside it, in the
// unit, at the object's address in llvm-dwarfdump's tree plus their offsets (gdb knows the
// first member by its symbol only).
TEST_P(AnonymousFixtureTest, MembersOfAnUnnamedObjectLieAtTheObjectsAddress) {
    if (GetParam().name.find("cxx") == std::string::npos)
        GTEST_SKIP() << "a C program has no unnamed object";
    LoadedFixture f(GetParam());
    ASSERT_NE(f.reader, nullptr);
    std::map<std::string, std::uint64_t> made;
    for (const symbols::CDWARFEntry& e : f.reader->Entries()) {
        const symbols::CDWARFEntry* parent = f.reader->Entries().At(e.parent);
        if (!e.IsSynthetic() || e.symbol_kind != symbols::CDWARFEntry::ek_suc_memb ||
            parent == nullptr || parent->symbol_kind != symbols::CDWARFEntry::ek_src_file)
            continue;
        ObjFileExprPtr location = f.reader->SyntheticLocation(e.offset);
        ASSERT_NE(location, nullptr) << e.name;
        CObjFileExpr::Operand value;
        location->Rewind();
        EXPECT_EQ(location->Next(value), CObjFileExpr::ok_abs_address) << e.name;
        location->Rewind();
        made[e.name] = f.Narrowed(value.Value());
    }
    // The dump's unnamed objects with an address: their type's members there.
    std::map<std::string, std::uint64_t> expected;
    const auto dies = dwarf_testing::DumpDIEs(GetParam().elf, f.narrow);
    for (const auto& [offset, die] : dies) {
        if (die.tag != "DW_TAG_variable" || !die.name.empty() || !die.has_address)
            continue;
        const auto type = dies.find(die.type);
        ASSERT_NE(type, dies.end());
        for (const std::uint32_t child : type->second.children) {
            const DumpedDIE& member = dies.at(child);
            if (member.tag == "DW_TAG_member" && !member.name.empty())
                expected[member.name] = die.address + member.member_offset;
        }
    }
    EXPECT_EQ(expected.size(), 2u);
    // gdb knows the first member by the symbol the compiler gives it.
    const auto run = test_support::run_program(
        {XQ_GDB, "-nx", "-batch", "-ex", "print &shared_int", GetParam().elf});
    std::smatch m;
    const std::regex address(R"(0x([0-9a-f]+) <shared_int>)");
    ASSERT_TRUE(std::regex_search(run.output, m, address)) << run.output;
    EXPECT_EQ(std::stoull(m[1], nullptr, 16), expected["shared_int"]);
    EXPECT_EQ(made, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AnonymousFixtureTest,
    ::testing::ValuesIn(dwarf_testing::QueryFixtures(XQ_ANONYMOUS_FIXTURES_MANIFEST)),
    [](const ::testing::TestParamInfo<QueryFixture>& info) { return info.param.name; });

} // namespace
