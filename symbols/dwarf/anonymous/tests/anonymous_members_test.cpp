// The members of unnamed members over entry stores built entry by entry: a structure holding an
// unnamed union two levels deep (a union holding an unnamed structure holding an unnamed union),
// an unnamed object at file level with and without a location, chains recorded twice in one unit
// and once in each of two units, and every group of staged entries appended to the store (range
// pieces, instance copies under a parent with and without children, made members).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using symbols::kNoEntry;
using Operand = CObjFileExpr::Operand;
using dwarf_testing::ReaderFixture;

// struct S { int x; union { int a; struct { int p; union { int b; float c; }; }; }; int y; }
// with the unnamed union at offset 4 and the inner unnamed union at offset 4 of its structure.
enum : std::uint32_t {
    kUnit = 0,
    kS,
    kX,
    kU0,
    kA,
    kT,
    kP,
    kU1,
    kB,
    kC,
    kX2, // the unnamed member of type U1, in T
    kX1, // the unnamed member of type T, in U0
    kX0, // the unnamed member of type U0, in S
    kY,
    kStoreSize
};

std::uint32_t OffsetOf(std::uint32_t number) {
    return 0x10 * (number + 1);
}

struct NestedStore {
    NestedStore() {
        struct Row {
            std::uint32_t number;
            int kind;
            std::uint32_t parent;
            const char* name;
            // The member's offset, or -1 for no location; the type's number for an unnamed
            // member.
            int offset;
            std::uint32_t type;
        } rows[] = {
            {kUnit, CDWARFEntry::ek_src_file, kNoEntry, "nested.c", -1, kNoEntry},
            {kS, CDWARFEntry::ek_tag, kUnit, "S", -1, kNoEntry},
            {kX, CDWARFEntry::ek_suc_memb, kS, "x", 0, kNoEntry},
            {kU0, CDWARFEntry::ek_tag, kS, nullptr, -1, kNoEntry},
            {kA, CDWARFEntry::ek_suc_memb, kU0, "a", 0, kNoEntry},
            {kT, CDWARFEntry::ek_tag, kU0, nullptr, -1, kNoEntry},
            {kP, CDWARFEntry::ek_suc_memb, kT, "p", 0, kNoEntry},
            {kU1, CDWARFEntry::ek_tag, kT, nullptr, -1, kNoEntry},
            {kB, CDWARFEntry::ek_suc_memb, kU1, "b", 0, kNoEntry},
            {kC, CDWARFEntry::ek_suc_memb, kU1, "c", 0, kNoEntry},
            {kX2, CDWARFEntry::ek_suc_memb, kT, nullptr, 4, kU1},
            {kX1, CDWARFEntry::ek_suc_memb, kU0, nullptr, 0, kT},
            {kX0, CDWARFEntry::ek_suc_memb, kS, nullptr, 4, kU0},
            {kY, CDWARFEntry::ek_suc_memb, kS, "y", 12, kNoEntry},
        };
        for (const Row& r : rows) {
            CDWARFEntry& e = f.Add(OffsetOf(r.number), r.kind, r.parent, r.name);
            EXPECT_EQ(e.index, r.number);
            auto& attributes = f.reader->DIE().attributes[e.offset];
            if (r.offset >= 0)
                f.reader->locations[e.offset] = {
                    Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(r.offset))};
            if (r.type != kNoEntry) {
                attributes.push_back({symbols::at_type, OffsetOf(r.type)});
                // The symbol processor records each unnamed member under its parent, with the
                // .debug_info offset of its type.
                tree()[r.parent].emplace_back(r.number, OffsetOf(r.type));
            }
        }
    }
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>>& tree() {
        return state.anonymous_members_tree;
    }

    ReaderFixture f;
    symbols::CDWARF& reader = *f.reader;
    symbols::CDWARFBaseTypes::temp_s& state = reader.ResetTempState();
};

// The made members among an entry's children, as (name, offset of the location) in order.
std::vector<std::pair<std::string, std::uint64_t>> MadeMembers(symbols::CDWARF& reader,
                                                               std::uint32_t parent) {
    std::vector<std::pair<std::string, std::uint64_t>> made;
    reader.Entries().ForEachChild(*reader.Entries().At(parent), [&](CDWARFEntry& e) {
        if (!e.IsSynthetic())
            return true;
        ObjFileExprPtr location = reader.SyntheticLocation(e.offset);
        Operand value;
        if (location != nullptr) {
            location->Rewind();
            location->Next(value);
        }
        made.emplace_back(e.name, location == nullptr ? ~std::uint64_t(0) : value.Value());
        return true;
    });
    return made;
}

TEST(AnonymousMembers, NestedUnnamedMembersAreFlattenedIntoEachHolder) {
    NestedStore s;
    s.reader.AnalyseAnonymousMembers();
    // One chain per recorded unnamed member, the outer pairs first.
    using Chain = symbols::CDWARF::MemberChain;
    EXPECT_EQ(s.reader.InvertedTypeChains(),
              (std::vector<Chain>{
                  {{kU0, kX0}, {kT, kX1}, {kU1, kX2}}, {{kT, kX1}, {kU1, kX2}}, {{kU1, kX2}}}));
    EXPECT_EQ(s.state.member_chain_pairs, 6u);
    // One group per holder, however many chains pass through it.
    std::map<std::uint32_t, std::size_t> groups;
    for (const auto& group : s.state.pending_members)
        groups[group.second.owner] = group.second.entries.size();
    EXPECT_EQ(groups, (std::map<std::uint32_t, std::size_t>{{kX2, 2}, {kX1, 3}, {kX0, 4}}));

    s.reader.AppendPendingEntryGroups();
    EXPECT_EQ(s.reader.RawElements(), int(kStoreSize));
    using Made = std::vector<std::pair<std::string, std::uint64_t>>;
    const struct {
        std::uint32_t holder_parent;
        Made made;
    } cases[] = {
        // S sees the members of its unnamed union at the union's offset 4, and those of the
        // union inside the unnamed structure 4 further on.
        {kS, {{"a", 4}, {"p", 4}, {"b", 8}, {"c", 8}}},
        {kU0, {{"p", 0}, {"b", 4}, {"c", 4}}},
        {kT, {{"b", 4}, {"c", 4}}},
        {kU1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MadeMembers(s.reader, c.holder_parent), c.made) << c.holder_parent;
    // The read children stay reachable, in their order, before the made ones.
    std::vector<std::uint32_t> children;
    s.reader.Entries().ForEachChild(*s.reader.Entries().At(kS), [&](CDWARFEntry& e) {
        children.push_back(e.index);
        return true;
    });
    ASSERT_EQ(children.size(), 8u);
    EXPECT_EQ(std::vector<std::uint32_t>(children.begin(), children.begin() + 4),
              (std::vector<std::uint32_t>{kX, kU0, kX0, kY}));
    // Each made entry names the member it copies (a copy of a copy the member read), has the
    // holder's parent and its own offset, and is found by that offset and by its name.
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t n = kStoreSize; n < s.reader.Entries().size(); ++n) {
        const CDWARFEntry& e = *s.reader.Entries().At(n);
        EXPECT_EQ(e.index, n);
        EXPECT_GE(e.offset, 0xB0000000u);
        offsets.push_back(e.offset);
        const CDWARFEntry* origin = s.reader.Entries().At(e.target);
        ASSERT_NE(origin, nullptr);
        EXPECT_FALSE(origin->IsSynthetic());
        EXPECT_STREQ(origin->name, e.name);
        EXPECT_EQ(s.reader.OffsetResolver().IndexOf(e.offset), n);
        const auto& named = s.reader.Names().Find(e.name);
        EXPECT_TRUE(std::find(named.begin(), named.end(), e.offset) != named.end()) << e.name;
    }
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
    EXPECT_EQ(s.state.next_type_offset, 0xB0000000u + 9);
}

TEST(AnonymousMembers, ChainsRecordedTwiceInOneUnitAreBuiltOnceAndKeptAcrossUnits) {
    ReaderFixture f;
    symbols::CDWARF& reader = *f.reader;
    auto& state = reader.ResetTempState();
    // Two units, each with a structure holding an unnamed union of one member; the first
    // unit's member is recorded twice.
    for (std::uint32_t unit = 0; unit < 2; ++unit) {
        const std::uint32_t base = unit * 5;
        f.Add(0x100 * (unit + 1), CDWARFEntry::ek_src_file, kNoEntry, "u.c");
        f.Add(0x100 * (unit + 1) + 0x10, CDWARFEntry::ek_tag, base, "S");
        f.Add(0x100 * (unit + 1) + 0x20, CDWARFEntry::ek_tag, base + 1);
        f.Add(0x100 * (unit + 1) + 0x30, CDWARFEntry::ek_suc_memb, base + 2, "m");
        f.Add(0x100 * (unit + 1) + 0x40, CDWARFEntry::ek_suc_memb, base + 1);
        f.reader->DIE().attributes[0x100 * (unit + 1) + 0x40] = {
            {symbols::at_type, 0x100 * (unit + 1) + 0x20}};
        f.reader->locations[0x100 * (unit + 1) + 0x40] = {
            Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(8))};
        f.reader->locations[0x100 * (unit + 1) + 0x30] = {
            Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(0))};
        state.anonymous_members_tree[base + 1].emplace_back(base + 4, 0x100 * (unit + 1) + 0x20);
    }
    state.anonymous_members_tree[1].emplace_back(4, 0x120);
    reader.AnalyseAnonymousMembers();
    using Chain = symbols::CDWARF::MemberChain;
    EXPECT_EQ(reader.InvertedTypeChains(), (std::vector<Chain>{{{2, 4}}, {{7, 9}}}));
    EXPECT_EQ(state.member_chain_pairs, 2u);
    reader.AppendPendingEntryGroups();
    using Made = std::vector<std::pair<std::string, std::uint64_t>>;
    EXPECT_EQ(MadeMembers(reader, 1), (Made{{"m", 8}}));
    EXPECT_EQ(MadeMembers(reader, 6), (Made{{"m", 8}}));
}

TEST(AnonymousMembers, AnUnnamedObjectAtFileLevelLendsItsAddressOrIsWarnedAbout) {
    const struct {
        const char* name;
        bool located;
        std::vector<std::pair<std::string, std::uint64_t>> made;
        std::vector<std::string> details;
    } cases[] = {
        {"located", true, {{"a", 0x1000}, {"b", 0x1000}}, {}},
        {"unlocated", false, {}, {".debug_info[0x00000040] a", ".debug_info[0x00000040] b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderFixture f;
        symbols::CDWARF& reader = *f.reader;
        auto& state = reader.ResetTempState();
        // static union { int a; float b; }; at file level.
        f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "u.cpp");
        f.Add(0x20, CDWARFEntry::ek_tag, 0);
        f.Add(0x30, CDWARFEntry::ek_suc_memb, 1, "a");
        f.Add(0x38, CDWARFEntry::ek_suc_memb, 1, "b");
        f.Add(0x40, CDWARFEntry::ek_var, 0);
        f.reader->DIE().attributes[0x40] = {{symbols::at_type, 0x20}};
        f.reader->locations[0x30] = {Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(0))};
        if (c.located)
            f.reader->locations[0x40] = {Operand(CObjFileExpr::ok_abs_address, 0x1000u, 0)};
        state.anonymous_members_tree[0].emplace_back(4, 0x20);
        f.mux->ClearWarnings();
        {
            const CObjFileMuxContext context(*f.mux, "AnUnnamedObjectAtFileLevel");
            reader.AnalyseAnonymousMembers();
        }
        reader.AppendPendingEntryGroups();
        EXPECT_EQ(MadeMembers(reader, 0), c.made);
        std::vector<std::string> details;
        for (const auto& w : f.mux->Warnings()) {
            EXPECT_EQ(w.number, 47635);
            EXPECT_NE(w.text.find("anonymous member cannot be displayed"), std::string::npos);
            details.push_back(w.detail);
        }
        EXPECT_EQ(details, c.details);
        // The made members of an object keep the kind of its location: an address.
        if (c.located) {
            ObjFileExprPtr location = reader.SyntheticLocation(0xB0000000u);
            ASSERT_NE(location, nullptr);
            location->Rewind();
            EXPECT_EQ(location->PeekKind(), CObjFileExpr::ok_abs_address);
        }
    }
}

TEST(AnonymousMembers, NothingHappensWithoutRecordedUnnamedMembers) {
    ReaderFixture f;
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
    auto& state = f.reader->ResetTempState();
    f.reader->AnalyseAnonymousMembers();
    EXPECT_TRUE(f.reader->InvertedTypeChains().empty());
    EXPECT_TRUE(state.pending_members.empty());
    EXPECT_EQ(state.next_type_offset, 0xB0000000u);
}

// Every staged group goes into the tree where a walk of its parent's children reaches it, with
// the store's sibling links leading up: the unit's range pieces and a function's under their
// owner, instance copies after the last child of their parent (the first child of a parent
// that has none), made members after the last child of their holder's parent.
TEST(AnonymousMembers, PendingGroupsAreAppendedWhereTheirParentsWalkReachesThem) {
    ReaderFixture f;
    symbols::CDWARF& reader = *f.reader;
    auto& state = reader.ResetTempState();
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "g.c"); // 0
    f.Add(0x20, CDWARFEntry::ek_func, 0, "f");              // 1
    f.Add(0x30, CDWARFEntry::ek_var, 1, "local");           // 2
    f.Add(0x40, CDWARFEntry::ek_func, 0, "leaf");           // 3, without children
    f.Add(0x50, CDWARFEntry::ek_var, 0, "after");           // 4
    const auto staged = [](std::uint32_t offset, std::uint32_t parent, int kind) {
        CDWARFEntry e;
        e.offset = offset;
        e.parent = parent;
        e.symbol_kind = static_cast<std::uint8_t>(kind);
        e.next_sibling = 1;
        return e;
    };
    state.synthetic[1][0].push_back(staged(0x80000000u, 0, CDWARFEntry::ek_alexblk));
    state.synthetic[2][1].push_back(staged(0x90000000u, 1, CDWARFEntry::ek_alexblk));
    state.synthetic[2][1].push_back(staged(0x90000001u, 1, CDWARFEntry::ek_alexblk));
    state.synthetic[3][0xA0000000u].push_back(staged(0xA0000000u, 3, CDWARFEntry::ek_lexblk));
    state.synthetic[3][0xA0000001u].push_back(staged(0xA0000001u, 1, CDWARFEntry::ek_lexblk));
    // A made member of the unit-level object "after".
    state.pending_members[0xB0000000u].owner = 4;
    state.pending_members[0xB0000000u].entries.push_back(
        staged(0xB0000000u, 0, CDWARFEntry::ek_suc_memb));
    reader.AppendPendingEntryGroups();
    EXPECT_EQ(reader.RawElements(), 5);
    ASSERT_EQ(reader.Entries().size(), 11u);
    const auto children = [&](std::uint32_t parent) {
        std::vector<std::uint32_t> offsets;
        reader.Entries().ForEachChild(*reader.Entries().At(parent), [&](CDWARFEntry& e) {
            offsets.push_back(e.offset);
            return true;
        });
        return offsets;
    };
    const struct {
        std::uint32_t parent;
        std::vector<std::uint32_t> offsets;
    } cases[] = {
        {0, {0x20, 0x40, 0x50, 0x80000000u, 0xB0000000u}},
        {1, {0x30, 0x90000000u, 0x90000001u, 0xA0000001u}},
        {3, {0xA0000000u}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(children(c.parent), c.offsets) << c.parent;
    for (std::uint32_t n = 5; n < reader.Entries().size(); ++n) {
        const CDWARFEntry& e = *reader.Entries().At(n);
        EXPECT_EQ(e.index, n);
        EXPECT_TRUE(e.next_sibling == kNoEntry || e.next_sibling > n);
        EXPECT_EQ(reader.Entries().At(e.parent)->last_child >= n, true);
    }
    // The version 2-5 reader remembers no entry for the first synthetic offset.
    EXPECT_EQ(reader.FirstSyntheticEntry(), -1);
}

// Eight levels of types, each holding eight unnamed members of the level below, would ask for
// eight to the eighth copies: the pass stops at its limit, every copy in the tree.
TEST(AnonymousMembers, CopiesMultipliedByNestingStayWithinTheLimit) {
    ReaderFixture f;
    symbols::CDWARF& reader = *f.reader;
    auto& state = reader.ResetTempState();
    f.Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "wide.c");
    std::uint32_t offset = 0x20;
    std::uint32_t below = f.Add(offset += 0x10, CDWARFEntry::ek_tag, 0).index;
    f.Add(offset += 0x10, CDWARFEntry::ek_suc_memb, below, "leaf");
    for (int level = 0; level < 8; ++level) {
        const std::uint32_t type = f.Add(offset += 0x10, CDWARFEntry::ek_tag, 0).index;
        for (int i = 0; i < 8; ++i) {
            CDWARFEntry& m = f.Add(offset += 0x10, CDWARFEntry::ek_suc_memb, type);
            const std::uint32_t type_offset = reader.Entries().At(below)->offset;
            f.reader->DIE().attributes[m.offset] = {{symbols::at_type, type_offset}};
            f.reader->locations[m.offset] = {
                Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(i))};
            state.anonymous_members_tree[type].emplace_back(m.index, type_offset);
        }
        below = type;
    }
    const std::size_t limit = reader.MadeMemberLimit();
    ASSERT_LT(limit, std::size_t(16777216));
    reader.AnalyseAnonymousMembers();
    EXPECT_LE(reader.InvertedTypeChains().size(), reader.Entries().size() * 16 + 1024);
    std::size_t made = 0;
    for (const auto& group : state.pending_members)
        made += group.second.entries.size();
    EXPECT_EQ(made, limit);
    const std::size_t read = reader.Entries().size();
    reader.AppendPendingEntryGroups();
    EXPECT_EQ(reader.Entries().size(), read + made);
}

} // namespace
