// The symbol processor over walks written as the DIE decoder makes them: links of parents,
// children and siblings, references forward, backward, bad and in cycles, names, the rule of
// every kind, and the walks it refuses.

#include "symbols/dwarf/processor/symbol_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::RunWalk;
using dwarf_testing::TestSymbolContext;
using dwarf_testing::WalkStep;
using symbols::CDWARFEntry;
using symbols::CDWARFSymbolProcessor;
using symbols::kNoEntry;

// Fixture whose context lives for a whole test, so a walk can be fed in several parts: entry
// indexes run on from one Walk call to the next, and the tables can be looked at in between. In
// the walk text the third field of a D line is the depth, O opens the entry just made, L closes a
// level step by entry index, and R runs the end of the walk.
struct ProcessorWalk : ::testing::Test {
    // Runs the walk; the steps stay, as the names of the entries point into them.
    void Walk(const std::string& text) {
        kept.push_back(ParseWalk(text));
        RunWalk(context, kept.back());
    }
    // At yields a pointer that is dereferenced unchecked here, so the index must belong to an
    // entry already made.
    CDWARFEntry& At(std::uint32_t i) { return *context.entries.At(i); }
    // Counts the records of one owner, so a test can tell a reference applied once from one
    // entered twice.
    std::size_t RefsOfOwner(std::uint32_t owner) {
        const auto& refs = context.temp->refs_to_specs;
        return std::count_if(refs.begin(), refs.end(),
                             [owner](const auto& r) { return r.ix == owner; });
    }
    // Finds the first record of the owner by a linear search. The pointer leads into the list
    // itself, so the tests fetch it anew after each walk step.
    const symbols::CDWARFBaseTypes::RefToSpec* RefOf(std::uint32_t owner) {
        for (const auto& r : context.temp->refs_to_specs)
            if (r.ix == owner)
                return &r;
        // Null means that the owner has no record at all, which is what the test of the bad
        // reference expects.
        return nullptr;
    }

    TestSymbolContext context;
    // One inner vector per Walk call. When the outer vector grows, the inner ones are moved and
    // their steps keep their addresses, so names taken from earlier parts stay valid.
    std::vector<std::vector<WalkStep>> kept;
};

// The second number of an L line tells whether a sibling follows. "L 1 1" makes the next entry, 4,
// the sibling of entry 1, while "L 4 0" ends that chain and leaves entry 0 as the one to link
// next.
TEST_F(ProcessorWalk, LinksParentsChildrenAndSiblings) {
    // Two units; the first holds a structure with two members and an empty children list.
    Walk("D ignore 0x0b 0\nO\n"
         "D struct 0x20 1 name=s size=8\nO\n"
         "D member 0x30 2 name=a vk=1 value=0\nL 2 1\n"
         "D member 0x40 2 name=b vk=1 value=4\nL 3 0\n"
         "L 1 1\n"
         "D enum 0x50 1 name=e size=4\n" // its children flag led to the null entry at once
         "L 4 0\n"
         "L 0 1\n"
         "D ignore 0x60 0\nL 5 0\nR\n");
    // Asserted rather than expected, because the loop below dereferences entries 0 to 5.
    ASSERT_EQ(context.entries.size(), 6u);
    struct Row {
        std::uint32_t parent, next, first, last;
    };
    // The columns hold entry indexes, not DIE offsets. Row 0 is the unit at 0x0b: its next sibling
    // is entry 5 at 0x60, its children run from entry 1 at 0x20 to entry 4 at 0x50.
    const Row rows[] = {{kNoEntry, 5, 1, 4},
                        {0, 4, 2, 3},
                        {1, 3, kNoEntry, kNoEntry},
                        {1, kNoEntry, kNoEntry, kNoEntry},
                        {0, kNoEntry, kNoEntry, kNoEntry},
                        {kNoEntry, kNoEntry, kNoEntry, kNoEntry}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Names the failing row, since the expectations below are the same text for each entry.
        SCOPED_TRACE(i);
        EXPECT_EQ(At(i).index, i);
        EXPECT_EQ(At(i).parent, rows[i].parent);
        EXPECT_EQ(At(i).next_sibling, rows[i].next);
        EXPECT_EQ(At(i).first_child, rows[i].first);
        EXPECT_EQ(At(i).last_child, rows[i].last);
    }
    // The depth comes straight from the D line: entry 2 was written with depth 2.
    EXPECT_EQ(At(2).depth, 2u);
    // The walk ended balanced: only the outermost level was left, and it is closed.
    EXPECT_EQ(context.Symbols().OpenCount(), 0u);
}

// The walk is given in two parts so that the queue of forward references can be checked before the
// R step empties it.
TEST_F(ProcessorWalk, ReferencesForwardBackwardBadAndInCycles) {
    // Three cases are told apart by offset. 0x60 lies beyond what has been read, 0x20 belongs to
    // an entry already read, and 0x25 falls between the entries at 0x20 and 0x30, so no DIE can
    // turn up there later.
    Walk("D ignore 0x0b 0\nO\n"
         "D struct 0x20 1 name=fwd spec=0x60\nL 1 1\n"    // forward: queued
         "D var 0x30 1 name=back spec=0x20 vk=1\nL 2 1\n" // backward: applied at once
         "D var 0x40 1 name=bad spec=0x25 vk=1\nL 3 1\n"  // between two entries
         "D var 0x50 1 name=cyc1 spec=0x58 vk=1\nL 4 1\n" // 0x50 -> 0x58 -> 0x50
         "D var 0x58 1 name=cyc2 spec=0x50 vk=1\nL 5 1\n"
         "D struct 0x60 1 name=target\nL 6 1\n"
         "D var 0x70 1 name=self spec=0x70 vk=1\nL 7 0\n");
    // Before the end of the walk: the forward ones wait under their DIE offsets.
    auto& queued = context.temp->forward_typerefs;
    EXPECT_EQ(queued.count(0x60), 1u);
    EXPECT_EQ(queued.count(0x58), 1u);
    // A DIE that names itself is queued too, under its own offset, as if it pointed forward.
    EXPECT_EQ(queued.count(0x70), 1u);
    ASSERT_NE(RefOf(2), nullptr);
    // The backward reference is in the list before the end of the walk, and spec=0x20 has already
    // become entry index 1.
    EXPECT_EQ(RefOf(2)->target, 1u);
    EXPECT_EQ(RefOf(2)->target_is_index, 1);

    // Only the new R step is run here, so no entry is made twice.
    Walk("R\n");
    EXPECT_TRUE(queued.empty());
    struct Row {
        std::uint32_t owner, target;
    };
    // Offsets have become indexes: 0x60 is entry 6, 0x58 is entry 5, 0x50 is entry 4 and 0x70 is
    // entry 7. The two cycles, 4 with 5 and 7 with itself, are kept as they are, and the single
    // record per owner shows that following them came to an end without entering anything again.
    for (const Row& row : {Row{1, 6}, Row{4, 5}, Row{5, 4}, Row{7, 7}}) {
        SCOPED_TRACE(row.owner);
        ASSERT_NE(RefOf(row.owner), nullptr);
        EXPECT_EQ(RefOf(row.owner)->target, row.target);
        EXPECT_EQ(RefOf(row.owner)->target_is_index, 1);
        EXPECT_EQ(RefsOfOwner(row.owner), 1u);
    }
    // The bad one is told once, keeps its pending kind and enters no list.
    EXPECT_EQ(RefOf(3), nullptr);
    // The pending kind stays, so the entry still shows that it had a reference that was not
    // resolved.
    EXPECT_EQ(At(3).pending, CDWARFEntry::pk_spec);
    // One warning in all: neither the cycles nor the end step add another.
    ASSERT_EQ(context.raw.warnings.size(), 1u);
    EXPECT_EQ(context.raw.warnings[0].first, 47061);
    // The message gives the offset of the referring DIE first and the offset it names second.
    EXPECT_EQ(context.raw.warnings[0].second,
              ".debug_info[0x00000040] referencing bad offset 0x00000025");
}

// Covers a reference whose direct target is known while the chain behind that target is not.
TEST_F(ProcessorWalk, AChainMeetingAnEntryNotReadYetIsWalkedAgainAtTheEnd) {
    Walk("D ignore 0x0b 0\nO\nD func 0x20 1 name=a\nL 1 1\n");
    // A reference another pass entered, to an entry not read yet.
    symbols::CDWARFBaseTypes::RefToSpec pending;
    // The record is put in by hand: owner 1, the function at 0x20, refers to DIE offset 0x40. No
    // DIE has that offset yet, and target_is_index is left at its default, so 0x40 counts as an
    // offset.
    pending.ix = 1;
    pending.target = 0x40;
    context.temp->refs_to_specs.Insert(pending);
    Walk("D var 0x30 1 name=b spec=0x20 vk=1\nL 2 1\n"); // backward to 1, its chain goes on to 0x40
    auto& queued = context.temp->forward_typerefs;
    ASSERT_EQ(queued.count(0x40), 1u); // keyed by the DIE offset, holding the resolved index
    // Key and target differ on purpose. The variable refers to 0x20, which is entry 1, but it
    // waits under 0x40, the place where the chain of entry 1 stopped.
    EXPECT_EQ(queued.find(0x40)->second.target, 1u);
    EXPECT_EQ(queued.find(0x40)->second.target_is_index, 1);
    // The structure at 0x40 becomes entry 3, so the end step can turn the waiting 0x40 of owner 1
    // into index 3.
    Walk("D struct 0x40 1 name=c\nL 3 0\nR\n");
    EXPECT_EQ(RefOf(1)->target, 3u);
    EXPECT_EQ(RefOf(1)->target_is_index, 1);
    EXPECT_EQ(RefsOfOwner(2), 1u); // applied once, not entered again
    EXPECT_TRUE(context.raw.warnings.empty());
}

TEST_F(ProcessorWalk, ASecondReferenceOfAnOwnerOnlyMarksTheFirstWithoutDuplicates) {
    // With duplicates off, the list keeps one record per owner, and a further reference can only
    // change the record that is there.
    context.temp->refs_to_specs.allowDuplicates = false;
    Walk("D ignore 0x0b 0\nO\nD struct 0x20 1 name=t\nL 1 1\nD var 0x30 1 name=f spec=0x20 vk=1\n"
         "L 2 0\n");
    // A copy of the record the walk made for the variable, so owner and target are the same as in
    // the list.
    symbols::CDWARFBaseTypes::RefToSpec again = *RefOf(2);
    // The mark is cleared in the copy and in the listed record, so a 1 found afterwards can only
    // come from the ApplyReference call.
    again.is_sub_chain = 0;
    context.temp->refs_to_specs[0].is_sub_chain = 0;
    context.Symbols().ApplyReference(1, again);
    // The count has not grown and the mark is on the first record: the second reference left a
    // trace but no record.
    EXPECT_EQ(RefsOfOwner(2), 1u);
    EXPECT_EQ(RefOf(2)->is_sub_chain, 1);
}

TEST_F(ProcessorWalk, CompilerMadeNamesAreDroppedOnlyFromGNUUnits) {
    // Under producer 1 a name is dropped when "$_" is followed by digits only. "$_ab" has no
    // digits and "$_" has nothing after the prefix, so both stay, and producers 4 and 2 keep even
    // "$_12".
    struct Row {
        int producer;
        const char* name;
        const char* kept;
    } rows[] = {{1, "$_12", ""},     {1, "$_ab", "$_ab"}, {1, "$_", "$_"},
                {4, "$_12", "$_12"}, {2, "$_12", "$_12"}, {1, "x", "x"}};
    std::uint32_t offset = 0x10;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.producer) + row.name);
        // Indexes are given out in order, so the size before the walk is the index of the typedef
        // about to be made; the L step and the checks below use it.
        const auto before = context.entries.size();
        // Each row adds a top-level typedef and closes it with a sibling to follow, which leaves
        // the level ready for the next row.
        Walk("P " + std::to_string(row.producer) + "\nD typedef " + std::to_string(offset) +
             " 0 name=" + row.name + "\nL " + std::to_string(before) + " 1\n");
        EXPECT_STREQ(At(std::uint32_t(before)).name, row.kept);
        // A dropped name must not reach the name table either, while a kept one is found exactly
        // once.
        EXPECT_EQ(context.names.Find(row.kept).size(), *row.kept == '\0' ? 0u : 1u);
        offset += 0x10;
        // The offset has already moved on, so 0x10 is taken off again: after the first row it is
        // 0x20 and the DIE to remove is at 0x10. Without the removal, "$_12" from the row with
        // producer 4 would make the row with producer 2 find two.
        context.names.Remove(row.kept, offset - 0x10);
    }
    // The filter itself knows nothing of producers. It gives null for a name to drop, and one
    // letter after the digits is enough to keep the name.
    EXPECT_EQ(CDWARFSymbolProcessor::FilterName("$_7"), nullptr);
    EXPECT_STREQ(CDWARFSymbolProcessor::FilterName("$_7x"), "$_7x");
}

// What the rule of each kind makes of a DIE under a parent.
struct KindRow {
    const char* parent; // the D line of the parent, empty for none
    // The fixed offset lets the test place parents at lower offsets and lets a row point forward
    // with an offset such as 0x80.
    const char* die;    // the D line of the DIE, at offset 0x40
    // Compared as plain numbers with the fields of the entry. The pending kind depends on the DIE
    // as well as on the attribute: with type=0x10 a typedef expects 3, an array 4 and a member
    // with bits=3 expects 2.
    int symbol_kind, type_kind, scope_kind, pending;
    // The tables the DIE entered, by letter: t type names, g structure groups, c class members,
    // a address map, i inheritance, n namespaces, o possible noise, m anonymous members,
    // b funcs and blocks, l line state, p placements, f forward references, k linkage names,
    // w variables without a value, s symbol-table sizes, r warnings reported.
    const char* tables;
};

// Each row runs as a test of its own with fresh contexts, so no table content carries over between
// rows.
class KindRules : public ::testing::TestWithParam<KindRow> {};

// The tables that grew in `c` beyond what `before` holds, by letter.
std::string TablesTouched(TestSymbolContext& c, TestSymbolContext& before) {
    // The order of this list is the order of the letters in the result, so a row has to write "gc"
    // and not "cg". The lambdas capture nothing, which lets them convert to function pointers and
    // be applied to both contexts.
    const std::pair<char, std::size_t (*)(TestSymbolContext&)> tables[] = {
        {'t', [](TestSymbolContext& x) { return x.type_names.size(); }},
        {'g', [](TestSymbolContext& x) { return x.temp->structure_groups.size(); }},
        {'c', [](TestSymbolContext& x) { return x.class_members.size(); }},
        {'a', [](TestSymbolContext& x) { return x.addresses.size(); }},
        {'i',
         [](TestSymbolContext& x) {
             // Inheritance is entered in both directions. Taking the smaller size makes the letter
             // appear only when both tables have grown.
             return std::min(x.base_to_derived.size(), x.derived_to_base.size());
         }},
        {'n', [](TestSymbolContext& x) { return x.namespaces.size(); }},
        {'o', [](TestSymbolContext& x) { return x.temp->possible_noise_symbols.size(); }},
        {'m', [](TestSymbolContext& x) { return x.temp->anonymous_members_tree.size(); }},
        {'b', [](TestSymbolContext& x) { return x.temp->funcs_blocks.size(); }},
        {'l', [](TestSymbolContext& x) { return x.line_state.unit_statement_lists.size(); }},
        {'p', [](TestSymbolContext& x) { return x.placements.size(); }},
        {'f', [](TestSymbolContext& x) { return x.temp->forward_typerefs.size(); }},
        {'k', [](TestSymbolContext& x) { return x.linkage_names.size(); }},
        {'w', [](TestSymbolContext& x) { return x.temp->variables_without_value.size(); }},
        {'s', [](TestSymbolContext& x) { return x.sizes.size(); }},
        {'r', [](TestSymbolContext& x) { return x.warnings.size(); }},
    };
    std::string t;
    // A letter tells that a table grew, not by how much; two records in one table still give one
    // letter.
    for (const auto& [letter, size] : tables)
        if (size(c) > size(before))
            t += letter;
    return t;
}

// Runs the walk twice, once with the DIE and once without it, and compares the tables. No R step
// is added, so forward references are still queued when the letter f is worked out.
TEST_P(KindRules, GiveKindsScopePendingAndTables) {
    const KindRow& row = GetParam();
    TestSymbolContext c;
    std::string text = "D unit 0x08 0 name=u.c\nO\n";
    // The unit is entry 0, so the DIE is entry 1 directly under it and entry 2 when the row has a
    // parent line.
    std::uint32_t die = 1;
    if (*row.parent != '\0') {
        text += std::string(row.parent) + "\nO\n";
        die = 2;
    }
    text += std::string(row.die) + "\n";
    const auto steps = ParseWalk(text);
    RunWalk(c, steps);
    // What the parents alone entered does not count.
    TestSymbolContext parents_only;
    // Cuts the text before the last "D ", which is the start of the DIE line. This needs a DIE
    // line without a second "D " in it, for example in a name. The O of the parent stays, so both
    // runs reach the same state.
    const auto parent_steps = ParseWalk(text.substr(0, text.rfind("D ")));
    RunWalk(parents_only, parent_steps);
    const std::string tables = TablesTouched(c, parents_only);

    const CDWARFEntry& e = *c.entries.At(die);
    EXPECT_EQ(e.symbol_kind, row.symbol_kind);
    EXPECT_EQ(e.type_kind, row.type_kind);
    EXPECT_EQ(e.scope_kind, row.scope_kind);
    EXPECT_EQ(e.pending, row.pending);
    EXPECT_EQ(tables, row.tables);
    // The unit, the optional parent and the DIE form a single chain, so the parent is the entry
    // made just before.
    EXPECT_EQ(e.parent, die - 1);
}

// An empty parent puts the DIE directly under the unit at 0x08.
const char* const kUnitParent = "";
// Parents sit at 0x20, between the unit at 0x08 and the DIE at 0x40, and at depth 1, so rows with
// a parent give their DIE depth 2.
const char* const kStructParent = "D struct 0x20 1 name=S size=4";
// The range 0x100 to 0x120 encloses the addresses 0x104 to 0x108 that the nested rows use.
const char* const kFuncParent = "D func 0x20 1 name=f value=0x100 end=0x120";
const char* const kBlockParent = "D block 0x20 1 value=0x100 end=0x110";
const char* const kArrayParent = "D array 0x20 1";
const char* const kFuncTypeParent = "D functype 0x20 1";

// Rows that differ in one point show what a rule depends on. A typedef gets scope 2 under the
// unit, 3 under a structure, 4 under a function type and 5 under a block. A function with ext=1
// gets scope 1 instead of 2. A structure enters "gc" with a name, "g" without one, and only "f"
// when its specification points forward to 0x80.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, KindRules,
    ::testing::Values(
        KindRow{kUnitParent, "D array 0x40 1 type=0x10", 7, 37, 2, 4, ""},
        KindRow{kUnitParent, "D struct 0x40 1 name=T size=8", 0, 38, 3, 0, "gc"},
        KindRow{kUnitParent, "D struct 0x40 1 size=8", 0, 38, 3, 0, "g"},
        KindRow{kUnitParent, "D struct 0x40 1 name=T spec=0x80", 0, 38, 3, 0, "f"},
        KindRow{kFuncParent, "D union 0x40 2 name=U size=8", 0, 47, 2, 0, "t"},
        KindRow{kUnitParent, "D union 0x40 1 name=U size=8", 0, 47, 2, 0, "g"},
        KindRow{kUnitParent, "D unit 0x40 0 name=u.c stmt=0", 9, 40, 2, 0, "lp"},
        KindRow{kUnitParent, "D enum 0x40 1 name=E size=4", 0, 33, 2, 0, "t"},
        KindRow{kFuncParent, "D parm 0x40 2 name=p type=0x10 vk=3", 2, 40, 4, 3, ""},
        KindRow{kFuncParent, "D parm 0x40 2 origin=0x10", 2, 40, 4, 5, ""},
        // Functions enter their address records; the function passes enter their addresses.
        KindRow{kUnitParent, "D func 0x40 1 name=g value=0x200 value2=0 ext=1 type=0x10", 6, 40, 1,
                3, "b"},
        KindRow{kUnitParent, "D func 0x40 1 name=g link=_Z1gv", 6, 0, 2, 0, "bk"},
        KindRow{kUnitParent, "D func 0x40 1 name=g spec=0x10 type=0x10", 6, 40, 2, 5, "b"},
        KindRow{kFuncParent, "D func 0x40 2 name=g value=0x104 end=0x108", 6, 0, 4, 0, "b"},
        KindRow{kBlockParent, "D func 0x40 2 name=g", 6, 0, 5, 0, "b"},
        // A method declaration stays a function until the function passes; its linkage name is
        // kept by its entry index.
        KindRow{kStructParent, "D func 0x40 2 name=m", 6, 0, 3, 0, "b"},
        KindRow{kStructParent, "D func 0x40 2 name=m link=_ZN1S1mEv", 6, 0, 3, 0, "bk"},
        KindRow{kUnitParent, "D var 0x40 1 name=v type=0x10 vk=2 value=0x400 value2=0 ext=1", 3, 40,
                1, 3, "a"},
        KindRow{kFuncParent, "D var 0x40 2 name=v", 3, 10, 4, 0, "w"},
        KindRow{kFuncTypeParent, "D var 0x40 2 name=v vk=3", 3, 10, 4, 0, ""},
        KindRow{kBlockParent, "D var 0x40 2 name=v type=0x10 vk=2 value=0x400 value2=0", 3, 40, 5,
                3, "a"},
        KindRow{kStructParent, "D var 0x40 2 name=v vk=1 value=3", 3, 10, 3, 0, ""},
        KindRow{kBlockParent, "D label 0x40 2 name=l value=0x104 value2=0", 1, 1, 5, 0, "a"},
        KindRow{kFuncParent, "D block 0x40 2 value=0x104 end=0x108", 8, 40, 4, 0, "b"},
        KindRow{kStructParent, "D member 0x40 2 name=m type=0x10 vk=1", 4, 40, 3, 3, ""},
        KindRow{kStructParent, "D member 0x40 2 name=m type=0x10 bits=3 vk=1", 4, 40, 3, 2, ""},
        KindRow{kStructParent, "D member 0x40 2 type=0x10 vk=1", 4, 40, 3, 3, "m"},
        KindRow{kStructParent, "D member 0x40 2 name=s type=0x10 static=1", 3, 40, 3, 3, "o"},
        KindRow{kStructParent, "D member 0x40 2 name=s type=0x10 static=1 link=_ZN1S1sE", 3, 40, 3,
                3, "k"},
        KindRow{kUnitParent, "D pointer 0x40 1 type=0x10", 7, 35, 2, 3, ""},
        KindRow{kUnitParent, "D reference 0x40 1 type=0x10", 7, 34, 2, 3, ""},
        KindRow{kUnitParent, "D pointer 0x40 1", 7, 35, 2, 0, ""},
        KindRow{kUnitParent, "D functype 0x40 1 type=0x10", 7, 39, 2, 3, ""},
        KindRow{kUnitParent, "D typedef 0x40 1 name=T type=0x10", 7, 40, 2, 3, "t"},
        KindRow{kStructParent, "D typedef 0x40 2 name=T type=0x10", 7, 40, 3, 3, "t"},
        KindRow{kFuncTypeParent, "D typedef 0x40 2 name=T", 7, 0, 4, 0, "t"},
        KindRow{kBlockParent, "D typedef 0x40 2 name=T", 7, 0, 5, 0, "t"},
        KindRow{kFuncTypeParent, "D ellipsis 0x40 2", 2, 20, 4, 0, ""},
        KindRow{kStructParent, "D inherit 0x40 2 type=0x10 vk=1", 4, 38, 3, 3, "i"},
        KindRow{kFuncParent, "D inlined 0x40 2 origin=0x10 value=0x104 end=0x108", 6, 40, 4, 5,
                "b"},
        KindRow{kUnitParent, "D namespace 0x40 1 name=N", 0, 38, 3, 0, "tn"},
        KindRow{kUnitParent, "D namespace 0x40 1", 0, 38, 3, 0, "n"},
        KindRow{kArrayParent, "D subrange 0x40 2 vk=1 value=9", 7, 37, 2, 4, ""},
        KindRow{kStructParent, "D subrange 0x40 2 vk=1 value=9", 14, 40, 3, 0, ""},
        KindRow{kUnitParent, "D ptrmember 0x40 1 type=0x10", 7, 36, 2, 3, ""},
        KindRow{kUnitParent, "D base 0x40 1 name=int enc=5 size=4", 7, 7, 2, 0, "s"},
        KindRow{kUnitParent, "D base 0x40 1 name=long%20unsigned%20int enc=7 size=4", 7, 10, 2, 0,
                "s"},
        KindRow{kUnitParent, "D base 0x40 1 name=double enc=4 size=8", 7, 13, 2, 0, "s"},
        KindRow{kUnitParent, "D unspecified 0x40 1 name=decltype(nullptr)", 7, 0, 2, 0, ""},
        KindRow{kUnitParent, "D constant 0x40 1 name=c type=0x10 global=1 value=3", 1, 40, 1, 3,
                ""},
        KindRow{"D enum 0x20 1 name=E size=4", "D enumerator 0x40 2 name=A value=2", 5, 33, 2, 0,
                ""},
        KindRow{kFuncParent, "D call_site 0x40 2", 10, 40, 4, 0, ""},
        KindRow{kBlockParent, "D call_site 0x40 2", 10, 40, 5, 0, ""},
        KindRow{kUnitParent, "D ignore 0x40 1", 14, 40, 2, 0, ""},
        KindRow{kUnitParent, "D const 0x40 1 type=0x10", 7, 40, 2, 3, ""},
        KindRow{kUnitParent, "D volatile 0x40 1", 7, 0, 2, 0, ""},
        KindRow{kUnitParent, "D type_unit 0x40 0 stmt=0x30", 14, 40, 0, 0, "lp"},
        // A branch keeps the fresh entry's scope; its id matches no overlay of the context.
        KindRow{kUnitParent, "D overlay 0x40 1 area=1 overlay_number=2", 14, 40, 0, 0, "r"}));

TEST_F(ProcessorWalk, CallSiteParametersTakeTheScopeOfTheCallSitesParent) {
    Walk("D ignore 0x08 0\nO\nD func 0x20 1 name=f\nO\nD call_site 0x30 2\nO\n"
         "D call_parm 0x40 3\n");
    ASSERT_EQ(context.entries.size(), 4u);
    EXPECT_EQ(At(3).symbol_kind, CDWARFEntry::ek_call_site_parm);
    // Entry 3 is the parameter, entry 2 the call site and entry 1 the function. The scope is
    // compared with that of the function, two levels up, and not with a fixed number.
    EXPECT_EQ(At(3).scope_kind, At(1).scope_kind);
}

// One walk holds all the cases; the number after each closing step is the entry index the checks
// use.
TEST_F(ProcessorWalk, FieldsOfTheRulesBeyondTheKinds) {
    Walk("D ignore 0x08 0\nO\n"
         "D struct 0x10 1 name=S size=12\nO\n" // 1
         "D inherit 0x18 2 type=0x90 vk=1\n"   // 2
         "L 2 0\nL 1 1\n"
         "D const 0x20 1 type=0x10\nL 3 1\n"                  // 3
         "D volatile 0x28 1 type=0x20\nL 4 1\n"               // 4
         "D saturate 0x30 1 type=0x28\nL 5 1\n"               // 5
         "D namespace 0x38 1\nO\n"                            // 6
         "D namespace 0x40 2 name=inner\nL 7 0\nL 6 1\n"      // 7
         "D namespace 0x48 1 name=outer\nO\n"                 // 8
         "D namespace 0x50 2 name=inner2\nL 9 0\nL 8 1\n"     // 9
         "D pointer 0x58 1 type=0x10 space=3 ptr=1\nL 10 1\n" // 10
         "D enum 0x60 1 name=E size=1 flag=1\nO\n"            // 11
         "D enumerator 0x68 2 name=A value=7\nL 12 0\nL 11 0\n");
    // Set on the structure by its inheritance child, not by an attribute of the structure itself.
    EXPECT_TRUE(At(1).has_bases);
    // The two tables have different keys: this one uses the DIE offset of the base, 0x90, the
    // other the entry index of the derived structure. No DIE at 0x90 is needed for either.
    EXPECT_EQ(context.base_to_derived.count(0x90), 1u);
    EXPECT_EQ(context.derived_to_base.find(1)->second, 0x90u);
    // The size of a structure is kept in the value field, here 12.
    EXPECT_EQ(std::uint32_t(At(1).value), 12u);
    EXPECT_TRUE(At(1).named_type);
    EXPECT_TRUE(At(1).complete);
    EXPECT_EQ(At(3).qualifiers, 1);
    // Each entry holds only its own qualifier bit. The volatile type refers to the const one at
    // 0x20 and still has 2, not 1 + 2 = 3.
    EXPECT_EQ(At(4).qualifiers, 2);
    EXPECT_EQ(At(5).qualifiers, 0); // the DSP qualifiers are off
    EXPECT_STREQ(At(6).name, "<unnamed>");
    EXPECT_EQ(At(6).namespace_kind, CDWARFEntry::nk_anonymous);
    EXPECT_EQ(At(7).namespace_kind, CDWARFEntry::nk_named);
    // A namespace inside an unnamed one stays out of the type names, while the one inside "outer"
    // is entered.
    EXPECT_EQ(context.type_names.count("inner"), 0u);
    EXPECT_EQ(context.type_names.count("inner2"), 1u);
    EXPECT_EQ(context.type_names.count("outer"), 1u);
    EXPECT_EQ(At(10).pointer_space, 3);
    EXPECT_TRUE(At(10).pointer_flag);
    EXPECT_TRUE(At(11).enum_flag);
    // An enumerator points at its enumeration by entry index, 11, and carries its number as a
    // constant value.
    EXPECT_EQ(At(12).target, 11u);
    EXPECT_EQ(At(12).value, 7u);
    EXPECT_EQ(At(12).value_kind, CDWARFEntry::vk_cv);

    TestSymbolContext dsp;
    // Has to be set before the walk, because the qualifiers are given while the DIEs are
    // processed.
    dsp.dsp_qualifiers = true;
    const auto steps = ParseWalk("D saturate 0x30 0 type=0x28\nD circular 0x38 0\n");
    RunWalk(dsp, steps);
    // Separate bits again, 4 and 8, which do not overlap the 1 of const and the 2 of volatile.
    EXPECT_EQ((dsp.entries.At(0))->qualifiers, 4);
    EXPECT_EQ((dsp.entries.At(1))->qualifiers, 8);
}

TEST_F(ProcessorWalk, DeclarationCoordinatesAreKeptByEntryIndex) {
    Walk("D ignore 0x08 0\nO\nD var 0x10 1 name=a file=1 line=3\n"
         "D var 0x18 1 name=b file=1 line=4 spec=0x10\nD var 0x20 1 name=c file=2 line=9\n");
    const auto& table = context.temp->declaration_coordinates;
    // A definition that names its declaration keeps the coordinates it gives itself.
    ASSERT_EQ(table.size(), 3u);
    // The start field is the entry index. Entry 0 has no file or line and gets no record, so the
    // first record starts at 1.
    EXPECT_EQ(table[0].start, 1u);
    EXPECT_EQ(table[0].line, 3u);
    EXPECT_EQ(table[1].start, 2u);
    EXPECT_EQ(table[1].line, 4u);
    EXPECT_EQ(table[2].start, 3u);
    EXPECT_EQ(table[2].file, 2u);

    TestSymbolContext unused;
    // With the marker at kNoEntry no coordinates are recorded, even for a DIE that gives file and
    // line.
    unused.temp->declaration_coordinates_marker = kNoEntry;
    const auto steps = ParseWalk("D var 0x10 0 name=a file=1 line=3\n");
    RunWalk(unused, steps);
    EXPECT_TRUE(unused.temp->declaration_coordinates.empty());
}

// An information object that processes another one from inside its own dispatch.
struct NestedInfo : symbols::CIgnorable {
    std::uint32_t Process() override {
        symbols::CIgnorable inner;
        // An offset different from that of the outer object, so the error text shows which of the
        // two was refused.
        inner.Reset(0x99);
        inner.processor = processor;
        processor->process(inner);
        // Reached only if the inner call is not refused, as the refusal leaves this method by an
        // exception.
        return 0;
    }
};

TEST_F(ProcessorWalk, RefusesWalksThatWouldWriteOutsideTheList) {
    // No L step follows, so entries 0 and 1 are both still open when the refusals are tried.
    Walk("D ignore 0x08 0\nO\nD typedef 0x10 1 name=t\n");
    const auto size = context.entries.size();
    CDWARFSymbolProcessor& p = context.Symbols();
    struct Row {
        const char* what;
        // The calls are stored and run later, one at a time, so each can be checked for its own
        // error text and for an unchanged list.
        std::function<void()> call;
        const char* text;
    } rows[] = {
        {"open", [&] { p.OpenEntry(7); }, CDWARFSymbolProcessor::kOpenEntryError},
        {"open none", [&] { p.OpenEntry(kNoEntry); }, CDWARFSymbolProcessor::kOpenEntryError},
        {"close", [&] { p.CloseEntry(7); }, CDWARFSymbolProcessor::kCloseEntryError},
        {"link", [&] { p.link_sibling(7, true); }, CDWARFSymbolProcessor::kLinkSiblingError},
        {"link none", [&] { p.link_sibling(kNoEntry, false); },
         CDWARFSymbolProcessor::kLinkSiblingError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            row.call();
            // Reached only when the call returns normally, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ObjFile::internal_processing_error& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
        // A refused step must leave the list as it was.
        EXPECT_EQ(context.entries.size(), size);
    }
    // Empty the stack, then every step that needs an open entry is refused.
    p.link_sibling(1, false);
    // The inner entry 1 was closed first, then the outermost entry 0. With no sibling to follow on
    // either level, nothing stays open.
    p.link_sibling(0, false);
    EXPECT_EQ(p.OpenCount(), 0u);
    symbols::CTypedef another;
    another.offset = 0x20;
    another.processor = &p;
    // Once the outermost level is closed, a new DIE has no place in the tree. An empty list is
    // different: further down, the first DIE of a fresh context is accepted.
    EXPECT_THROW(p.process(another), ObjFile::internal_processing_error);
    EXPECT_THROW(p.link_sibling(1, false), ObjFile::internal_processing_error);
    EXPECT_THROW(p.CloseEntry(1), ObjFile::internal_processing_error);
    EXPECT_EQ(context.entries.size(), size);

    // A context of its own, as the stack of the shared one has just been emptied and would refuse
    // the DIE for another reason.
    TestSymbolContext fresh;
    NestedInfo nested;
    nested.offset = 0x44;
    nested.processor = &fresh.Symbols();
    try {
        fresh.Symbols().process(nested);
        ADD_FAILURE() << "no error";
    } catch (const ObjFile::internal_processing_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(CDWARFSymbolProcessor::kRecursionError) + "0x00000099");
    }
    // Neither the outer nor the inner object has left an entry behind.
    EXPECT_TRUE(fresh.entries.empty());
    // The flag was restored: the next DIE is processed.
    symbols::CIgnorable plain;
    plain.offset = 0x50;
    plain.processor = &fresh.Symbols();
    // The second element of the result is the index of the new entry, 0 in the still empty list.
    EXPECT_EQ(std::get<1>(fresh.Symbols().process(plain)), 0u);
}

TEST_F(ProcessorWalk, UnresolvedReferencesWithAnAddressKeepItAndFunctionsKeepTheirOrigins) {
    // The offsets 0x11, 0x29 and 0x31 each fall just after the start of a DIE, so none of them
    // belongs to an entry.
    Walk("D ignore 0x08 0\nO\n"
         "D label 0x10 1 name=l origin=0x11 value=0x300 value2=2\nL 1 1\n"
         "D struct 0x20 1 name=S\nO\n"
         "D var 0x28 2 name=s spec=0x29 vk=2 value=0x500 value2=0\nL 3 1\n"
         "D func 0x30 2 name=m spec=0x31\nL 4 0\nL 2 0\nR\n");
    // The label keeps its own address although its origin leads nowhere.
    EXPECT_EQ(At(1).value, 0x300u);
    EXPECT_EQ(At(1).value_kind, CDWARFEntry::vk_av);
    // The outer key is value2 of the DIE and the inner key its address: the label was written with
    // value2=2, the variable below with value2=0.
    EXPECT_EQ(context.addresses[2][0x300].size(), 1u);
    EXPECT_EQ(At(3).value, 0x500u);
    EXPECT_EQ(context.addresses[0][0x500].size(), 1u);
    // The function's origin goes to the function passes with its address record; the processor
    // does not follow it.
    EXPECT_EQ(At(4).symbol_kind, CDWARFEntry::ek_func);
    EXPECT_EQ(At(4).pending, CDWARFEntry::pk_spec);
    ASSERT_EQ(context.temp->funcs_blocks.size(), 1u);
    EXPECT_EQ(context.temp->funcs_blocks[0].entry, 4u);
    // Stored as the DIE offset that was read, not as an entry index.
    EXPECT_EQ(context.temp->funcs_blocks[0].specification, 0x31u);
    // One warning for the label and one for the variable, in the order of the walk. The function
    // names a bad offset too but adds none, as its origin is not followed here.
    ASSERT_EQ(context.raw.warnings.size(), 2u);
    EXPECT_EQ(context.raw.warnings[1].second,
              ".debug_info[0x00000028] referencing bad offset 0x00000029");
}

} // namespace
