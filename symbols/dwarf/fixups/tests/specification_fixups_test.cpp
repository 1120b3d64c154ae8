// The three load passes over hand-built stores: a declaration and its definition of each kind
// joined by the reference fix-ups (a class member defined outside its class, a duplicate
// definition, a declaration with no address anywhere, a constant, a member, a structure, and a
// cycle of references); structure definitions merged with their declarations and stubs, but
// never an entry with itself or one inside the other; and the noise removal keeping or hiding
// each kind of candidate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "objfile/obj_file_progress.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;
using symbols::kNoEntry;
using Numbers = std::vector<std::uint32_t>;

// A store whose first entry is the unit "u.cpp", in a load's workspace.
struct PassStore : dwarf_testing::ReaderFixture {
    // Members are initialised in declaration order, after the base: the context is built from the
    // fixture's mux first, so it is already in place when ResetTempState runs two lines below.
    const CObjFileMuxContext context{*mux, "PassStore"};
    CDWARF& r = *reader;
    // A reference into the reader's own workspace, not a copy: what a test puts in here is what
    // the passes find through TempState(). Without a workspace both fix-up passes return at once.
    CDWARF::temp_s& temp = reader->ResetTempState();

    // The unit takes index 0, and entries added later are numbered 1, 2, 3 in the order of the
    // calls. The tests write these indexes as literals, so adding an entry in the middle of a test
    // shifts the later ones.
    PassStore() { Add(0x10, CDWARFEntry::ek_src_file, kNoEntry, "u.cpp"); }

    // An entry whose name is registered, as the reader registers names while it reads.
    CDWARFEntry& Named(std::uint32_t offset, int kind, std::uint32_t parent, const char* name) {
        CDWARFEntry& e = Add(offset, kind, parent, name);
        if (name != nullptr)
            reader->RegisterName(name, offset);
        return e;
    }
    // Fills in the entry only. The label map is left alone, so a test that expects a label at the
    // address has to insert it there itself.
    static CDWARFEntry& Located(CDWARFEntry& e, std::uint64_t address) {
        e.value = address;
        e.value_kind = CDWARFEntry::vk_av;
        e.address_space = 0;
        return e;
    }
    // ix is an entry index, while the target is given as an offset; the pass resolves it to an
    // entry before it walks the chains. The local r hides the member r. Space 0 is the one
    // LabelsAt looks in.
    void Refer(std::uint32_t ix, std::uint32_t target_offset, bool sub_chain) {
        CDWARF::RefToSpec r;
        r.ix = ix;
        r.target = target_offset;
        r.is_sub_chain = sub_chain;
        r.address_space = 0;
        temp.refs_to_specs.Insert(r);
    }
    Numbers OffsetsOf(const char* name) { return reader->Names().Find(name).items; }
    Numbers LabelsAt(std::uint64_t address) {
        auto& labels = reader->ProcessingTables().addresses;
        // Looked up with count first, because operator[] would add an empty space or address to
        // the very map under test.
        if (labels.count(0) == 0 || labels[0].count(address) == 0)
            return {};
        return labels[0][address].items;
    }
    Numbers Children(std::uint32_t parent) {
        Numbers out;
        // The walk follows the sibling links down from the parent, and the check inside compares
        // the parent link back up. A comparison of children therefore covers both directions of
        // the tree.
        reader->Entries().ForEachChild(At(parent), [&](CDWARFEntry& c) {
            out.push_back(c.index);
            EXPECT_EQ(c.parent, parent) << c.index;
            return true;
        });
        return out;
    }
    bool Candidate(std::uint32_t n) {
        return temp.possible_noise_symbols.Find(n) != temp.possible_noise_symbols.end();
    }
};

// The indexes that the entries get in the tests that add the class, the declaration and the
// definition in this order, after the unit at 0.
enum : std::uint32_t { kUnit = 0, kClass, kDeclaration, kDefinition };

TEST(DWARFSpecificationFixups, JoinsEachDefinitionWithItsDeclaration) {
    // Whose offsets stay registered under the name: the definition's, the declaration's, both,
    // none.
    enum Registered { kDef, kDecl, kBoth, kNone };
    // The three columns after the kind choose the input; the rest is what the pass must leave. For
    // "located twice" the declaration has 0x2000 and the definition 0x1000: the declaration keeps
    // the name, the definition loses name and label and is listed as removed. In "nowhere" neither
    // has an address, so both names go and no label is touched.
    const struct {
        const char* what;
        int kind;
        bool declaration_located;
        bool definition_located;
        bool cycle;
        const char* definition_name;
        const char* declaration_name;
        Registered registered;
        bool definition_label;
        bool removed;
        bool declaration_candidate;
    } rows[] = {
        // A class member defined outside its class: the definition carries the name.
        {"static member", CDWARFEntry::ek_var, false, true, false, "m", "", kDef, true, false,
         false},
        {"located twice", CDWARFEntry::ek_var, true, true, false, "", "m", kDecl, false, true,
         false},
        {"nowhere", CDWARFEntry::ek_var, false, false, false, "", "", kNone, false, false, true},
        {"constant", CDWARFEntry::ek_const, false, true, false, "m", "m", kDef, true, false, true},
        {"member", CDWARFEntry::ek_suc_memb, true, true, false, "", "m", kDecl, false, true, false},
        // A structure is left to the second pass; the definition has taken the name.
        {"structure", CDWARFEntry::ek_tag, false, false, false, "m", "m", kBoth, false, false,
         true},
        // The declaration refers back to the definition: nothing is joined.
        {"cycle", CDWARFEntry::ek_var, false, true, true, "", "m", kDecl, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PassStore s;
        CDWARF& r = s.r;
        s.Named(0x20, CDWARFEntry::ek_tag, kUnit, "C").type_kind = CDWARFEntry::tk_sc;
        CDWARFEntry& decl = s.Named(0x30, row.kind, kClass, "m");
        decl.class_member = true;
        decl.declaration = true;
        decl.scope_kind = CDWARFEntry::sk_class;
        if (row.declaration_located)
            PassStore::Located(decl, 0x2000);
        // Added without a name, so an "m" found on it later came from its declaration. decl is
        // still used after this call: references to entries have to survive the adding of more
        // entries.
        CDWARFEntry& def = s.Add(0x40, row.kind, kUnit);
        if (row.definition_located) {
            PassStore::Located(def, 0x1000);
            // Label lists hold entry indexes, whereas the name table holds offsets: 3 goes in
            // here, but 0x40 is what OffsetsOf returns for the same entry.
            r.ProcessingTables().addresses[0][0x1000].Insert(kDefinition);
        }
        r.InternLinkageName(def, "_ZN1C1mE");
        // Both entries start as candidates, so that the check at the end can tell a branch that
        // drops the declaration from one that leaves it.
        s.temp.possible_noise_symbols.Insert(kDeclaration);
        s.temp.possible_noise_symbols.Insert(kDefinition);
        s.Refer(kDefinition, decl.offset, false);
        // With this second record the references run 3 to 2 and 2 back to 3. The chain then ends
        // where it began, and the pass skips a pair whose two ends are the same entry.
        if (row.cycle)
            s.Refer(kDeclaration, def.offset, true);
        r.FixupRefsToSpecs();

        EXPECT_STREQ(def.name, row.definition_name);
        EXPECT_STREQ(decl.name, row.declaration_name);
        // Indexed by the Registered value of the row. The pair for kBoth is in ascending order,
        // 0x30 before 0x40, as the sorted list returns it.
        const Numbers registered[] = {{def.offset}, {decl.offset}, {decl.offset, def.offset}, {}};
        EXPECT_EQ(s.OffsetsOf("m"), registered[row.registered]);
        EXPECT_EQ(s.LabelsAt(0x1000), row.definition_label ? Numbers{kDefinition} : Numbers{});
        const Numbers& removed = r.RemovedDuplicates().items;
        // Looks for the definition alone instead of comparing the whole list, since resolving a
        // chain also lists entries as removed. That is why the "cycle" row expects a removal
        // although nothing was joined.
        EXPECT_EQ(std::count(removed.begin(), removed.end(), kDefinition) != 0, row.removed);
        // A duplicate member loses its kinds and its value as well as its name. A duplicate
        // variable keeps its kinds, so the check is limited to this row.
        if (row.kind == CDWARFEntry::ek_suc_memb) {
            EXPECT_EQ(def.symbol_kind, CDWARFEntry::ek_invalid);
            EXPECT_EQ(def.type_kind, CDWARFEntry::tk_invalid);
            EXPECT_EQ(def.value_kind, CDWARFEntry::vk_nv);
        }
        // The pair is definition first, declaration second, by index: {3, 2}.
        // FixupSUCTagRefsToSpecs unpacks it in that order, and swapping the two would reverse
        // which entry gives way.
        if (row.kind == CDWARFEntry::ek_tag)
            EXPECT_EQ(s.temp.suc_references,
                      (std::set<std::pair<std::uint32_t, std::uint32_t>>{{kDefinition, 2}}));
        else
            EXPECT_TRUE(s.temp.suc_references.empty());
        // A declaration that was joined is no noise any more.
        EXPECT_EQ(s.Candidate(kDeclaration), row.declaration_candidate);
    }
}

TEST(DWARFSpecificationFixups, AStaticMemberDefinitionBelongsToItsClass) {
    PassStore s;
    CDWARF& r = s.r;
    s.Named(0x20, CDWARFEntry::ek_tag, kUnit, "C").type_kind = CDWARFEntry::tk_sc;
    CDWARFEntry& decl = s.Named(0x30, CDWARFEntry::ek_var, kClass, "count");
    decl.class_member = true;
    decl.scope_kind = CDWARFEntry::sk_class;
    // A non-zero mark: the check for 0 further down can then only pass if the join has cleared the
    // field.
    decl.value2 = 0x55;
    CDWARFEntry& def = PassStore::Located(s.Add(0x40, CDWARFEntry::ek_var, kUnit), 0x1000);
    r.InternLinkageName(def, "_ZN1C5countE");
    // The DIE at 0x40 gets the same link as the record below, by offset: its specification
    // attribute refers to 0x30.
    s.reader->DIE().attributes[0x40] = {{symbols::at_specification, 0x30, symbols::fc_reference}};
    s.Refer(kDefinition, 0x30, false);
    r.FixupRefsToSpecs();
    // The definition was added as a plain variable of the unit; its membership and class scope are
    // set by the join.
    EXPECT_TRUE(def.class_member);
    EXPECT_EQ(def.scope_kind, CDWARFEntry::sk_class);
    // The table goes from class name to class index to definition index to address, here "C", 1,
    // 3, 0x1000.
    EXPECT_EQ(r.ClassDefinitions().at(s.At(kClass).name).at(kClass),
              (std::map<std::uint32_t, std::uint64_t>{{kDefinition, 0x1000}}));
    // The declaration reaches the linkage name through the table, by its own number.
    EXPECT_STREQ(r.LinkageNameOf(kDeclaration), "_ZN1C5countE");
    EXPECT_EQ(decl.value2, 0u);
    // Both ways between the proxy and its definition.
    ASSERT_NE(r.StaticDefinitionsOf(decl), nullptr);
    EXPECT_EQ(*r.StaticDefinitionsOf(decl), std::set<std::uint32_t>{kDefinition});
    EXPECT_EQ(r.ProxyOf(def), &decl);
}

TEST(DWARFSpecificationFixups, ClassesNamedSinceMoveUnderTheirName) {
    PassStore s;
    CDWARF& r = s.r;
    CDWARFEntry& cls = s.Add(0x20, CDWARFEntry::ek_tag, kUnit);
    cls.type_kind = CDWARFEntry::tk_sc;
    CDWARFEntry& member = s.Add(0x30, CDWARFEntry::ek_var, kClass, "x");
    // The class has no name at this point, so its member definition is filed under the empty name.
    // The assignment below changes the entry alone and leaves the table as it is, which is the
    // state the pass has to repair.
    r.AddClassMemberDefinition(cls, member, 0x10);
    cls.name = r.StringPool().Intern("Named");
    // Needed only to give the pass work, as it returns before the renaming step when there are no
    // references. The target is the unit, a kind for which fixupReference does nothing.
    s.Refer(kDeclaration, 0x10, false);
    r.FixupRefsToSpecs();
    // The empty key itself must go once its last class has moved, not merely be left with an empty
    // list.
    EXPECT_EQ(r.ClassDefinitions().count(symbols::EmptyText()), 0u);
    ASSERT_EQ(r.ClassDefinitions().count(cls.name), 1u);
    EXPECT_EQ(r.ClassDefinitions().at(cls.name).count(kClass), 1u);
}

TEST(DWARFSpecificationFixups, StructureDefinitionsJoinTheirDeclarations) {
    // The declaration takes the definition's children, in entry order.
    PassStore s;
    CDWARF& r = s.r;
    CDWARFEntry& decl = s.Named(0x20, CDWARFEntry::ek_tag, 0, "T");
    decl.type_kind = CDWARFEntry::tk_sc;
    // A stub needs a negative value when read as 32 bits, and the declaration flag too. With 8 and
    // no flag this entry is an ordinary declaration, so it stays and takes over the children.
    decl.value = 8;
    decl.named_type = true;
    s.Add(0x24, CDWARFEntry::ek_suc_memb, 1, "a");
    CDWARFEntry& def = s.Named(0x40, CDWARFEntry::ek_tag, 0, "T");
    def.type_kind = CDWARFEntry::tk_sc;
    s.Add(0x44, CDWARFEntry::ek_suc_memb, 3, "b");
    s.Add(0x48, CDWARFEntry::ek_suc_memb, 3, "c");
    s.temp.structure_groups[decl.name].Insert(1);
    // Both entries start in the group of "T"; after the merge only index 1 may remain.
    s.temp.structure_groups[decl.name].Insert(3);
    s.temp.suc_references.emplace(3, 1);
    r.FixupSUCTagRefsToSpecs();
    // The declaration's own child 2 is merged with the moved 4 and 5 by index.
    EXPECT_EQ(s.Children(1), (Numbers{2, 4, 5}));
    EXPECT_EQ(decl.last_child, 5u);
    EXPECT_EQ(s.Children(3), Numbers{});
    EXPECT_EQ(def.symbol_kind, CDWARFEntry::ek_typedef);
    EXPECT_EQ(def.type_kind, CDWARFEntry::tk_invalid);
    EXPECT_STREQ(def.name, "");
    EXPECT_EQ(s.temp.structure_groups[decl.name].items, Numbers{1});
    EXPECT_EQ(s.OffsetsOf("T"), Numbers{0x20});
}

TEST(DWARFSpecificationFixups, ADefinitionTakesTheStubsPlace) {
    PassStore s;
    CDWARF& r = s.r;
    s.Named(0x20, CDWARFEntry::ek_tag, 0, "A").type_kind = CDWARFEntry::tk_sc;
    s.Named(0x24, CDWARFEntry::ek_var, 1, "x");
    // struct A { struct B; ... }: a declaration without a size.
    CDWARFEntry& stub = s.Named(0x28, CDWARFEntry::ek_tag, 1, "B");
    stub.type_kind = CDWARFEntry::tk_sc;
    stub.declaration = true;
    stub.named_type = true;
    // Reads as -1 in 32 bits. Together with the tag kind, the named type and the declaration flag
    // it selects the stub branch, in which the definition survives instead of the declaration.
    stub.value = 0xffffffffu;
    s.Named(0x2c, CDWARFEntry::ek_var, 1, "y");
    // Nameless and unregistered: the name "B" and its registration at 0x40 can only come from the
    // stub.
    CDWARFEntry& def = s.Add(0x40, CDWARFEntry::ek_tag, 0);
    def.type_kind = CDWARFEntry::tk_sc;
    // Both halves of the byte are set, to show that the merge clears the upper four bits and keeps
    // the lower ones: 0x53 & 0x0f is 0x03.
    def.SetScopeByte(0x53);
    s.Add(0x44, CDWARFEntry::ek_suc_memb, 5, "m");
    // A sibling after the definition, so that unlinking index 5 takes it from the middle of the
    // unit's list and has to join 1 to 7.
    s.Named(0x50, CDWARFEntry::ek_var, 0, "z");
    s.temp.structure_groups[stub.name].Insert(3);
    s.temp.suc_references.emplace(5, 3);
    r.FixupSUCTagRefsToSpecs();
    // The definition now lies in A, among its children in entry order, and no longer in the unit.
    EXPECT_EQ(s.Children(1), (Numbers{2, 4, 5}));
    // The definition goes in after 4, the last child with a lower index, so the parent's last
    // child has to change from 4 to 5.
    EXPECT_EQ(s.At(1).last_child, 5u);
    EXPECT_EQ(s.Children(0), (Numbers{1, 7}));
    EXPECT_EQ(s.At(0).last_child, 7u);
    EXPECT_EQ(s.Children(5), Numbers{6});
    EXPECT_STREQ(def.name, "B");
    EXPECT_TRUE(def.complete);
    EXPECT_EQ(def.ScopeByte(), 0x03);
    // The stub stands for the definition.
    EXPECT_EQ(stub.symbol_kind, CDWARFEntry::ek_typedef);
    EXPECT_EQ(stub.type_kind, CDWARFEntry::tk_sc);
    EXPECT_EQ(stub.target, 5u);
    EXPECT_EQ(stub.pending, 3);
    EXPECT_STREQ(stub.name, "");
    EXPECT_EQ(stub.first_child, kNoEntry);
    // The stub's own name is empty by now, so the group is looked up by the text.
    EXPECT_EQ(s.temp.structure_groups["B"].items, Numbers{5});
    EXPECT_EQ(s.OffsetsOf("B"), Numbers{0x40});
}

TEST(DWARFSpecificationFixups, NoStructureIsMergedWithItselfOrItsOwnSubtree) {
    PassStore s;
    CDWARF& r = s.r;
    s.Named(0x20, CDWARFEntry::ek_tag, 0, "T").type_kind = CDWARFEntry::tk_sc;
    s.Named(0x30, CDWARFEntry::ek_tag, 1, "T").type_kind = CDWARFEntry::tk_sc;
    s.Add(0x34, CDWARFEntry::ek_suc_memb, 2, "m");
    // An entry with itself, then a parent and its child in both roles. Merging {1, 2} would move
    // entry 2, a child of 1, under entry 2, making it its own parent. The checks below expect the
    // links, kinds and names unchanged.
    s.temp.suc_references = {{1, 1}, {2, 1}, {1, 2}};
    r.FixupSUCTagRefsToSpecs();
    EXPECT_EQ(s.Children(0), Numbers{1});
    EXPECT_EQ(s.Children(1), Numbers{2});
    EXPECT_EQ(s.Children(2), Numbers{3});
    EXPECT_EQ(s.At(1).symbol_kind, CDWARFEntry::ek_tag);
    EXPECT_EQ(s.At(2).symbol_kind, CDWARFEntry::ek_tag);
    EXPECT_EQ(s.OffsetsOf("T"), (Numbers{0x20, 0x30}));
}

TEST(DWARFNoiseSymbols, EachCandidateIsKeptOrHidden) {
    PassStore s;
    CDWARF& r = s.r;
    // These have to follow the order of the add calls below, since an entry's index is its
    // position. The size assertion after the calls catches a missing or extra entry, but not two
    // that are swapped.
    enum : std::uint32_t {
        kStruct = 1,
        kInStruct,
        kFunctionType,
        kArgument,
        kSpaceA,
        kInSpace,
        kSpaceB,
        kLocated,
        kBusy,
        kInBusy,
        kEmpty,
        kInEmpty,
        kFuncTypedef,
        kInFuncTypedef,
        kIntTypedef,
        kInIntTypedef,
        kGlobal,
        kLost,
        kOtherUnit,
        kGlobalDefinition,
        kNameless,
        kMember,
        kConstant,
        kInConstant,
        kWithValue,
    };
    // The offset is derived from the number of entries so far, so no two are alike: with only the
    // unit present the first one gets 0x20, the next 0x30.
    const auto add = [&](int kind, std::uint32_t parent, const char* name) -> CDWARFEntry& {
        return s.Named(0x10 + 0x10 * static_cast<std::uint32_t>(r.Entries().size()), kind, parent,
                       name);
    };
    add(CDWARFEntry::ek_tag, kUnit, "P").type_kind = CDWARFEntry::tk_sc;
    add(CDWARFEntry::ek_var, kStruct, "pv");
    add(CDWARFEntry::ek_typedef, kStruct, "pf").type_kind = CDWARFEntry::tk_func;
    add(CDWARFEntry::ek_parm, kFunctionType, "arg");
    // Two separate namespace entries share the name "n", and only the second holds an "nv" with an
    // address. The candidate is the first "nv", which must end up with 0x3000 from its namesake.
    for (const std::uint32_t n : {0, 1}) {
        CDWARFEntry& space = add(CDWARFEntry::ek_tag, kUnit, "n");
        space.type_kind = CDWARFEntry::tk_sc;
        space.namespace_kind = CDWARFEntry::nk_named;
        CDWARFEntry& v = add(CDWARFEntry::ek_var, space.index, "nv");
        if (n == 1)
            PassStore::Located(v, 0x3000);
    }
    // The two functions differ in their bounds: 0x100 and 0x200 here, 0x300 twice in "empty". The
    // variable inside the first is kept, the one inside the second is hidden.
    PassStore::Located(add(CDWARFEntry::ek_func, kUnit, "busy"), 0x100).value2 = 0x200;
    add(CDWARFEntry::ek_var, kBusy, "e1");
    PassStore::Located(add(CDWARFEntry::ek_func, kUnit, "empty"), 0x300).value2 = 0x300;
    add(CDWARFEntry::ek_var, kEmpty, "e2");
    // "ft" and "it" differ only in the type kind: the variable under the function type is hidden,
    // the one under the integer type is kept.
    add(CDWARFEntry::ek_typedef, kUnit, "ft").type_kind = CDWARFEntry::tk_func;
    add(CDWARFEntry::ek_var, kFuncTypedef, "t1");
    add(CDWARFEntry::ek_typedef, kUnit, "it").type_kind = CDWARFEntry::tk_int;
    add(CDWARFEntry::ek_var, kIntTypedef, "t2");
    // Global scope lets this "g" pick up 0x4000 from the "g" of the other unit. The variable
    // "lost" has neither that scope nor a namesake, and is hidden.
    add(CDWARFEntry::ek_var, kUnit, "g").scope_kind = CDWARFEntry::sk_global;
    add(CDWARFEntry::ek_var, kUnit, "lost");
    add(CDWARFEntry::ek_src_file, kNoEntry, "v.cpp");
    PassStore::Located(add(CDWARFEntry::ek_var, kOtherUnit, "g"), 0x4000);
    add(CDWARFEntry::ek_tag, kOtherUnit, nullptr).type_kind = CDWARFEntry::tk_sc;
    CDWARFEntry& member = add(CDWARFEntry::ek_suc_memb, kNameless, "sm");
    // A value kind other than vk_nv does not by itself keep a candidate: this member is still
    // expected to be hidden.
    member.value_kind = CDWARFEntry::vk_cv;
    add(CDWARFEntry::ek_const, kOtherUnit, "k");
    add(CDWARFEntry::ek_var, kConstant, "ck");
    PassStore::Located(add(CDWARFEntry::ek_var, kOtherUnit, "wv"), 0x5000);
    ASSERT_EQ(r.Entries().size(), kWithValue + 1u);

    // An address of 0 means that none is checked; it does not claim the entry lies at 0.
    const struct {
        std::uint32_t candidate;
        bool kept;
        std::uint64_t address;
    } rows[] = {
        {kInStruct, false, 0},    {kFunctionType, false, 0}, {kInSpace, true, 0x3000},
        {kInBusy, true, 0},       {kInEmpty, false, 0},      {kInFuncTypedef, false, 0},
        {kInIntTypedef, true, 0}, {kGlobal, true, 0x4000},   {kLost, false, 0},
        {kMember, false, 0},      {kInConstant, false, 0},   {kWithValue, true, 0x5000},
    };
    // Copied as strings before the pass, because hiding an entry empties its name, and the old
    // name is still needed afterwards for the look-up.
    std::vector<std::string> names(r.Entries().size());
    for (const auto& row : rows) {
        s.temp.possible_noise_symbols.Insert(row.candidate);
        names[row.candidate] = s.At(row.candidate).name;
    }
    r.RemovePossibleNoiseSymbols();
    for (const auto& row : rows) {
        const CDWARFEntry& c = s.At(row.candidate);
        SCOPED_TRACE(names[row.candidate]);
        EXPECT_EQ(c.name_removed, !row.kept);
        EXPECT_EQ(std::string(c.name), row.kept ? names[row.candidate] : "");
        const Numbers offsets = s.OffsetsOf(names[row.candidate].c_str());
        // Searches for this entry's offset, not for an exact list, as "g" and "nv" are each
        // registered for two entries.
        EXPECT_EQ(std::find(offsets.begin(), offsets.end(), c.offset) != offsets.end(), row.kept);
        if (row.address != 0) {
            EXPECT_EQ(c.value_kind, CDWARFEntry::vk_av);
            EXPECT_EQ(c.value, row.address);
            EXPECT_EQ(c.address_space, 0);
        }
    }
    // What an entry that had none found went into the label map; the hidden function type took
    // its parameter with it.
    EXPECT_EQ(s.LabelsAt(0x3000), Numbers{kInSpace});
    // Only the candidate is listed, although the "g" of the other unit has the same address:
    // Located gave that one no label.
    EXPECT_EQ(s.LabelsAt(0x4000), Numbers{kGlobal});
    // The parameter was never put among the candidates, so its removal follows from that of its
    // parent.
    EXPECT_TRUE(s.At(kArgument).name_removed);
    EXPECT_STREQ(s.At(kArgument).name, "");
    EXPECT_EQ(s.OffsetsOf("arg"), Numbers{});
}

} // namespace

namespace {

TEST(DWARFLoadPasses, EachPassStagesItsWorkAndNoneRunsEmpty) {
    using Pass = void (CDWARF::*)();
    // The pass, its stage, and what gives it one item of work.
    const struct {
        const char* what;
        Pass pass;
        int stage;
        // One item counts as work even if it changes nothing. The reference leads to the unit,
        // which is not joined, and the pair {1, 0} is refused because 0 is the parent of 1;
        // progress still advances by one.
        void (*work)(PassStore&);
    } rows[] = {
        {"references", &CDWARF::FixupRefsToSpecs, 47417,
         [](PassStore& s) { s.Refer(1, 0x10, false); }},
        {"structures", &CDWARF::FixupSUCTagRefsToSpecs, 47418,
         [](PassStore& s) { s.temp.suc_references.emplace(1, 0); }},
        {"noise", &CDWARF::RemovePossibleNoiseSymbols, 47420,
         [](PassStore& s) { s.temp.possible_noise_symbols.Insert(1); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool with_work : {false, true}) {
            PassStore s;
            s.Named(0x20, CDWARFEntry::ek_var, kUnit, "v");
            // A marker stage started beforehand. A pass without work must leave it current, so
            // reading 47001 afterwards shows that no stage was opened.
            s.file->Progress().StartStage(47001, 5, nullptr, nullptr);
            if (with_work)
                row.work(s);
            (s.r.*row.pass)();
            EXPECT_EQ(s.file->Progress().StageId(), with_work ? row.stage : 47001);
            if (with_work) {
                EXPECT_EQ(s.file->Progress().ItemTotal(), 1);
                EXPECT_EQ(s.file->Progress().ItemsDone(), 1);
            }
        }
    }
}

} // namespace
