// Class members by name over the C++ fixture, through the class's own members and its bases,
// against gdb-multiarch's answers for the same members (print &((T*)0)->m, sizeof); and over
// tables whose base classes lead back to the class itself.

#include "debug/tests/support/stand_in_symbol_table.h"
#include "expr/names/member_match.h"
#include "expr/values/tests/support_fixture.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"

#include <gtest/gtest.h>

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

    // A context whose high-level table is the hand-made one.
    struct Tables : HandleContext {
        explicit Tables(SelfDerived& t) : table(t) {}
        symbols::CHiSymbolTable* OwnTable() override { return &table; }
        symbols::CHiSymbolTable* HighLevelTable() override { return &table; }
        symbols::CLoSymbolTable* FirstLowLevelTable() override { return nullptr; }
        symbols::CLoSymbolTable* SecondLowLevelTable() override { return nullptr; }
        SelfDerived& table;
    } tables(table);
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

} // namespace
