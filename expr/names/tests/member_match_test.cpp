// Class members by name over the C++ fixture, through the class's own members and its bases,
// against gdb-multiarch's answers for the same members (print &((T*)0)->m, sizeof); and over
// tables whose base classes lead back to the class itself or to a class on the path, for the
// plain match and for the search of a member access with its path of bases.

#include "debug/tests/support/stand_in_symbol_table.h"
#include "expr/names/member_match.h"
#include "expr/values/tests/support_fixture.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace expr_names;
using symbols::CHiSymbolTable;

std::string GdbPrint(const std::string& elf, const std::string& expression) {
    return dwarf_testing::CommandOutput(std::string(XQ_GDB) + " -batch -nx -ex 'file " + elf +
                                        "' -ex 'set language c++' -ex 'print " + expression +
                                        "' 2>&1");
}

TEST(MemberMatch, OwnMembersThenThoseOfTheBasesAsGdbFindsThem) {
    expr_test::FixtureThread f(expr_test::FixtureProgram("cxx_be_dwarf4"), TargetAddress::kind_32);
    ASSERT_TRUE(f.loaded);
    CHiSymbolTable& table = *f.Table();
    const std::string elf = f.context->ProgramFileName();
    std::vector<handles::HiSymHandle> tags;
    table.LookUpAllScopes("Tagged", tags, -2);
    ASSERT_FALSE(tags.empty());
    CGenericTypeHandle tagged(f.context, ProgramFileContext::kHiTableKind);
    tagged.high = table.TypeHandle(tags.front());

    // Data members of the class and of its base and the base's base, and one of no class.
    for (const char* name : {"kind", "side_", "sides_", "nothing"}) {
        const std::string member = std::string("((geometry::detail::Tagged*)0)->") + name;
        const std::string gdbSize = GdbPrint(elf, "sizeof(" + member + ")");
        const bool gdbFinds = gdbSize.rfind("$1 = ", 0) == 0;
        std::vector<CGenericSymHandle> found;
        MemberSearch search;
        search.name = name;
        EXPECT_EQ(MatchMember(*f.context, tagged, search, found), gdbFinds) << name;
        if (!gdbFinds)
            continue;
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_STREQ(table.Name(found.front().high), name);
        EXPECT_EQ(std::to_string(table.Size(found.front().high)) + "\n", gdbSize.substr(5)) << name;
    }

    // A method of the class and of its base: the derived class's comes first; collected, both.
    EXPECT_NE(GdbPrint(elf, "((geometry::detail::Tagged*)0)->Area").find("Area"),
              std::string::npos);
    MemberSearch area;
    area.name = "Area";
    std::vector<CGenericSymHandle> first;
    ASSERT_TRUE(MatchMember(*f.context, tagged, area, first));
    ASSERT_EQ(first.size(), 1u);
    area.collect = true;
    std::vector<CGenericSymHandle> all;
    ASSERT_TRUE(MatchMember(*f.context, tagged, area, all));
    ASSERT_EQ(all.size(), 2u) << "Square::Area and Shape::Area";
    EXPECT_EQ(all.front().high, first.front().high);
    EXPECT_NE(all.front().high, all.back().high);
}

// A context whose high-level table is a hand-made one.
struct OneTableContext : HandleContext {
    explicit OneTableContext(CHiSymbolTable& t) : table(t) {}
    CHiSymbolTable* OwnTable() override { return &table; }
    CHiSymbolTable* HighLevelTable() override { return &table; }
    symbols::CLoSymbolTable* FirstLowLevelTable() override { return nullptr; }
    symbols::CLoSymbolTable* SecondLowLevelTable() override { return nullptr; }
    CHiSymbolTable& table;
};

// Members and bases given by hand: class 1 has member 11 ("m") and base 21 of type 1 itself.
class SelfDerived : public xq_test::stand_in_symbol_table {
public:
    using xq_test::stand_in_symbol_table::Count;
    using xq_test::stand_in_symbol_table::IsABadHandle;
    bool IsABadHandle(const ListH& list) override { return list == ListH(); }
    bool IsABadHandle(const SymH& symbol) override { return symbol == SymH(); }
    bool IsABadHandle(const TypeH& type) override { return type == TypeH(); }
    int Count(const ListH& list) override { return list == ListH() ? 0 : 1; }
};

TEST(MemberMatch, ABaseThatLeadsBackToItsClassIsSkipped) {
    SelfDerived table;
    table.Answer("SUCMembersHandle", 1, 5);
    table.Answer("NextSymHandle", 5, 11);
    table.names[11] = "m";
    table.Answer("SUCBaseMembersHandle", 1, 6);
    table.Answer("NextSymHandle", 6, 21);
    table.Answer("TypeHandle", 21, 1);

    OneTableContext tables(table);
    CGenericTypeHandle type(&tables, 1);
    type.high = table.Handle<handles::HiTypeHandle>(1);

    ProgramFileContext files;
    MemberSearch search;
    search.name = "m";
    search.collect = true;
    std::vector<CGenericSymHandle> found;
    EXPECT_TRUE(MatchMember(files, type, search, found));
    EXPECT_EQ(found.size(), 1u) << "the class's own member, once";
    search.name = "absent";
    found.clear();
    EXPECT_FALSE(MatchMember(files, type, search, found));
}

// Hand-made classes, their members and bases by index: a list handle holds its class, which list
// and the cursor's position.
class CyclicBases : public SelfDerived {
public:
    using SelfDerived::Type;
    using SelfDerived::TypeHandle;
    ListH SUCMembersHandle(const TypeH& type) override { return List(type.Index(), 0); }
    ListH SUCBaseMembersHandle(const TypeH& type) override { return List(type.Index(), 1); }
    int Count(const ListH& list) override { return static_cast<int>(Entries(list.Index()).size()); }
    SymH NextSymHandle(ListH& list) override {
        const std::vector<std::uint64_t>& entries = Entries(list.Index());
        const std::uint64_t at = list.Index() % 100;
        if (at >= entries.size())
            return SymH();
        list = Handle<ListH>(list.Index() + 1);
        return Handle<SymH>(entries[at]);
    }
    TypeH TypeHandle(const SymH& symbol) override { return Handle<TypeH>(classOf[symbol.Index()]); }
    BasicType Type(const TypeH&) override { return bt_SUC; }

    // By class: its members, its base entries; by entry: the class it is of.
    std::map<std::uint64_t, std::vector<std::uint64_t>> members, bases;
    std::map<std::uint64_t, std::uint64_t> classOf;

private:
    ListH List(std::uint64_t of, int which) {
        return (which == 0 ? members : bases)[of].empty() ? ListH()
                                                          : Handle<ListH>(of * 1000 + which * 100);
    }
    const std::vector<std::uint64_t>& Entries(std::uint64_t list) {
        return (list / 100 % 10 == 0 ? members : bases)[list / 1000];
    }
};

// Class 1 derives from class 2 (entry 21), class 2 from class 1 again (22, a cycle through two
// classes) and from class 3 (23), which declares "deep"; class 4 derives from itself (24) and
// declares "m".
TEST(MemberMatch, AMemberAccessSkipsBasesLeadingBackToAClassOnThePath) {
    CyclicBases table;
    table.bases[1] = {21};
    table.bases[2] = {22, 23};
    table.members[3] = {31};
    table.members[4] = {41};
    table.bases[4] = {24};
    table.classOf = {{21, 2}, {22, 1}, {23, 3}, {24, 4}};
    table.names[31] = "deep";
    table.names[41] = "m";
    OneTableContext tables(table);
    ProgramFileContext files;
    const auto classType = [&](std::uint64_t index) {
        CGenericTypeHandle type(&tables, 1);
        type.high = table.Handle<handles::HiTypeHandle>(index);
        return type;
    };
    const auto search = [&](std::uint64_t of, const char* name) {
        MemberSearch wanted;
        wanted.name = name;
        std::vector<MemberOnPath> found;
        SearchStructMember(files, classType(of), wanted, found);
        return found;
    };

    const std::vector<MemberOnPath> deep = search(1, "deep");
    ASSERT_EQ(deep.size(), 1u) << "found once, past the base that leads back";
    ASSERT_EQ(deep.front().bases.size(), 2u);
    EXPECT_EQ(deep.front().bases[0].high.Index(), 21u);
    EXPECT_EQ(deep.front().bases[1].high.Index(), 23u);
    EXPECT_EQ(deep.front().member.high.Index(), 31u);
    EXPECT_TRUE(search(1, "absent").empty());

    const std::vector<MemberOnPath> own = search(4, "m");
    ASSERT_EQ(own.size(), 1u) << "the class's own member, once";
    EXPECT_TRUE(own.front().bases.empty());
    EXPECT_TRUE(search(4, "absent").empty());
}

// Classes 1 to 64, each deriving twice from the next (entries 1001 to 1128): 2^63 paths lead to
// class 64, which declares "bottom". Both searches visit a bounded number of classes and end; the
// member search keeps the two matches that make the member ambiguous.
TEST(MemberMatch, BasesSharedAlongManyPathsAreVisitedABoundedNumberOfTimes) {
    CyclicBases table;
    for (std::uint64_t level = 1; level < 64; ++level) {
        table.bases[level] = {1000 + 2 * level - 1, 1000 + 2 * level};
        table.classOf[1000 + 2 * level - 1] = level + 1;
        table.classOf[1000 + 2 * level] = level + 1;
    }
    table.members[64] = {2000};
    table.names[2000] = "bottom";
    OneTableContext tables(table);
    ProgramFileContext files;
    CGenericTypeHandle top(&tables, 1);
    top.high = table.Handle<handles::HiTypeHandle>(1);
    for (const char* name : {"bottom", "absent"}) {
        MemberSearch search;
        search.name = name;
        std::vector<MemberOnPath> paths;
        SearchStructMember(files, top, search, paths);
        // Two of the paths already make the member ambiguous.
        EXPECT_EQ(paths.size(), std::string(name) == "absent" ? 0u : 2u) << name;
        search.collect = true;
        std::vector<CGenericSymHandle> found;
        MatchMember(files, top, search, found);
        EXPECT_LE(found.size(), kMaxClassVisits) << name;
        EXPECT_EQ(found.empty(), std::string(name) == "absent");
    }
}

} // namespace
