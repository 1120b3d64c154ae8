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
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"

namespace {

using symbols::CDWARFEntry;
using RangeSet = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// One DIE as llvm-dwarfdump shows it.
struct DumpedDIE {
    std::uint32_t offset = 0;
    int depth = 0;
    std::string tag;
    std::string name;
    bool declaration = false;
    // DW_AT_enum_class: an enumeration whose enumerators are in its own scope.
    bool enum_class = false;
    bool external = false;
    bool has_low = false;
    std::uint64_t low = 0, high = 0;
    // The ranges of DW_AT_low_pc/DW_AT_high_pc or of DW_AT_ranges, in the dump's order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    // The address of a DW_OP_addr location, and the constant of an enumerator.
    bool has_address = false;
    std::uint64_t address = 0;
    bool has_constant = false;
    std::int64_t constant = 0;
    std::uint32_t parent = symbols::kNoEntry;
    std::vector<std::uint32_t> children;
};

struct QueryFixture {
    std::string name, elf;
};

void PrintTo(const QueryFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

std::vector<QueryFixture> QueryFixtures() {
    std::vector<QueryFixture> fixtures;
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name, elf, walk;
    while (manifest >> name >> elf >> walk)
        fixtures.push_back({name, elf});
    return fixtures;
}

std::map<std::uint32_t, DumpedDIE> DumpDIEs(const std::string& elf, bool narrow) {
    const auto dump = test_support::run_program({XQ_LLVM_DWARFDUMP, "--debug-info", elf});
    EXPECT_TRUE(dump.succeeded());
    std::map<std::uint32_t, DumpedDIE> dies;
    const std::regex header(R"(^0x([0-9a-f]+):( +)(DW_TAG_\w+|NULL))");
    const std::regex attribute(R"(^\s+(DW_AT_\w+)\s+\((.*)$)");
    const std::regex range(R"(\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
    const std::uint64_t mask = narrow ? 0xffffffffu : ~std::uint64_t(0);
    std::vector<std::uint32_t> open;
    DumpedDIE* current = nullptr;
    std::string pending_attribute;
    for (const std::string& line : test_support::output_lines(dump.output)) {
        std::smatch m;
        if (std::regex_search(line, m, header)) {
            const int depth = static_cast<int>(m[2].length() - 1) / 2;
            pending_attribute.clear();
            if (m[3] == "NULL") {
                current = nullptr;
                continue;
            }
            const auto offset = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            open.resize(static_cast<std::size_t>(depth));
            DumpedDIE& die = dies[offset];
            die.offset = offset;
            die.depth = depth;
            die.tag = m[3];
            if (!open.empty()) {
                die.parent = open.back();
                dies[die.parent].children.push_back(offset);
            }
            open.push_back(offset);
            current = &die;
            continue;
        }
        if (current == nullptr)
            continue;
        std::string value;
        if (std::regex_search(line, m, attribute)) {
            pending_attribute = m[1];
            value = m[2];
        } else if (pending_attribute == "DW_AT_ranges") {
            value = line;
        } else {
            continue;
        }
        if (pending_attribute == "DW_AT_ranges") {
            for (std::sregex_iterator r(value.begin(), value.end(), range), end; r != end; ++r)
                current->ranges.emplace_back(std::stoull((*r)[1], nullptr, 16) & mask,
                                             std::stoull((*r)[2], nullptr, 16) & mask);
        } else if (pending_attribute == "DW_AT_name") {
            const std::size_t first = value.find('"');
            const std::size_t last = value.rfind('"');
            if (first != std::string::npos && last > first)
                current->name = value.substr(first + 1, last - first - 1);
        } else if (pending_attribute == "DW_AT_low_pc" && value.rfind("0x", 0) == 0) {
            current->has_low = true;
            current->low = std::stoull(value, nullptr, 16) & mask;
        } else if (pending_attribute == "DW_AT_high_pc" && value.rfind("0x", 0) == 0) {
            current->high = std::stoull(value, nullptr, 16) & mask;
        } else if (pending_attribute == "DW_AT_location" && value.rfind("DW_OP_addr 0x", 0) == 0 &&
                   value.find(',') == std::string::npos) {
            current->has_address = true;
            current->address = std::stoull(value.substr(11), nullptr, 16) & mask;
        } else if (pending_attribute == "DW_AT_const_value" &&
                   current->tag == "DW_TAG_enumerator") {
            current->has_constant = true;
            current->constant = std::stoll(value, nullptr, 0);
        } else if (pending_attribute == "DW_AT_enum_class") {
            current->enum_class = true;
        } else if (pending_attribute == "DW_AT_declaration") {
            current->declaration = true;
        } else if (pending_attribute == "DW_AT_external") {
            current->external = true;
        }
    }
    for (auto& [offset, die] : dies)
        if (die.has_low && die.ranges.empty() && die.tag != "DW_TAG_compile_unit" &&
            die.tag != "DW_TAG_label" && die.tag != "DW_TAG_GNU_call_site" &&
            die.tag != "DW_TAG_call_site")
            die.ranges.emplace_back(die.low, die.high);
    return dies;
}

RangeSet NonEmpty(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    RangeSet set;
    for (const auto& r : ranges)
        if (r.first < r.second)
            set.insert(r);
    return set;
}

bool IsCodeTag(const std::string& tag) {
    return tag == "DW_TAG_subprogram" || tag == "DW_TAG_lexical_block" ||
           tag == "DW_TAG_inlined_subroutine";
}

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

struct LoadedFixture {
    explicit LoadedFixture(const QueryFixture& f)
        : program(manager, 1, f.elf), context(*program.mux, "QueryFixture") {
        CObjFile* file = program.mux->FileOfOwner(program.main_owner);
        reader = file == nullptr
                     ? nullptr
                     : dynamic_cast<symbols::CDWARF*>(program.mux->HiSymbolTableOf(file));
        if (reader == nullptr)
            return;
        narrow = file->address_kind() != TargetAddress::kind_64;
        for (CDWARFEntry& e : reader->Entries())
            if (!e.IsSynthetic())
                by_offset.emplace(e.offset, &e);
    }
    handles::HiScopeHandle Scope(const CDWARFEntry& e, int kind) {
        return reader->MakeHiScopeHandle(*program.mux, &e, kind);
    }
    handles::HiSymHandle Sym(const CDWARFEntry& e) {
        return reader->MakeHiSymHandle(*program.mux, &e);
    }
    CDWARFEntry* Entry(std::uint32_t offset) {
        const auto found = by_offset.find(offset);
        return found == by_offset.end() ? nullptr : found->second;
    }
    std::uint64_t Narrowed(std::uint64_t address) const {
        return narrow ? address & 0xffffffffu : address;
    }
    RangeSet Ranges(const handles::HiScopeHandle& scope) {
        RangeSet set;
        for (const auto& [low, high] : reader->AddressRangesImpl(scope))
            if (low < high)
                set.emplace(Narrowed(low), Narrowed(high));
        return set;
    }
    // The .debug_info offsets of the entries of the scopes enclosed in the scope.
    std::set<std::uint32_t> EnclosedOffsets(const handles::HiScopeHandle& scope) {
        std::vector<handles::HiScopeHandle> enclosed;
        reader->EnclosedScopes(scope, enclosed);
        std::set<std::uint32_t> offsets;
        for (const handles::HiScopeHandle& s : enclosed)
            if (const CDWARFEntry* e = reader->Entries().At(s.Index() >> 8))
                offsets.insert(e->offset);
        return offsets;
    }

    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program;
    CObjFileMuxContext context;
    symbols::CDWARF* reader = nullptr;
    bool narrow = true;
    std::map<std::uint32_t, CDWARFEntry*> by_offset;
};

// Each test loads its fixture and reads the dump of it.
class QueryFixtureTest : public ::testing::TestWithParam<QueryFixture> {
protected:
    void SetUp() override {
        loaded = std::make_unique<LoadedFixture>(GetParam());
        ASSERT_NE(loaded->reader, nullptr);
        dies = DumpDIEs(GetParam().elf, loaded->narrow);
    }
    std::unique_ptr<LoadedFixture> loaded;
    std::map<std::uint32_t, DumpedDIE> dies;
};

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
            EXPECT_EQ(f.reader->Name(symbol), die.name);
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
