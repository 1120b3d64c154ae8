// The member lists of structures, unions and classes on entry stores built by hand: what the
// lists deliver and count, the static members as their definitions, the class equivalence
// groups of the structures (which definitions are one class), the members cache and the cursors
// that walk it, and the diagnostic dumps.

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <memory>
#include <memory_resource>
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
    std::vector<std::uint32_t> count_fields;
};
ListWalk WalkList(CDWARF& r, CDWARF::ListH list) {
    ListWalk walk;
    for (int steps = 0; steps < 100 && list != handles::NullHiSymListHandle(); ++steps) {
        walk.count_fields.push_back(static_cast<std::uint32_t>(list.Index() >> 3 & 0x1f));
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

// --- The class equivalence groups and the members cache.

constexpr std::uint64_t kNone = ~std::uint64_t(0);

// Two units, each defining the structure "C" with the base "B" and the data members "x" (at 0)
// and "y" (at 4); the first unit's also declares the static member "s", defined at the first
// unit's level. A test changes the second definition before the structures are grouped.
struct TwoUnitClass {
    TwoUnitClass() {
        f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "a.cc"); // 0
        first = Define(0x20, 0);                                 // 1: 2 B, 3 x, 4 y
        static_member = &f.Add(0x30, CDWARFEntry::ek_var, first, "s");
        static_member->class_member = true;
        static_member->declaration = true;
        static_member->scope_kind = CDWARFEntry::sk_class;
        CDWARFEntry& definition = f.Add(0x40, CDWARFEntry::ek_var, 0); // 6
        definition.value_kind = CDWARFEntry::vk_av;
        definition.value = 0x1000;
        f.reader->DIE().attributes[0x40] = {{at_specification, 0x30}};
        second_unit = f.Add(0x50, CDWARFEntry::ek_src_file, kNoEntry, "b.cc").index; // 7
        second = Define(0x60, second_unit);                                          // 8
        context = std::make_unique<CObjFileMuxContext>(*f.mux, "members cache");
    }
    std::uint32_t Define(std::uint32_t offset, std::uint32_t unit) {
        CDWARFEntry& c = f.Add(offset, CDWARFEntry::ek_tag, unit, "C");
        c.type_kind = CDWARFEntry::tk_sc;
        c.has_bases = true;
        const std::uint32_t part = c.index;
        CDWARFEntry& base = f.Add(offset + 4, CDWARFEntry::ek_suc_memb, part, "B");
        base.value_kind = CDWARFEntry::vk_cv;
        f.reader->DIE().tags[offset + 4] = dk_inheritance;
        Member(offset + 8, part, "x", 0);
        Member(offset + 12, part, "y", 4);
        return part;
    }
    CDWARFEntry& Member(std::uint32_t offset, std::uint32_t part, const char* name,
                        std::uint64_t at) {
        CDWARFEntry& m = f.Add(offset, CDWARFEntry::ek_suc_memb, part, name);
        m.value_kind = CDWARFEntry::vk_cv;
        m.value = at;
        return m;
    }
    // The structure pass over the two definitions of "C".
    void Group() {
        CDWARF& r = *f.reader;
        r.ResetTempState();
        r.TempState()->structure_groups[r.StringPool().Intern("C")].Insert(first);
        r.TempState()->structure_groups[r.StringPool().Intern("C")].Insert(second);
        r.EquivalenceStructures();
    }
    std::vector<std::vector<std::uint32_t>> Groups() {
        std::vector<std::vector<std::uint32_t>> groups;
        for (const auto& group : f.reader->StructureEquivalence()->classes.at("C"))
            groups.push_back(group.items);
        return groups;
    }
    CDWARF::TypeH Type(std::uint32_t number) {
        return CDWARF::TypeH(f.owner, f.reader->TypeIndexOfEntry(f.At(number)));
    }

    ReaderFixture f;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t second_unit = 0;
    CDWARFEntry* static_member = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

TEST(DWARFClassEquivalence, DefinitionsOfOneNameAreOneClassWhenTheyLayOutTheSameData) {
    const struct {
        const char* what;
        void (*change)(TwoUnitClass&);
        std::vector<std::vector<std::uint32_t>> groups;
        std::size_t warnings;
    } cases[] = {
        {"alike (the first's static member does not count)", [](TwoUnitClass&) {}, {{1, 8}}, 0},
        {"a data member named otherwise",
         [](TwoUnitClass& c) { c.f.At(11).name = c.f.reader->StringPool().Intern("z"); },
         {{1}, {8}},
         1},
        {"a data member elsewhere", [](TwoUnitClass& c) { c.f.At(11).value = 8; }, {{1}, {8}}, 1},
        {"one more data member",
         [](TwoUnitClass& c) { c.Member(0x70, c.second, "w", 8); },
         {{1}, {8}},
         1},
        {"a union of the name",
         [](TwoUnitClass& c) { c.f.At(8).type_kind = CDWARFEntry::tk_union; },
         {{1}, {8}},
         1},
        {"a declaration of the name",
         [](TwoUnitClass& c) { c.f.At(8).declaration = true; },
         {{1}, {8}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoUnitClass m;
        c.change(m);
        m.Group();
        EXPECT_EQ(m.Groups(), c.groups);
        EXPECT_EQ(m.f.mux->Warnings().size(), c.warnings);
    }
    // Definitions in namespaces of the two units are one class when the namespaces are named
    // alike, and two (without a breach) when not.
    for (const char* other : {"m", "n"}) {
        SCOPED_TRACE(other);
        TwoUnitClass m;
        CDWARF& r = *m.f.reader;
        std::vector<std::uint32_t> parts;
        for (const auto& [unit, space_name] :
             {std::make_pair(0u, "m"), std::make_pair(m.second_unit, other)}) {
            CDWARFEntry& space =
                m.f.Add(0x80 + 0x40 * unit, CDWARFEntry::ek_namespace, unit, space_name);
            space.namespace_kind = 2;
            parts.push_back(m.Define(0x90 + 0x40 * unit, space.index));
        }
        r.ResetTempState();
        for (const std::uint32_t part : parts)
            r.TempState()->structure_groups[r.StringPool().Intern("C")].Insert(part);
        r.EquivalenceStructures();
        using Groups = std::vector<std::vector<std::uint32_t>>;
        const Groups expected = *other == 'm' ? Groups{parts} : Groups{{parts[0]}, {parts[1]}};
        EXPECT_EQ(m.Groups(), expected);
        EXPECT_TRUE(m.f.mux->Warnings().empty());
    }
}

TEST(DWARFClassEquivalence, TheGroupOfAnEntryOrTheReadersEmptyOne) {
    TwoUnitClass m;
    CDWARF& r = *m.f.reader;
    // Before the structures are grouped every entry has the empty group.
    const CDWARF::EntryNumbers& none = r.FindEquivalenceGroup(&m.f.At(1));
    EXPECT_TRUE(none.items.empty());
    m.Group();
    CDWARFEntry unnamed;
    unnamed.index = 1;
    CDWARFEntry elsewhere = m.f.At(1);
    elsewhere.index = 5;
    const struct {
        const char* what;
        const CDWARFEntry* entry;
    } empty[] = {
        {"null", nullptr},
        {"a name the index lacks", &m.f.At(3)},
        {"the empty name", &unnamed},
        {"a name whose groups lack the entry", &elsewhere},
    };
    for (const auto& c : empty)
        EXPECT_EQ(&r.FindEquivalenceGroup(c.entry), &none) << c.what;
    const CDWARF::EntryNumbers& group = r.FindEquivalenceGroup(&m.f.At(8));
    EXPECT_EQ(group.items, (std::vector<std::uint32_t>{1, 8}));
    EXPECT_EQ(&r.FindEquivalenceGroup(&m.f.At(1)), &group);
}

TEST(DWARFMembersCache, AClassOfTwoUnitsListsItsMembersAndBasesOnce) {
    TwoUnitClass m;
    CDWARF& r = *m.f.reader;
    m.Group();
    r.RecordStaticMemberDefinition(m.f.At(6), *m.static_member);
    // Asked through the second definition, the class's list is the first's: x, y, then the
    // static member as its definition (6), each once.
    const CDWARF::ListH members = r.SUCMembersHandle(m.Type(8));
    EXPECT_EQ(members, r.SUCMembersHandle(m.Type(1)));
    const ListWalk stepped = WalkList(r, members);
    EXPECT_EQ(stepped.yielded, (std::vector<std::uint32_t>{3, 4, 6}));
    EXPECT_EQ(r.Count(members), 3);
    const ListWalk bases = WalkList(r, r.SUCBaseMembersHandle(m.Type(8)));
    EXPECT_EQ(bases.yielded, std::vector<std::uint32_t>{2});
    // One cache entry, under the group's first number, complete (its sets released).
    const auto& entry = r.MembersEntry(1);
    EXPECT_FALSE(entry.first.set);
    EXPECT_FALSE(entry.second.set);
    EXPECT_EQ(entry.first.delivered,
              (std::pmr::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 3}, {4, 4}, {5, 6}}));
    EXPECT_EQ(&r.MembersCacheHalf(r.FindEquivalenceGroup(&m.f.At(8)).items, 8, false),
              &entry.first);
    // What the entry keeps comes from the reader's members pool, the same for both halves,
    // not from the process's default memory.
    std::pmr::memory_resource* pool = entry.first.delivered.get_allocator().resource();
    EXPECT_NE(pool, std::pmr::get_default_resource());
    EXPECT_EQ(entry.second.delivered.get_allocator().resource(), pool);
}

TEST(DWARFMembersCache, AnEmptyClassAndTheKeyAllOnes) {
    ReaderFixture f;
    CObjFileMuxContext context(*f.mux, "members cache");
    f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.cc");
    CDWARFEntry& empty = f.Add(0x20, CDWARFEntry::ek_tag, 0, "Empty");
    empty.type_kind = CDWARFEntry::tk_sc;
    empty.has_bases = true;
    CDWARF& r = *f.reader;
    const CDWARF::TypeH type(f.owner, r.TypeIndexOfEntry(empty));
    EXPECT_EQ(r.SUCMembersHandle(type), handles::NullHiSymListHandle());
    EXPECT_EQ(r.SUCBaseMembersHandle(type), handles::NullHiSymListHandle());
    // The class is cached under its own number with nothing delivered, and complete.
    EXPECT_TRUE(r.MembersEntry(1).first.delivered.empty());
    EXPECT_FALSE(r.MembersEntry(1).first.set);
    EXPECT_FALSE(r.MembersEntry(1).second.set);
    // The key all ones is handed out empty every time, whatever was left in it; a group's
    // first number wins over the key.
    for (const bool base : {false, true}) {
        CDWARF::MembersHalf& none = r.MembersCacheHalf({}, kNoEntry, base);
        none.delivered.emplace_back(1, 1);
        EXPECT_FALSE(r.MembersCacheHalf({}, kNoEntry, base).set);
        EXPECT_TRUE(r.MembersCacheHalf({}, kNoEntry, base).delivered.empty());
        EXPECT_EQ(&r.MembersCacheHalf({1}, kNoEntry, base),
                  base ? &r.MembersEntry(1).second : &r.MembersEntry(1).first);
    }
}

TEST(DWARFMembersCache, CountFieldsOfListsOfEveryLength) {
    const struct {
        int members;
        std::uint32_t made_field;
        // The count field before each step.
        std::vector<std::uint32_t> fields;
    } cases[] = {
        {0, 0, {}},
        {1, 1, {1}},
        {30, 30, {}},
        {31, 31, std::vector<std::uint32_t>(31, 31)},
        {40, 31, std::vector<std::uint32_t>(40, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        ReaderFixture f;
        CObjFileMuxContext context(*f.mux, "members cache");
        f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.cc");
        CDWARFEntry& s = f.Add(0x20, CDWARFEntry::ek_tag, 0, "S");
        s.type_kind = CDWARFEntry::tk_sc;
        std::vector<std::string> names;
        names.reserve(c.members);
        for (int i = 0; i < c.members; ++i) {
            names.push_back("m" + std::to_string(i));
            CDWARFEntry& member =
                f.Add(0x30 + 4 * i, CDWARFEntry::ek_suc_memb, 1, names.back().c_str());
            member.value_kind = CDWARFEntry::vk_cv;
            member.value = 4 * i;
        }
        CDWARF& r = *f.reader;
        const CDWARF::ListH list =
            r.SUCMembersHandle(CDWARF::TypeH(f.owner, r.TypeIndexOfEntry(f.At(1))));
        if (c.members == 0) {
            EXPECT_EQ(list, handles::NullHiSymListHandle());
            EXPECT_EQ(r.Count(list), 0);
            continue;
        }
        EXPECT_EQ(list.Index() >> 3 & 0x1f, c.made_field);
        EXPECT_EQ(r.Count(list), c.members);
        const ListWalk stepped = WalkList(r, list);
        ASSERT_EQ(stepped.yielded.size(), static_cast<std::size_t>(c.members));
        // Below 31 the field counts down to 1 before the last step; from 31 on it stays.
        std::vector<std::uint32_t> fields = c.fields;
        if (c.made_field < 31) {
            fields.clear();
            for (int left = c.members; left > 0; --left)
                fields.push_back(static_cast<std::uint32_t>(left));
        }
        EXPECT_EQ(stepped.count_fields, fields);
    }
}

TEST(DWARFMembersCache, TheBaseWalkSkipsAllButBasesAcrossTheGroupAndThenResets) {
    TwoUnitClass m;
    CDWARF& r = *m.f.reader;
    // The second part's base is another class: both bases are delivered, in part order.
    m.f.At(9).name = r.StringPool().Intern("B2");
    MemberListCursor cursor(r);
    cursor.LinkClass(m.f.At(1), 1);
    EXPECT_TRUE(cursor.classes.empty());
    EXPECT_EQ(cursor.half, &r.MembersEntry(1).second);
    const std::vector<std::uint32_t> parts{1, 8};
    cursor.classes = parts;
    cursor.StartMembers(m.f.At(1));
    EXPECT_EQ(CDWARF::EntryNumberOf(cursor.index), 2u);
    EXPECT_EQ(cursor.index >> 3 & 0x1f, 31u);
    std::vector<std::uint64_t> yielded;
    while (cursor.NextBaseEntry())
        yielded.push_back(cursor.last_resolved);
    EXPECT_EQ(yielded, (std::vector<std::uint64_t>{r.SymbolIndexOfEntry(m.f.At(2)),
                                                   r.SymbolIndexOfEntry(m.f.At(9))}));
    EXPECT_EQ(cursor.index, kNone);
    EXPECT_FALSE(cursor.half->set);
    // A later walk finds the list complete and delivers nothing more.
    cursor.StartMembers(m.f.At(1));
    EXPECT_FALSE(cursor.NextBaseEntry());
    EXPECT_EQ(r.MembersEntry(1).second.delivered.size(), 2u);
}

TEST(DWARFMembersCache, AcceptMovesOnAndRecordsOnlyWhatTheSetTakes) {
    TwoUnitClass m;
    CDWARF& r = *m.f.reader;
    m.Group();
    MemberListCursor cursor(r);
    cursor.LinkClass(m.f.At(1), 0);
    cursor.StartMembers(m.f.At(1));
    // A member moves the position to its next sibling; the last member of the first part to
    // the next part's first child.
    EXPECT_TRUE(cursor.Accept(m.f.At(4), m.f.At(4)));
    EXPECT_EQ(CDWARF::EntryNumberOf(cursor.index), 5u);
    EXPECT_TRUE(cursor.Accept(m.f.At(5), m.f.At(5)));
    EXPECT_EQ(cursor.current, 9u);
    EXPECT_EQ(CDWARF::EntryNumberOf(cursor.index), 9u);
    EXPECT_EQ(cursor.last_resolved, r.SymbolIndexOfEntry(m.f.At(5)));
    // The second part's "y" is the same member: not recorded, and no symbol to hand out.
    const std::uint64_t before = cursor.last_resolved;
    EXPECT_FALSE(cursor.Accept(m.f.At(11), m.f.At(11)));
    EXPECT_EQ(cursor.last_resolved, before);
    // Past the last member of the last part the cursor resets, releasing the member set.
    EXPECT_EQ(cursor.index, kNone);
    EXPECT_FALSE(cursor.half->set);
    EXPECT_EQ(cursor.half->delivered,
              (std::pmr::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 4}, {5, 5}}));
    EXPECT_FALSE(cursor.NextClass());
}

TEST(DWARFMembersCache, DumpsOfACursorAndOfWhatAClassDelivered) {
    TwoUnitClass m;
    CDWARF& r = *m.f.reader;
    const auto line = [&](std::uint32_t number) {
        std::ostringstream out;
        WriteEntryLine(m.f.At(number), out, elp_all);
        return out.str();
    };
    // Nothing held, nothing shown.
    CDWARF::MembersHalf nothing;
    std::ostringstream out;
    r.DumpMembersSeen(nothing, out, false);
    EXPECT_EQ(out.str(), "");
    // A cursor of a class of one part, before its list is made: its group is empty and its
    // members not yet seen are none.
    MemberListCursor cursor(r);
    cursor.LinkClass(m.f.At(1), 0);
    r.DumpMemberListCursor(cursor, out, true);
    EXPECT_EQ(out.str(), "SUC_syms\nmemblist_symbol empty\nclass_equivalence_group: \n"
                         "class_members: \n\nmember_not_seen\n"
                         "isym=ffffffffffffffff isym_list=ffffffffffffffff");
    // Grouped and listed: the parts with their children, and the pairs delivered.
    m.Group();
    r.SUCMembersHandle(m.Type(1));
    MemberListCursor listed(r);
    listed.StartFromListIndex(std::uint64_t(3) << 8 | 3 << 3);
    listed.NextRecorded();
    out.str("");
    r.DumpMemberListCursor(listed, out, false);
    std::string expected =
        "SUC_syms\nmemblist_symbol " + line(4) + "\nclass_equivalence_group: \n" + line(1) + "\n";
    for (const std::uint32_t child : {2u, 3u, 4u, 5u})
        expected += "   " + line(child) + "\n";
    expected += line(8) + "\n";
    for (const std::uint32_t child : {9u, 10u, 11u})
        expected += "   " + line(child) + "\n";
    expected += "class_members: \n\nmembers_done\n" + line(3) + "\n -> " + line(3) + "\n" +
                line(4) + "\n -> " + line(4) + "\n" + line(5) + "\n -> " + line(5) + "\n";
    std::ostringstream isym;
    isym << "isym=" << std::hex << std::setw(16) << std::setfill('0')
         << r.SymbolIndexOfEntry(m.f.At(3)) << " isym_list=" << std::setw(16)
         << (std::uint64_t(4) << 8 | 2 << 3);
    EXPECT_EQ(out.str(), expected + isym.str());
}

} // namespace
