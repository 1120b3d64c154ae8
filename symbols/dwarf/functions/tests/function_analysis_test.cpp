// The function pass and the two noise passes on entry lists built here, after the address pass
// as the build runs them: out-of-line members, functions declared in namespaces, chains of
// abstract origins, functions without code, blocks, a definition of a variable, and chains that
// come back on themselves.

#include "symbols/dwarf/functions/function_analysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "symbols/dwarf/functions/tests/function_pass_tables.h"

namespace {

using function_pass_testing::FunctionPassTables;
using symbols::CDWARFEntry;
using symbols::CFunctionAnalysis;

constexpr std::uint64_t kNoCode = ~std::uint64_t(0);

struct Program : FunctionPassTables {
    std::uint32_t unit;
    Program() {
        unit = Add(0xb, CDWARFEntry::ek_src_file, "prog.cpp");
        sections.push_back({0x1000, 0x2000, 0x80000000u, false});
    }
    // An entry whose name is in the index, as the symbol processor leaves it.
    std::uint32_t Named(std::uint32_t offset, int kind, const char* name, std::uint32_t parent) {
        const std::uint32_t i = Add(offset, kind, name, parent);
        if (*name != '\0')
            (*this)[i].name = names.Add(name, offset, true);
        return i;
    }
    void Record(std::uint32_t entry, std::uint64_t low, std::uint64_t high,
                std::uint32_t specification = 0, const char* linkage = nullptr) {
        symbols::CDWARFBaseTypes::FuncBlockRange r;
        r.entry = entry;
        r.low = low;
        r.high = high;
        r.specification = specification;
        r.linkage_name = linkage;
        temp.funcs_blocks.push_back(r);
    }
    void Spec(std::uint32_t from, std::uint32_t to) {
        specifications[from] = to;
        EntryAt(from)->pending = CDWARFEntry::pk_spec;
    }
    void RunAll() {
        symbols::CFunctionAddressAnalysis(*this).AnalyseFunctionAddresses();
        CFunctionAnalysis passes(*this);
        passes.AnalyseFunctions();
        passes.AnalyseFunctionsNoisePhase1();
        passes.AnalyseFunctionsNoisePhase2();
    }
};

TEST(FunctionAnalysis, OutOfLineMemberDefinitionCarriesNameAndAddress) {
    Program p;
    const std::uint32_t c = p.Named(0x20, CDWARFEntry::ek_tag, "C", p.unit);
    p[c].type_kind = CDWARFEntry::tk_sc;
    const std::uint32_t declaration = p.Named(0x40, CDWARFEntry::ek_typedef, "m", c);
    p[declaration].type_kind = CDWARFEntry::tk_func;
    p[declaration].class_member = 1;
    p[declaration].scope_kind = CDWARFEntry::sk_class;
    const std::uint32_t definition = p.Add(0x80, CDWARFEntry::ek_func, "", p.unit);
    p.Spec(0x80, 0x40);
    const std::uint32_t parameter = p.Named(0x90, CDWARFEntry::ek_parm, "this", definition);
    p.Record(declaration, kNoCode, 0);
    p.Record(definition, 0x1000, 0x1040, 0x40, "_ZN1C1mEv");
    p.RunAll();

    EXPECT_STREQ(p[definition].name, "m");
    EXPECT_EQ(p.Indexed("m"), std::vector<std::uint32_t>{0x80});
    EXPECT_EQ(p[definition].value, 0x1000u);
    EXPECT_TRUE(p[definition].class_member);
    EXPECT_EQ(int(p[definition].scope_kind), CDWARFEntry::sk_class);
    bool in_address_map = false;
    for (const auto& a : p.address_entries)
        in_address_map |= a.index == definition && a.address == 0x1000 && a.space == 0;
    EXPECT_TRUE(in_address_map);
    EXPECT_EQ(p.member_definitions.at(declaration),
              std::make_pair(definition, std::uint64_t(0x1000)));
    // The declaration holds the definition's linkage name by its index, its value stays clear.
    EXPECT_STREQ(p.linkage_names.at(declaration), "_ZN1C1mEv");
    EXPECT_EQ(p[declaration].value, 0u);
    EXPECT_EQ(int(p[declaration].symbol_kind), CDWARFEntry::ek_typedef);
    EXPECT_EQ(p.Indexed("this"), std::vector<std::uint32_t>{0x90});
    (void)parameter;
    EXPECT_TRUE(p.temp.funcs_blocks.empty());
    EXPECT_EQ(p.temp.function_instances.size(), 1u);
}

TEST(FunctionAnalysis, NamespaceDeclarationKeepsItsName) {
    struct Case {
        const char* what;
        int namespace_kind;
        std::vector<std::uint32_t> indexed;
    };
    const Case cases[] = {
        {"in a namespace", CDWARFEntry::nk_named, {0x40, 0x80}},
        {"in a structure", CDWARFEntry::nk_none, {0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        const std::uint32_t ns = p.Named(0x20, CDWARFEntry::ek_tag, "ns", p.unit);
        p[ns].namespace_kind = c.namespace_kind;
        const std::uint32_t declaration = p.Named(0x40, CDWARFEntry::ek_func, "f", ns);
        const std::uint32_t definition = p.Add(0x80, CDWARFEntry::ek_func, "", p.unit);
        p.Spec(0x80, 0x40);
        p.Record(definition, 0x1000, 0x1010, 0x40);
        p.RunAll();
        (void)declaration;
        EXPECT_EQ(p.Indexed("f"), c.indexed);
    }
}

TEST(FunctionAnalysis, IntermediateDeclarationLosesItsNamesInPassOne) {
    Program p;
    const std::uint32_t first = p.Named(0x40, CDWARFEntry::ek_func, "g", p.unit);
    p.Named(0x48, CDWARFEntry::ek_parm, "x", first);
    const std::uint32_t middle = p.Named(0x80, CDWARFEntry::ek_func, "g", p.unit);
    const std::uint32_t middle_parm = p.Named(0x88, CDWARFEntry::ek_parm, "x", middle);
    p.Spec(0x80, 0x40);
    const std::uint32_t instance = p.Add(0x100, CDWARFEntry::ek_func, "", p.unit);
    p.Spec(0x100, 0x80);
    p.Record(instance, 0x1000, 0x1010, 0x80);
    // The middle declaration has no code: it lands among the possible noise too.
    p.Record(middle, kNoCode, 0, 0x40);
    symbols::CFunctionAddressAnalysis(p).AnalyseFunctionAddresses();
    CFunctionAnalysis passes(p);
    passes.AnalyseFunctions();
    passes.AnalyseFunctionsNoisePhase1();
    EXPECT_STREQ(p[middle].name, "");
    EXPECT_STREQ(p[middle_parm].name, "");
    EXPECT_EQ(p.temp.noise_functions.count(middle), 1u);
    EXPECT_EQ(p.temp.possible_noise_functions.Find(middle) != p.temp.possible_noise_functions.end(),
              true);
    passes.AnalyseFunctionsNoisePhase2();
    EXPECT_TRUE(p.temp.noise_functions.empty());
    // The instance has the name, the declarations do not.
    EXPECT_STREQ(p[instance].name, "g");
    EXPECT_EQ(p.Indexed("g"), std::vector<std::uint32_t>{0x100});
    EXPECT_EQ(p.phases.back(), "AnalyseFunctionsNoisePhase2");
}

// A constructor as g++ describes it: the declaration in its class, an abstract instance that
// names it as its specification, and the instance with code whose origin is the abstract one.
// The abstract instance loses its names; the declaration stays the class's named member, out of
// the name index, where the instance answers to the name.
TEST(FunctionAnalysis, MemberDeclarationBehindAnAbstractInstanceKeepsItsName) {
    Program p;
    const std::uint32_t c = p.Named(0x20, CDWARFEntry::ek_tag, "C", p.unit);
    p[c].type_kind = CDWARFEntry::tk_sc;
    const std::uint32_t declaration = p.Named(0x40, CDWARFEntry::ek_func, "C", c);
    p[declaration].class_member = 1;
    p[declaration].scope_kind = CDWARFEntry::sk_class;
    const std::uint32_t abstract = p.Add(0x80, CDWARFEntry::ek_func, "", p.unit);
    p.Spec(0x80, 0x40);
    const std::uint32_t instance = p.Add(0x100, CDWARFEntry::ek_func, "", p.unit);
    p.Spec(0x100, 0x80);
    p.Record(declaration, kNoCode, 0);
    p.Record(abstract, kNoCode, 0, 0x40);
    p.Record(instance, 0x1000, 0x1010, 0x80, "_ZN1CC2Ev");
    p.RunAll();
    EXPECT_STREQ(p[declaration].name, "C");
    EXPECT_EQ(int(p[declaration].symbol_kind), CDWARFEntry::ek_typedef);
    EXPECT_STREQ(p[abstract].name, "");
    EXPECT_STREQ(p[instance].name, "C");
    EXPECT_EQ(p.Indexed("C"), (std::vector<std::uint32_t>{0x20, 0x100}));
}

TEST(FunctionAnalysis, FunctionWithoutCodeLosesParameterNamesNotLocals) {
    Program p;
    const std::uint32_t f = p.Named(0x40, CDWARFEntry::ek_func, "nocode", p.unit);
    const std::uint32_t parm = p.Named(0x48, CDWARFEntry::ek_parm, "a", f);
    const std::uint32_t local = p.Named(0x50, CDWARFEntry::ek_var, "v", f);
    p.Record(f, 0x3000, 0x3010); // outside every section: invalidated
    p.RunAll();
    EXPECT_EQ(int(p[f].symbol_kind), CDWARFEntry::ek_typedef);
    EXPECT_STREQ(p[f].name, "");
    EXPECT_STREQ(p[parm].name, "");
    EXPECT_TRUE(p.Indexed("nocode").empty());
    EXPECT_TRUE(p.Indexed("a").empty());
    EXPECT_STREQ(p[local].name, "v");
    EXPECT_EQ(p.Indexed("v"), std::vector<std::uint32_t>{0x50});
}

TEST(FunctionAnalysis, BlockScopesByParent) {
    Program p;
    const std::uint32_t f = p.Named(0x40, CDWARFEntry::ek_func, "f", p.unit);
    const std::uint32_t outer = p.Add(0x50, CDWARFEntry::ek_lexblk, "", f);
    const std::uint32_t inner = p.Add(0x60, CDWARFEntry::ek_lexblk, "", outer);
    const std::uint32_t local = p.Add(0x70, CDWARFEntry::ek_var, "i", inner);
    p.Record(f, 0x1000, 0x1100);
    p.Record(outer, 0x1010, 0x1080);
    p.Record(inner, 0x1020, 0x1040);
    p.RunAll();
    EXPECT_EQ(int(p[outer].scope_kind), CDWARFEntry::sk_func);
    EXPECT_EQ(int(p[inner].scope_kind), CDWARFEntry::sk_block);
    EXPECT_EQ(int(p[f].scope_kind), CDWARFEntry::sk_file);
    EXPECT_EQ(p.Indexed("i"), std::vector<std::uint32_t>{0x70});
    (void)local;
    const std::vector<std::pair<std::uint32_t, int>> codes = {{0x40, 4}, {0x50, 5}, {0x60, 5}};
    EXPECT_EQ(p.scope_codes, codes);
}

TEST(FunctionAnalysis, DefinitionOfAVariableAbortsTheBuild) {
    Program p;
    p.Named(0x40, CDWARFEntry::ek_var, "v", p.unit);
    const std::uint32_t definition = p.Add(0x80, CDWARFEntry::ek_func, "", p.unit);
    p.Spec(0x80, 0x40);
    p.Record(definition, 0x1000, 0x1010, 0x40);
    symbols::CFunctionAddressAnalysis(p).AnalyseFunctionAddresses();
    EXPECT_THROW(CFunctionAnalysis(p).AnalyseFunctions(), std::runtime_error);
    ASSERT_EQ(p.aborts.size(), 1u);
    EXPECT_EQ(p.aborts[0].first, 47061);
    EXPECT_EQ(p.aborts[0].second, ".debug_info[0x00000080] referencing bad offset 0x00000040");
}

// Specification links from outside data that come back on themselves, or name nothing: the
// walk from the instance's declaration to its first declaration ends there.
TEST(FunctionAnalysis, PassOneEndsAtCyclesAndMissingEntries) {
    struct Case {
        const char* what;
        std::uint32_t c_to;
        std::set<std::uint32_t> noise; // by position: 1 a, 2 b, 3 c
    };
    const Case cases[] = {
        {"a cycle", 0x200, {1}},
        {"a missing entry", 0x7777, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p;
        p.Named(0x100, CDWARFEntry::ek_func, "h", p.unit);
        p.Named(0x200, CDWARFEntry::ek_func, "h", p.unit);
        p.Named(0x300, CDWARFEntry::ek_func, "h", p.unit);
        const std::uint32_t f = p.Add(0x400, CDWARFEntry::ek_func, "", p.unit);
        p.Spec(0x400, 0x100);
        p.Spec(0x100, 0x200);
        p.Spec(0x200, 0x300);
        p.Spec(0x300, c.c_to);
        p.temp.function_instances.Insert(f);
        CFunctionAnalysis passes(p);
        passes.AnalyseFunctionsNoisePhase1();
        EXPECT_EQ(p.ticks, 1);
        EXPECT_EQ(p.temp.noise_functions, c.noise);
        std::int64_t step = 0;
        EXPECT_EQ(passes.FunctionInstanceCount(step), 1);
        EXPECT_EQ(step, 1);
    }
}

TEST(FunctionAnalysis, OnlyTheOutOfLineCopyOfAnInlineFunctionIsALabel) {
    // An abstract inline function, a copy inlined at the start of its caller, and a copy of
    // its own with code: only the caller and the copy of its own are labels.
    Program p;
    const std::uint32_t abstract = p.Named(0x40, CDWARFEntry::ek_func, "twice", p.unit);
    p[abstract].inlined = 1;
    const std::uint32_t caller = p.Named(0x60, CDWARFEntry::ek_func, "main", p.unit);
    const std::uint32_t inlined = p.Add(0x70, CDWARFEntry::ek_func, "", caller);
    p[inlined].inlined = 1;
    p.Spec(0x70, 0x40);
    const std::uint32_t own = p.Add(0x90, CDWARFEntry::ek_func, "", p.unit);
    p.Spec(0x90, 0x40);
    p.Record(caller, 0x1100, 0x1140);
    p.Record(inlined, 0x1100, 0x1110, 0x40);
    p.Record(own, 0x1200, 0x1220, 0x40);
    p.RunAll();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> labels;
    for (const auto& a : p.address_entries)
        labels.emplace_back(a.address, a.index);
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = {{0x1100, caller},
                                                                           {0x1200, own}};
    EXPECT_EQ(labels, expected);
    // The inlined copy keeps its name for the look-ups by name.
    EXPECT_STREQ(p[inlined].name, "twice");
}

} // namespace
