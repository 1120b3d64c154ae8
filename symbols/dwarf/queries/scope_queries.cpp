// The reader's answers about scopes: the scope of a symbol, the symbol, type, file and overlay of
// a scope, and its start and end addresses. The global scope has no entry: every query answers
// it with its null result.

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

namespace {

bool IsGlobalScopeHandle(const handles::HiScopeHandle& scope) {
    return scope == handles::GlobalScopeHandle();
}

} // namespace

bool CDWARF::IsClassScopeEntry(const CDWARFEntry& entry) {
    switch (entry.type_kind) {
    case CDWARFEntry::tk_sc:
        return true;
    case CDWARFEntry::tk_union:
        return entry.name != nullptr && *entry.name != '\0';
    case CDWARFEntry::tk_enum:
        return entry.enum_flag != 0;
    default:
        return false;
    }
}

CDWARF::ScopeH CDWARF::ScopeHandle(const SymH& symbol) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(symbol))
        return handles::NullHiScopeHandle();
    const CDWARFEntry* entry = entryOfIndex(symbol.Index());
    const SymbolKind kind = Kind(symbol);
    if (kind == sk_func)
        return MakeHiScopeHandle(*mux, entry, sc_func);
    const TypeH type = TypeHandle(symbol);
    const BasicType type_kind = Type(type);
    if ((kind == sk_typedef || kind == sk_SUC_memb) && type_kind == bt_SUC)
        return MakeHiScopeHandle(*mux, entryOfIndex(type.Index()), sc_class);
    if (kind == sk_tag && (type_kind == bt_SUC || (type_kind == bt_enum && entry->enum_flag != 0)))
        return MakeHiScopeHandle(*mux, entry, sc_class);
    return handles::NullHiScopeHandle();
}

CDWARF::SymH CDWARF::SymHandle(const ScopeH& scope) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(scope) || IsGlobalScopeHandle(scope))
        return handles::NullHiSymHandle();
    const ScopeKind kind = Kind(scope);
    if (kind != sc_class && kind != sc_func)
        return handles::NullHiSymHandle();
    return MakeHiSymHandle(*mux, entryOfIndex(scope.Index()));
}

CDWARF::TypeH CDWARF::TypeHandle(const ScopeH& scope) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(scope) || IsGlobalScopeHandle(scope))
        return handles::NullHiTypeHandle();
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (entry == nullptr)
        return handles::NullHiTypeHandle();
    const ScopeKind kind = Kind(scope);
    if (kind == sc_func || (kind == sc_class && entry->namespace_kind == CDWARFEntry::nk_none))
        return CanonicalTypeHandle(*mux, MakeHiTypeHandle(*mux, entry));
    return handles::NullHiTypeHandle();
}

bool CDWARF::IsNamespace(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (IsABadHandle(scope) || IsGlobalScopeHandle(scope) || Kind(scope) != sc_class)
        return false;
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    return entry != nullptr && entry->namespace_kind != CDWARFEntry::nk_none;
}

CDWARF::FileH CDWARF::FileIndex(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (IsABadHandle(scope) || IsGlobalScopeHandle(scope) || Kind(scope) != sc_file)
        return handles::NullFileHandle();
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (entry == nullptr)
        return handles::NullFileHandle();
    const int number = file_table_->IndexOfKey(entry->offset);
    return number >= 0 ? file_table_->HandleAt(number) : file_table_->Index(entry->name);
}

const char* CDWARF::FileName(const ScopeH& scope) {
    const Guard guard(mutex_);
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (entry == nullptr || entry->symbol_kind != CDWARFEntry::ek_src_file)
        return nullptr;
    return entry->name;
}

CDWARF::ScopeH CDWARF::FileScope(const ScopeH& scope) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    CDWARFEntry* entry = entryOfIndex(scope.Index());
    CDWARFEntry* unit = entry == nullptr ? nullptr : entries_.Find(entry, CDWARFEntry::ek_src_file);
    CDWARFEntry* first = unit == nullptr ? nullptr : firstSourceFileEntry(unit->name);
    if (mux == nullptr || first == nullptr)
        return handles::NullHiScopeHandle();
    return MakeHiScopeHandle(*mux, first, sc_file);
}

CDWARF::ScopeH CDWARF::FileScope(const FileH& file) {
    const Guard guard(mutex_);
    const char* name = (*file_table_)[file];
    return FileScope(name);
}

CDWARF::ScopeH CDWARF::FuncScope(const ScopeH& scope) {
    return CHiSymbolTable::FuncScope(scope);
}

CDWARF::OvlH CDWARF::Overlay(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (IsABadHandle(scope) || IsGlobalScopeHandle(scope))
        return handles::NullOverlayHandle();
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    return entry == nullptr ? handles::NullOverlayHandle() : OverlayOfEntry(*entry);
}

std::uint64_t CDWARF::StartAddrImpl(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (IsABadHandle(scope) || IsGlobalScopeHandle(scope))
        return 0;
    const ScopeKind kind = Kind(scope);
    CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (kind == sc_file || kind == sc_class || entry == nullptr)
        return 0;
    const CDWARFEntry* parent = entries_.At(entry->parent);
    if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_src_file)
        return entry->value;
    return LowestStartAddress(*entry);
}

std::uint64_t CDWARF::EndAddrImpl(const ScopeH& scope) {
    const Guard guard(mutex_);
    if (IsABadHandle(scope) || IsGlobalScopeHandle(scope))
        return 0;
    const ScopeKind kind = Kind(scope);
    if (kind == sc_file)
        return 0;
    if (kind == sc_class)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(Size(TypeHandle(scope))));
    const CDWARFEntry* entry = entryOfIndex(scope.Index());
    if (entry == nullptr)
        return 0;
    const CDWARFEntry* parent = entries_.At(entry->parent);
    if (parent != nullptr && parent->symbol_kind == CDWARFEntry::ek_src_file)
        return entry->value2;
    return HighestEndAddress(*entry);
}

} // namespace symbols
