// The entry reader's records: the record of each entry kind with what the kind alone sets, and
// every field cleared before the next entry of the class is read.

#include "symbols/dwarf/entries/symbol_info_set.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace symbols;

// One set serves the whole table, so records are taken again for kinds of the same class, and a
// value left over from the kind before would show up in the checks.
TEST(CSymbolInfoSet, EachKindGetsTheRecordOfItsClass) {
    struct Case {
        DIEKind kind;
        const char* class_name;
    };
    const Case cases[] = {
        {dk_array, "CArrayType"},
        {dk_class, "CStructureUnionClass"},
        {dk_structure, "CStructureUnionClass"},
        {dk_union, "CStructureUnionClass"},
        {dk_compile_unit, "CCompileUnit"},
        {dk_enum_type, "CEnumerationType"},
        {dk_enum_memb, "CEnumerator"},
        {dk_formal_parm, "CFormalParm"},
        {dk_function, "CFunction"},
        {dk_variable, "CVariable"},
        {dk_label, "CLabel"},
        {dk_block, "CLexicalBlock"},
        {dk_catch_block_type, "CLexicalBlock"},
        {dk_try_block, "CLexicalBlock"},
        {dk_member, "CMember"},
        {dk_pointer_type, "CPointerReference"},
        {dk_reference_type, "CPointerReference"},
        {dk_rvalue_reftype, "CPointerReference"},
        {dk_function_type, "CFunctionType"},
        {dk_typedef, "CTypedef"},
        {dk_unsp_parms, "CUnspecifiedParms"},
        {dk_inheritance, "CInheritance"},
        {dk_inlined_function, "CInlinedFunction"},
        {dk_namespace, "CNamespace"},
        {dk_subrange, "CSubrange"},
        {dk_ptr_to_member, "CPointerToMember"},
        {dk_base_type, "CBaseType"},
        {dk_unspecified_type, "CUnspecifiedType"},
        {dk_constant, "CConstant"},
        {dk_const_type, "CModifierType"},
        {dk_overlay_branch, "COverlayBranch"},
        {dk_call_site, "CCallSite"},
        {dk_call_site_parm, "CCallSiteParm"},
        {dk_type_unit, "CTypeUnit"},
        {dk_padding, "CIgnorable"},
        {dk_invalid, "CIgnorable"},
        {dk_template_type_parm, "CIgnorable"},
        {dk_skeleton_unit, "CIgnorable"},
        {dk_friend, "CIgnorable"},
    };
    CSymbolInfoSet set(nullptr);
    for (const Case& k : cases) {
        // The offset follows from the kind, so kinds that share a class, such as dk_class and
        // dk_structure, ask for their record with offsets of their own.
        CSymbolInfo& record = set.ForKind(k.kind, 0x40 + k.kind);
        // The std::string makes this compare characters; two plain char pointers would be compared
        // by address.
        EXPECT_EQ(std::string(record.ClassName()), k.class_name) << k.kind;
        EXPECT_EQ(record.Offset(), 0x40u + k.kind);
        // The cast is unchecked and holds only while each class in the table derives from
        // CSymbolType. The null handed to the set must come back as the record's processor.
        EXPECT_EQ(static_cast<CSymbolType&>(record).processor, nullptr);
    }
    // Structures and unions answer the same class name, so this flag has to tell them apart.
    EXPECT_TRUE(
        static_cast<CStructureUnionClass&>(set.ForKind(dk_structure, 1)).structure_or_class);
    EXPECT_FALSE(static_cast<CStructureUnionClass&>(set.ForKind(dk_union, 1)).structure_or_class);
    // Three kinds share one class and two flags: an ordinary reference is the case where both are
    // false.
    const struct {
        DIEKind kind;
        bool pointer, rvalue;
    } pointers[] = {{dk_pointer_type, true, false},
                    {dk_reference_type, false, false},
                    {dk_rvalue_reftype, false, true}};
    for (const auto& p : pointers) {
        auto& r = static_cast<CPointerReference&>(set.ForKind(p.kind, 1));
        EXPECT_EQ(r.pointer, p.pointer) << p.kind;
        EXPECT_EQ(r.rvalue, p.rvalue) << p.kind;
    }
    // The codes are written as numbers, so renumbering the modifier constants fails here even if
    // the names still agree.
    const struct {
        DIEKind kind;
        int code;
    } modifiers[] = {{dk_const_type, 41},    {dk_volatile_type, 42}, {dk_saturated_type, 43},
                     {dk_circular_type, 44}, {dk_restrict_type, 45}, {dk_atomic_type, 46}};
    for (const auto& m : modifiers) {
        auto& r = static_cast<CModifierType&>(set.ForKind(m.kind, 1));
        EXPECT_EQ(r.modifier, m.code) << m.kind;
        // The set itself also holds the code of the latest modifier entry, beside the one in the
        // record.
        EXPECT_EQ(set.pending_modifier, m.code);
    }
    // The loop leaves 46 pending. An entry of another kind has to clear it, or the code would be
    // carried over to an entry that has no modifier.
    set.ForKind(dk_variable, 2);
    EXPECT_EQ(set.pending_modifier, CSymbolInfoSet::kNoModifier);
}

// Sets fields on one variable, asks for a second one and expects the absent values: null for the
// name, 0 for the type, value kind and line.
TEST(CSymbolInfoSet, AnUnnamedEntryAfterANamedOneHasNoName) {
    CSymbolInfoSet set(nullptr);
    auto& named = static_cast<CVariable&>(set.ForKind(dk_variable, 0x10));
    named.name = "counter";
    named.type = 0x30;
    named.value_kind = 2;
    named.SetDeclLine(7);
    // This hands back the same object, so from here on named also shows the cleared fields. A
    // caller must copy what it needs before asking for the next entry of the class.
    auto& next = static_cast<CVariable&>(set.ForKind(dk_variable, 0x20));
    EXPECT_EQ(&next, &named);
    EXPECT_EQ(next.name, nullptr);
    EXPECT_EQ(next.type, 0u);
    EXPECT_EQ(next.value_kind, 0);
    EXPECT_EQ(next.DeclLine(), 0u);
    EXPECT_FALSE(next.HasDeclFile());
    EXPECT_EQ(next.Offset(), 0x20u);

    // Reset gives the head of the offset and every absent value.
    auto& unit = static_cast<CCompileUnit&>(set.ForKind(dk_compile_unit, 0x0b));
    unit.name = "a.c";
    unit.low_pc = 0x100;
    unit.high_pc = 0x200;
    unit.stmt_list = 4;
    unit.address_ranges = {{1, 2}};
    unit.SetDeclFile(3);
    unit.SetDepth(0);
    // Reset returns the record it was called on, which lets further calls be chained to it.
    EXPECT_EQ(&unit.Reset(0x30), &unit);
    EXPECT_EQ(unit.Offset(), 0x30u);
    EXPECT_EQ(unit.DeclFile(), -1);
    EXPECT_FALSE(unit.HasDeclFile());
    // Depth 0 was set above and is a real depth, so the absent value has to be -1.
    EXPECT_EQ(unit.Depth(), -1);
    EXPECT_EQ(unit.name, nullptr);
    // The absent range is inverted, with low at all ones and high at 0, so a test for low below
    // high fails until both ends are set.
    EXPECT_EQ(unit.low_pc, ~std::uint64_t(0));
    EXPECT_EQ(unit.high_pc, 0u);
    EXPECT_EQ(unit.stmt_list, -1);
    EXPECT_EQ(unit.macro_offset, -1);
    EXPECT_EQ(unit.str_offsets_base, -1);
    // This field's absent value is 4, neither 0 nor -1, so clearing the record to zeros would not
    // do.
    EXPECT_EQ(unit.producer_kind, 4);
    EXPECT_TRUE(unit.address_ranges.empty());

    auto& base = static_cast<CBaseType&>(set.ForKind(dk_base_type, 0x40));
    // Sizes are absent at -1, which keeps a stated size of 0 distinct from no size.
    EXPECT_EQ(base.byte_size, -1);
    EXPECT_EQ(base.bit_size, -1);
    EXPECT_EQ(base.bit_scale, -1);
    auto& range = static_cast<CSubrange&>(set.ForKind(dk_subrange, 0x44));
    EXPECT_EQ(range.count, -1);
    EXPECT_EQ(range.bound_kind, 0);
    // Reset is called on the set's own record here, without ForKind, so no kind has filled in a
    // modifier and mc_none remains.
    EXPECT_EQ(set.modifier_type.Reset(0x48).ClassName(), std::string("CModifierType"));
    EXPECT_EQ(set.modifier_type.modifier, mc_none);
    auto& overlay = static_cast<COverlayBranch&>(set.ForKind(dk_overlay_branch, 0x50));
    EXPECT_EQ(overlay.overlay_id, -1);
    EXPECT_EQ(overlay.Value(), ~std::uint64_t(0));
    // SetDepth returns the record too, so the depth can be set in the same expression that fetches
    // it.
    CSymbolInfo& deep = set.ForKind(dk_variable, 0x60).SetDepth(40);
    EXPECT_EQ(deep.Depth(), 40);
}

// Address classes start at -1 for base types, type units and ignorable entries, and at 0 for the
// other kinds listed.
TEST(CSymbolInfoSet, AddressClassAndValueByClass) {
    CSymbolInfoSet set(nullptr);
    struct Case {
        DIEKind kind;
        std::int32_t address_class;
    };
    const Case cases[] = {{dk_base_type, -1}, {dk_type_unit, -1},  {dk_padding, -1},
                          {dk_invalid, -1},   {dk_function, 0},    {dk_overlay_branch, 0},
                          {dk_array, 0},      {dk_typedef, 0},     {dk_variable, 0},
                          {dk_label, 0},      {dk_pointer_type, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(set.ForKind(c.kind, 1).AddressClass(), c.address_class) << c.kind;
    // The fields are written straight to the set's records. A ForKind call for one of these kinds
    // before the checks would clear them again.
    set.variable.address_class = 7;
    set.label.address_class = 9;
    set.pointer_reference.address_class = 17;
    EXPECT_EQ(set.variable.AddressClass(), 7);
    EXPECT_EQ(set.label.AddressClass(), 9);
    EXPECT_EQ(set.pointer_reference.AddressClass(), 17);
    set.function.low_pc = 0x400;
    set.label.address = 0x404;
    set.constant.value = 12;
    // Value reads a different field in each class: low_pc for a function, address for a label,
    // value for a constant. A typedef has none of them and answers 0.
    EXPECT_EQ(set.function.Value(), 0x400u);
    EXPECT_EQ(set.label.Value(), 0x404u);
    EXPECT_EQ(set.constant.Value(), 12u);
    EXPECT_EQ(set.typedef_type.Value(), 0u);
    // Only the classes with an origin field answer HasOrigin.
    set.inlined_function.origin = 0x30;
    EXPECT_TRUE(set.inlined_function.HasOrigin());
    EXPECT_FALSE(set.typedef_type.HasOrigin());
}

// A set without a processor can still be built and hand out records; only Process needs one, and
// it throws.
TEST(CSymbolInfoSet, ProcessWithoutAProcessorIsAnInternalError) {
    CSymbolInfoSet set(nullptr);
    EXPECT_THROW(set.ForKind(dk_typedef, 1).Process(), std::logic_error);
}

TEST(CVariable, PrintsNoValueForAVariableWithoutLocationOrConstant) {
    CSymbolInfoSet set(nullptr);
    auto& v = static_cast<CVariable&>(set.ForKind(dk_variable, 0x10));
    std::ostringstream out;
    v.Print(out);
    // The offset is printed as eight hex digits, and value kind 0 as nv.
    EXPECT_EQ(out.str(), "00000010 nv");
    EXPECT_EQ(v.Value(), 0u);
    // The head's Print writes nothing.
    std::ostringstream none;
    set.ForKind(dk_typedef, 0x10).Print(none);
    EXPECT_EQ(none.str(), "");
}

} // namespace

namespace {

// The cases cover value kinds 0 to 3, printed as nv, cv, av and lv. An empty name is left out just
// as a null one is, and so is a reference of 0.
TEST(CVariable, PrintsItsOffsetNamesValueKindAndReferences) {
    struct Case {
        const char* name;
        const char* linkage;
        int value_kind;
        std::uint32_t spec, type;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, 0, 0, "0000002a nv"},
        {"", nullptr, 1, 0, 0, "0000002a cv"},
        {"count", nullptr, 2, 0, 0x3b, "0000002a \"count\" av type=0000003b"},
        {"count", "_Z5count", 3, 0x1c, 0, "0000002a \"count\" \"_Z5count\" lv spec=0000001c"},
    };
    symbols::CSymbolInfoSet set(nullptr);
    for (const Case& k : cases) {
        auto& v = static_cast<symbols::CVariable&>(set.ForKind(symbols::dk_variable, 0x2a));
        v.name = k.name;
        v.linkage_name = k.linkage;
        v.value_kind = k.value_kind;
        // The origin field is what appears after spec= in the output: 0x1c gives spec=0000001c.
        v.origin = k.spec;
        v.type = k.type;
        std::ostringstream out;
        v.Print(out);
        // Writing 255 after Print checks that the stream is back in decimal; if hex were left on,
        // the line would end in ff.
        out << ' ' << 255;
        EXPECT_EQ(out.str(), std::string(k.expected) + " 255");
    }
}

} // namespace
