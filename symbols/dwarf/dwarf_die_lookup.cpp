#include <algorithm>
#include <unordered_set>

#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

CDWARFEntry* CDWARF::findSynthetic(std::uint32_t offset) {
    temp_s* workspace = TempState();
    if (workspace == nullptr)
        return nullptr;
    const int store = offset < 0x90000000u   ? 1
                      : offset < 0xA0000000u ? 2
                      : offset < 0xB0000000u ? 3
                                             : 4;
    for (auto& keyed : workspace->synthetic[store]) {
        CDWARFEntryList& list = keyed.second;
        const auto at = std::lower_bound(
            list.begin(), list.end(), offset,
            [](const CDWARFEntry& e, std::uint32_t wanted) { return e.offset < wanted; });
        if (at != list.end() && at->offset == offset)
            return &*at;
    }
    return nullptr;
}

CDWARFEntry* CDWARF::FindDIE(std::uint32_t offset, bool position_reader) {
    const Guard guard(mutex_);
    if (!load_finished_ && offset >= kSyntheticOffsetBase)
        return findSynthetic(offset);
    CDWARFEntry* entry = entries_.At(resolver_.IndexOf(offset));
    if (entry != nullptr && position_reader && !entry->IsSynthetic())
        die_reader_->Seek(entry->offset);
    return entry;
}

CDWARFEntry* CDWARF::FollowSpecificationChain(CDWARFEntry* entry) {
    const Guard guard(mutex_);
    if (entry == nullptr)
        return nullptr;
    if (entry->IsSynthetic()) {
        entry = entries_.At(entry->target);
        if (entry == nullptr)
            return nullptr;
    }
    // A reference that names no entry ends the chain, and so does one back to an entry already
    // met: the last entry reached is the answer.
    std::unordered_set<const CDWARFEntry*> visited{entry};
    CDWARFEntry* last = entry;
    bool stepped = false;
    for (std::size_t steps = entries_.size(); steps != 0; --steps) {
        if (!die_reader_->Seek(last->offset) ||
            !die_reader_->FindAnyAttribute(OriginAttributeCodes))
            break;
        const std::uint64_t reference = die_reader_->ReadReference();
        if (reference > 0xFFFFFFFFu)
            break;
        CDWARFEntry* next = FindDIE(static_cast<std::uint32_t>(reference), false);
        if (next == nullptr || !visited.insert(next).second)
            break;
        last = next;
        stepped = true;
    }
    return stepped ? last : nullptr;
}

void CDWARF::CollectNamespacePath(const CDWARFEntry& entry, std::vector<const char*>& names) {
    const Guard guard(mutex_);
    std::unordered_set<const CDWARFEntry*> visited;
    entries_.ForEachAncestor(entry, [&](const CDWARFEntry& e) {
        if (e.namespace_kind == 0 || !visited.insert(&e).second)
            return false;
        names.push_back(e.name);
        return true;
    });
}

} // namespace symbols
