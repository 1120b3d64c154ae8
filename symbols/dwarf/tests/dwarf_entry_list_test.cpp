// The entry store's lookups over stores built link by link, with damaged links among them: a
// link that is all ones or past the store is missing, and cycles end.

#include "symbols/dwarf/dwarf_entry_list.h"

#include <gtest/gtest.h>

#include <array>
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
    EXPECT_EQ(e.FlagBytes(), (std::array<std::uint8_t, 4>{0x3f, 0x3e, 0x1e, 0}));
    EXPECT_EQ(e.address_space, -1);
    EXPECT_EQ(e.pointer_space, -1);
    EXPECT_EQ(e.depth, 15u);
    EXPECT_EQ(e.type_kind, CDWARFEntry::tk_invalid);
    EXPECT_EQ(e.symbol_kind, CDWARFEntry::ek_invalid);
    EXPECT_EQ(e.QualifierByte(), 0);
    EXPECT_EQ(e.ScopeByte(), 0);
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.name, symbols::EmptyText());
    EXPECT_EQ(e.parent, kNoEntry);
    EXPECT_EQ(e.next_sibling, kNoEntry);
    EXPECT_EQ(e.first_child, kNoEntry);
    EXPECT_EQ(e.last_child, kNoEntry);
    EXPECT_EQ(e.target, kNoEntry);
    EXPECT_EQ(CDWARFEntry::tk_union, 47);
    EXPECT_EQ(CDWARFEntry::tk_ulaccum, 32);
    EXPECT_EQ(CDWARFEntry::tk_atomic, 46);
}

// Each field lands in its bits of the four flag bytes and reads back from them; the signed
// address spaces take their bits' two's-complement value.
TEST(DWARFEntry, FlagBytesPackEveryField) {
    struct Case {
        const char* field;
        void (*set)(CDWARFEntry&);
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {"address_space 4", [](CDWARFEntry& e) { e.address_space = 4; }, {0x04, 0x3e, 0x1e, 0}},
        {"address_space -32", [](CDWARFEntry& e) { e.address_space = -32; }, {0x20, 0x3e, 0x1e, 0}},
        {"value_kind lv",
         [](CDWARFEntry& e) { e.value_kind = CDWARFEntry::vk_lv; },
         {0xff, 0x3e, 0x1e, 0}},
        {"declaration", [](CDWARFEntry& e) { e.declaration = 1; }, {0x3f, 0x3f, 0x1e, 0}},
        {"pointer_space 5", [](CDWARFEntry& e) { e.pointer_space = 5; }, {0x3f, 0x0a, 0x1e, 0}},
        {"class_member", [](CDWARFEntry& e) { e.class_member = 1; }, {0x3f, 0x7e, 0x1e, 0}},
        {"complete", [](CDWARFEntry& e) { e.complete = 1; }, {0x3f, 0xbe, 0x1e, 0}},
        {"mark", [](CDWARFEntry& e) { e.mark = 1; }, {0x3f, 0x3e, 0x1f, 0}},
        {"depth 3", [](CDWARFEntry& e) { e.depth = 3; }, {0x3f, 0x3e, 0x06, 0}},
        {"named_type", [](CDWARFEntry& e) { e.named_type = 1; }, {0x3f, 0x3e, 0x3e, 0}},
        {"inlined", [](CDWARFEntry& e) { e.inlined = 1; }, {0x3f, 0x3e, 0x5e, 0}},
        {"enum_flag", [](CDWARFEntry& e) { e.enum_flag = 1; }, {0x3f, 0x3e, 0x9e, 0}},
        {"pointer_flag", [](CDWARFEntry& e) { e.pointer_flag = 1; }, {0x3f, 0x3e, 0x1e, 0x01}},
        {"name_removed", [](CDWARFEntry& e) { e.name_removed = 1; }, {0x3f, 0x3e, 0x1e, 0x02}},
        {"statics_resolved",
         [](CDWARFEntry& e) { e.statics_resolved = 1; },
         {0x3f, 0x3e, 0x1e, 0x04}},
        {"has_bases", [](CDWARFEntry& e) { e.has_bases = 1; }, {0x3f, 0x3e, 0x1e, 0x08}},
    };
    for (const Case& c : cases) {
        CDWARFEntry e;
        c.set(e);
        EXPECT_EQ(e.FlagBytes(), c.bytes) << c.field;
        CDWARFEntry back;
        back.SetFlagBytes(c.bytes);
        EXPECT_EQ(back.FlagBytes(), c.bytes) << c.field;
    }
    // Bits that hold no field are not kept.
    CDWARFEntry e;
    e.SetFlagBytes({0xe0, 0x3e, 0x1e, 0xf0});
    EXPECT_EQ(e.address_space, -32);
    EXPECT_EQ(e.value_kind, 3);
    EXPECT_EQ(e.FlagBytes()[3], 0);
    e.SetQualifierByte(0xa5);
    EXPECT_EQ(e.qualifiers, 0x25);
    EXPECT_EQ(e.namespace_kind, 2);
    EXPECT_EQ(e.QualifierByte(), 0xa5);
    e.SetScopeByte(0xd4);
    EXPECT_EQ(e.scope_kind, 4);
    EXPECT_EQ(e.pending, 5);
    EXPECT_EQ(e.ScopeByte(), 0x54);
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
            e->value_kind = c.form & 3;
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
    // Qualifiers, scope kind and pending kind count; the namespace kind and the flags do not.
    const struct {
        void (*change)(CDWARFEntry&);
        bool equal;
    } fields[] = {
        {[](CDWARFEntry& e) { e.qualifiers = CDWARFEntry::q_const; }, false},
        {[](CDWARFEntry& e) { e.scope_kind = CDWARFEntry::sk_block; }, false},
        {[](CDWARFEntry& e) { e.pending = CDWARFEntry::pk_spec; }, false},
        {[](CDWARFEntry& e) { e.namespace_kind = CDWARFEntry::nk_named; }, true},
        {[](CDWARFEntry& e) { e.complete = 1; }, true},
    };
    for (const auto& f : fields) {
        CDWARFEntry x, y;
        f.change(y);
        EXPECT_EQ(x == y, f.equal);
    }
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
    EXPECT_EQ(s.At(0)->depth, 0u);
    EXPECT_EQ(s.Depth(*s.At(5), false), 5u);
    EXPECT_EQ(s.At(5)->depth, 5u);
    // Fifteen levels or more are counted on every call and never cached.
    EXPECT_EQ(s.Depth(*s.At(17), false), 17u);
    EXPECT_EQ(s.At(17)->depth, 15u);
    EXPECT_TRUE(s.IsAncestor(*s.At(5), s.At(0)));
    EXPECT_FALSE(s.IsAncestor(*s.At(5), s.At(6)));
    EXPECT_FALSE(s.IsAncestor(*s.At(0), s.At(5)));
    EXPECT_FALSE(s.IsAncestor(*s.At(5), nullptr));
}

// Walks over long chains, in order, end; a sibling link back into the chain ends it there.
TEST(DWARFEntryList, WalksFollowTheStoresOrder) {
    CDWARFEntryList s = MakeStore(40);
    for (std::uint32_t i = 1; i < 40; ++i)
        Link(s, 0, i);
    EXPECT_EQ(s.HighestChildIndex(*s.At(0)), 39u);
    s.At(20)->next_sibling = 10;
    EXPECT_EQ(s.HighestChildIndex(*s.At(0)), 20u);
    int visits = 0;
    s.ForEachChild(*s.At(0), [&](const CDWARFEntry&) { return ++visits, true; });
    EXPECT_EQ(visits, 20);
    for (std::uint32_t i = 1; i < 40; ++i)
        s.At(i)->parent = i - 1;
    EXPECT_EQ(s.Depth(*s.At(39), true), 39u);
    s.At(5)->parent = 30;
    EXPECT_EQ(s.Depth(*s.At(39), true), 34u);
    EXPECT_FALSE(s.IsAncestor(*s.At(39), s.At(0)));
}

TEST(DWARFEntryList, DamagedLinksEndEveryWalk) {
    CDWARFEntryList s = MakeStore(4);
    // A parent cycle, a sibling cycle and links past the store.
    s.At(0)->parent = 1;
    s.At(1)->parent = 0;
    s.At(2)->first_child = 3;
    s.At(3)->next_sibling = 3;
    s.At(3)->parent = 2;
    // A parent lies below its entry: the link up from 0 to 1 is damaged and counts as none,
    // the one down from 1 to 0 holds.
    EXPECT_EQ(s.Depth(*s.At(0), true), 0u);
    EXPECT_EQ(s.Depth(*s.At(1), true), 1u);
    EXPECT_TRUE(s.IsAncestor(*s.At(1), s.At(0)));
    EXPECT_FALSE(s.IsAncestor(*s.At(0), s.At(1)));
    EXPECT_FALSE(s.IsAncestor(*s.At(0), s.At(3)));
    EXPECT_EQ(s.Find(s.At(0), CDWARFEntry::ek_src_file), nullptr);
    EXPECT_EQ(s.OuterFunction(*s.At(0)), nullptr);
    EXPECT_EQ(s.LowestChildIndex(*s.At(2)), 3u);
    EXPECT_EQ(s.HighestChildIndex(*s.At(2)), 3u);
    // A next sibling lies above its entry: the child that names itself is visited once, and as
    // it is not the last one nothing is found.
    EXPECT_EQ(s.FindChild(*s.At(2), 7), nullptr);
    int visits = 0;
    EXPECT_TRUE(s.ForEachChild(*s.At(2), [&](const CDWARFEntry&) { return ++visits, true; }));
    EXPECT_EQ(visits, 1);
    // A first child below its parent is no child.
    s.At(3)->first_child = 2;
    EXPECT_EQ(s.FirstChild(*s.At(3), true), nullptr);
    EXPECT_EQ(s.LowestChildIndex(*s.At(3)), kNoEntry);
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
