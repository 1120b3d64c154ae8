#pragma once

// The records the entry reader fills, one of each information class, reused for every entry of
// its kind: a record is valid from the moment its reader has filled it until the processor has
// consumed it. The set also chooses the record of an entry kind, with what the kind alone says
// (union or not, pointer, rvalue reference, the modifier).

#include <cstdint>

#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/processor/symbol_info.h"

namespace symbols {

class CSymbolInfoSet {
public:
    // The modifier code of an entry that is no modifier type.
    static constexpr int kNoModifier = 40;

    // Every record's processor is the one given (it may be null).
    explicit CSymbolInfoSet(CSymbolProcessor* processor);
    CSymbolInfoSet(const CSymbolInfoSet&) = delete;
    CSymbolInfoSet& operator=(const CSymbolInfoSet&) = delete;

    // The record for an entry of the kind at the offset, reset to describe it, with the kind's
    // own fields set; the modifier code of the kind is left as the pending code.
    CSymbolInfo& ForKind(DIEKind kind, std::uint32_t offset);

    CArrayType array_type;
    CStructureUnionClass structure_union_class;
    CCompileUnit compile_unit;
    CEnumerationType enumeration_type;
    CFormalParm formal_parm;
    CFunction function;
    CVariable variable;
    CLabel label;
    CLexicalBlock lexical_block;
    CMember member;
    CPointerReference pointer_reference;
    CFunctionType function_type;
    CTypedef typedef_type;
    CUnspecifiedParms unspecified_parms;
    CInheritance inheritance;
    CInlinedFunction inlined_function;
    CNamespace namespace_info;
    CSubrange subrange;
    CPointerToMember pointer_to_member;
    CBaseType base_type;
    CUnspecifiedType unspecified_type;
    CConstant constant;
    CEnumerator enumerator;
    COverlayBranch overlay_branch;
    CCallSite call_site;
    CCallSiteParm call_site_parm;
    CModifierType modifier_type;
    // Set before each entry is read: kNoModifier unless the entry is a modifier type.
    int pending_modifier = kNoModifier;
    CTypeUnit type_unit;
    CIgnorable ignorable;
};

} // namespace symbols
