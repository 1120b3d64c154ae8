// The scope that holds a code address: the search of the reader's address-to-scope maps.

#include "symbols/dwarf/dwarf_reader.h"

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"

namespace symbols {

namespace {

constexpr std::uint64_t kNoScopeAtAddress = ~std::uint64_t(0);
// The overlay identifiers that name no overlay: none at all, and the code outside overlays.
constexpr std::uint32_t kNoScopeOverlay = 0xFFFFFFFFu;
constexpr std::uint32_t kCodeOutsideScopeOverlays = 0x80000000u;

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
        if (!MarksOverlaidScopes(*at) && address >= at->end)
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

} // namespace symbols
