/*
 * Keeps one reusable record per information class and picks the one that describes an entry kind.
 * The constructor clears the records and hands them the shared processor. After that, ForKind
 * resets the chosen record to the entry's offset and sets the fields that follow from the kind
 * alone. The reference it returns is to a member of the set, so a later call that picks the same
 * record overwrites it: consume a record before asking for another of its class.
 */
#include "symbols/dwarf/entries/symbol_info_set.h"

namespace symbols {

CSymbolInfoSet::CSymbolInfoSet(CSymbolProcessor* processor) {
    // Each record member of the set stands in this list. A record added to the class must be added
    // here too, or it never gets its processor.
    CSymbolType* const all[] = {&array_type,        &structure_union_class,
                                &compile_unit,      &enumeration_type,
                                &formal_parm,       &function,
                                &variable,          &label,
                                &lexical_block,     &member,
                                &pointer_reference, &function_type,
                                &typedef_type,      &unspecified_parms,
                                &inheritance,       &inlined_function,
                                &namespace_info,    &subrange,
                                &pointer_to_member, &base_type,
                                &unspecified_type,  &constant,
                                &enumerator,        &overlay_branch,
                                &call_site,         &call_site_parm,
                                &modifier_type,     &type_unit,
                                &ignorable};
    for (CSymbolType* record : all) {
        // Offset 0 is only a starting value. ForKind resets with the real offset but does not
        // store the processor again.
        record->Reset(0);
        record->processor = processor;
    }
}

CSymbolInfo& CSymbolInfoSet::ForKind(DIEKind kind, std::uint32_t offset) {
    // Put back first, so that a code does not outlive its entry: a const type leaves 41, and a
    // variable after it must leave 40.
    pending_modifier = kNoModifier;
    CSymbolInfo* record = &ignorable;
    switch (kind) {
    case dk_array:
        record = &array_type;
        break;
    case dk_class:
    case dk_structure:
    case dk_union:
        // This record is reset before its flag is written, and the common reset below passes it
        // by, so nothing touches the flag afterwards.
        structure_union_class.Reset(offset);
        structure_union_class.structure_or_class = kind != dk_union;
        record = &structure_union_class;
        break;
    case dk_compile_unit:
        record = &compile_unit;
        break;
    case dk_enum_type:
        record = &enumeration_type;
        break;
    case dk_enum_memb:
        record = &enumerator;
        break;
    case dk_formal_parm:
        record = &formal_parm;
        break;
    case dk_function:
        record = &function;
        break;
    case dk_variable:
        record = &variable;
        break;
    case dk_label:
        record = &label;
        break;
    case dk_block:
    case dk_catch_block_type:
    case dk_try_block:
        record = &lexical_block;
        break;
    case dk_member:
        record = &member;
        break;
    case dk_pointer_type:
    case dk_reference_type:
    case dk_rvalue_reftype:
        pointer_reference.Reset(offset);
        // A pointer gives true and false for the two flags, an rvalue reference false and true,
        // and a plain reference false and false.
        pointer_reference.pointer = kind == dk_pointer_type;
        pointer_reference.rvalue = kind == dk_rvalue_reftype;
        record = &pointer_reference;
        break;
    case dk_function_type:
        record = &function_type;
        break;
    case dk_typedef:
        record = &typedef_type;
        break;
    case dk_unsp_parms:
        record = &unspecified_parms;
        break;
    case dk_inheritance:
        record = &inheritance;
        break;
    case dk_inlined_function:
        record = &inlined_function;
        break;
    case dk_namespace:
        record = &namespace_info;
        break;
    case dk_subrange:
        record = &subrange;
        break;
    case dk_ptr_to_member:
        record = &pointer_to_member;
        break;
    case dk_base_type:
        record = &base_type;
        break;
    case dk_unspecified_type:
        record = &unspecified_type;
        break;
    case dk_constant:
        record = &constant;
        break;
    case dk_const_type:
    case dk_volatile_type:
    case dk_saturated_type:
    case dk_circular_type:
    case dk_restrict_type:
    case dk_atomic_type: {
        static constexpr struct {
            DIEKind kind;
            int code;
        } codes[] = {{dk_const_type, 41},    {dk_volatile_type, 42}, {dk_saturated_type, 43},
                     {dk_circular_type, 44}, {dk_restrict_type, 45}, {dk_atomic_type, 46}};
        // One row matches, as the table holds the same six kinds as the case labels:
        // dk_restrict_type gives 45. A label without a row would leave kNoModifier.
        for (const auto& c : codes)
            if (c.kind == kind)
                pending_modifier = c.code;
        record = &modifier_type;
        break;
    }
    case dk_overlay_branch:
        record = &overlay_branch;
        break;
    case dk_call_site:
        record = &call_site;
        break;
    case dk_call_site_parm:
        record = &call_site_parm;
        break;
    case dk_type_unit:
        record = &type_unit;
        break;
    default:
        break;
    }
    if (record != &structure_union_class && record != &pointer_reference)
        record->Reset(offset);
    // Stored after the reset for the same reason as the flags above.
    if (record == &modifier_type)
        modifier_type.modifier = pending_modifier;
    return *record;
}

} // namespace symbols
