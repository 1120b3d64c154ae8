// The version 1 reader's type, location and scope queries over the hand-written DWARF 1
// fixtures (testing/dwarf1_fixtures), each program loaded by the loader with its whole build:
// the types of the program's symbols through the handles (made pointer levels, arrays with
// constant and computed bounds, typedefs, enumerators, functions), the locations of its
// variables, parameters, members and labels (addresses are nm's), the class of a member
// function, the names of one scope with those of its base class, and the scopes and source lines
// of the program's code addresses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf1/tests/dwarf1_query_store.h"
#include "symbols/dwarf/tests/support/dwarf1_fixtures.h"
#include "symbols/elf_location.h"

namespace {

using dwarf_testing::Dwarf1Fixture;
using symbols::CDWARF1;
using symbols::CDWARFEntry;
using Values = dwarf1_testing::LocationValues;

std::vector<Dwarf1Fixture> QueryFixturePrograms() {
    return dwarf_testing::Dwarf1Fixtures(XQ_DWARF1_FIXTURES_MANIFEST,
                                         XQ_DWARF1_TWO_UNIT_GNU_MANIFEST);
}

class Dwarf1QueriesFixtureTest : public testing::TestWithParam<Dwarf1Fixture> {
protected:
    void SetUp() override {
        image = std::make_unique<dwarf_testing::Dwarf1LoadedImage>(
            dwarf_testing::FileBytes(GetParam().elf));
        ASSERT_NE(image->file, nullptr) << GetParam().elf;
        reader = image->Reader();
        ASSERT_NE(reader, nullptr);
        symbols_by_name = dwarf_testing::Dwarf1Symbols(XQ_DWARF1_NM, GetParam().elf);
    }
    // The first entry of the name whose kind is the one asked (any kind for -1).
    const CDWARFEntry* Named(const char* name, int symbol_kind = -1) {
        for (const CDWARFEntry& e : reader->Entries())
            if (std::strcmp(e.name, name) == 0 && (symbol_kind < 0 || e.symbol_kind == symbol_kind))
                return &e;
        ADD_FAILURE() << "no entry " << name;
        return nullptr;
    }
    CDWARF1::SymH Symbol(const char* name, int symbol_kind = -1) {
        const CDWARFEntry* e = Named(name, symbol_kind);
        return e == nullptr ? handles::NullHiSymHandle() : reader->MakeHiSymHandle(*image->mux, e);
    }
    CDWARF1::TypeH TypeOf(const char* name, int symbol_kind = -1) {
        return reader->TypeHandle(Symbol(name, symbol_kind));
    }
    std::uint32_t Address(const std::string& name) {
        const auto found = symbols_by_name.find(name);
        EXPECT_NE(found, symbols_by_name.end()) << name;
        return found == symbols_by_name.end() ? 0 : found->second;
    }
    Values LocationOf(const char* name, int symbol_kind = -1) {
        const CDWARFEntry* e = Named(name, symbol_kind);
        return dwarf1_testing::ValuesOf(e == nullptr ? nullptr : reader->EntryLocation(*e));
    }

    std::unique_ptr<dwarf_testing::Dwarf1LoadedImage> image;
    CDWARF1* reader = nullptr;
    std::map<std::string, std::uint32_t> symbols_by_name;
};

TEST_P(Dwarf1QueriesFixtureTest, TheTypesOfTheProgramsSymbols) {
    CDWARF1& r = *reader;
    using B = CDWARF1::BasicType;
    // The chain of types from the symbol's type down through each target.
    const auto chain = [&](CDWARF1::TypeH type) {
        std::vector<B> kinds;
        for (int i = 0; i < 6 && !r.IsABadHandle(type); ++i) {
            kinds.push_back(r.Type(type));
            const B kind = kinds.back();
            if (kind == CDWARF1::bt_ptr || kind == CDWARF1::bt_ref)
                type = r.PointedToHandle(type);
            else if (kind == CDWARF1::bt_array)
                type = r.ElementHandle(type);
            else if (kind == CDWARF1::bt_func)
                type = r.ReturnTypeHandle(type);
            else
                break;
        }
        return kinds;
    };
    struct Case {
        const char* name;
        int symbol_kind;
        std::vector<B> kinds;
    } const cases[] = {
        {"counter", CDWARFEntry::ek_var, {CDWARF1::bt_int}},
        {"origin", CDWARFEntry::ek_var, {CDWARF1::bt_ptr, CDWARF1::bt_ptr, CDWARF1::bt_SUC}},
        {"message", CDWARFEntry::ek_var, {CDWARF1::bt_ptr, CDWARF1::bt_char}},
        {"status_reg", CDWARFEntry::ek_var, {CDWARF1::bt_uint}},
        {"anchor", CDWARFEntry::ek_var, {CDWARF1::bt_SUC}},
        {"answer", CDWARFEntry::ek_var, {CDWARF1::bt_short}},
        {"big", CDWARFEntry::ek_var, {CDWARF1::bt_llong}},
        {"i", CDWARFEntry::ek_var, {CDWARF1::bt_int}},
        {"v", CDWARFEntry::ek_parm, {CDWARF1::bt_int}},
        {"x", CDWARFEntry::ek_suc_memb, {CDWARF1::bt_int}},
        {"next", CDWARFEntry::ek_suc_memb, {CDWARF1::bt_ptr, CDWARF1::bt_SUC}},
        {"point_t", CDWARFEntry::ek_typedef, {CDWARF1::bt_SUC}},
        {"alias_t", CDWARFEntry::ek_typedef, {CDWARF1::bt_SUC}},
        {"red", CDWARFEntry::ek_enum_memb, {CDWARF1::bt_enum}},
        {"square", CDWARFEntry::ek_func, {CDWARF1::bt_func, CDWARF1::bt_int}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chain(TypeOf(c.name, c.symbol_kind)), c.kinds) << c.name;
    // The structures at the ends of the chains are struct point.
    const auto origin = r.PointedToHandle(r.PointedToHandle(TypeOf("origin")));
    EXPECT_STREQ(r.TagName(origin), "point");
    EXPECT_STREQ(r.TagName(TypeOf("point_t", CDWARFEntry::ek_typedef)), "point");
    EXPECT_STREQ(r.TagName(TypeOf("red", CDWARFEntry::ek_enum_memb)), "colour");
    // The declarations keep the const and volatile of the modifier strings, at their levels.
    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"message", "const char *"},      {"status_reg", "volatile unsigned int"},
        {"origin", "struct point **"},    {"counter", "int"},
        {"anchor", "const struct point"},
    };
    const auto context = CDWARF1::CSizeContext::Create(r);
    for (const auto& t : texts)
        EXPECT_STREQ(
            r.TypeDeclaration(TypeOf(t.name, CDWARFEntry::ek_var), context, nullptr, false), t.text)
            << t.name;
    EXPECT_EQ(r.Modifiers(r.PointedToHandle(TypeOf("message"))), CDWARFEntry::q_const);
    EXPECT_EQ(r.Modifiers(TypeOf("message")), 0);
    EXPECT_EQ(r.Modifiers(TypeOf("status_reg")), CDWARFEntry::q_volatile);
    // A qualified structure is still the structure, its qualifier its own: the structure's
    // other uses stay unqualified.
    const auto anchor = TypeOf("anchor", CDWARFEntry::ek_var);
    EXPECT_EQ(r.Modifiers(anchor), CDWARFEntry::q_const);
    EXPECT_STREQ(r.TagName(anchor), "point");
    EXPECT_EQ(r.Size(anchor), 8);
    EXPECT_EQ(r.Modifiers(TypeOf("point_t", CDWARFEntry::ek_typedef)), 0);
    EXPECT_EQ(r.Modifiers(r.PointedToHandle(r.PointedToHandle(TypeOf("origin")))), 0);
}

TEST_P(Dwarf1QueriesFixtureTest, ArrayBoundsOfConstantAndComputedSubscripts) {
    CDWARF1& r = *reader;
    // int table[4][3]: its first dimension; struct point points[n]: a bound computed at run
    // time, so no count, and its element struct point.
    const auto table = TypeOf("table", CDWARFEntry::ek_var);
    EXPECT_EQ(r.Type(table), CDWARF1::bt_array);
    EXPECT_EQ(r.ElementCount(table), 4);
    const ObjFileExprPtr count = r.ElementCountExpression(table, 0);
    ASSERT_NE(count, nullptr);
    CObjFileExpr::Operand op;
    EXPECT_EQ(count->Next(op), CObjFileExpr::ok_literal32s);
    EXPECT_EQ(op.Value(), 4u);
    // Its element is the array of the second dimension, of int.
    const auto row = r.ElementHandle(table);
    EXPECT_EQ(r.Type(row), CDWARF1::bt_array);
    EXPECT_EQ(r.ElementCount(row), 3);
    EXPECT_EQ(r.Type(r.ElementHandle(row)), CDWARF1::bt_int);
    EXPECT_EQ(r.Size(table), 48);
    const auto points = TypeOf("points", CDWARFEntry::ek_var);
    EXPECT_EQ(r.Type(points), CDWARF1::bt_array);
    EXPECT_EQ(r.ElementCount(points), -1);
    EXPECT_EQ(r.ElementCountExpression(points, 0), nullptr);
    const auto element = r.ElementHandle(points);
    EXPECT_EQ(r.Type(element), CDWARF1::bt_SUC);
    EXPECT_STREQ(r.TagName(element), "point");
}

TEST_P(Dwarf1QueriesFixtureTest, LocationsAreTheProgramsAddressesRegistersAndOffsets) {
    const auto reg = CObjFileExpr::ok_register;
    const auto address = CObjFileExpr::ok_abs_address;
    const auto offset = CObjFileExpr::ok_register_offset;
    const auto member = CObjFileExpr::ok_SUC_offset;
    const std::uint64_t none = ~std::uint64_t(0);
    struct Case {
        const char* name;
        int symbol_kind;
        Values expected;
    } const cases[] = {
        {"counter", CDWARFEntry::ek_var, {{address, Address("counter")}}},
        {"table", CDWARFEntry::ek_var, {{address, Address("table")}}},
        {"main", CDWARFEntry::ek_func, {{address, Address("main")}}},
        {"square", CDWARFEntry::ek_func, {{address, Address("square")}}},
        {"done", CDWARFEntry::ek_const, {{address, Address("dwarf1_demo_line_28")}}},
        {"v", CDWARFEntry::ek_parm, {{reg, none}}},
        {"i", CDWARFEntry::ek_var, {{reg, none}}},
        {"r", CDWARFEntry::ek_var, {{reg, none}, {offset, 0}}},
        {"points", CDWARFEntry::ek_var, {{reg, none}, {offset, 8}}},
        {"j", CDWARFEntry::ek_var, {{reg, none}, {offset, 16}}},
        {"x", CDWARFEntry::ek_suc_memb, {{member, 0}}},
        {"y", CDWARFEntry::ek_suc_memb, {{member, 4}}},
        {"answer", CDWARFEntry::ek_var, {{CObjFileExpr::ok_literal32s, 42}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocationOf(c.name, c.symbol_kind), c.expected) << c.name;
    // The definition of base::count is where nm puts it; its declaration in the class answers
    // the same address through the definition.
    for (const CDWARFEntry& e : reader->Entries())
        if (std::strcmp(e.name, "count") == 0 && e.symbol_kind == CDWARFEntry::ek_var) {
            const ObjFileExprPtr location = reader->EntryLocation(e);
            ASSERT_NE(location, nullptr) << e.index;
            CObjFileExpr::Operand op;
            location->Rewind();
            EXPECT_EQ(location->Next(op), address);
            EXPECT_EQ(op.Value(), Address("base_count"));
        }
}

TEST_P(Dwarf1QueriesFixtureTest, ScopesOfMembersNamesAndAddresses) {
    CDWARF1& r = *reader;
    CObjFileMux& mux = *image->mux;
    const CDWARFEntry* derived = Named("derived", CDWARFEntry::ek_tag);
    const CDWARFEntry* base = Named("base", CDWARFEntry::ek_tag);
    ASSERT_TRUE(derived != nullptr && base != nullptr);
    const auto class_scope = [&](const CDWARFEntry* e) {
        return r.MakeHiScopeHandle(mux, e, CDWARF1::sc_class);
    };
    // Both entries of derived::get, the declaration and the definition at its code, lie in the
    // class.
    for (const CDWARFEntry& e : r.Entries())
        if (std::strcmp(e.name, "get") == 0)
            EXPECT_EQ(r.MemberScopeHandle(e), class_scope(derived).Index()) << e.index;
    EXPECT_EQ(r.MemberScopeHandle(*Named("main")), ~std::uint64_t(0));
    // A member of the base class is found in the derived class, as the base's.
    CDWARF1::ScopedSymbols found;
    EXPECT_EQ(r.LookUpScopedSymbols(class_scope(derived), "tag", found, -2), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, class_scope(base));
    EXPECT_EQ(found[0].second, Symbol("tag"));
    found.clear();
    EXPECT_EQ(r.LookUpScopedSymbols(class_scope(derived), "extra", found, -2), 1);
    // The enumerators are in the unit's scope.
    const CDWARFEntry* unit = &*r.Entries().begin();
    found.clear();
    EXPECT_EQ(
        r.LookUpScopedSymbols(r.MakeHiScopeHandle(mux, unit, CDWARF1::sc_file), "green", found, -2),
        1);
    // The code addresses lie in the scopes of their functions and of main's block.
    struct Place {
        const char* label;
        const char* function;
    } const places[] = {
        {"dwarf1_demo_line_15", "square"},
        {"dwarf1_demo_line_20", "main"},
        {"dwarf1_demo_line_24", "main"},
        {"dwarf1_demo_line_31", "twice"},
    };
    for (const Place& p : places) {
        const auto scope = r.ScopeHandleImpl(Address(p.label));
        ASSERT_FALSE(r.IsABadHandle(scope)) << p.label;
        EXPECT_EQ(r.Name(r.SymHandle(r.FuncScope(scope))), std::string(p.function)) << p.label;
    }
    const auto block = r.ScopeHandleImpl(Address("dwarf1_demo_line_24"));
    EXPECT_EQ(r.Kind(block), CDWARF1::sc_block);
}

TEST_P(Dwarf1QueriesFixtureTest, EachLineLabelHasItsSourceLine) {
    CDWARF1& r = *reader;
    const auto rows = dwarf_testing::Dwarf1ExpectedRows(XQ_DWARF1_FIXTURES_EXPECTED, GetParam());
    std::size_t checked = 0;
    for (const auto& row : rows.at("line")) {
        if (!GetParam().second_unit && row[0] != "dwarf1_demo.c")
            continue;
        const auto source = r.SourceInfoImpl(Address(row[2]), 0, 0);
        ASSERT_FALSE(r.IsABadHandle(source)) << row[2];
        const std::string file = r.FileName(source);
        EXPECT_EQ(file.substr(file.rfind('/') + 1), row[0]) << row[2];
        EXPECT_EQ(r.LineNo(source), std::stoi(row[1])) << row[2];
        ++checked;
    }
    EXPECT_EQ(checked, GetParam().second_unit ? 21u : 18u);
}

INSTANTIATE_TEST_SUITE_P(Programs, Dwarf1QueriesFixtureTest,
                         testing::ValuesIn(QueryFixturePrograms()),
                         [](const testing::TestParamInfo<Dwarf1Fixture>& info) {
                             return info.param.name;
                         });

} // namespace
