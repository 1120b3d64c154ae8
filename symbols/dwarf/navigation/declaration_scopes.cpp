// The reader's answers about where things are declared: the scope that declares a symbol, and
// the frame base of the function active at an address (the scope at the address:
// scopes/scope_at_address.cpp).
//
// The declaration scope of a member follows its references (specification, abstract origin,
// member); a reference chain that comes back to an entry already met ends with no scope.

#include <set>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoScopeIndex = ~std::uint64_t(0);

// The codes of the references by which a member names where it is declared, in the order the
// index of the one found reports.
const DIEAttribute kMemberScopeReferences[] = {at_member, at_specification, at_abstract_origin};

} // namespace

std::uint64_t CDWARF::DeclarationScopeIndex(CDWARFEntry* entry, CDWARFEntry* partner) {
    const Guard guard(mutex_);
    std::set<const CDWARFEntry*> visited;
    return declarationScopeIndex(entry, partner, visited);
}

std::uint64_t CDWARF::declarationScopeIndex(CDWARFEntry* entry, CDWARFEntry* partner,
                                            std::set<const CDWARFEntry*>& visited) {
    if (entry == nullptr || !visited.insert(entry).second)
        return kNoScopeIndex;
    switch (entry->symbol_kind) {
    case CDWARFEntry::ek_const:
        return entry->class_member != 0 ? memberScopeIndex(*entry, visited)
                                        : ParentScopeIndex(entry);
    case CDWARFEntry::ek_var:
    case CDWARFEntry::ek_func: {
        if (entry->class_member == 0)
            return ParentScopeIndex(entry);
        if (partner == nullptr)
            return memberScopeIndex(*entry, visited);
        const CDWARFEntry* parent = entries_.At(entry->parent);
        if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_src_file)
            return ParentScopeIndex(partner);
        return ParentScopeIndex(entry);
    }
    case CDWARFEntry::ek_enum_memb: {
        const CDWARFEntry* enumeration = entries_.At(entry->parent);
        if (enumeration != nullptr && enumeration->enum_flag != 0)
            return ParentScopeIndex(entry);
        return ParentScopeIndex(enumeration);
    }
    case CDWARFEntry::ek_typedef: {
        // The abstract description of a member function defined outside its class (what a
        // constructor's or an optimised copy's origin is) is declared where its own
        // references lead, as the function is.
        const CDWARFEntry* parent = entries_.At(entry->parent);
        if (entry->type_kind == CDWARFEntry::tk_func && parent != nullptr &&
            parent->symbol_kind != CDWARFEntry::ek_tag)
            return memberScopeIndex(*entry, visited);
        return ParentScopeIndex(entry);
    }
    case CDWARFEntry::ek_tag:
    case CDWARFEntry::ek_parm:
    case CDWARFEntry::ek_suc_memb:
        return ParentScopeIndex(entry);
    default:
        return kNoScopeIndex;
    }
}

std::uint64_t CDWARF::memberScopeIndex(CDWARFEntry& member, std::set<const CDWARFEntry*>& visited) {
    CDWARFEntry* entry = &member;
    if (entry->IsMadeInstance() && entry->symbol_kind == CDWARFEntry::ek_func)
        if (CDWARFEntry* origin = entries_.At(entry->target))
            entry = origin;
    if (entry->inlined != 0)
        return ParentScopeIndex(entry);
    // An in-class declaration with out-of-class definitions is declared in its class.
    StaticDefinitionsOf(*entry);
    if (proxy_to_static_.count(entry->index) != 0) {
        const CDWARFEntry* cls = entries_.At(entry->parent);
        return cls == nullptr ? kNoScopeIndex : ScopeIndexOfEntry(*cls, sc_class);
    }
    if (entry->class_member != 0)
        if (CDWARFEntry* proxy = ProxyOf(*entry)) {
            const CDWARFEntry* cls = entries_.At(proxy->parent);
            if (cls != nullptr && cls->symbol_kind == CDWARFEntry::ek_tag &&
                entries_.Find(const_cast<CDWARFEntry*>(cls), CDWARFEntry::ek_src_file) ==
                    entries_.Find(entry, CDWARFEntry::ek_src_file))
                return ScopeIndexOfEntry(*cls, sc_class);
        }
    if (!entry->IsSynthetic() && die_reader_->Seek(entry->offset)) {
        std::uint32_t which = 3;
        if (die_reader_->FindAttributeIndex(kMemberScopeReferences, which) && which < 3) {
            const std::uint64_t reference = die_reader_->ReadReference();
            CDWARFEntry* referenced = reference > 0xFFFFFFFFu
                                          ? nullptr
                                          : FindDIE(static_cast<std::uint32_t>(reference), false);
            if (referenced == nullptr)
                return kNoScopeIndex;
            if (which == 0)
                return ScopeIndexOfEntry(*referenced, sc_class);
            return declarationScopeIndex(referenced, nullptr, visited);
        }
    }
    return ParentScopeIndex(entry);
}

CDWARF::ScopeH CDWARF::EnclosingScope(const SymH& symbol) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(symbol))
        return handles::NullHiScopeHandle();
    const std::uint64_t index = DeclarationScopeIndex(entryOfIndex(symbol.Index()), nullptr);
    return index == kNoScopeIndex ? handles::NullHiScopeHandle() : MakeScopeHandle(*mux, index);
}

// --- By address.

ObjFileExprPtr CDWARF::FrameBaseImpl(std::uint64_t address) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    const std::uint64_t index = ScopeIndexAtAddress(address);
    const CDWARFEntry* entry = entryOfIndex(index);
    if (mux == nullptr || entry == nullptr)
        return {};
    SymH function;
    if (entry->symbol_kind == CDWARFEntry::ek_func) {
        function = MakeHiSymHandle(*mux, entry);
    } else if (entry->symbol_kind == CDWARFEntry::ek_lexblk) {
        const ScopeH scope = FuncScope(MakeScopeHandle(*mux, ScopeIndexOfEntry(*entry, sc_block)));
        const CDWARFEntry* outer = IsABadHandle(scope) || scope == handles::GlobalScopeHandle()
                                       ? nullptr
                                       : entryOfIndex(scope.Index());
        if (outer == nullptr)
            return {};
        function = MakeSymbolHandle(*mux, std::uint64_t(outer->index) << 8 |
                                              std::uint64_t(KindCodeOf(outer->type_kind)) << 3 |
                                              std::uint64_t(SymbolClassOf(CDWARFEntry::ek_func)));
    } else {
        return {};
    }
    bool needs_list = false;
    return LocationOf(function, &needs_list, address, true, 0);
}

} // namespace symbols
