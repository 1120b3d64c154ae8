// Names in a scope on entry lists built here: members inherited through two paths found once,
// static data members by their definitions (and by address space on Korva), file-level
// look-ups in units of one source file, enumerators, out-of-line member functions, overlays
// not shown and cyclic bases; and the removal of bad scopes with everything nested in them.

#include "symbols/dwarf/functions/scope_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "symbols/dwarf/functions/tests/function_pass_tables.h"

namespace {

using symbols::CDWARFEntry;
using symbols::CScopeLookup;
using symbols::kNoEntry;

// A function-pass table (for its entry list builder) that answers the look-up's questions too.
struct ScopeTables : function_pass_testing::FunctionPassTables, symbols::CScopeLookupServices {
    using function_pass_testing::FunctionPassTables::Entries;
    // This override hides what the base table declares under the same name; the using declaration
    // above keeps the base's other overloads callable.
    symbols::CDWARFEntryList& Entries() override { return entries; }
    // The qualified call reaches the table's own function. An unqualified one would find this
    // override again and recurse without end.
    std::uint64_t OverlayOfOffset(std::uint32_t offset) override {
        return FunctionPassTables::OverlayOfOffset(offset);
    }
    bool OverlayShown(std::uint64_t overlay) override { return shown.count(overlay) != 0; }
    // Names are compared as whole strings, so two units count as one source only when their paths
    // are identical. The kind is tested first, so only a source file entry needs a name that is
    // not null.
    std::vector<std::uint32_t> UnitsOfSource(const char* name) override {
        std::vector<std::uint32_t> units;
        for (const CDWARFEntry& e : entries)
            if (e.symbol_kind == CDWARFEntry::ek_src_file && std::string(e.name) == name)
                units.push_back(e.index);
        return units;
    }
    // The look-up uses find rather than the index operator, so asking about an unrecorded member
    // answers kNoEntry and adds nothing to the map.
    std::uint32_t DataMemberDefinition(std::uint32_t member) override {
        const auto found = data_definitions.find(member);
        return found == data_definitions.end() ? kNoEntry : found->second;
    }
    std::uint32_t MemberFunctionDeclaration(std::uint32_t definition) override {
        const auto found = function_declarations.find(definition);
        return found == function_declarations.end() ? kNoEntry : found->second;
    }
    std::vector<std::uint32_t> BaseClasses(std::uint32_t aggregate) override {
        const auto found = bases.find(aggregate);
        return found == bases.end() ? std::vector<std::uint32_t>{} : found->second;
    }
    int ProcessorFamily() override { return family; }
    // The entry index sits above eight low bits that stay zero: entry 5 becomes 0x500. Look shifts
    // right by 8 to get it back, so the two must change together. Widening before the shift keeps
    // the top bits of a large index.
    std::uint64_t SymbolIndexOf(const CDWARFEntry& e) override {
        return std::uint64_t(e.index) << 8;
    }

    // Hands back an index, not a reference, and the entry is fetched again after Add. Tests can
    // thus keep the result while they add more entries.
    std::uint32_t Class(std::uint32_t offset, const char* name, std::uint32_t parent) {
        const std::uint32_t c = Add(offset, CDWARFEntry::ek_tag, name, parent);
        (*this)[c].type_kind = CDWARFEntry::tk_sc;
        return c;
    }
    std::uint32_t Member(std::uint32_t offset, const char* name, std::uint32_t parent) {
        const std::uint32_t m = Add(offset, CDWARFEntry::ek_suc_memb, name, parent);
        (*this)[m].class_member = 1;
        return m;
    }
    // The entries found, by index.
    std::vector<std::uint32_t> Look(std::uint32_t scope, std::vector<std::uint32_t> candidates,
                                    int space = CScopeLookup::kAnySpace) {
        // The look-up receives its candidates in ascending order, so a test may write them in any
        // order. The result is not sorted afterwards: its order is the look-up's own and the tests
        // check it.
        std::sort(candidates.begin(), candidates.end());
        std::vector<std::uint64_t> out;
        const std::size_t count =
            CScopeLookup(*this).CollectScopeSymbols(scope, candidates, out, space);
        // The output starts empty, so the count returned must equal its whole size.
        EXPECT_EQ(count, out.size());
        std::vector<std::uint32_t> found;
        for (const std::uint64_t i : out)
            found.push_back(static_cast<std::uint32_t>(i >> 8));
        return found;
    }

    // The one overlay shown until a test inserts another; a scope that a test expects to answer
    // has to lie in a shown overlay.
    std::set<std::uint64_t> shown{0x80000000u};
    std::map<std::uint32_t, std::uint32_t> data_definitions;
    std::map<std::uint32_t, std::uint32_t> function_declarations;
    std::map<std::uint32_t, std::vector<std::uint32_t>> bases;
    // The static member cases below expect a family of 5 to ignore the address space, and 3 and 4
    // to compare it.
    int family = 5;
};

TEST(ScopeLookup, MembersOfClassesAndBases) {
    ScopeTables t;
    const std::uint32_t unit = t.Add(0xb, CDWARFEntry::ek_src_file, "a.cpp");
    const std::uint32_t a = t.Class(0x20, "A", unit);
    const std::uint32_t x = t.Member(0x28, "x", a);
    const std::uint32_t b1 = t.Class(0x30, "B1", unit);
    const std::uint32_t b2 = t.Class(0x40, "B2", unit);
    const std::uint32_t d = t.Class(0x50, "D", unit);
    const std::uint32_t y = t.Member(0x58, "y", d);
    // B1 and B2 both derive from A, and D from both, so a walk up from D meets A twice.
    t.bases[b1] = {a};
    t.bases[b2] = {a};
    t.bases[d] = {b1, b2};
    // The base reached along two paths gives its member once.
    EXPECT_EQ(t.Look(d, {x}), std::vector<std::uint32_t>{x});
    // The class's own members come before inherited ones: x was added before y, yet y leads
    // because it belongs to D itself.
    EXPECT_EQ(t.Look(d, {x, y}), (std::vector<std::uint32_t>{y, x}));
    // The search goes from a class to its bases, not to the classes derived from it.
    EXPECT_TRUE(t.Look(a, {y}).empty());
    // Bases that derive from each other end.
    t.bases[a] = {d};
    // A now reaches itself through D and B1. The look-up must end, and it also finds y, now a
    // member of a base, after A's own x.
    EXPECT_EQ(t.Look(a, {y, x}), (std::vector<std::uint32_t>{x, y}));
    // An overlay the file does not show answers nothing.
    t.offset_overlays[0x50] = 7;
    // Offset 0x50 is that of D, the scope asked about; the entry of x at 0x28 is left alone. The
    // overlay of the scope therefore decides.
    EXPECT_TRUE(t.Look(d, {x}).empty());
    t.shown.insert(7);
    EXPECT_EQ(t.Look(d, {x}).size(), 1u);
    // A scope number with no entry behind it gives an empty result, not a failure.
    EXPECT_TRUE(t.Look(999, {x}).empty());
}

TEST(ScopeLookup, StaticDataMembersAnswerTheirDefinitions) {
    struct Case {
        const char* what;
        int family;
        int space;
        // Signed, because -1 marks a definition that has no address space; such a definition
        // matches whatever space is asked for.
        std::int8_t definition_space;
        bool found;
    };
    // With family 3, a definition in space 1 is found when 1 or any space is asked for and refused
    // for 2. Family 5 finds the same definition for 2.
    const Case cases[] = {
        {"any family", 5, 2, 1, true},
        {"Korva, any space", 3, CScopeLookup::kAnySpace, 1, true},
        {"Korva, the definition's space", 3, 1, 1, true},
        {"Korva, another space", 3, 2, 1, false},
        {"Quv, another space", 4, 2, 1, false},
        {"Korva, definition without space", 3, 2, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopeTables t;
        const std::uint32_t unit = t.Add(0xb, CDWARFEntry::ek_src_file, "a.cpp");
        const std::uint32_t k = t.Class(0x20, "K", unit);
        const std::uint32_t declaration = t.Add(0x28, CDWARFEntry::ek_var, "s", k);
        // The definition's parent is the unit, not K, so nesting alone would not find it from the
        // class; the data_definitions record makes the link.
        const std::uint32_t definition = t.Add(0x40, CDWARFEntry::ek_var, "s", unit);
        t[definition].address_space = c.definition_space;
        t.data_definitions[declaration] = definition;
        t.family = c.family;
        // Both entries are candidates, but the declaration never appears in the result: it gives
        // way to its definition, and where the space rules that out nothing is returned in its
        // place.
        EXPECT_EQ(t.Look(k, {declaration, definition}, c.space),
                  c.found ? std::vector<std::uint32_t>{definition} : std::vector<std::uint32_t>{});
    }
}

TEST(ScopeLookup, FileScopesEnumeratorsAndOutOfLineMembers) {
    ScopeTables t;
    const std::uint32_t first = t.Add(0xb, CDWARFEntry::ek_src_file, "/src/same.c");
    const std::uint32_t local = t.Add(0x20, CDWARFEntry::ek_var, "v", first);
    t[local].scope_kind = CDWARFEntry::sk_file;
    const std::uint32_t global = t.Add(0x28, CDWARFEntry::ek_var, "v", first);
    t[global].scope_kind = CDWARFEntry::sk_global;
    const std::uint32_t e = t.Add(0x30, CDWARFEntry::ek_tag, "colour", first);
    t[e].type_kind = CDWARFEntry::tk_enum;
    const std::uint32_t red = t.Add(0x38, CDWARFEntry::ek_enum_memb, "red", e);
    const std::uint32_t k = t.Class(0x40, "K", first);
    const std::uint32_t method = t.Add(0x48, CDWARFEntry::ek_typedef, "m", k);
    t[method].class_member = 1;
    // The body lies directly under the unit. Its class_member mark and the function_declarations
    // record lead back to the declaration in K.
    const std::uint32_t body = t.Add(0x50, CDWARFEntry::ek_func, "m", first);
    t[body].class_member = 1;
    t.function_declarations[body] = method;
    const std::uint32_t second = t.Add(0x100, CDWARFEntry::ek_src_file, "/src/same.c");
    // This variable belongs to the second unit, so finding it from the first depends on the two
    // units having the same source name.
    const std::uint32_t other = t.Add(0x120, CDWARFEntry::ek_var, "v", second);
    t[other].scope_kind = CDWARFEntry::sk_file;
    const std::uint32_t third = t.Add(0x200, CDWARFEntry::ek_src_file, "/src/other.c");

    // Both units of the source show their file-level symbols, not the global one.
    const std::vector<std::uint32_t> both{local, other};
    EXPECT_EQ(t.Look(first, {local, global, other}), both);
    EXPECT_EQ(t.Look(second, {local, global, other}), both);
    EXPECT_TRUE(t.Look(third, {local, global, other}).empty());
    // The enumerator in the scope of its enumeration.
    EXPECT_EQ(t.Look(first, {red}), std::vector<std::uint32_t>{red});
    // The out-of-line definition of a member function is found in its class.
    EXPECT_EQ(t.Look(k, {method, body}), (std::vector<std::uint32_t>{method, body}));
}

TEST(ScopeLookup, RemoveScopesTakesNestedScopesAlong) {
    function_pass_testing::FunctionPassTables t;
    const std::uint32_t unit = t.Add(0xb, CDWARFEntry::ek_src_file, "a.c");
    const std::uint32_t f = t.Add(0x20, CDWARFEntry::ek_typedef, "f", unit);
    // A function type counts as a scope here as well as a function entry, so f can be removed like
    // one.
    t[f].type_kind = CDWARFEntry::tk_func;
    const std::uint32_t block = t.Add(0x28, CDWARFEntry::ek_lexblk, "", f);
    const std::uint32_t inner = t.Add(0x30, CDWARFEntry::ek_lexblk, "", block);
    const std::uint32_t var = t.Add(0x38, CDWARFEntry::ek_var, "v", inner);
    const std::uint32_t g = t.Add(0x40, CDWARFEntry::ek_func, "g", unit);
    const std::uint32_t g_block = t.Add(0x48, CDWARFEntry::ek_lexblk, "", g);
    symbols::SortedVector<std::uint32_t> scopes{"scopes"};
    for (const std::uint32_t s : {f, block, inner, var, g, g_block})
        scopes.Insert(s);
    t.temp.bad_scopes.Insert(f);
    CScopeLookup::RemoveScopes(t.entries, t.temp.bad_scopes, scopes);
    // Only f was marked bad, and block and inner go with it. The variable stays although it is
    // nested in f, since it is not a scope, and g with its block lies outside f.
    EXPECT_EQ(scopes.items, (std::vector<std::uint32_t>{var, g, g_block}));
    EXPECT_TRUE(t.temp.bad_scopes.empty());
    // The list of bad scopes must give its memory back, not just be emptied; a plain clear of a
    // vector would leave the capacity in place.
    EXPECT_EQ(t.temp.bad_scopes.items.capacity(), 0u);
}

// Nesting from outside data is unbounded: a chain of blocks far deeper than any stack.
TEST(ScopeLookup, RemoveScopesOfDeepNestingWithoutRecursion) {
    function_pass_testing::FunctionPassTables t;
    std::uint32_t parent = t.Add(0xb, CDWARFEntry::ek_func, "f");
    symbols::SortedVector<std::uint32_t> scopes{"scopes"};
    scopes.Insert(parent);
    for (std::uint32_t i = 0; i < 200000; ++i) {
        // Each block becomes the parent of the next, which makes one chain 200000 levels deep. A
        // removal that called itself per level could exhaust the stack.
        parent = t.Add(0x10 + i, CDWARFEntry::ek_lexblk, "", parent);
        scopes.Insert(parent);
    }
    // Entry 0 is the function, the first entry added, so the whole chain hangs below the one bad
    // scope.
    t.temp.bad_scopes.Insert(0);
    CScopeLookup::RemoveScopes(t.entries, t.temp.bad_scopes, scopes);
    EXPECT_TRUE(scopes.empty());
}

TEST(ScopeLookup, AddressScopesCarryFunctionUnitAndOverlayFlag) {
    function_pass_testing::FunctionPassTables t;
    const std::uint32_t unit = t.Add(0xb, CDWARFEntry::ek_src_file, "a.c");
    const std::uint32_t f = t.Add(0x20, CDWARFEntry::ek_func, "f", unit);
    const std::uint32_t block = t.Add(0x28, CDWARFEntry::ek_lexblk, "", f);
    const std::uint32_t g = t.Add(0x1000, CDWARFEntry::ek_func, "g", unit);
    symbols::OffsetStepMap steps;
    symbols::OverlayPlacement placed;
    placed.area = 1;
    placed.overlay = 2;
    // The placement takes effect from offset 0x1000, where g starts; f at 0x20 and its block at
    // 0x28 lie before it.
    steps.Set(0x1000, placed);
    std::vector<symbols::ScopeEntry> out;
    int ticks = 0;
    // No entry has the number 77. It still counts as a tick, giving four, but yields no output, so
    // g lands at position 2.
    CScopeLookup::CollectAddressScopes(t.entries, steps, {f, block, 77, g}, out, [&] { ++ticks; });
    EXPECT_EQ(ticks, 4);
    ASSERT_EQ(out.size(), 3u);
    // The result points at the table's own entry, not at a copy, so it is valid only while that
    // entry stays where it is.
    EXPECT_EQ(out[1].entry, &t[block]);
    // A block carries the function that encloses it, not its own index.
    EXPECT_EQ(out[1].payload.function, f);
    EXPECT_EQ(out[1].payload.unit, unit);
    EXPECT_EQ(out[1].payload.value, symbols::LinePayload::kNone);
    EXPECT_EQ(out[0].payload.flag, 0);
    EXPECT_EQ(out[2].payload.flag, 1);
}

} // namespace
