// The steps and counts of the symbol lists on entry stores built entry by entry: what the
// lists of a scope, a file, the global scope and an overlay hand out, how the count field goes
// down, is capped and ends a list, and that lists over damaged links end.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "symbols/dwarf/iteration/tests/symbol_walk_store.h"

namespace {

using iteration_testing::SymbolWalkStore;
using symbols::CDWARF;
using ListEntry = symbols::CDWARFEntry;

// Each row gets a store of its own: a unit, the row's scope, the candidate and a sentinel as its
// next sibling. The sentinel has to come out in every row, which tells an entry that is passed
// over from one that ends the list.
TEST(DWARFSymbolListSteps, AScopeListTakesTheNamedEntriesThatBelongToTheScope) {
    struct Case {
        const char* what;
        int parent_kind;
        int kind;
        const char* name;
        int type_kind;
        std::uint32_t offset; // 0: the next one
        int scope_kind;
        bool taken;
    };
    // Several rows differ in one point only. A function is left out under a function or a block
    // but taken under a class, and left out there too once its offset is 0xA0000010. A global is
    // left out directly under a unit but taken under a block. The ellipsis is left out although it
    // has a name.
    const Case cases[] = {
        {"a variable of a function", ListEntry::ek_func, ListEntry::ek_var, "v", 7, 0, 0, true},
        {"an unnamed variable", ListEntry::ek_func, ListEntry::ek_var, "", 7, 0, 0, false},
        {"an ellipsis", ListEntry::ek_func, ListEntry::ek_parm, "dots", 20, 0, 0, false},
        {"a function in a function", ListEntry::ek_func, ListEntry::ek_func, "f", 7, 0, 0, false},
        {"a function in a block", ListEntry::ek_lexblk, ListEntry::ek_func, "f", 7, 0, 0, false},
        {"a method of a class", ListEntry::ek_tag, ListEntry::ek_func, "f", 7, 0, 0, true},
        {"a made instance", ListEntry::ek_tag, ListEntry::ek_func, "f", 7, 0xA0000010, 0, false},
        {"a global of a unit", ListEntry::ek_src_file, ListEntry::ek_var, "g", 7, 0, 1, false},
        {"a static of a unit", ListEntry::ek_src_file, ListEntry::ek_var, "s", 7, 0, 2, true},
        {"a global of a block", ListEntry::ek_lexblk, ListEntry::ek_var, "g", 7, 0, 1, true},
    };
    for (const Case& c : cases) {
        SymbolWalkStore f;
        const std::uint32_t unit = f.Unit("a.c");
        // For a row about a unit the unit itself is the parent; any other scope is an entry one
        // level below it.
        const std::uint32_t parent = c.parent_kind == ListEntry::ek_src_file
                                         ? unit
                                         : f.Put(unit, c.parent_kind, "scope").index;
        ListEntry& candidate = f.Put(parent, c.kind, c.name, c.type_kind);
        if (c.offset != 0)
            candidate.offset = c.offset;
        candidate.scope_kind = static_cast<std::uint8_t>(c.scope_kind);
        f.Put(parent, ListEntry::ek_var, "sentinel");
        const std::vector<std::string> expected = c.taken
                                                      ? std::vector<std::string>{c.name, "sentinel"}
                                                      : std::vector<std::string>{"sentinel"};
        // From the parent's first child, as the scope's list starts.
        EXPECT_EQ(f.Walk(f.List(candidate.index, 31, 3)), expected) << c.what;
    }
}

// Three units are named a.c, with another file's unit among them. In the first, z alone is taken:
// the entries before it are a class member, a global and a variable without a name.
TEST(DWARFSymbolListSteps, AFileListGoesOnInTheNextUnitOfTheFilesName) {
    SymbolWalkStore f;
    const std::uint32_t first = f.Unit("a.c");
    f.Put(first, ListEntry::ek_var, "member").class_member = true;
    f.Put(first, ListEntry::ek_var, "global").scope_kind = ListEntry::sk_global;
    f.Put(first, ListEntry::ek_var, "");
    f.Put(first, ListEntry::ek_var, "z");
    const std::uint32_t other = f.Unit("b.c");
    f.Put(other, ListEntry::ek_var, "elsewhere");
    f.Unit("a.c"); // no children: passed over
    const std::uint32_t last = f.Unit("a.c");
    f.Put(last, ListEntry::ek_func, "w");
    f.Put(last, ListEntry::ek_var, "last");

    // The scope handle carries the unit's entry number above its low eight bits and the scope's
    // kind in the lowest ones.
    CDWARF::ListH list = f.reader->ScopeSymsHandle(
        CDWARF::ScopeH(f.owner, std::uint64_t(first) << 8 | CDWARF::sc_file));
    // A list's index has three parts: the kind in the low three bits (2 for a file's list), the
    // count field in the five bits above them, and the entry from bit 8 up.
    ASSERT_EQ(list.Index() & 7, 2u);
    // The count crosses units as the walk does: z from the first unit, w and last from the fourth.
    EXPECT_EQ(f.reader->Count(list), 3);
    EXPECT_EQ(f.Walk(list), (std::vector<std::string>{"z", "w", "last"}));
    // Exhausted, the list stays: its count field is 0 and it yields nothing.
    ASSERT_NE(list, handles::NullHiSymListHandle());
    // The walk has moved this very list, so its end state can be read here.
    EXPECT_EQ(list.Index() >> 3 & 0x1f, 0u);
    EXPECT_EQ(f.reader->NextSymHandle(list), handles::NullHiSymHandle());
    // A step at 0 must not lower the field again: in five bits, one less than 0 is 31, which would
    // mark the list as not counted and let it go on.
    EXPECT_EQ(list.Index() >> 3 & 0x1f, 0u);
    EXPECT_EQ(f.reader->Count(list), 0);
}

TEST(DWARFSymbolListSteps, TheGlobalListTakesTheGlobalsOfEveryUnitWhoseOverlayIsActive) {
    SymbolWalkStore f;
    // Makes an entry that the global list takes if it is a variable or a function. The reference
    // it returns lets a caller change one property, so that without_address and member are each
    // left out for that property alone.
    const auto global = [&](std::uint32_t unit, int kind, const char* name) -> ListEntry& {
        ListEntry& e = f.Put(unit, kind, name);
        e.scope_kind = ListEntry::sk_global;
        e.value_kind = ListEntry::vk_av;
        return e;
    };
    const std::uint32_t first = f.Unit("a.c", 0x100);
    global(first, ListEntry::ek_var, "g1");
    // The value kind is that of the globals, so only its scope keeps this one off the list.
    f.Put(first, ListEntry::ek_var, "file_static").value_kind = ListEntry::vk_av;
    global(first, ListEntry::ek_var, "without_address").value_kind = ListEntry::vk_cv;
    global(first, ListEntry::ek_func, "f1");
    global(first, ListEntry::ek_typedef, "not_var_or_func");
    const std::uint32_t overlaid = f.Unit("o.c", 0x200);
    global(overlaid, ListEntry::ek_var, "in_inactive_overlay");
    f.Unit("empty.c", 0x300);
    const std::uint32_t last = f.Unit("c.c", 0x400);
    global(last, ListEntry::ek_var, "member").class_member = true;
    global(last, ListEntry::ek_func, "f3");
    // The unit at offset 0x200 is put into overlay 5, which nothing here makes active, so its
    // global must not be listed although it is like g1 in all else.
    symbols::OverlayPlacement placed;
    placed.area = 1;
    placed.overlay = 5;
    f.reader->OffsetSteps().Set(0x200, placed);
    // The unit at 0x300 has no symbols, so this placement matters for what follows it: the unit at
    // 0x400 gets none of its own, and f3 in it is expected on the list.
    symbols::OverlayPlacement outside;
    outside.area = symbols::kNotInOverlayArea;
    outside.overlay = symbols::kAnyOverlay;
    f.reader->OffsetSteps().Set(0x300, outside);

    EXPECT_EQ(f.Walk(f.reader->ScopeSymsHandle(handles::GlobalScopeHandle())),
              (std::vector<std::string>{"g1", "f1", "f3"}));
    // A global list's step from no entry starts over the units from the first one.
    std::uint64_t cursor = std::uint64_t(500) << 8 | 31 << 3 | 4;
    // Entry 500 is not in the store. The low bits 4 mark a global list, and the step lands on g1,
    // the first unit's first child.
    EXPECT_EQ(f.reader->StepScopeList(cursor) >> 8, f.At(first).first_child);
}

// Overlay 5 holds the units at 0x100 and 0x300, with a unit of overlay 6 between them. The list
// therefore has to pass over a whole unit and go on behind it, not stop where the overlay changes.
TEST(DWARFSymbolListSteps, AnOverlayListHandsOutTheSymbolsOfItsOverlayOnly) {
    SymbolWalkStore f;
    const std::uint32_t first = f.Unit("a.c", 0x100);
    f.Put(first, ListEntry::ek_var, "a1");
    // The walk stands on this one, and on its next step goes on into another overlay.
    f.Put(first, ListEntry::ek_var, "a_gone").name_removed = true;
    const std::uint32_t other = f.Unit("b.c", 0x200);
    f.Put(other, ListEntry::ek_var, "b1").scope_kind = ListEntry::sk_file;
    const std::uint32_t again = f.Unit("c.c", 0x300);
    f.Put(again, ListEntry::ek_func, "c1");
    const std::uint32_t plain = f.Unit("d.c", 0x400);
    f.Put(plain, ListEntry::ek_var, "d1");
    // Places the unit at an offset. The area follows from the overlay: kAnyOverlay goes with the
    // area that means outside the overlays, and any other number goes into area 1.
    const auto place = [&](std::uint32_t offset, std::uint64_t overlay) {
        symbols::OverlayPlacement p;
        p.area = overlay == symbols::kAnyOverlay ? symbols::kNotInOverlayArea : 1;
        p.overlay = overlay;
        f.reader->OffsetSteps().Set(offset, p);
    };
    place(0x100, 5);
    place(0x200, 6);
    place(0x300, 5);
    place(0x400, symbols::kAnyOverlay);

    CDWARF::ListH list = f.reader->OverlayedSymbols(handles::MakeOverlayHandle(5));
    // 0xfe is 31 << 3 | 6: a list of kind 6, an overlay's, that has not been counted yet.
    ASSERT_EQ(list.Index(), std::uint64_t(first) << 8 | 0xfe);
    // Only a1 and c1 count; a_gone lost its name and is left out of the count as it is of the
    // walk.
    EXPECT_EQ(f.reader->Count(list), 2);
    EXPECT_EQ(f.Walk(list), (std::vector<std::string>{"a1", "c1"}));
    EXPECT_EQ(f.Walk(f.reader->OverlayedSymbols(handles::MakeOverlayHandle(6))),
              (std::vector<std::string>{"b1"}));
}

TEST(DWARFSymbolListSteps, ANamespaceListWalksEveryPartOfTheNamespaceOnce) {
    SymbolWalkStore f;
    CDWARF& r = *f.reader;
    // A namespace is built here as a structure entry whose namespace kind is set. Calling this
    // with the same name in another unit makes a further part of the same namespace.
    const auto space = [&](std::uint32_t unit, const char* name) {
        ListEntry& e = f.Put(unit, ListEntry::ek_tag, name, ListEntry::tk_sc);
        e.namespace_kind = ListEntry::nk_named;
        return e.index;
    };
    const std::uint32_t a = f.Unit("a.cc");
    const std::uint32_t geo_a = space(a, "geo");
    f.Put(geo_a, ListEntry::ek_var, "a1");
    const std::uint32_t f1 = f.Put(geo_a, ListEntry::ek_func, "f1").index;
    // Must not come out: the list moves along the namespace's children and does not go into them.
    // The member m of T below checks the same for a class.
    f.Put(f1, ListEntry::ek_var, "local");
    // A member-function type with a definition is handed out as the definition.
    ListEntry& method = f.Put(geo_a, ListEntry::ek_typedef, "method", ListEntry::tk_func);
    // The reference is used again after many more entries have been put, so the store has to keep
    // its entries in place as it grows.
    method.class_member = true;
    f.Put(space(a, "other"), ListEntry::ek_var, "x");
    const std::uint32_t b = f.Unit("b.cc");
    const std::uint32_t geo_b = space(b, "geo");
    f.Put(f.Put(geo_b, ListEntry::ek_tag, "T", ListEntry::tk_sc).index, ListEntry::ek_suc_memb,
          "m");
    f.Put(geo_b, ListEntry::ek_var, "");
    f.Put(geo_b, ListEntry::ek_var, "b1");
    // A part with nothing to hand out: the list goes on in the next one.
    f.Put(space(f.Unit("c.cc"), "geo"), ListEntry::ek_var, "");
    const std::uint32_t d = f.Unit("d.cc");
    f.Put(space(d, "geo"), ListEntry::ek_var, "d1");
    ListEntry& definition = f.Put(d, ListEntry::ek_func, "method_definition");
    r.LinkDefinition(method, definition, 0x80000040);
    // Every part is registered before the list is asked for. The loop runs in entry order, so the
    // part in a.cc comes first, and that is where the list is expected to start.
    for (ListEntry& e : r.Entries())
        if (e.namespace_kind != ListEntry::nk_none)
            r.RegisterNamespace(e);
    r.SetLoadFinished(true);

    // The list of any part starts in the first part.
    const CDWARF::ListH list = r.NamespaceSymsHandle(r.MakeHiSymHandle(*f.mux, &f.At(geo_b)));
    // The handle was made from the part in b.cc, yet the list stands on a1, the first child of the
    // part in a.cc. Kind 5 marks a namespace's list.
    ASSERT_EQ(list.Index(), std::uint64_t(f.At(geo_a).first_child) << 8 | 31 << 3 | 5);
    // Three come from a.cc, two from b.cc, none from c.cc and one from d.cc. The namespace named
    // other adds nothing.
    EXPECT_EQ(r.Count(list), 6);
    EXPECT_EQ(f.Walk(list.Copy()),
              (std::vector<std::string>{"a1", "f1", "method_definition", "T", "b1", "d1"}));
}

// The field has five bits, and 31 says that it does not hold the count. Forty variables are more
// than it can hold, so both a capped count and an exact one can be tested.
TEST(DWARFSymbolListSteps, TheCountFieldIsCountedLoweredAndEndsTheList) {
    SymbolWalkStore f;
    CDWARF& r = *f.reader;
    const std::uint32_t unit = f.Unit("a.c");
    const std::uint32_t fn = f.Put(unit, ListEntry::ek_func, "fn").index;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("v" + std::to_string(i));
    for (const std::string& name : names)
        f.Put(fn, ListEntry::ek_var, name.c_str());
    const std::uint32_t first = f.At(fn).first_child;
    // The variables were put one after another and have no children, so their entry numbers run
    // without gaps: four before the last, v39, is v35, which leaves five to walk.
    const std::uint32_t fifth_last = f.At(fn).last_child - 4;
    struct Case {
        const char* what;
        std::uint32_t entry;
        std::uint64_t field;
        int count;
        std::uint64_t written;
        std::size_t walked;
    };
    const Case cases[] = {
        {"not counted, forty to come", first, 31, 40, 31, 40},
        {"not counted, five to come", fifth_last, 31, 5, 5, 5},
        {"counted: the field answers", first, 3, 3, 3, 3},
        {"exhausted", first, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CDWARF::ListH list = f.List(c.entry, c.field, 3);
        // The order matters: Count leaves the field as it was, while CountInto writes it. With
        // five to come, the field stays 31 after the first and is 5 after the second; with forty
        // to come, it stays 31 after both.
        EXPECT_EQ(r.Count(list), c.count) << c.what;
        EXPECT_EQ(list.Index() >> 3 & 0x1f, c.field) << c.what; // counting does not move it
        EXPECT_EQ(r.CountInto(list), c.count) << c.what;
        EXPECT_EQ(list.Index() >> 3 & 0x1f, c.written) << c.what;
        EXPECT_EQ(list.Index() >> 8, c.entry) << c.what;
        // A counted list answers from its field, and each step lowers it.
        const CDWARF::ListH counted = list.Copy();
        EXPECT_EQ(r.Count(counted), c.count) << c.what;
        EXPECT_EQ(f.Walk(list).size(), c.walked) << c.what;
        // A list whose field stayed at 31 has no count to run down, so its end is not checked
        // through the field.
        if (c.written != 31 && c.written != 0)
            EXPECT_EQ(list.Index() >> 3 & 0x1f, 0u) << c.what;
    }
    // One step of a counted list lowers its field by one.
    CDWARF::ListH list = f.List(first, 7, 3);
    r.NextSymHandle(list);
    // The entry moves on by one, the field goes from 7 to 6 and the kind stays 3.
    EXPECT_EQ(list.Index(), std::uint64_t(first + 1) << 8 | 6 << 3 | 3);
    // With a field of 1 the step still yields a symbol, and the next one yields none although 39
    // more variables follow.
    list = f.List(first, 1, 3);
    EXPECT_NE(r.NextSymHandle(list), handles::NullHiSymHandle());
    EXPECT_EQ(list.Index() >> 3 & 0x1f, 0u);
    EXPECT_EQ(r.NextSymHandle(list), handles::NullHiSymHandle());
}

TEST(DWARFSymbolListSteps, ListsThatCannotMoveEnd) {
    SymbolWalkStore f;
    CDWARF& r = *f.reader;
    const std::uint32_t unit = f.Unit("a.c");
    const std::uint32_t fn = f.Put(unit, ListEntry::ek_func, "fn").index;
    const std::uint32_t a = f.Put(fn, ListEntry::ek_var, "a").index;
    const std::uint32_t b = f.Put(fn, ListEntry::ek_var, "b").index;

    // The empty list yields nothing and ends at once, for every count field.
    for (const std::uint64_t field : {31u, 4u}) {
        // Kind 7 is the empty list. It names a real entry, which must not come out, and unlike an
        // exhausted file list it becomes the null handle.
        CDWARF::ListH empty = f.List(a, field, 7);
        EXPECT_EQ(r.NextSymHandle(empty), handles::NullHiSymHandle());
        EXPECT_EQ(empty, handles::NullHiSymListHandle());
        EXPECT_EQ(r.Count(f.List(a, 31, 7)), 0);
    }
    // An entry that is its own next sibling: handed out once, then the list ends.
    f.At(b).next_sibling = b;
    CDWARF::ListH self = f.List(b, 31, 3);
    EXPECT_EQ(f.Walk(self), (std::vector<std::string>{"b"}));
    EXPECT_EQ(r.NextSymHandle(self), handles::NullHiSymHandle());
    // Both ways for a list to end are accepted here: the null handle or a count field of 0.
    EXPECT_TRUE(r.IsABadHandle(self) || (self.Index() >> 3 & 0x1f) == 0);
    // Two entries in a circle: the link back to the first is no next sibling, and the list ends
    // after both, as its count says.
    f.At(b).next_sibling = a;
    // Each check builds a new list, since a walk uses up the one it is given.
    EXPECT_EQ(f.Walk(f.List(a, 31, 3)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.Count(f.List(a, 31, 3)), 2);
    // A list of no entry, and the null list.
    EXPECT_EQ(r.Count(f.List(90, 31, 3)), 0);
    CDWARF::ListH null = handles::NullHiSymListHandle();
    EXPECT_EQ(r.NextSymHandle(null), handles::NullHiSymHandle());
    EXPECT_EQ(r.Count(null), 0);
}

// Stores whose links point anywhere, as damaged debug information can make them: every walk
// ends, the iteration moves only forward, and no count exceeds the store.
TEST(DWARFSymbolListSteps, WalksOverArbitraryLinksEndAndStayBounded) {
    // The fixed seed gives the same stores in every run, so a failure can be repeated; the store's
    // number is printed with most checks.
    std::mt19937 random(20261231);
    for (int store = 0; store < 40; ++store) {
        SymbolWalkStore f;
        CDWARF& r = *f.reader;
        const std::uint32_t size = 8 + random() % 40;
        const auto link = [&]() -> std::uint32_t {
            // One link in four is missing. The others reach up to two past the last entry: a store
            // of 8 has entries 0 to 7 and links from 0 to 9, so some lead outside it.
            return random() % 4 == 0 ? symbols::kNoEntry : random() % (size + 2);
        };
        for (std::uint32_t n = 0; n < size; ++n) {
            ListEntry& e = f.Put(symbols::kNoEntry, static_cast<int>(random() % 16), "",
                                 static_cast<int>(random() % 48));
            e.name = random() % 3 == 0 ? symbols::EmptyText() : r.StringPool().Intern("s");
            e.class_member = random() % 5 == 0;
            e.name_removed = random() % 7 == 0;
            e.scope_kind = static_cast<std::uint8_t>(random() % 6);
            e.value_kind = static_cast<std::uint8_t>(random() % 4);
        }
        // The links are written in a second pass, after the last Put, so the random ones stand.
        for (ListEntry& e : r.Entries()) {
            e.parent = link();
            e.next_sibling = link();
            e.first_child = link();
        }
        std::uint64_t last = 0;
        int yielded = 0;
        handles::HiSymHandle it = r.first_symbol();
        for (std::uint32_t n = 0; n <= size && !r.IsABadHandle(it); ++n) {
            const handles::HiSymHandle symbol = r.iterate(it);
            if (r.IsABadHandle(symbol))
                break;
            // Entry numbers must rise strictly. The first symbol is exempt because it may be entry
            // 0, which is not above the starting value of last.
            EXPECT_TRUE(yielded == 0 || symbol.Index() >> 8 > last) << store;
            last = symbol.Index() >> 8;
            ++yielded;
        }
        // Rising numbers allow at most size symbols, and the loop makes up to size + 1 calls, so
        // the iterator has to be null by now.
        EXPECT_TRUE(r.IsABadHandle(it)) << store;
        for (std::uint32_t entry = 0; entry < size; ++entry) {
            // The kinds are those met above: 2 a file's list, 3 a scope's, 4 the global one, 5 a
            // namespace's, 6 an overlay's and 7 the empty one. Each is started at every entry,
            // whether or not that entry suits the kind.
            for (int kind = 2; kind <= 7; ++kind) {
                CDWARF::ListH list = f.List(entry, 31, kind);
                const int count = r.Count(list);
                EXPECT_GE(count, 0);
                EXPECT_LE(count, static_cast<int>(size)) << store << " " << entry << " " << kind;
                // The loop needs its own bound, since a list can end with a count field of 0 and
                // stay a valid handle, as the file's list above does.
                for (std::uint32_t n = 0; n <= size && !r.IsABadHandle(list); ++n)
                    r.NextSymHandle(list);
            }
        }
    }
}

} // namespace
