#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/processor/reader_processing.h"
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
        if (base)
            f.reader->DIE().tags[offset] = dk_inheritance;
        return m;
    }
    CDWARF::TypeH Type(std::uint32_t number) { return CDWARF::TypeH(f.owner, number << 8); }

    ReaderFixture f;
    std::unique_ptr<CObjFileMuxContext> context;
};

std::vector<std::string> CachedNames(CDWARF& reader, std::uint32_t key, bool base) {
    std::vector<std::string> names;
    for (const auto& pair : reader.MembersCacheHalf(key, base).delivered)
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
    ASSERT_EQ(r.DefinitionParts(m.f.At(5)), (std::vector<std::uint32_t>{1, 5}));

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
    EXPECT_EQ(r.DefinitionParts(m.f.At(5)), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(r.SUCMembersHandle(m.Type(5)).Index(), std::uint64_t(7) << 8 | 1 << 3);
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

} // namespace
