// The reader's scope and symbol answers over the DWARF fixture programs (C and C++, unoptimised
// and optimised, functions split into hot and cold parts), loaded with the DWARF readers, against
// llvm-dwarfdump-14's view of the same file: each function's and block's address ranges are its
// DW_AT_low_pc/DW_AT_high_pc or DW_AT_ranges, the enclosed scopes of every scope are the code
// and class children the dump shows, and the names, label addresses and scopes of functions,
// enumerators and structures are the dump's.
//
// Normalisations: ranges are compared as sets (the reader keeps its own order of the pieces) and
// empty ranges are left out on both sides, but code whose ranges are all empty still counts as an
// enclosed scope (it has an address); the 32-bit programs' addresses are compared in 32 bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/dwarf/tests/support/dumped_die_tree.h"

namespace {

using dwarf_testing::DumpedDIE;
using dwarf_testing::IsCodeTag;
using dwarf_testing::LoadedFixture;
using dwarf_testing::NonEmpty;
using dwarf_testing::QueryFixture;
using dwarf_testing::QueryFixtures;
using dwarf_testing::RangeSet;
using symbols::CDWARFEntry;

// The entries that the dump shows as class scopes: namespaces (the reader keeps them as tags),
// structures (not inside a class or namespace), classes, named unions and scoped enumerations.
bool IsDumpedClassScope(const DumpedDIE& die, bool in_class) {
    if (die.declaration)
        return false;
    if (die.tag == "DW_TAG_class_type" || die.tag == "DW_TAG_namespace")
        return true;
    if (die.tag == "DW_TAG_enumeration_type")
        return die.enum_class;
    if (die.tag == "DW_TAG_structure_type")
        return !in_class;
    return die.tag == "DW_TAG_union_type" && !die.name.empty();
}

class QueryFixtureTest : public dwarf_testing::DumpedFixtureTest {};

TEST_P(QueryFixtureTest, FunctionsAndBlocksSpanTheirRangesAndEncloseTheDumpsScopes) {
    LoadedFixture& f = *loaded;
    int functions = 0;
    int blocks = 0;
    int split = 0;
    for (const auto& [offset, die] : dies) {
        if (!IsCodeTag(die.tag) || NonEmpty(die.ranges).empty())
            continue;
        CDWARFEntry* e = f.Entry(offset);
        ASSERT_NE(e, nullptr) << die.tag << " at " << std::hex << offset;
        SCOPED_TRACE(die.tag + " " + die.name + " at " + std::to_string(offset));
        const bool function = e->symbol_kind == CDWARFEntry::ek_func;
        ASSERT_TRUE(function || e->symbol_kind == CDWARFEntry::ek_lexblk);
        (function ? functions : blocks)++;
        const handles::HiScopeHandle scope = f.Scope(*e, function ? 4 : 5);
        const RangeSet expected = NonEmpty(die.ranges);
        split += expected.size() > 1 ? 1 : 0;
        EXPECT_EQ(f.Ranges(scope), expected);
        const bool in_unit = dies.at(die.parent).tag == "DW_TAG_compile_unit";
        if (!in_unit) {
            EXPECT_EQ(f.Narrowed(f.reader->StartAddrImpl(scope)), expected.begin()->first);
            std::uint64_t highest = 0;
            for (const auto& r : expected)
                highest = std::max(highest, r.second);
            EXPECT_EQ(f.Narrowed(f.reader->EndAddrImpl(scope)), highest);
        } else if (die.ranges.size() == 1) {
            EXPECT_EQ(f.Narrowed(f.reader->StartAddrImpl(scope)), die.low);
            EXPECT_EQ(f.Narrowed(f.reader->EndAddrImpl(scope)), die.high);
        }
        std::set<std::uint32_t> enclosed;
        for (std::uint32_t child : die.children) {
            const DumpedDIE& c = dies.at(child);
            // A block whose every range is empty still has an address, and is listed.
            if ((IsCodeTag(c.tag) && !c.ranges.empty()) || IsDumpedClassScope(c, false))
                enclosed.insert(child);
        }
        EXPECT_EQ(f.EnclosedOffsets(scope), enclosed);
        if (function && !die.name.empty() && die.tag == "DW_TAG_subprogram") {
            const handles::HiSymHandle symbol = f.Sym(*e);
            EXPECT_EQ(f.reader->Name(symbol), die.name);
            EXPECT_TRUE(f.reader->IsAValidLabelSymbol(symbol));
            EXPECT_EQ(f.Narrowed(f.reader->LabelAddrImpl(symbol)),
                      in_unit && die.ranges.size() == 1 ? die.low : expected.begin()->first);
            EXPECT_EQ(f.reader->ScopeHandle(symbol), scope);
            EXPECT_EQ(f.reader->SymHandle(scope), symbol);
        }
    }
    EXPECT_GT(functions, 0);
    if (GetParam().name.find("split") != std::string::npos)
        EXPECT_GT(split, 0);
}

TEST_P(QueryFixtureTest, TheGlobalScopeListsEachUnitThenItsGlobalFunctions) {
    LoadedFixture& f = *loaded;
    std::vector<std::uint32_t> expected;
    for (const auto& [offset, die] : dies) {
        if (die.tag != "DW_TAG_compile_unit")
            continue;
        expected.push_back(offset);
        for (std::uint32_t child : die.children) {
            const DumpedDIE& c = dies.at(child);
            if (c.tag == "DW_TAG_subprogram" && c.external && !c.declaration && !c.ranges.empty())
                expected.push_back(child);
        }
    }
    std::vector<handles::HiScopeHandle> enclosed;
    ASSERT_EQ(f.reader->EnclosedScopes(handles::GlobalScopeHandle(), enclosed),
              static_cast<int>(expected.size()));
    std::vector<std::uint32_t> offsets;
    for (const handles::HiScopeHandle& s : enclosed) {
        const CDWARFEntry* e = f.reader->Entries().At(s.Index() >> 8);
        ASSERT_NE(e, nullptr);
        offsets.push_back(e->offset);
        // Units are file scopes, the rest function scopes of their own symbols.
        const bool unit = dies.at(e->offset).tag == "DW_TAG_compile_unit";
        EXPECT_EQ(f.reader->Kind(s),
                  unit ? CHiSymbolTableTypes::sc_file : CHiSymbolTableTypes::sc_func);
        if (!unit) {
            EXPECT_EQ(f.reader->ScopeHandle(f.reader->SymHandle(s)), s);
            continue;
        }
        // A unit's scope holds its functions and classes, and the blocks of the unit's ranges.
        std::vector<handles::HiScopeHandle> inside;
        f.reader->EnclosedScopes(s, inside);
        std::set<std::uint32_t> read;
        for (const handles::HiScopeHandle& i : inside) {
            const CDWARFEntry* c = f.reader->Entries().At(i.Index() >> 8);
            ASSERT_NE(c, nullptr);
            if (c->IsSynthetic())
                EXPECT_EQ(c->symbol_kind, CDWARFEntry::ek_alexblk);
            else
                read.insert(c->offset);
        }
        std::set<std::uint32_t> dumped;
        for (std::uint32_t child : dies.at(e->offset).children) {
            const DumpedDIE& c = dies.at(child);
            if ((c.tag == "DW_TAG_subprogram" && f.Entry(child) != nullptr &&
                 f.Entry(child)->symbol_kind == CDWARFEntry::ek_func) ||
                IsDumpedClassScope(c, false))
                dumped.insert(child);
        }
        EXPECT_EQ(read, dumped) << "unit at " << e->offset;
    }
    EXPECT_EQ(offsets, expected);
}

TEST_P(QueryFixtureTest, SymbolsOfTypesEnumeratorsAndVariablesAreTheDumps) {
    LoadedFixture& f = *loaded;
    int classes = 0;
    int enumerators = 0;
    int variables = 0;
    int namespaces = 0;
    for (const auto& [offset, die] : dies) {
        CDWARFEntry* e = f.Entry(offset);
        if (e == nullptr || die.declaration)
            continue;
        SCOPED_TRACE(die.tag + " " + die.name + " at " + std::to_string(offset));
        const handles::HiSymHandle symbol = f.Sym(*e);
        const bool structure = die.tag == "DW_TAG_structure_type" ||
                               die.tag == "DW_TAG_class_type" || die.tag == "DW_TAG_union_type";
        if (die.tag == "DW_TAG_namespace" && e->symbol_kind == CDWARFEntry::ek_tag) {
            // A namespace is a class scope that has no type.
            const handles::HiScopeHandle scope = f.Scope(*e, 3);
            EXPECT_TRUE(f.reader->IsNamespace(scope));
            EXPECT_TRUE(f.reader->IsNamespace(symbol));
            EXPECT_EQ(f.reader->TypeHandle(scope), handles::NullHiTypeHandle());
            std::set<std::uint32_t> nested;
            for (std::uint32_t child : die.children)
                if (IsDumpedClassScope(dies.at(child), true))
                    nested.insert(child);
            EXPECT_EQ(f.EnclosedOffsets(scope), nested);
            ++namespaces;
            continue;
        }
        if ((structure || die.tag == "DW_TAG_enumeration_type") &&
            e->symbol_kind == CDWARFEntry::ek_tag) {
            ++classes;
            EXPECT_EQ(f.reader->Name(symbol), die.name);
            EXPECT_EQ(f.reader->Type(f.reader->TypeHandle(symbol)),
                      structure ? CHiSymbolTableTypes::bt_SUC : CHiSymbolTableTypes::bt_enum);
            const handles::HiScopeHandle scope = f.reader->ScopeHandle(symbol);
            // Only a scoped enumeration is a scope.
            if (die.tag == "DW_TAG_enumeration_type" && !die.enum_class) {
                EXPECT_EQ(scope, handles::NullHiScopeHandle());
                continue;
            }
            if (die.tag == "DW_TAG_union_type" && die.name.empty())
                continue;
            ASSERT_EQ(scope, f.Scope(*e, 3));
            EXPECT_EQ(f.reader->SymHandle(scope), symbol);
            EXPECT_EQ(f.reader->StartAddrImpl(scope), 0u);
            EXPECT_TRUE(f.reader->AddressRangesImpl(scope).empty());
            // Inside a class: nested classes, named unions and enumerations, not structures.
            std::set<std::uint32_t> nested;
            for (std::uint32_t child : die.children)
                if (IsDumpedClassScope(dies.at(child), true))
                    nested.insert(child);
            EXPECT_EQ(f.EnclosedOffsets(scope), nested);
        } else if (die.tag == "DW_TAG_enumerator" && die.has_constant) {
            ++enumerators;
            EXPECT_EQ(f.reader->Kind(symbol), CHiSymbolTableTypes::sk_enum_memb);
            EXPECT_EQ(f.reader->Name(symbol), die.name);
            EXPECT_EQ(static_cast<std::int64_t>(e->value), die.constant);
        } else if (die.tag == "DW_TAG_variable" && die.has_address &&
                   e->symbol_kind == CDWARFEntry::ek_var) {
            ++variables;
            // A definition without a name of its own bears its declaration's once the
            // specification fix-ups have joined them.
            const auto specified = dies.find(die.specification);
            EXPECT_EQ(f.reader->Name(symbol), die.name.empty() && specified != dies.end()
                                                  ? specified->second.name
                                                  : die.name);
            EXPECT_TRUE(f.reader->IsAValidLabelSymbol(symbol));
            EXPECT_EQ(f.Narrowed(f.reader->LabelAddrImpl(symbol)), die.address);
            EXPECT_FALSE(f.reader->IsInlined(symbol));
        } else if (die.tag == "DW_TAG_inlined_subroutine" &&
                   e->symbol_kind == CDWARFEntry::ek_func) {
            EXPECT_TRUE(f.reader->IsInlined(symbol));
        }
    }
    EXPECT_GT(classes, 0);
    EXPECT_GT(variables, 0);
    if (GetParam().name.rfind("c", 0) == 0)
        EXPECT_GT(enumerators, 0);
    if (GetParam().name.rfind("cxx", 0) == 0)
        EXPECT_GT(namespaces, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QueryFixtureTest, ::testing::ValuesIn(QueryFixtures()),
                         [](const ::testing::TestParamInfo<QueryFixture>& info) {
                             return info.param.name;
                         });

} // namespace
