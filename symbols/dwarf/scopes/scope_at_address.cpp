// The scope that holds a code address (the search of the reader's address-to-scope maps) and the
// scope around a scope.

#include "symbols/dwarf/dwarf_reader.h"

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoScopeAtAddress = ~std::uint64_t(0);
// The overlay identifiers that name no overlay: none at all, and the code outside overlays.
constexpr std::uint32_t kNoScopeOverlay = 0xFFFFFFFFu;
constexpr std::uint32_t kCodeOutsideScopeOverlays = 0x80000000u;
// How many ancestors the walk to a block's compile unit passes at most.
constexpr std::size_t kMaxEntryDepth = 1u << 16;

// A record that stands for a range of overlaid code rather than for a scope.
bool MarksOverlaidScopes(const CDWARF::AddressScopeRecord& record) {
    return record.entry == nullptr || record.entry->index == ~std::uint32_t(0);
}

} // namespace

std::uint64_t CDWARF::ScopeIndexInMap(SortedVector<AddressScopeRecord>& map, std::uint64_t address,
                                      bool overlays) {
    if (map.empty())
        return kNoScopeAtAddress;
    auto at = map.lower_bound(address);
    if (at == map.end()) {
        --at;
        if (!MarksOverlaidScopes(*at) && address >= at->entry->value2)
            return kNoScopeAtAddress;
    } else if (at->start != address) {
        if (at == map.begin())
            return kNoScopeAtAddress;
        --at;
    }
    if (MarksOverlaidScopes(*at))
        return overlays ? ScopeIndexInOverlayAt(address) : kNoScopeAtAddress;
    return ScopeIndexOfAddressRecord(address, *at);
}

std::uint64_t CDWARF::ScopeIndexInOverlayAt(std::uint64_t address) {
    CObjFile* file = OwningObjFile();
    if (file == nullptr || !file->HasOverlays())
        return kNoScopeAtAddress;
    const handles::OverlayAreaHandle area =
        file->OverlayArea(TargetAddress(address, TargetAddress::kind_64));
    if (area == handles::NullOverlayAreaHandle() || area == handles::AnyOverlayAreaHandle())
        return kNoScopeAtAddress;
    const std::uint32_t key = handles::HandleId(file->GetOverlay(area));
    if (key == kNoScopeOverlay || key == kCodeOutsideScopeOverlays)
        return kNoScopeAtAddress;
    // The overlay's own map holds no further overlay marks to follow.
    return ScopeIndexInMap(OverlayAddressScopeMap(key), address, false);
}

std::uint64_t CDWARF::ScopeIndexAtAddress(std::uint64_t address) {
    const Guard guard(mutex_);
    return ScopeIndexInMap(addr_scope_, address, true);
}

CDWARF::ScopeH CDWARF::ScopeHandleImpl(std::uint64_t address) {
    const Guard guard(mutex_);
    const std::uint64_t index = ScopeIndexAtAddress(address);
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (index == kNoScopeAtAddress || mux == nullptr)
        return handles::NullHiScopeHandle();
    return MakeScopeHandle(*mux, index);
}

CDWARF::ScopeH CDWARF::EnclosingScope(const ScopeH& scope, bool /*lexical*/) {
    const Guard guard(mutex_);
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    // The two special scopes, all scopes and the global scope, have none around them.
    if (mux == nullptr || IsABadHandle(scope) || scope == handles::GlobalScopeHandle() ||
        scope == handles::AllScopesHandle())
        return handles::NullHiScopeHandle();
    const CDWARFEntry* rec = entries_.At(EntryNumberOf(scope.Index()));
    if (rec == nullptr || rec->offset == ~std::uint32_t(0))
        return handles::NullHiScopeHandle();
    const CDWARFEntry* parent = entries_.At(rec->parent);
    // The file scope of a compile unit: that of the first unit of its name.
    const auto fileScopeOf = [&](const CDWARFEntry& unit) {
        const CDWARFEntry* first = firstSourceFileEntry(unit.name);
        return first == nullptr ? handles::NullHiScopeHandle()
                                : MakeHiScopeHandle(*mux, first, sc_file);
    };
    ScopeH candidate = handles::GlobalScopeHandle();
    if (parent == nullptr) {
        // Above the compile units lies the global scope.
    } else if (rec->symbol_kind == CDWARFEntry::ek_func &&
               parent->symbol_kind == CDWARFEntry::ek_src_file) {
        // A member function defined at file level is taken lexically, in its unit's file scope.
        candidate = fileScopeOf(*parent);
    } else {
        if (rec->symbol_kind == CDWARFEntry::ek_alexblk) {
            for (std::size_t step = 0; parent != nullptr && step < kMaxEntryDepth &&
                                       parent->symbol_kind != CDWARFEntry::ek_src_file;
                 ++step)
                parent = entries_.At(parent->parent);
            if (parent == nullptr || parent->symbol_kind != CDWARFEntry::ek_src_file)
                return handles::NullHiScopeHandle();
        }
        switch (parent->symbol_kind) {
        case CDWARFEntry::ek_tag:
            candidate = MakeHiScopeHandle(*mux, parent, sc_class);
            break;
        case CDWARFEntry::ek_func:
            candidate = MakeHiScopeHandle(*mux, parent, sc_func);
            break;
        case CDWARFEntry::ek_typedef:
            candidate = parent->type_kind == CDWARFEntry::tk_func
                            ? MakeHiScopeHandle(*mux, parent, sc_func)
                            : handles::NullHiScopeHandle();
            break;
        case CDWARFEntry::ek_lexblk:
            candidate = MakeHiScopeHandle(*mux, parent, sc_block);
            break;
        case CDWARFEntry::ek_src_file:
            candidate = fileScopeOf(*parent);
            break;
        default:
            candidate = handles::GlobalScopeHandle();
            break;
        }
    }
    return candidate == scope ? handles::NullHiScopeHandle() : candidate;
}

} // namespace symbols
