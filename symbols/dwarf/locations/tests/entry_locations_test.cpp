#include "symbols/dwarf/locations/entry_locations.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "symbols/dwarf/tests/support/entry_location_support.h"

namespace {

using symbols::CDWARFEntry;
using symbols::CEntryLocations;
using Operand = CObjFileExpr::Operand;

// The values of a location, the cursor rewound.
std::vector<std::pair<int, std::uint64_t>> LocValues(const ObjFileExprPtr& location) {
    std::vector<std::pair<int, std::uint64_t>> values;
    if (location == nullptr)
        return values;
    location->Rewind();
    Operand operand;
    for (int kind = location->Next(operand);
         kind != CObjFileExpr::ok_end && kind != CObjFileExpr::ok_invalid;
         kind = location->Next(operand))
        values.emplace_back(kind, operand.Value());
    location->Rewind();
    return values;
}

using LocValueList = std::vector<std::pair<int, std::uint64_t>>;

class EntryLocationsTest : public ::testing::Test {
protected:
    EntryLocationsTest() : locations(services) {
        CDWARFEntry& unit = services.Add(0x0b, CDWARFEntry::ek_src_file);
        unit.value = 0x1000;
        services.die.tags[0x0b] = symbols::dk_invalid;
    }

    dwarf_testing::LocationServices services;
    CEntryLocations locations;
};

// A frame base whose own expression asks for the frame base (DW_OP_fbreg in DW_AT_frame_base)
// answers once with an empty frame base; neither the function's frame base nor a local's
// location recurses.
TEST_F(EntryLocationsTest, SelfReferentFrameBaseEnds) {
    CDWARFEntry& function = services.Add(0x20, CDWARFEntry::ek_func, 0);
    function.value = 0x1100;
    CDWARFEntry& local = services.Add(0x30, CDWARFEntry::ek_var, 1);
    services.die.tags[0x20] = symbols::dk_function;
    services.die.attributes[0x20] = {{symbols::at_frame_base, symbols::fc_block, 0, {0x91, 0x00}}};
    services.die.attributes[0x30] = {{symbols::at_location, symbols::fc_block, 0, {0x91, 0x08}}};

    bool incomplete = false;
    locations.EntryLocation(&function, incomplete, 0x1104, true);
    const int seeks = services.die.seeks;
    locations.EntryLocation(&local, incomplete, 0x1104, false);
    // One seek for the local, one for its function's frame base, none beyond.
    EXPECT_EQ(services.die.seeks - seeks, 2);
    EXPECT_LE(seeks, 2);

    // With a register frame base the local is at an offset from it.
    services.die.attributes[0x20] = {{symbols::at_frame_base, symbols::fc_block, 0, {0x6d}}};
    ObjFileExprPtr frame = locations.EntryLocation(&function, incomplete, 0x1104, true);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(LocValues(frame).empty());
    ObjFileExprPtr at = locations.EntryLocation(&local, incomplete, 0x1104, false);
    ASSERT_NE(at, nullptr);
    EXPECT_FALSE(LocValues(at).empty());
    EXPECT_FALSE(incomplete);

    // Without DW_AT_frame_base the function has none.
    services.die.attributes.erase(0x20);
    EXPECT_EQ(locations.EntryLocation(&function, incomplete, 0x1104, true), nullptr);
}

// A variable whose location is an expression other than a static address (value kind "lv", as
// the main pass makes DW_OP_fbreg) is where its expression says, as one without a value is;
// its record's value is no address.
TEST_F(EntryLocationsTest, LocationValueIsEvaluated) {
    CDWARFEntry& function = services.Add(0x20, CDWARFEntry::ek_func, 0);
    function.value = 0x1100;
    services.die.tags[0x20] = symbols::dk_function;
    services.die.attributes[0x20] = {{symbols::at_frame_base, symbols::fc_block, 0, {0x6d}}};
    CDWARFEntry& located = services.Add(0x30, CDWARFEntry::ek_var, function.index);
    located.value_kind = CDWARFEntry::vk_lv;
    CDWARFEntry& plain = services.Add(0x38, CDWARFEntry::ek_var, function.index);
    for (const std::uint32_t offset : {0x30u, 0x38u})
        services.die.attributes[offset] = {
            {symbols::at_location, symbols::fc_block, 0, {0x91, 0x08}}};

    bool incomplete = false;
    const LocValueList at = LocValues(locations.EntryLocation(&located, incomplete, 0x1104, false));
    ASSERT_FALSE(at.empty());
    EXPECT_NE(at.front().first, CObjFileExpr::ok_abs_address);
    EXPECT_EQ(at, LocValues(locations.EntryLocation(&plain, incomplete, 0x1104, false)));
}

// The locations that the records hold, and those of the location attribute's constant and
// member forms.
TEST_F(EntryLocationsTest, RecordAndMemberLocations) {
    // A static variable (an address value, as the main pass makes a DW_OP_addr location): its
    // address, without reading the DIE.
    CDWARFEntry& global = services.Add(0x40, CDWARFEntry::ek_var, 0);
    global.value_kind = CDWARFEntry::vk_av;
    global.value = 0x1800;
    // A class's static data member whose definition has an address.
    CDWARFEntry& cls = services.Add(0x48, CDWARFEntry::ek_tag, 0);
    CDWARFEntry& member = services.Add(0x50, CDWARFEntry::ek_var, cls.index);
    member.class_member = 1;
    CDWARFEntry& definition = services.Add(0x58, CDWARFEntry::ek_var, 0);
    definition.value_kind = CDWARFEntry::vk_av;
    definition.value = 0x1810;
    services.definitions[member.index] = definition.index;
    // Enumerators of a 2-byte and an 8-byte enumeration.
    CDWARFEntry& small = services.Add(0x60, CDWARFEntry::ek_tag, 0);
    small.named_type = 1;
    small.value = 2;
    CDWARFEntry& small_value = services.Add(0x64, CDWARFEntry::ek_enum_memb, small.index);
    small_value.value_kind = CDWARFEntry::vk_cv;
    small_value.value = 0x1234;
    CDWARFEntry& wide = services.Add(0x68, CDWARFEntry::ek_tag, 0);
    wide.named_type = 1;
    wide.value = 8;
    CDWARFEntry& wide_value = services.Add(0x6c, CDWARFEntry::ek_enum_memb, wide.index);
    wide_value.value_kind = CDWARFEntry::vk_cv;
    wide_value.value = 0x123456789ull;
    // Structure members: a constant offset, no location, a bit-field.
    CDWARFEntry& at8 = services.Add(0x70, CDWARFEntry::ek_suc_memb, cls.index);
    services.die.attributes[0x70] = {{symbols::at_location, symbols::fc_data, 8, {}}};
    CDWARFEntry& at0 = services.Add(0x74, CDWARFEntry::ek_suc_memb, cls.index);
    services.die.tags[0x74] = symbols::dk_member;
    CDWARFEntry& bits = services.Add(0x78, CDWARFEntry::ek_suc_memb, cls.index);
    bits.pending = CDWARFEntry::pk_bits;
    services.die.attributes[0x78] = {{symbols::at_location, symbols::fc_data, 4, {}},
                                     {symbols::at_bit_offset, symbols::fc_data, 3, {}}};
    // A DWARF 4 bit-field: DW_AT_data_bit_offset 35 from the structure's start, no member
    // location.
    CDWARFEntry& data_bits = services.Add(0x7c, CDWARFEntry::ek_suc_memb, cls.index);
    data_bits.pending = CDWARFEntry::pk_bits;
    services.die.attributes[0x7c] = {{symbols::at_bit_offset, symbols::fc_data, 35, {}}};
    // A function's own address.
    CDWARFEntry& function = services.Add(0x80, CDWARFEntry::ek_func, 0);
    function.value_kind = CDWARFEntry::vk_av;
    function.value = 0x1200;

    const struct {
        const CDWARFEntry* entry;
        bool frame_base;
        LocValueList values;
    } cases[] = {
        {&global, false, {{CObjFileExpr::ok_abs_address, 0x1800}}},
        {&member, false, {{CObjFileExpr::ok_abs_address, 0x1810}}},
        {&small_value, false, {{CObjFileExpr::ok_literal32s, 0x1234}}},
        {&wide_value, false, {{CObjFileExpr::ok_literal64s, 0x123456789ull}}},
        {&at8, false, {{CObjFileExpr::ok_SUC_offset, 8}}},
        {&at0, false, {{CObjFileExpr::ok_SUC_offset, 0}}},
        {&bits, false, {{CObjFileExpr::ok_SUC_offset, 4 | (3ull << 32)}}},
        {&data_bits, false, {{CObjFileExpr::ok_SUC_offset, 35ull << 32}}},
        {&function, false, {{CObjFileExpr::ok_abs_address, 0x1200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry->offset);
        const int seeks = services.die.seeks;
        bool incomplete = true;
        ObjFileExprPtr location = locations.EntryLocation(const_cast<CDWARFEntry*>(c.entry),
                                                          incomplete, 0x1000, c.frame_base);
        EXPECT_EQ(LocValues(location), c.values);
        EXPECT_FALSE(incomplete);
        if (c.entry->value_kind == CDWARFEntry::vk_av)
            EXPECT_EQ(services.die.seeks, seeks);
    }
    bool incomplete = false;
    EXPECT_EQ(locations.EntryLocation(nullptr, incomplete, 0, false), nullptr);
}

// Location lists: the range that covers the address, its end exclusive, and the answers for
// addresses outside the program and ranges that leave it.
TEST_F(EntryLocationsTest, LocationListRanges) {
    // .debug_loc relative to the unit base 0x1000: [0x10, 0x20) lit1; [0x20, 0x30) lit2; end.
    // At 0x28: [0x1000, 0x2000) would leave the sections at its last byte; then [0x40, 0x50).
    // At 0x44: nothing.
    std::vector<std::uint8_t> loc;
    auto word = [&loc](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            loc.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto range = [&](std::uint32_t low, std::uint32_t high, std::uint8_t op) {
        word(low);
        word(high);
        loc.push_back(1);
        loc.push_back(0);
        loc.push_back(op);
    };
    range(0x10, 0x20, 0x31);
    range(0x20, 0x30, 0x32);
    word(0);
    word(0);
    range(0x800, 0x1001, 0x33);
    range(0x40, 0x50, 0x34);
    word(0);
    word(0);
    const std::uint32_t leaving = 2 * 11 + 8;
    const std::uint32_t empty = static_cast<std::uint32_t>(loc.size());
    word(0);
    word(0);
    services.lists = std::make_unique<symbols::CDWARF2LocationList>(nullptr, loc.data(), loc.size(),
                                                                    false, false);
    services.lists->SetUnitBase(0, 0, 0x1000);
    CDWARFEntry& local = services.Add(0x30, CDWARFEntry::ek_var, 0);

    const struct {
        std::uint32_t list;
        std::uint64_t address;
        LocValueList values;
        bool incomplete;
    } cases[] = {
        {0, 0x1010, {{CObjFileExpr::ok_literal32u, 1}}, false},
        {0, 0x101f, {{CObjFileExpr::ok_literal32u, 1}}, false},
        // The end is exclusive, the start inclusive.
        {0, 0x1020, {{CObjFileExpr::ok_literal32u, 2}}, false},
        {0, 0x1030, {}, false},
        // Outside every section: no location, but there is a list.
        {0, 0x3000, {}, true},
        {empty, 0x3000, {}, false},
        // A range whose last byte leaves the sections ends the search.
        {leaving, 0x1044, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        services.die.attributes[0x30] = {{symbols::at_location, symbols::fc_data, c.list, {}}};
        bool incomplete = false;
        ObjFileExprPtr location = locations.EntryLocation(&local, incomplete, c.address, false);
        EXPECT_EQ(location != nullptr, !c.values.empty());
        if (location != nullptr) {
            const LocValueList values = LocValues(location);
            ASSERT_FALSE(values.empty());
            EXPECT_EQ(values.front().second, c.values.front().second);
        }
        EXPECT_EQ(incomplete, c.incomplete);
    }
    // A unit without a base address has no list locations.
    services.die.attributes[0x30] = {{symbols::at_location, symbols::fc_data, 0, {}}};
    services.entries.At(0)->value = ~std::uint64_t(0);
    bool incomplete = false;
    EXPECT_EQ(locations.EntryLocation(&local, incomplete, 0x1010, false), nullptr);
}

// The context's base types and reports.
TEST_F(EntryLocationsTest, ContextBaseTypesAndReports) {
    CDWARFEntry& llong = services.Add(0x90, CDWARFEntry::ek_tag, 0);
    llong.type_kind = CDWARFEntry::tk_llong;
    services.die.tags[0x90] = symbols::dk_base_type;
    CDWARFEntry& structure = services.Add(0x98, CDWARFEntry::ek_tag, 0);
    structure.type_kind = CDWARFEntry::tk_sc;
    services.die.tags[0x98] = symbols::dk_structure;
    CDWARFEntry& nameless = services.Add(0xa0, CDWARFEntry::ek_var, 0);

    symbols::CInfoLocContext context(locations, &nameless, 0x1000);
    EXPECT_EQ(context.BaseTypeKind(0x90), CDWARFEntry::tk_llong);
    EXPECT_THROW(context.BaseTypeKind(0x98), symbols::Location::CContext::type_conversion_invalid);
    EXPECT_THROW(context.BaseTypeKind(0x99), symbols::Location::CContext::type_conversion_invalid);
    EXPECT_THROW(context.BaseTypeKind(~std::uint64_t(0)),
                 symbols::Location::CContext::type_conversion_invalid);

    context.ReportUnsupported(0xe0);
    ASSERT_EQ(services.warnings.size(), 1u);
    EXPECT_EQ(services.warnings[0].first, 47647);
    EXPECT_NE(services.warnings[0].second.find("<no-name>"), std::string::npos)
        << services.warnings[0].second;
    EXPECT_NE(services.warnings[0].second.find(".debug_info"), std::string::npos);
    services.last_pass = true;
    context.ReportUnsupported(0xe0);
    EXPECT_EQ(services.warnings.size(), 1u);
}

// The walks along specification, type and parent links end at a missing entry and at a cycle.
TEST_F(EntryLocationsTest, LinkWalksEnd) {
    // 1 -> 2 -> 3 through specifications, 3 has none; 4 <-> 5 a cycle; 6 names no entry.
    CDWARFEntry& cls = services.Add(0x100, CDWARFEntry::ek_tag, 0);
    CDWARFEntry& a = services.Add(0x110, CDWARFEntry::ek_func, 0);
    CDWARFEntry& b = services.Add(0x120, CDWARFEntry::ek_func, 0);
    b.pending = CDWARFEntry::pk_spec;
    CDWARFEntry& c = services.Add(0x130, CDWARFEntry::ek_func, cls.index);
    c.pending = CDWARFEntry::pk_spec;
    CDWARFEntry& d = services.Add(0x140, CDWARFEntry::ek_func, 0);
    d.pending = CDWARFEntry::pk_spec;
    CDWARFEntry& e = services.Add(0x150, CDWARFEntry::ek_func, 0);
    e.pending = CDWARFEntry::pk_spec;
    CDWARFEntry& lost = services.Add(0x160, CDWARFEntry::ek_func, 0);
    auto spec = [this](std::uint32_t from, std::uint32_t to) {
        services.die.attributes[from] = {
            {symbols::at_specification, symbols::fc_reference, to, {}}};
    };
    spec(0x110, 0x120);
    spec(0x120, 0x130);
    services.die.tags[0x130] = symbols::dk_function;
    spec(0x140, 0x150);
    spec(0x150, 0x140);
    spec(0x160, 0x999);

    EXPECT_EQ(locations.SpecificationTarget(&a, false), 0x120);
    EXPECT_EQ(locations.SpecificationTarget(&a, true), 0x130);
    EXPECT_EQ(locations.SpecificationEntry(&a, true), &c);
    EXPECT_EQ(locations.SpecificationTarget(&c, true), -1);
    EXPECT_EQ(locations.SpecificationTarget(&lost, true), -1);
    EXPECT_EQ(locations.SpecificationTarget(nullptr, true), -1);
    services.die.seeks = 0;
    EXPECT_EQ(locations.SpecificationTarget(&d, true), -1);
    EXPECT_LE(services.die.seeks, static_cast<int>(services.entries.size()) + 1);

    // The scope of a member function: its declaration's class, through the chain; a cycle ends.
    EXPECT_EQ(locations.MemberScopeHandle(b, services.entries.At(0)),
              (std::uint64_t(cls.index) << 8) | 3);
    services.die.seeks = 0;
    locations.MemberScopeHandle(d, nullptr);
    EXPECT_LE(services.die.seeks, static_cast<int>(services.entries.size()));

    // Type links: a typedef to the array, a cycle without one, a link to no entry.
    CDWARFEntry& array = services.Add(0x170, CDWARFEntry::ek_tag, 0);
    array.pending = CDWARFEntry::pk_array;
    array.complete = 1;
    CDWARFEntry& alias = services.Add(0x178, CDWARFEntry::ek_typedef, 0);
    alias.target = array.index;
    alias.complete = 1;
    CDWARFEntry& loop1 = services.Add(0x180, CDWARFEntry::ek_typedef, 0);
    CDWARFEntry& loop2 = services.Add(0x188, CDWARFEntry::ek_typedef, 0);
    loop1.target = loop2.index;
    loop2.target = loop1.index;
    CDWARFEntry& dangling = services.Add(0x190, CDWARFEntry::ek_typedef, 0);
    dangling.target = 0x7fffffff;
    EXPECT_EQ(locations.ArrayEntryOf(&alias), &array);
    EXPECT_EQ(services.die.positioned, 0x170u);
    services.die.seeks = 0;
    EXPECT_EQ(locations.ArrayEntryOf(&loop1), nullptr);
    EXPECT_LE(services.die.seeks, static_cast<int>(services.entries.size()));
    EXPECT_EQ(locations.ArrayEntryOf(&dangling), nullptr);
    // An incomplete entry has its type resolved first.
    EXPECT_EQ(services.type_queries, 2);
}

// Element counts: a constant, one beyond 32 bits, and a variable upper bound of a GNU producer.
TEST_F(EntryLocationsTest, ElementCounts) {
    auto array = [this](std::uint32_t offset, int valueKind, std::uint64_t value) {
        CDWARFEntry& type = services.Add(offset, CDWARFEntry::ek_tag, 0);
        type.pending = CDWARFEntry::pk_array;
        type.complete = 1;
        services.die.tags[offset] = symbols::dk_array;
        CDWARFEntry& subrange = services.Add(offset + 4, CDWARFEntry::ek_tag, type.index);
        subrange.value_kind = static_cast<std::uint8_t>(valueKind);
        subrange.value = value;
        services.die.tags[offset + 4] = symbols::dk_subrange;
        return std::uint64_t(type.index) << 8;
    };
    const std::uint64_t ten = array(0x200, CDWARFEntry::vk_cv, 10);
    const std::uint64_t huge = array(0x210, CDWARFEntry::vk_cv, 0x100000005ull);
    const std::uint64_t vla = array(0x220, CDWARFEntry::vk_lv, 0);
    services.die.attributes[0x224] = {{symbols::at_upper_bound, symbols::fc_block, 0, {0x35}}};
    const std::uint64_t counted = array(0x230, CDWARFEntry::vk_lv, 0);
    services.die.attributes[0x234] = {{symbols::at_count, symbols::fc_block, 0, {0x35}}};

    EXPECT_EQ(locations.ElementCount(ten), 10);
    // A count that 32 bits cannot hold is unknown.
    EXPECT_EQ(locations.ElementCount(huge), -1);
    EXPECT_EQ(locations.ElementCount(std::uint64_t(0x7fffff) << 8), -1);

    bool unresolved = true;
    const LocValueList bound = LocValues(locations.ElementCountExpression(vla, 0x1000, unresolved));
    EXPECT_FALSE(unresolved);
    ASSERT_EQ(bound.size(), 3u);
    EXPECT_EQ(bound[1], std::make_pair(int(CObjFileExpr::ok_literal32s), std::uint64_t(1)));
    EXPECT_EQ(bound[2].first, CObjFileExpr::ok_arith_add);
    EXPECT_EQ(locations.ElementCount(vla), -1);
    // A count is the count already.
    EXPECT_EQ(LocValues(locations.ElementCountExpression(counted, 0x1000, unresolved)).size(), 1u);
    // Another producer's upper bound is taken as it is.
    services.producer = 0;
    EXPECT_EQ(LocValues(locations.ElementCountExpression(vla, 0x1000, unresolved)).size(), 1u);
}

// A bound that names a variable gives the count that the variable holds, as a value: the
// variable's register, or the contents of its memory, one more for an upper bound less the
// lower bound where one is given; a variable in pieces gives none.
TEST_F(EntryLocationsTest, ElementCountsFromAVariable) {
    using Expr = CObjFileExpr;
    struct Case {
        const char* name;
        symbols::DIEAttribute bound;
        std::vector<std::uint8_t> location;
        bool lower_given;
        std::uint64_t lower;
        // The values after the variable's own location, the stack value last.
        LocValueList tail;
        bool none;
    };
    const std::uint64_t minus_one = static_cast<std::uint64_t>(std::int64_t(-1));
    const std::vector<Case> cases = {
        {"a count in a register", symbols::at_count, {0x54}, false, 0, {}, false},
        {"an upper bound in memory",
         symbols::at_upper_bound,
         {0x03, 0x00, 0x10, 0x00, 0x00},
         false,
         0,
         {{Expr::ok_stk_deref, 0}, {Expr::ok_literal32s, 1}, {Expr::ok_arith_add, 0}},
         false},
        {"an upper bound from 1 in memory",
         symbols::at_upper_bound,
         {0x03, 0x00, 0x10, 0x00, 0x00},
         true,
         1,
         {{Expr::ok_stk_deref, 0}},
         false},
        {"an upper bound from 2 as a computed value",
         symbols::at_upper_bound,
         {0x74, 0x00, 0x9f},
         true,
         2,
         {{Expr::ok_literal32s, minus_one}, {Expr::ok_arith_add, 0}},
         false},
        {"a count in pieces", symbols::at_count, {0x54, 0x93, 0x04}, false, 0, {}, true},
    };
    std::uint32_t offset = 0x300;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        CDWARFEntry& type = services.Add(offset, CDWARFEntry::ek_tag, 0);
        type.pending = CDWARFEntry::pk_array;
        type.complete = 1;
        services.die.tags[offset] = symbols::dk_array;
        CDWARFEntry& subrange = services.Add(offset + 4, CDWARFEntry::ek_tag, type.index);
        subrange.value_kind = CDWARFEntry::vk_lv;
        services.die.tags[offset + 4] = symbols::dk_subrange;
        services.Add(offset + 8, CDWARFEntry::ek_var, 0);
        services.die.attributes[offset + 4] = {{t.bound, symbols::fc_reference, offset + 8, {}}};
        if (t.lower_given)
            services.die.attributes[offset + 4].push_back(
                {symbols::at_lower_bound, symbols::fc_data, t.lower, {}});
        services.die.attributes[offset + 8] = {
            {symbols::at_location, symbols::fc_block, 0, t.location}};
        bool unresolved = true;
        const ObjFileExprPtr count =
            locations.ElementCountExpression(std::uint64_t(type.index) << 8, 0x1000, unresolved);
        offset += 0x10;
        if (t.none) {
            EXPECT_EQ(count, nullptr);
            continue;
        }
        ASSERT_NE(count, nullptr);
        bool incomplete = false;
        LocValueList expected = LocValues(locations.EntryLocation(
            services.FindDIE(offset - 8, false), incomplete, 0x1000, false));
        ASSERT_FALSE(expected.empty());
        if (expected.back().first == Expr::ok_stack_value)
            expected.pop_back();
        expected.insert(expected.end(), t.tail.begin(), t.tail.end());
        expected.emplace_back(Expr::ok_stack_value, 0);
        EXPECT_EQ(LocValues(count), expected);
        // Not a constant: no count without the program.
        EXPECT_EQ(locations.ElementCount(std::uint64_t(type.index) << 8), -1);
    }
}

// The element types of a three-dimensional array: the remaining dimensions, then the element
// type entry; a base element type without entry coded in the array's own index.
TEST_F(EntryLocationsTest, ElementTypes) {
    CDWARFEntry& element = services.Add(0x300, CDWARFEntry::ek_tag, 0);
    CDWARFEntry& array = services.Add(0x308, CDWARFEntry::ek_tag, 0);
    array.pending = CDWARFEntry::pk_array;
    array.complete = 1;
    array.target = element.index;
    services.die.tags[0x308] = symbols::dk_array;
    std::vector<std::uint32_t> dimensions;
    for (std::uint32_t offset : {0x310u, 0x314u, 0x318u}) {
        CDWARFEntry& subrange = services.Add(offset, CDWARFEntry::ek_tag, array.index);
        subrange.pending = CDWARFEntry::pk_array;
        subrange.complete = 1;
        services.die.tags[offset] = symbols::dk_subrange;
        dimensions.push_back(subrange.index);
    }
    const std::uint64_t handle = std::uint64_t(array.index) << 8;
    EXPECT_EQ(locations.ElementTypeIndex(handle), (std::uint64_t(dimensions[1]) << 8) | 53);
    EXPECT_EQ(locations.ElementTypeIndex(handle | 1), (std::uint64_t(dimensions[1]) << 8) | 54);
    const std::uint64_t second = locations.ElementTypeIndex(handle);
    EXPECT_EQ(locations.ElementTypeIndex(second), (std::uint64_t(dimensions[2]) << 8) | 52);
    const std::uint64_t last = locations.ElementTypeIndex(second);
    EXPECT_EQ(locations.ElementTypeIndex(last), (std::uint64_t(element.index) << 8) | 0x77);

    // One dimension of int without element type entry: the base code 2 * kind.
    CDWARFEntry& ints = services.Add(0x320, CDWARFEntry::ek_tag, 0);
    ints.pending = CDWARFEntry::pk_array;
    ints.complete = 1;
    ints.type_kind = CDWARFEntry::tk_int;
    services.die.tags[0x320] = symbols::dk_array;
    services.Add(0x324, CDWARFEntry::ek_tag, ints.index);
    EXPECT_EQ(locations.ElementTypeIndex(std::uint64_t(ints.index) << 8),
              (std::uint64_t(ints.index) << 8) | (2 * CDWARFEntry::tk_int));

    // Bad handles, entries past the store.
    EXPECT_EQ(locations.ElementTypeIndex(handle | 0xff), ~std::uint64_t(0));
    EXPECT_EQ(locations.ElementTypeIndex(std::uint64_t(0x7fffff) << 8), ~std::uint64_t(0));
    EXPECT_EQ(locations.TypeIndexOf(std::uint64_t(services.entries.size()) << 8),
              ~std::uint64_t(0));
    EXPECT_EQ(locations.TypeIndexOf(~std::uint64_t(0)), ~std::uint64_t(0));
    EXPECT_EQ(locations.TypeIndexOf(handle), handle);
}

// Saved registers: the frame reader's rule copied, none for an empty rule or without frames.
TEST_F(EntryLocationsTest, RegisterLocations) {
    services.rules[31] = {{CObjFileExpr::ok_frame_offset, 8}};
    const LocValueList saved = {{CObjFileExpr::ok_frame_offset, 8}};
    ObjFileExprPtr first = locations.RegisterLocation(31, 0x1100);
    EXPECT_EQ(LocValues(first), saved);
    // Each answer is a copy of its own.
    CObjFileExpr::Operand skipped;
    first->Next(skipped);
    EXPECT_EQ(locations.RegisterLocation(31, 0x1100)->PeekKind(), CObjFileExpr::ok_frame_offset);
    EXPECT_EQ(locations.RegisterLocation(30, 0x1100), nullptr);
    services.has_frames = false;
    EXPECT_EQ(locations.RegisterLocation(31, 0x1100), nullptr);
}

} // namespace
