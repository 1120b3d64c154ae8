// The parts of a type that its entry's children and modifier bits give: the modifiers, the
// parameters of a function or function type and the enumerators of an enumeration.

#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

int CDWARF::Modifiers(const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type))
        return 0;
    // A type another table made, or a target the version resolved, has none of this entry's.
    const CDWARFEntry* entry = entries_.At(EntryNumberOf(type.Index()));
    if (entry == nullptr || ((type.Index() & 1) != 0 && target_types_.count(type.Index()) != 0))
        return 0;
    return entry->qualifiers & 0x3f;
}

const char* CDWARF::QualifiedTagName(const TypeH& type) {
    const Guard guard(mutex_);
    const char* tag = TagName(type);
    CDWARFEntry* entry = *tag == '\0' ? nullptr : entryOfIndex(canonicalTarget(type).Index());
    if (entry == nullptr)
        return tag;
    return ScopeQualifiedName(*entry, tag);
}

const char* CDWARF::ScopeQualifiedName(CDWARFEntry& named, const char* name) {
    const Guard guard(mutex_);
    // A definition outside its scope (a type unit's, or a class defined after its namespace
    // declared it) is enclosed where its declaration is.
    CDWARFEntry* entry = &named;
    if (CDWARFEntry* declared = FollowSpecificationChain(entry))
        entry = declared;
    std::string text = name;
    entries_.ForEachAncestor(*entry, [&](const CDWARFEntry& scope) {
        const bool aggregate =
            scope.symbol_kind == CDWARFEntry::ek_tag &&
            (scope.type_kind == CDWARFEntry::tk_sc || scope.type_kind == CDWARFEntry::tk_union);
        if ((scope.symbol_kind != CDWARFEntry::ek_namespace && !aggregate) || *scope.name == '\0')
            return false;
        text = std::string(scope.name) + "::" + text;
        return true;
    });
    return text == name ? name : pool_.Intern(text.c_str());
}

std::vector<const CDWARFEntry*> CDWARF::parameterEntries(std::uint64_t index) {
    std::vector<const CDWARFEntry*> parameters;
    const CDWARFEntry* owner = entryOfIndex(index);
    if (owner != nullptr && owner->IsSynthetic())
        owner = entries_.At(owner->target);
    if (owner == nullptr)
        return parameters;
    entries_.ForEachChild(*owner, [&](const CDWARFEntry& child) {
        if (child.symbol_kind == CDWARFEntry::ek_parm)
            parameters.push_back(&child);
        return true;
    });
    return parameters;
}

std::vector<CDWARF::TypeH> CDWARF::ParameterTypes(const TypeH& type) {
    const Guard guard(mutex_);
    std::vector<TypeH> types;
    CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return types;
    const bool version1 = AsDWARF1() != nullptr;
    for (const CDWARFEntry* parameter : parameterEntries(type.Index())) {
        const TypeH parameter_type = TypeHandle(MakeHiSymHandle(*mux, parameter));
        types.push_back(version1 ? CanonicalTypeHandle(*mux, parameter_type) : parameter_type);
    }
    return types;
}

CDWARF::SymDeque CDWARF::Parameters(const SymH& function) {
    const Guard guard(mutex_);
    SymDeque parameters;
    if (CObjFileMux* mux = queryMux())
        for (const CDWARFEntry* parameter : parameterEntries(function.Index()))
            parameters.push_back(MakeHiSymHandle(*mux, parameter));
    return parameters;
}

CDWARF::SymDeque CDWARF::EnumMembers(const TypeH& type) {
    const Guard guard(mutex_);
    SymDeque members;
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(type) || Type(type) != bt_enum)
        return members;
    const CDWARFEntry* enumeration = entryOfIndex(canonicalTarget(type).Index());
    if (enumeration == nullptr)
        return members;
    entries_.ForEachChild(*enumeration, [&](const CDWARFEntry& child) {
        members.push_back(MakeHiSymHandle(*mux, &child));
        return true;
    });
    return members;
}

} // namespace symbols
