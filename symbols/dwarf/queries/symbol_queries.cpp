// The reader's answers about symbols and types: each takes a handle apart into its entry and
// reads the entry's fields. A bad handle gets the null answer of its kind, never an error.

#include <algorithm>
#include <set>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/symbol_processor.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"

namespace symbols {

CObjFileMux* CDWARF::queryMux() const {
    return objfile_ == nullptr ? nullptr : objfile_->OwningMux();
}

CDWARFEntry* CDWARF::entryOfIndex(std::uint64_t index) {
    return index == ~std::uint64_t(0) ? nullptr : entries_.At(EntryNumberOf(index));
}

CDWARF::TypeH CDWARF::canonicalTarget(const TypeH& type) {
    const TypeH target = SymbolTypeHandle(type);
    CObjFileMux* mux = queryMux();
    if (target.Owner() == 0 || mux == nullptr)
        return handles::NullHiTypeHandle();
    return CanonicalTypeHandle(*mux, target);
}

// --- Names.

const char* CDWARF::Name(const SymH& symbol) {
    return SymbolDisplayName(symbol, false);
}

const char* CDWARF::MangledName(const SymH& symbol) {
    return SymbolDisplayName(symbol, true);
}

int CDWARF::NameListSize() {
    const Guard guard(mutex_);
    return static_cast<int>(name_index_->AllNames().size());
}

std::vector<const char*> CDWARF::AllNames() {
    const Guard guard(mutex_);
    return name_index_->AllNames();
}

void CDWARF::SetPrintSymbolFull(bool on) {
    const Guard guard(mutex_);
    print_symbol_full_ = on;
}

// --- Symbol properties.

int CDWARF::AddressSpace(const SymH& symbol) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return -1;
    return entryOfIndex(symbol.Index())->address_space;
}

CDWARF::TypeH CDWARF::TypeHandle(const SymH& symbol) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (IsABadHandle(symbol) || mux == nullptr)
        return handles::NullHiTypeHandle();
    const std::uint64_t type = TypeIndexOfSymbol(symbol.Index());
    if (type == ~std::uint64_t(0) || EntryNumberOf(type) >= entries_.size())
        return handles::NullHiTypeHandle();
    // A function's type is the function type of its entry (whose return type is the type the
    // entry carries and whose parameters are its children), not its return type.
    CDWARFEntry* entry = entryOfIndex(symbol.Index());
    if (entry != nullptr && entry->symbol_kind == CDWARFEntry::ek_func)
        return MakeTypeHandle(*mux, MakeTypeIndex(entry, bt_func, 0));
    if (entry != nullptr)
        return declaredTypedef(*entry, MakeTypeHandle(*mux, type));
    return MakeTypeHandle(*mux, type);
}

CDWARF::OvlH CDWARF::OverlayOfEntry(const CDWARFEntry& entry) {
    const std::uint64_t id = offset_steps_.OverlayOf(entry.offset);
    if (id == ~std::uint64_t(0))
        return handles::NullOverlayHandle();
    return handles::MakeOverlayHandle(static_cast<std::uint32_t>(id));
}

bool CDWARF::InActiveOverlay(const CDWARFEntry& entry) {
    const std::uint64_t id = offset_steps_.OverlayOf(entry.offset);
    if (id == kAnyOverlay || id == ~std::uint64_t(0) || objfile_ == nullptr)
        return true;
    const OvlH overlay = handles::MakeOverlayHandle(static_cast<std::uint32_t>(id));
    const handles::OverlayAreaHandle area = objfile_->OverlayArea(overlay);
    if (objfile_->IsABadOverlayAreaHandle(area))
        return true;
    const OvlH mapped = objfile_->GetOverlay(area);
    return mapped == overlay || mapped == handles::AnyOverlayHandle();
}

CDWARF::OvlH CDWARF::Overlay(const SymH& symbol) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return handles::NullOverlayHandle();
    return OverlayOfEntry(*entryOfIndex(symbol.Index()));
}

bool CDWARF::IsNamespace(const SymH& symbol) {
    const Guard guard(mutex_);
    return !IsABadHandle(symbol) &&
           entryOfIndex(symbol.Index())->namespace_kind != CDWARFEntry::nk_none;
}

bool CDWARF::IsInlined(const SymH& symbol) {
    const Guard guard(mutex_);
    const CDWARFEntry* entry = entryOfIndex(symbol.Index());
    return entry != nullptr && entry->symbol_kind == CDWARFEntry::ek_func && entry->inlined != 0;
}

ObjFileExprPtr CDWARF::Value(const SymH& symbol) {
    const Guard guard(mutex_);
    bool needs_list = false;
    ObjFileExprPtr location = LocationOf(symbol, &needs_list, 0, false, 0);
    if (!location)
        return {};
    location->Rewind();
    const std::int32_t first = location->PeekKind();
    const bool plain = location->IsSimple();
    location->Rewind();
    if (first == CObjFileExpr::ok_end || first == CObjFileExpr::ok_invalid || !plain)
        return {};
    return location;
}

bool CDWARF::IsAValidLabelSymbol(const SymH& symbol) {
    const Guard guard(mutex_);
    if (IsABadHandle(symbol))
        return false;
    const CDWARFEntry& e = *entryOfIndex(symbol.Index());
    const bool labelled =
        e.symbol_kind == CDWARFEntry::ek_var || e.symbol_kind == CDWARFEntry::ek_func ||
        (e.symbol_kind == CDWARFEntry::ek_const && e.type_kind == CDWARFEntry::tk_label);
    return labelled && (e.value_kind == CDWARFEntry::vk_cv || e.value_kind == CDWARFEntry::vk_av);
}

std::uint64_t CDWARF::LowestStartAddress(CDWARFEntry& function) {
    const Guard guard(mutex_);
    if (entries_.Depth(function, false) == 1)
        return function.value;
    bool kept = function.value < function.value2;
    std::uint64_t lowest = kept ? function.value : ~std::uint64_t(0);
    entries_.Follow(function.index, function.next_sibling, &CDWARFEntry::next_sibling,
                    [&](const CDWARFEntry& sibling) {
                        if (sibling.IsSynthetic() && sibling.target == function.index &&
                            sibling.value < sibling.value2) {
                            lowest = kept ? std::min(lowest, sibling.value) : sibling.value;
                            kept = true;
                        }
                        return true;
                    });
    return kept ? lowest : function.value;
}

std::uint64_t CDWARF::HighestEndAddress(const CDWARFEntry& entry) {
    const Guard guard(mutex_);
    // As for the lowest start, an empty piece covers nothing and ends nothing.
    bool kept = entry.value < entry.value2;
    std::uint64_t highest = kept ? entry.value2 : 0;
    entries_.Follow(entry.index, entry.next_sibling, &CDWARFEntry::next_sibling,
                    [&](const CDWARFEntry& sibling) {
                        if (sibling.IsSynthetic() && sibling.target == entry.index &&
                            sibling.value < sibling.value2) {
                            highest = kept ? std::max(highest, sibling.value2) : sibling.value2;
                            kept = true;
                        }
                        return true;
                    });
    return kept ? highest : entry.value2;
}

std::uint64_t CDWARF::LabelAddrImpl(const SymH& symbol) {
    const Guard guard(mutex_);
    if (!IsAValidLabelSymbol(symbol))
        return ~std::uint64_t(0);
    CDWARFEntry& e = *entryOfIndex(symbol.Index());
    if (e.value_kind == CDWARFEntry::vk_av && e.symbol_kind == CDWARFEntry::ek_func)
        return LowestStartAddress(e);
    return e.value;
}

bool CDWARF::ShowsSize(const SymH& symbol) {
    const Guard guard(mutex_);
    return !IsABadHandle(symbol) && entryOfIndex(symbol.Index())->pending == CDWARFEntry::pk_bits;
}

CDWARF::SymH CDWARF::SymHandleFromIndex(std::uint64_t number) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (number >= entries_.size() || mux == nullptr)
        return handles::NullHiSymHandle();
    return MakeHiSymHandle(*mux, entries_.At(number));
}

CDWARF::SymH CDWARF::FirstLabel() {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr)
        return handles::NullHiSymHandle();
    // Only the lowest address of each space counts, the spaces in their order.
    for (const auto& space : processing_tables_->addresses) {
        if (space.second.empty())
            continue;
        const SortedVector<std::uint32_t>& numbers = space.second.begin()->second;
        if (!numbers.empty())
            return MakeHiSymHandle(*mux, entries_.At(*numbers.begin()));
    }
    return handles::NullHiSymHandle();
}

CDWARF::ListH CDWARF::OverlayedSymbols(const OvlH& overlay) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (objfile_ == nullptr || mux == nullptr || objfile_->IsABadOverlayHandle(overlay))
        return handles::NullHiSymListHandle();
    for (const OffsetStepMap::Entry& record : offset_steps_.entries) {
        if (record.value.overlay != overlay.Index())
            continue;
        const std::uint32_t number = resolver_.IndexOf(record.key);
        // An offset that resolves to no entry makes no list.
        if (number >= entries_.size())
            return handles::NullHiSymListHandle();
        return makeHandle<ListH>(*mux, std::uint64_t(number) << 8 | 0xfe);
    }
    return handles::NullHiSymListHandle();
}

CDWARF::TypeH CDWARF::ElementHandle(const TypeH& type) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(type))
        return handles::NullHiTypeHandle();
    const std::uint64_t element = ElementTypeIndex(type.Index());
    if (element == ~std::uint64_t(0))
        return handles::NullHiTypeHandle();
    const TypeH handle = MakeTypeHandle(*mux, element);
    return handle == type ? handles::NullHiTypeHandle() : handle;
}

int CDWARF::LookUp(const ScopeH& from, const ScopeH& to, const char* name, std::vector<SymH>& out,
                   int address_space) {
    const Guard guard(mutex_);
    if (IsABadHandle(from) || IsABadHandle(to))
        return 0;
    int found = 0;
    std::set<ScopeH> seen;
    // The one-scope look-ups of the walk take what their scopes declare from one look-up in
    // every scope, not one each: a walk from deep inside would cost its depth times the name's
    // entries.
    SymbolsByScope every{name, address_space};
    SymbolsByScope* const outer_walk = walk_symbols_;
    walk_symbols_ = &every;
    try {
        for (ScopeH scope = from; !IsABadHandle(scope) && scope != to && seen.insert(scope).second;
             scope = EnclosingScope(scope, false))
            found += LookUp(scope, name, out, address_space);
    } catch (...) {
        walk_symbols_ = outer_walk;
        throw;
    }
    walk_symbols_ = outer_walk;
    return found + LookUp(to, name, out, address_space);
}

// --- Type properties.

CHiSymbolTableTypes::BasicType CDWARF::Type(const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type))
        return bt_invalid;
    const int code = static_cast<int>(type.Index() >> 1 & 0x1f);
    if (code == bt_extended)
        if (const CDWARFEntry* entry = entryOfIndex(type.Index()))
            return static_cast<BasicType>(entry->type_kind + 10);
    return static_cast<BasicType>(code);
}

bool CDWARF::HasDSPTypes() {
    const Guard guard(mutex_);
    CSymbolProcessor* processor = context_ ? context_->Processor() : nullptr;
    return processor != nullptr && processor->HasDSPTypes();
}

bool CDWARF::IsDSPType(const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type))
        return false;
    const CDWARFEntry* entry = entryOfIndex(type.Index());
    return entry != nullptr && entry->type_kind >= CDWARFEntry::tk_shfract &&
           entry->type_kind <= CDWARFEntry::tk_ulaccum;
}

int CDWARF::AddressSpacePtrRef(const TypeH& type) {
    const Guard guard(mutex_);
    const CDWARFEntry* entry = entryOfIndex(type.Index());
    return entry == nullptr ? 0 : entry->pointer_space;
}

CDWARF::TypeH CDWARF::distinctTarget(const TypeH& type) {
    const Guard guard(mutex_);
    const TypeH target = canonicalTarget(type);
    return target == type ? handles::NullHiTypeHandle() : target;
}

CDWARF::TypeH CDWARF::ReferencedHandle(const TypeH& type) {
    return distinctTarget(type);
}

CDWARF::TypeH CDWARF::PointedToHandle(const TypeH& type) {
    return distinctTarget(type);
}

CDWARF::TypeH CDWARF::PointedMembHandle(const TypeH& type) {
    return distinctTarget(type);
}

CDWARF::TypeH CDWARF::ReturnTypeHandle(const TypeH& type) {
    return distinctTarget(type);
}

bool CDWARF::IsUnion(const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type) || Type(type) != bt_SUC)
        return false;
    const CDWARFEntry* entry = entryOfIndex(canonicalTarget(type).Index());
    return entry != nullptr && entry->type_kind == CDWARFEntry::tk_union;
}

const char* CDWARF::TagName(const TypeH& type) {
    const Guard guard(mutex_);
    if (IsABadHandle(type))
        return EmptyText();
    const BasicType kind = Type(type);
    if (kind != bt_enum && kind != bt_SUC)
        return EmptyText();
    const CDWARFEntry* entry = entryOfIndex(canonicalTarget(type).Index());
    if (entry == nullptr || entry->symbol_kind != CDWARFEntry::ek_tag || entry->name == nullptr ||
        *entry->name == '\0')
        return EmptyText();
    return entry->name;
}

CDWARF::SymH CDWARF::EnumElement(const TypeH& type, std::uint64_t value) {
    const Guard guard(mutex_);
    CObjFileMux* mux = queryMux();
    if (mux == nullptr || IsABadHandle(type) || Type(type) != bt_enum)
        return handles::NullHiSymHandle();
    const CDWARFEntry* enumeration = entryOfIndex(canonicalTarget(type).Index());
    if (enumeration == nullptr)
        return handles::NullHiSymHandle();
    const CDWARFEntry* found = nullptr;
    entries_.ForEachChild(*enumeration, [&](const CDWARFEntry& child) {
        if (child.value != value)
            return true;
        found = &child;
        return false;
    });
    return found == nullptr ? handles::NullHiSymHandle() : MakeHiSymHandle(*mux, found);
}

CDWARF::TypeH CDWARF::MakeBasicTypeHandle(int, int, int, int) {
    return handles::NullHiTypeHandle();
}

CDWARF::TypeH CDWARF::MakePtrHandleFrom(const TypeH&, int) {
    return handles::NullHiTypeHandle();
}

CDWARF::TypeH CDWARF::MakeRefHandleFrom(const TypeH&, int) {
    return handles::NullHiTypeHandle();
}

void CDWARF::ResetCaches() {
    const Guard guard(mutex_);
    resolver_.Forget();
    ResetSymbolTypeCache();
}

std::string CDWARF::IndentText(int level) {
    std::string text;
    for (int i = 0; i < level; ++i)
        text += "   ";
    return text;
}

} // namespace symbols
