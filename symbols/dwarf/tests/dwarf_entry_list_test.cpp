// The entry store's lookups over stores built link by link, with damaged links among them: a
// link that is all ones or past the store is missing, and cycles end.

#include "symbols/dwarf/dwarf_entry_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using symbols::CDWARFEntry;
using symbols::CDWARFEntryList;
using symbols::kNoEntry;

// A store of `count` entries numbered by position, offsets 0x10 apart.
CDWARFEntryList MakeStore(std::uint32_t count) {
    CDWARFEntryList store;
    for (std::uint32_t i = 0; i < count; ++i) {
        CDWARFEntry e;
        e.index = i;
        e.offset = 0x10 * (i + 1);
        store.push_back(e);
    }
    return store;
}

void Link(CDWARFEntryList& s, std::uint32_t parent, std::uint32_t child) {
    CDWARFEntry& p = *s.At(parent);
    s.At(child)->parent = parent;
    if (p.first_child == kNoEntry)
        p.first_child = child;
    else
        s.At(p.last_child)->next_sibling = child;
    p.last_child = child;
}

TEST(DWARFEntry, NewEntryTemplate) {
    const CDWARFEntry e;
    EXPECT_EQ(e.flags[0], 0x3f);
    EXPECT_EQ(e.flags[1], 0x3e);
    EXPECT_EQ(e.flags[2], 0x1e);
    EXPECT_EQ(e.flags[3], 0);
    EXPECT_EQ(e.AddressSpace(), -1);
    EXPECT_EQ(e.CachedDepth(), 15u);
    EXPECT_EQ(e.type_kind, CDWARFEntry::tk_invalid);
    EXPECT_EQ(e.symbol_kind, CDWARFEntry::ek_invalid);
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.name, symbols::EmptyText());
    EXPECT_EQ(e.parent, kNoEntry);
    EXPECT_EQ(e.target, kNoEntry);
}

TEST(DWARFEntry, TheAddressSpaceIsItsOwnSixBits) {
    // The value kind shares the byte: whatever it is, the space reads back as set.
    const struct {
        std::uint8_t byte;
        int space;
    } cases[] = {{0x3f, -1}, {0xff, -1}, {0x00, 0}, {0x80, 0}, {0x44, 4}, {0xc4, 4}, {0xe0, -32}};
    for (const auto& c : cases) {
        CDWARFEntry e;
        e.flags[0] = c.byte;
        EXPECT_EQ(e.AddressSpace(), c.space) << int(c.byte);
        EXPECT_EQ(e.ValueForm(), c.byte >> 6) << int(c.byte);
    }
}

TEST(DWARFEntry, EqualityByValueKind) {
    char other_name[] = "x";
    struct Case {
        int form;
        int kind;
        int type;
        std::uint64_t a, b;
        bool equal;
    } cases[] = {
        {CDWARFEntry::vk_cv, CDWARFEntry::ek_var, 7, 1, 2, false},
        {CDWARFEntry::vk_lv, CDWARFEntry::ek_var, 7, 1, 1, true},
        {CDWARFEntry::vk_av, CDWARFEntry::ek_var, 7, 1, 2, true},
        {CDWARFEntry::vk_nv, CDWARFEntry::ek_var, 7, 1, 2, true},
        // A structure without a value is told by its byte size in the low word.
        {CDWARFEntry::vk_nv, CDWARFEntry::ek_tag, CDWARFEntry::tk_sc, 8, 12, false},
        {CDWARFEntry::vk_nv, CDWARFEntry::ek_tag, CDWARFEntry::tk_union, 0x100000008, 8, true},
    };
    for (const Case& c : cases) {
        CDWARFEntry a, b;
        a.name = "x";
        b.name = other_name;
        for (CDWARFEntry* e : {&a, &b}) {
            e->SetValueForm(c.form);
            e->symbol_kind = std::uint8_t(c.kind);
            e->type_kind = std::uint8_t(c.type);
        }
        a.value = c.a;
        b.value = c.b;
        EXPECT_EQ(a == b, c.equal) << c.form << " " << c.kind;
    }
    CDWARFEntry a, b;
    b.target = 3;
    EXPECT_NE(a, b);
}

TEST(DWARFEntryList, AtAndBounds) {
    CDWARFEntryList s = MakeStore(20);
    EXPECT_EQ(s.At(19)->index, 19u);
    EXPECT_EQ(s.At(20), nullptr);
    EXPECT_EQ(s.At(kNoEntry), nullptr);
    EXPECT_EQ(s.At(~std::uint64_t(0)), nullptr);
}

TEST(DWARFEntryList, DepthAndAncestors) {
    CDWARFEntryList s = MakeStore(20);
    for (std::uint32_t i = 1; i < 20; ++i)
        Link(s, i - 1, i);
    EXPECT_EQ(s.Depth(*s.At(0), false), 0u);
    EXPECT_EQ(s.At(0)->CachedDepth(), 0u);
    EXPECT_EQ(s.Depth(*s.At(5), false), 5u);
    EXPECT_EQ(s.At(5)->CachedDepth(), 5u);
    // Fifteen levels or more are counted on every call and never cached.
    EXPECT_EQ(s.Depth(*s.At(17), false), 17u);
    EXPECT_EQ(s.At(17)->CachedDepth(), 15u);
    EXPECT_TRUE(s.IsAncestor(*s.At(5), s.At(0)));
    EXPECT_FALSE(s.IsAncestor(*s.At(5), s.At(6)));
    EXPECT_FALSE(s.IsAncestor(*s.At(0), s.At(5)));
    EXPECT_FALSE(s.IsAncestor(*s.At(5), nullptr));
}

TEST(DWARFEntryList, DamagedLinksEndEveryWalk) {
    CDWARFEntryList s = MakeStore(4);
    // A parent cycle, a sibling cycle and links past the store.
    s.At(0)->parent = 1;
    s.At(1)->parent = 0;
    s.At(2)->first_child = 3;
    s.At(3)->next_sibling = 3;
    s.At(3)->parent = 2;
    EXPECT_EQ(s.Depth(*s.At(0), true), 4u);
    EXPECT_FALSE(s.IsAncestor(*s.At(0), s.At(3)));
    EXPECT_EQ(s.Find(s.At(0), CDWARFEntry::ek_src_file), nullptr);
    EXPECT_EQ(s.OuterFunction(*s.At(0)), nullptr);
    EXPECT_EQ(s.LowestChildIndex(*s.At(2)), 3u);
    EXPECT_EQ(s.HighestChildIndex(*s.At(2)), 3u);
    // No child is the last one: the cycle is walked once round and nothing is found.
    EXPECT_EQ(s.FindChild(*s.At(2), 7), nullptr);
    int visits = 0;
    EXPECT_TRUE(s.ForEachChild(*s.At(2), [&](const CDWARFEntry&) { return ++visits, true; }));
    EXPECT_EQ(visits, 4);
    s.At(1)->parent = 0x7fffffff;
    s.At(0)->parent = kNoEntry;
    EXPECT_EQ(s.Depth(*s.At(1), true), 0u);
    EXPECT_EQ(s.ScopeOwner(*s.At(1)), s.At(1));
}

TEST(DWARFEntryList, Children) {
    CDWARFEntryList s = MakeStore(6);
    Link(s, 0, 1);
    Link(s, 0, 2);
    Link(s, 0, 3);
    s.At(1)->offset = 0x80000001;
    s.At(2)->offset = 0x90000000;
    EXPECT_EQ(s.FirstChild(*s.At(0), false), s.At(1));
    EXPECT_EQ(s.FirstChild(*s.At(0), true), s.At(3));
    s.At(3)->offset = 0xA0000000;
    EXPECT_EQ(s.FirstChild(*s.At(0), true), nullptr);
    EXPECT_EQ(s.FindChild(*s.At(0), 2), s.At(1));
    EXPECT_EQ(s.FindChild(*s.At(0), 1), s.At(1));
    EXPECT_EQ(s.FindChild(*s.At(0), 5), s.At(3));
    EXPECT_EQ(s.FindChild(*s.At(4), 5), nullptr);
    EXPECT_EQ(s.PreviousSibling(*s.At(0), *s.At(3)), s.At(2));
    EXPECT_EQ(s.PreviousSibling(*s.At(0), *s.At(1)), s.At(1));
    EXPECT_EQ(s.PreviousSibling(*s.At(0), *s.At(5)), nullptr);
    EXPECT_EQ(s.LowestChildIndex(*s.At(0)), 1u);
    EXPECT_EQ(s.HighestChildIndex(*s.At(0)), 3u);
    EXPECT_EQ(s.LowestChildIndex(*s.At(4)), kNoEntry);
    Link(s, 4, 5);
    EXPECT_EQ(s.LowestChildIndex(*s.At(4)), 5u);
    EXPECT_EQ(s.HighestChildIndex(*s.At(4)), 5u);
}

TEST(DWARFEntryList, ScopesAndKinds) {
    CDWARFEntryList s = MakeStore(6);
    s.At(0)->symbol_kind = CDWARFEntry::ek_src_file;
    s.At(1)->symbol_kind = CDWARFEntry::ek_func;
    s.At(2)->symbol_kind = CDWARFEntry::ek_lexblk;
    s.At(3)->symbol_kind = CDWARFEntry::ek_var;
    s.At(4)->symbol_kind = CDWARFEntry::ek_alexblk;
    s.At(5)->symbol_kind = CDWARFEntry::ek_lexblk;
    Link(s, 0, 1);
    Link(s, 1, 2);
    Link(s, 2, 3);
    Link(s, 2, 4);
    EXPECT_EQ(s.OuterFunction(*s.At(3)), s.At(1));
    EXPECT_EQ(s.OuterFunction(*s.At(1)), s.At(1));
    EXPECT_EQ(s.OuterFunction(*s.At(0)), nullptr);
    EXPECT_EQ(s.Find(s.At(3), CDWARFEntry::ek_src_file), s.At(0));
    EXPECT_EQ(s.Find(s.At(3), CDWARFEntry::ek_var), s.At(3));
    EXPECT_EQ(s.Find(nullptr, CDWARFEntry::ek_var), nullptr);
    // A range piece stands for what it was cut from; a made block for its origin.
    EXPECT_EQ(s.ScopeOwner(*s.At(4)), s.At(2));
    s.At(5)->offset = 0xA0000010;
    s.At(5)->target = 2;
    EXPECT_EQ(s.ScopeOwner(*s.At(5)), s.At(2));
    s.At(5)->target = 99;
    EXPECT_EQ(s.ScopeOwner(*s.At(5)), nullptr);
    EXPECT_EQ(s.ScopeOwner(*s.At(3)), s.At(3));
}

} // namespace
