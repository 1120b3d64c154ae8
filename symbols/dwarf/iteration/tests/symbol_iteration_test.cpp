// The iteration over the reader's symbols on entry stores built entry by entry: which entries of
// each record kind are handed out and which subtrees are passed over, the pre-order successor
// over damaged links, and the end of the walk.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "symbols/dwarf/iteration/tests/symbol_walk_store.h"

namespace {

using iteration_testing::SymbolWalkStore;
using symbols::CDWARF;
using IterEntry = symbols::CDWARFEntry;

struct IterationStore : SymbolWalkStore {
    IterEntry& Named(std::uint32_t parent, int kind, const char* name, int type_kind = 40) {
        if (parent == symbols::kNoEntry && kind == IterEntry::ek_src_file)
            return At(Unit(name));
        return Put(parent, kind, name, type_kind);
    }
};

TEST(DWARFSymbolIteration, HandsOutTheNameableEntriesOfEveryClassAndPassesOverTheirInsides) {
    IterationStore f;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    struct Case {
        int kind;
        const char* name;
        int type_kind;
        // Children, each of record kind var, named as given.
        std::vector<const char*> children;
    };
    const Case cases[] = {
        {IterEntry::ek_var, "counter", IterEntry::tk_int, {}},
        {IterEntry::ek_var, "", IterEntry::tk_int, {}},
        // A function, a named structure, an enumeration and a namespace are handed out and
        // what they hold is not visited.
        {IterEntry::ek_func, "compute", IterEntry::tk_int, {"local", "n"}},
        {IterEntry::ek_tag, "S", IterEntry::tk_sc, {"m"}},
        {IterEntry::ek_tag, "", IterEntry::tk_sc, {"hidden"}},
        {IterEntry::ek_tag, "E", IterEntry::tk_enum, {"RED"}},
        {IterEntry::ek_namespace, "ns", IterEntry::tk_invalid, {"inside"}},
        // The block of a unit's code (an enumerator-like block of no type) is looked into.
        {IterEntry::ek_alexblk, "", IterEntry::tk_invalid, {"in_block"}},
        {IterEntry::ek_typedef, "T", IterEntry::tk_int, {}},
        {IterEntry::ek_typedef, "", IterEntry::tk_ptr, {"below_pointer"}},
        {IterEntry::ek_const, "K", IterEntry::tk_int, {}},
        {IterEntry::ek_const, "", IterEntry::tk_int, {}},
        {IterEntry::ek_lexblk, "", IterEntry::tk_invalid, {"in_lexblk"}},
    };
    for (const Case& c : cases) {
        const std::uint32_t e = f.Named(unit, c.kind, c.name, c.type_kind).index;
        for (const char* child : c.children)
            f.Named(e, IterEntry::ek_var, child, IterEntry::tk_int);
    }
    // Enumerators: of an enumeration type handed out, of a function or no type not.
    const std::uint32_t block =
        f.Named(unit, IterEntry::ek_alexblk, "", IterEntry::tk_invalid).index;
    f.Named(block, IterEntry::ek_enum_memb, "GREEN", IterEntry::tk_enum);
    f.Named(block, IterEntry::ek_alexblk, "of_function", IterEntry::tk_func);
    f.Named(block, IterEntry::ek_alexblk, "of_no_type", IterEntry::tk_invalid);
    // Class members outside a class, and entries whose name was taken away.
    f.Named(unit, IterEntry::ek_var, "member_var", IterEntry::tk_int).class_member = true;
    IterEntry& method = f.Named(unit, IterEntry::ek_func, "member_fn", IterEntry::tk_int);
    method.class_member = true;
    f.Named(method.index, IterEntry::ek_var, "member_fn_local", IterEntry::tk_int);
    f.Named(unit, IterEntry::ek_var, "gone", IterEntry::tk_int).name_removed = true;
    const std::uint32_t gone = f.Named(unit, IterEntry::ek_func, "gone_fn").index;
    f.At(gone).name_removed = true;
    f.Named(gone, IterEntry::ek_var, "gone_fn_local", IterEntry::tk_int);
    // Each named function in a lexical block, and then what follows the block.
    const std::uint32_t lexblk = f.Named(unit, IterEntry::ek_lexblk, "").index;
    f.Named(f.Named(lexblk, IterEntry::ek_func, "block_fn1").index, IterEntry::ek_var, "fn_local");
    f.Named(lexblk, IterEntry::ek_func, "block_fn2");
    f.Named(unit, IterEntry::ek_var, "after_block", IterEntry::tk_int);

    EXPECT_EQ(f.Iterated(),
              (std::vector<std::string>{"counter", "compute", "S", "E", "ns", "in_block", "T",
                                        "below_pointer", "K", "in_lexblk", "GREEN", "block_fn1",
                                        "block_fn2", "after_block"}));
}

TEST(DWARFSymbolIteration, AMemberFunctionTypeIsHandedOutOnlyWithAStaticDefinition) {
    IterationStore f;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.cc").index;
    f.Named(unit, IterEntry::ek_tag, "C", IterEntry::tk_sc);
    // Member-function types as the class declares them; the iteration meets them where the
    // reading put them, at the unit's level.
    IterEntry& defined = f.Named(unit, IterEntry::ek_typedef, "defined", IterEntry::tk_func);
    defined.class_member = true;
    f.Named(defined.index, IterEntry::ek_parm, "self");
    IterEntry& declared = f.Named(unit, IterEntry::ek_typedef, "declared", IterEntry::tk_func);
    declared.class_member = true;
    f.Named(declared.index, IterEntry::ek_parm, "unseen");
    IterEntry& definition = f.Named(unit, IterEntry::ek_func, "definition", IterEntry::tk_int);
    f.reader->LinkDefinition(f.At(defined.index), f.At(definition.index), 0x80000100);

    // The defined one is handed out, and what it holds with it.
    EXPECT_EQ(f.Iterated(), (std::vector<std::string>{"C", "defined", "self", "definition"}));
}

TEST(DWARFSymbolIteration, IterateAtTheLastSymbolEndsTheWalk) {
    IterationStore f;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    f.Named(unit, IterEntry::ek_var, "first", IterEntry::tk_int);
    f.Named(unit, IterEntry::ek_var, "last", IterEntry::tk_int);
    CDWARF& r = *f.reader;

    CDWARF::SymH it = r.first_symbol();
    ASSERT_EQ(it.Index() >> 8, 1u);
    EXPECT_EQ(it.Owner(), f.owner);
    EXPECT_EQ(r.iterate(it).Index() >> 8, 1u);
    ASSERT_EQ(it.Index() >> 8, 2u);
    // The last one is returned and the iterator becomes the null handle.
    EXPECT_EQ(r.iterate(it).Index() >> 8, 2u);
    EXPECT_EQ(it, handles::NullHiSymHandle());
    EXPECT_EQ(r.iterate(it), handles::NullHiSymHandle());
    EXPECT_EQ(it, handles::NullHiSymHandle());
    // An iterator at which nothing is left ends: a caller's loop while it is not null stops.
    CDWARF::SymH beyond(f.owner, std::uint64_t(50) << 8 | 3);
    EXPECT_EQ(r.iterate(beyond), handles::NullHiSymHandle());
    EXPECT_EQ(beyond, handles::NullHiSymHandle());
}

TEST(DWARFSymbolIteration, TheTablesRangeVisitsEachSymbolOnceWhereNamesWereTakenAway) {
    IterationStore f;
    CDWARF& r = *f.reader;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    // The first and the last candidates lost their names; the walk neither starts nor ends on
    // them.
    f.Named(unit, IterEntry::ek_var, "first_gone", IterEntry::tk_int).name_removed = true;
    f.Named(unit, IterEntry::ek_var, "kept", IterEntry::tk_int);
    f.Named(unit, IterEntry::ek_var, "also_kept", IterEntry::tk_int);
    f.Named(unit, IterEntry::ek_var, "last_gone", IterEntry::tk_int).name_removed = true;
    std::vector<std::string> visited;
    for (TableRange<CDWARF::SymH> at = r.begin(); at != r.end() && visited.size() < 10;
         at.current = r.iterate(at.next))
        visited.push_back(r.Entries().At(at.current.Index() >> 8)->name);
    EXPECT_EQ(visited, (std::vector<std::string>{"kept", "also_kept"}));
    EXPECT_EQ(f.Iterated(), visited);
}

TEST(DWARFSymbolIteration, AStoreWithoutSymbolsHasNoFirstSymbol) {
    IterationStore f;
    EXPECT_EQ(f.reader->first_symbol(), handles::NullHiSymHandle());
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    f.Named(unit, IterEntry::ek_var, "");
    EXPECT_EQ(f.reader->first_symbol(), handles::NullHiSymHandle());
}

TEST(DWARFSymbolIteration, ThePreOrderSuccessorGoesOnlyForward) {
    IterationStore f;
    CDWARF& r = *f.reader;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    const std::uint32_t fn = f.Named(unit, IterEntry::ek_func, "fn").index;
    const std::uint32_t block = f.Named(fn, IterEntry::ek_lexblk, "").index;
    f.Named(block, IterEntry::ek_var, "deep", IterEntry::tk_int);
    f.Named(unit, IterEntry::ek_var, "after", IterEntry::tk_int);
    const std::uint32_t second = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "b.c").index;
    const auto at = [&](std::uint32_t n) { return r.SymbolIndexOfEntry(f.At(n)); };
    struct Case {
        std::uint32_t from;
        bool skip;
        std::uint64_t successor;
    };
    const Case cases[] = {
        {0, false, at(1)},              // the first child
        {1, true, at(4)},               // past the function's subtree
        {3, false, at(4)},              // up two levels to the next sibling
        {4, false, at(5)},              // up to the next unit
        {5, false, ~std::uint64_t(0)},  // the last entry
        {40, false, ~std::uint64_t(0)}, // no entry
    };
    for (const Case& c : cases) {
        std::uint64_t cursor = c.from == 40 ? std::uint64_t(40) << 8 : at(c.from);
        EXPECT_EQ(r.NextEntry(cursor, c.skip), c.successor) << c.from;
        EXPECT_EQ(cursor, c.successor);
    }
    // Links that lead back count as missing: a sibling before the entry, a child before it.
    f.At(4).next_sibling = 1;
    f.At(second).first_child = 2;
    std::uint64_t cursor = at(4);
    EXPECT_EQ(r.NextEntry(cursor, false), at(5));
    cursor = at(5);
    EXPECT_EQ(r.NextEntry(cursor, false), ~std::uint64_t(0));
}

TEST(DWARFSymbolIteration, AWalkOverLinksInACircleEnds) {
    IterationStore f;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    f.Named(unit, IterEntry::ek_var, "one", IterEntry::tk_int);
    f.Named(unit, IterEntry::ek_var, "two", IterEntry::tk_int);
    f.At(2).next_sibling = 1;
    f.At(2).first_child = 0;
    f.At(1).parent = 2;
    EXPECT_EQ(f.Iterated(), (std::vector<std::string>{"one", "two"}));
}

TEST(DWARFSymbolIteration, TheExactTypeKindOfAFixedPointSymbolComesFromItsEntry) {
    IterationStore f;
    CDWARF& r = *f.reader;
    const std::uint32_t unit = f.Named(symbols::kNoEntry, IterEntry::ek_src_file, "a.c").index;
    IterEntry& fract = f.Named(unit, IterEntry::ek_var, "f", IterEntry::tk_shfract);
    IterEntry& plain = f.Named(unit, IterEntry::ek_var, "i", IterEntry::tk_int);
    EXPECT_EQ(r.ExactTypeKind(r.SymbolIndexOfEntry(fract)), 31);
    EXPECT_EQ(r.ExactTypeKind(r.SymbolIndexOfEntry(plain)), 7);
    EXPECT_EQ(r.ExactTypeKind(std::uint64_t(90) << 8 | 21 << 3), 21);
}

} // namespace
