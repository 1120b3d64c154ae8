#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/processor/reader_processing.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using namespace symbols;
using dwarf_testing::ReaderFixture;

// A unit (0) with the class "C" defined twice (1 and 5), in each part the base "A" (an
// inheritance entry) and the member "x", and in the first part also "y"; and "E", an
// enumeration.
struct MemberListFixture {
    MemberListFixture() {
        f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
        Part(0x20, true);
        Part(0x60, false);
        CDWARFEntry& e = f.Add(0xa0, CDWARFEntry::ek_tag, 0, "E");
        e.type_kind = CDWARFEntry::tk_enum;
        CDWARFEntry& empty = f.Add(0xb0, CDWARFEntry::ek_tag, 0, "Empty");
        empty.type_kind = CDWARFEntry::tk_sc;
        // Queries reach the reader inside an operation of its multiplexer.
        context = std::make_unique<CObjFileMuxContext>(*f.mux, "member lists");
    }
    void Part(std::uint32_t offset, bool with_y) {
        CDWARFEntry& c = f.Add(offset, CDWARFEntry::ek_tag, 0, "C");
        c.type_kind = CDWARFEntry::tk_sc;
        const std::uint32_t part = c.index;
        Member(offset + 4, part, "A", true);
        Member(offset + 8, part, "x", false);
        if (with_y)
            Member(offset + 12, part, "y", false);
    }
    CDWARFEntry& Member(std::uint32_t offset, std::uint32_t part, const char* name, bool base) {
        CDWARFEntry& m = f.Add(offset, CDWARFEntry::ek_suc_memb, part, name);
        m.value_kind = CDWARFEntry::vk_cv;
        // A member lies at the same place in every definition.
        m.value = base ? 0 : static_cast<std::uint64_t>(name[0]);
        if (base) {
            f.reader->DIE().tags[offset] = dk_inheritance;
            // As the reading marks a class with a base.
            f.At(part).has_bases = true;
        }
        return m;
    }
    CDWARF::TypeH Type(std::uint32_t number) { return CDWARF::TypeH(f.owner, number << 8); }

    ReaderFixture f;
    std::unique_ptr<CObjFileMuxContext> context;
};

std::vector<std::string> CachedNames(CDWARF& reader, std::uint32_t key, bool base) {
    std::vector<std::string> names;
    for (const auto& pair : reader.MembersCacheHalf({}, key, base).delivered)
        names.push_back(reader.Entries().At(pair.second)->name);
    return names;
}

TEST(DWARFMemberLists, EachMemberOnceOverTheDefinitionParts) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    // The two definitions of "C" are one class once the structures are grouped.
    r.ResetTempState();
    r.EquivalenceStructures();
    ASSERT_NE(r.StructureEquivalence(), nullptr);
    SortedVector<std::uint32_t> group;
    group.Insert(5);
    group.Insert(1);
    r.StructureEquivalence()->classes[r.StringPool().Intern("C")].push_back(group);
    ASSERT_EQ(r.FindEquivalenceGroup(&m.f.At(5)).items, (std::vector<std::uint32_t>{1, 5}));

    const CDWARF::ListH members = r.SUCMembersHandle(m.Type(5));
    // Kind 0, two members, the first one's entry.
    EXPECT_EQ(members.Owner(), m.f.owner);
    EXPECT_EQ(members.Index(), std::uint64_t(3) << 8 | 2 << 3 | 0);
    EXPECT_EQ(CachedNames(r, 1, false), (std::vector<std::string>{"x", "y"}));
    // The base found along both parts is one base.
    const CDWARF::ListH bases = r.SUCBaseMembersHandle(m.Type(1));
    EXPECT_EQ(bases.Index(), std::uint64_t(2) << 8 | 1 << 3 | 1);
    EXPECT_EQ(CachedNames(r, 1, true), (std::vector<std::string>{"A"}));
    // Asked again, the list is the one kept.
    EXPECT_EQ(r.SUCMembersHandle(m.Type(1)).Index(), members.Index());
    EXPECT_EQ(CachedNames(r, 1, false).size(), 2u);
}

TEST(DWARFMemberLists, TypesWithoutSuchMembersGiveTheSharedNullList) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    const CDWARF::ListH null = handles::NullHiSymListHandle();
    EXPECT_EQ(r.SUCMembersHandle(m.Type(9)), null);      // an enumeration
    EXPECT_EQ(r.SUCMembersHandle(m.Type(10)), null);     // a structure without members
    EXPECT_EQ(r.SUCBaseMembersHandle(m.Type(10)), null); // nor bases
    EXPECT_EQ(r.SUCMembersHandle(m.Type(2)), null);      // a member, not a type
    EXPECT_EQ(r.SUCMembersHandle(CDWARF::TypeH()), null);
    EXPECT_EQ(r.SUCMembersHandle(m.Type(500)), null);
    // Without grouping each definition is a class of its own.
    EXPECT_TRUE(r.FindEquivalenceGroup(&m.f.At(5)).items.empty());
    EXPECT_EQ(r.SUCMembersHandle(m.Type(5)).Index(), std::uint64_t(7) << 8 | 1 << 3);
}

TEST(DWARFMemberLists, BasesAreListedOnlyForClassesReadWithBases) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    // The second definition alone, unmarked: its inheritance entry is not looked at.
    m.f.At(5).has_bases = false;
    EXPECT_EQ(r.SUCBaseMembersHandle(m.Type(5)), handles::NullHiSymListHandle());
    EXPECT_TRUE(r.MembersCacheHalf({}, 5, true).delivered.empty());
    // A union has no bases whatever its children.
    m.f.At(1).type_kind = CDWARFEntry::tk_union;
    EXPECT_EQ(r.SUCBaseMembersHandle(m.Type(1)), handles::NullHiSymListHandle());
    EXPECT_NE(r.SUCMembersHandle(m.Type(1)), handles::NullHiSymListHandle());
}

TEST(DWARFMemberLists, LoopingMemberLinksEnd) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    // The last member's sibling link leads back to the first, and the class is its own child.
    m.f.At(4).next_sibling = 2;
    m.f.At(1).last_child = 1;
    const CDWARF::ListH members = r.SUCMembersHandle(m.Type(1));
    EXPECT_EQ(CachedNames(r, 1, false), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(members.Index() >> 8, 3u);
    m.f.At(1).first_child = 1;
    EXPECT_EQ(r.SUCBaseMembersHandle(m.Type(1)), handles::NullHiSymListHandle());
}

TEST(DWARFMemberLists, SetsPrintTheirMembersAndLeaveTheEntries) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    const std::size_t entries = r.Entries().size();
    std::string expected_members = "members";
    std::string expected_bases;
    {
        CDWARF::MembersHalf members, bases;
        CDWARF::MakeMemberSet(members, false, r);
        CDWARF::MakeMemberSet(bases, true, r);
        for (std::uint32_t i : {3u, 4u}) {
            members.set->Insert(&m.f.At(i));
            std::ostringstream line;
            WriteEntryLine(m.f.At(i), line, elp_all);
            expected_members += "\n" + line.str();
        }
        bases.set->Insert(&m.f.At(2));
        std::ostringstream base_line;
        WriteEntryLine(m.f.At(2), base_line, elp_all);
        std::ostringstream out;
        members.set->Print(out, "members");
        EXPECT_EQ(out.str(), expected_members);
        out.str("");
        bases.set->Print(out, "bases");
        EXPECT_EQ(out.str(), "bases\n" + base_line.str() + "\n");
        out.str("");
        bases.set->Print(out, "");
        EXPECT_EQ(out.str(), base_line.str() + "\n");
        // Empty sets print their titles alone.
        CDWARF::MembersHalf none;
        CDWARF::MakeMemberSet(none, true, r);
        out.str("");
        none.set->Print(out, "bases");
        EXPECT_EQ(out.str(), "bases");
        CDWARF::MakeMemberSet(none, false, r);
        out.str("");
        none.set->Print(out, "members");
        EXPECT_EQ(out.str(), "members");
    }
    // The sets are gone; the entries stay.
    ASSERT_EQ(r.Entries().size(), entries);
    EXPECT_STREQ(m.f.At(3).name, "x");
    EXPECT_STREQ(m.f.At(2).name, "A");
}

// Groups the two definitions of "C" into one class.
void GroupTheDefinitions(MemberListFixture& m) {
    CDWARF& r = *m.f.reader;
    r.ResetTempState();
    r.EquivalenceStructures();
    SortedVector<std::uint32_t> group;
    group.Insert(5);
    group.Insert(1);
    r.StructureEquivalence()->classes[r.StringPool().Intern("C")].push_back(group);
}

// The entry numbers a list yields, stepping until it ends (bounded), and the count each
// step's list answered before the step.
struct ListWalk {
    std::vector<std::uint32_t> yielded;
    std::vector<int> counts;
};
ListWalk WalkList(CDWARF& r, CDWARF::ListH list) {
    ListWalk walk;
    for (int steps = 0; steps < 100 && list != handles::NullHiSymListHandle(); ++steps) {
        walk.counts.push_back(r.Count(list));
        const CDWARF::SymH symbol = r.NextSymHandle(list);
        if (symbol == handles::NullHiSymHandle())
            break;
        walk.yielded.push_back(CDWARF::EntryNumberOf(symbol.Index()));
    }
    return walk;
}

TEST(DWARFMemberLists, ListsStepThroughTheMembersOnceInPartOrder) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    GroupTheDefinitions(m);
    const ListWalk members = WalkList(r, r.SUCMembersHandle(m.Type(5)));
    EXPECT_EQ(members.yielded, (std::vector<std::uint32_t>{3, 4})); // x, y of the first part
    EXPECT_EQ(members.counts, (std::vector<int>{2, 1}));
    const ListWalk bases = WalkList(r, r.SUCBaseMembersHandle(m.Type(1)));
    EXPECT_EQ(bases.yielded, (std::vector<std::uint32_t>{2}));
    // Each yielded symbol is the entry's own symbol index with the list's owner.
    CDWARF::ListH list = r.SUCMembersHandle(m.Type(1));
    const CDWARF::SymH first = r.NextSymHandle(list);
    EXPECT_EQ(first, CDWARF::SymH(m.f.owner, r.SymbolIndexOfEntry(m.f.At(3))));
    EXPECT_EQ(list.Index(), std::uint64_t(4) << 8 | 1 << 3);
    r.NextSymHandle(list);
    EXPECT_EQ(list, handles::NullHiSymListHandle());
}

TEST(DWARFMemberLists, UnusableListIndicesYieldNothing) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    const struct {
        const char* what;
        std::uint64_t index;
    } cases[] = {
        {"exhausted (count 0)", std::uint64_t(3) << 8},
        {"past the store", std::uint64_t(500) << 8 | 2 << 3},
        {"all ones", ~std::uint64_t(0)},
    };
    for (const auto& c : cases) {
        CDWARF::ListH list(m.f.owner, c.index);
        EXPECT_EQ(r.NextSymHandle(list), handles::NullHiSymHandle()) << c.what;
        EXPECT_EQ(list.Index(), c.index) << c.what;
        EXPECT_EQ(r.Count(list), 0) << c.what;
    }
    // A member of no class: the half of the key all ones, always empty.
    CDWARF::ListH orphan(m.f.owner, std::uint64_t(0) << 8 | 31 << 3);
    EXPECT_EQ(r.NextSymHandle(orphan), handles::NullHiSymHandle());
    EXPECT_EQ(orphan, handles::NullHiSymListHandle());
    CDWARF::MembersHalf& none = r.MembersCacheHalf({}, kNoEntry, false);
    none.delivered.emplace_back(1, 1);
    EXPECT_TRUE(r.MembersCacheHalf({}, kNoEntry, false).delivered.empty());
    // The empty list is no member list, and yields nothing.
    CDWARF::ListH scope(m.f.owner, std::uint64_t(3) << 8 | 31 << 3 | 7);
    EXPECT_EQ(r.NextSymHandle(scope), handles::NullHiSymHandle());
}

TEST(DWARFMemberLists, CursorStartsFromTheCountFieldLessOne) {
    MemberListFixture m;
    CDWARF& r = *m.f.reader;
    const struct {
        std::uint32_t field, count;
    } cases[] = {{31, 31}, {30, 29}, {5, 4}, {1, 0}, {0, 0}};
    for (const auto& c : cases) {
        MemberListCursor cursor(r);
        const std::uint64_t index = std::uint64_t(3) << 8 | std::uint64_t(c.field) << 3 | 1;
        cursor.StartFromListIndex(index);
        EXPECT_EQ(cursor.count, c.count) << c.field;
        EXPECT_EQ(cursor.kind, 1);
        EXPECT_EQ(cursor.current, 3u);
        EXPECT_EQ(cursor.index, index);
        EXPECT_EQ(cursor.last_resolved, ~std::uint64_t(0));
        // The half linked is the base half of the class that holds the position, complete.
        EXPECT_EQ(cursor.half, &r.MembersCacheHalf({}, 1, true));
        EXPECT_FALSE(cursor.half->set);
    }
    // Making a key's entry in advance leaves what it holds.
    r.MembersCacheHalf({}, 1, false).delivered.emplace_back(7, 8);
    r.EnsureMembersEntry(1);
    EXPECT_EQ(r.MembersCacheHalf({}, 1, false).delivered.back(), std::make_pair(7u, 8u));
    EXPECT_TRUE(r.MembersEntry(1).first.set);
}

TEST(DWARFMemberLists, LongListsCountInFullAndCapTheirCountField) {
    ReaderFixture f;
    CObjFileMuxContext context(*f.mux, "member lists");
    f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
    CDWARFEntry& s = f.Add(0x20, CDWARFEntry::ek_tag, 0, "Big");
    s.type_kind = CDWARFEntry::tk_sc;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("m" + std::to_string(i));
        CDWARFEntry& member =
            f.Add(0x30 + 4 * i, CDWARFEntry::ek_suc_memb, 1, names.back().c_str());
        member.value_kind = CDWARFEntry::vk_cv;
        member.value = 4 * i;
    }
    // And a typedef of it lists the same members.
    CDWARFEntry& alias = f.Add(0x200, CDWARFEntry::ek_typedef, 0, "BigAlias");
    alias.target = 1;
    CDWARF& r = *f.reader;
    const CDWARF::ListH list = r.SUCMembersHandle(CDWARF::TypeH(f.owner, 1 << 8));
    EXPECT_EQ(list.Index(), std::uint64_t(2) << 8 | 31 << 3);
    EXPECT_EQ(r.Count(list), 40);
    const ListWalk walk = WalkList(r, list);
    ASSERT_EQ(walk.yielded.size(), 40u);
    for (std::uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(walk.yielded[i], i + 2);
    EXPECT_EQ(walk.counts.back(), 1);
    EXPECT_EQ(r.SUCMembersHandle(CDWARF::TypeH(f.owner, std::uint64_t(alias.index) << 8)), list);
}

// A class "S" with the static member "count", the member function "f" and the data member
// "x", and out of it two definitions of "count" (whose DIEs name the declaration as their
// specification), a definition of "f", and a variable that is no member.
struct StaticMemberFixture {
    StaticMemberFixture() {
        f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.cc");
        CDWARFEntry& s = f.Add(0x20, CDWARFEntry::ek_tag, 0, "S");
        s.type_kind = CDWARFEntry::tk_sc;
        Declare(0x24, CDWARFEntry::ek_var, "count");
        Declare(0x28, CDWARFEntry::ek_func, "f");
        CDWARFEntry& x = Declare(0x2c, CDWARFEntry::ek_suc_memb, "x");
        x.value_kind = CDWARFEntry::vk_cv;
        Define(0x40, 0x24, 0x1000);
        Define(0x50, 0x24, 0x1004);
        Define(0x60, 0, 0x2000);
        Define(0x70, 0, 0x3000);
        context = std::make_unique<CObjFileMuxContext>(*f.mux, "static members");
    }
    CDWARFEntry& Declare(std::uint32_t offset, int kind, const char* name) {
        CDWARFEntry& e = f.Add(offset, kind, 1, name);
        e.class_member = true;
        e.declaration = true;
        e.scope_kind = CDWARFEntry::sk_class;
        return e;
    }
    CDWARFEntry& Define(std::uint32_t offset, std::uint32_t specification, std::uint64_t at) {
        CDWARFEntry& e = f.Add(offset, CDWARFEntry::ek_var, 0);
        e.value_kind = CDWARFEntry::vk_av;
        e.value = at;
        e.scope_kind = CDWARFEntry::sk_global;
        if (specification != 0)
            f.reader->DIE().attributes[offset] = {{at_specification, specification}};
        else
            f.reader->DIE().tags[offset] = dk_variable;
        return e;
    }

    ReaderFixture f;
    std::unique_ptr<CObjFileMuxContext> context;
};

TEST(DWARFStaticMembers, AStaticMemberIsListedAsItsOutOfClassDefinition) {
    StaticMemberFixture m;
    CDWARF& r = *m.f.reader;
    // The fix-ups record both definitions of "count".
    r.RecordStaticMemberDefinition(m.f.At(5), m.f.At(2));
    r.RecordStaticMemberDefinition(m.f.At(6), m.f.At(2));
    EXPECT_TRUE(m.f.At(5).class_member);
    EXPECT_EQ(m.f.At(5).scope_kind, CDWARFEntry::sk_class);
    const auto& recorded = r.ClassDefinitions().at(m.f.At(1).name).at(1);
    EXPECT_EQ(recorded, (std::map<std::uint32_t, std::uint64_t>{{5, 0x1000}, {6, 0x1004}}));
    const ListWalk walk = WalkList(r, r.SUCMembersHandle(CDWARF::TypeH(m.f.owner, 1 << 8)));
    // "count" as its first definition, not as its declaration as well; then "f" and "x".
    EXPECT_EQ(walk.yielded, (std::vector<std::uint32_t>{5, 3, 4}));
    EXPECT_EQ(r.MembersCacheHalf({}, 1, false).delivered.front(), std::make_pair(2u, 5u));
    // The proxy resolved its first definition once; the second finds its proxy on its own ask.
    EXPECT_TRUE(m.f.At(2).statics_resolved);
    EXPECT_EQ(*r.StaticDefinitionsOf(m.f.At(2)), (std::set<std::uint32_t>{5}));
    EXPECT_EQ(r.ProxyOf(m.f.At(6)), &m.f.At(2));
    EXPECT_EQ(*r.StaticDefinitionsOf(m.f.At(2)), (std::set<std::uint32_t>{5, 6}));
    EXPECT_EQ(r.ProxyOfMember(m.f.At(5)), &m.f.At(2));
    EXPECT_EQ(r.MemberDefinition(m.f.At(2)), &m.f.At(5));
}

TEST(DWARFStaticMembers, DefinitionsAreFoundOnlyForClassMembers) {
    StaticMemberFixture m;
    CDWARF& r = *m.f.reader;
    // Entries that are no static class member, by what they are.
    const std::map<std::string, std::uint32_t> none{
        {"a data member", 4}, {"a variable of the unit", 8}, {"the class", 1}};
    for (const auto& [what, entry] : none) {
        EXPECT_EQ(r.StaticDefinitionsOf(m.f.At(entry)), nullptr) << what;
        EXPECT_EQ(r.MemberDefinition(m.f.At(entry)), nullptr) << what;
        EXPECT_EQ(r.MemberFunctionDefinition(m.f.At(entry)), nullptr) << what;
    }
    // Nothing recorded yet: the declaration's definitions are looked for once.
    EXPECT_EQ(r.MemberDefinition(m.f.At(2)), nullptr);
    EXPECT_TRUE(m.f.At(2).statics_resolved);
    // A definition whose chain names no declaration has no proxy, nor one not marked a member.
    EXPECT_EQ(r.ProxyOf(m.f.At(8)), nullptr);
    EXPECT_EQ(r.ProxyOfMember(m.f.At(5)), nullptr);
    // The fix-ups pass over a declaration that is not a class member.
    m.f.At(2).class_member = false;
    r.RecordStaticMemberDefinition(m.f.At(5), m.f.At(2));
    EXPECT_FALSE(m.f.At(5).class_member);
    EXPECT_TRUE(r.ClassDefinitions().empty());
}

TEST(DWARFStaticMembers, LinkedDefinitionsOfMemberFunctionsAndVariables) {
    StaticMemberFixture m;
    CDWARF& r = *m.f.reader;
    r.LinkDefinition(m.f.At(3), m.f.At(7), 0x2000);
    r.LinkDefinition(m.f.At(3), m.f.At(7), 0x2000);
    EXPECT_EQ(r.MemberFunctionDefinition(m.f.At(3)), &m.f.At(7));
    EXPECT_EQ(r.MemberDefinition(m.f.At(3)), nullptr); // a function is not a variable
    EXPECT_EQ(r.ProxyOf(m.f.At(7)), &m.f.At(3));
    r.LinkDefinition(m.f.At(2), m.f.At(6), 0x1004);
    EXPECT_EQ(r.MemberDefinition(m.f.At(2)), &m.f.At(6));
    EXPECT_EQ(r.MemberFunctionDefinition(m.f.At(2)), &m.f.At(6));
    // The first address recorded for a definition stays.
    r.AddClassMemberDefinition(m.f.At(1), m.f.At(6), 0x9999);
    EXPECT_EQ(r.ClassDefinitions().at(m.f.At(1).name).at(1).at(6), 0x1004u);
}

} // namespace
