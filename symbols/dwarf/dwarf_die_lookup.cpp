#include <algorithm>
#include <iterator>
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
    auto& runs = workspace->synthetic[store];
    const auto in = [offset](auto& list) -> CDWARFEntry* {
        const auto at = std::lower_bound(
            list.begin(), list.end(), offset,
            [](const CDWARFEntry& e, std::uint32_t wanted) { return e.offset < wanted; });
        return at != list.end() && at->offset == offset ? &*at : nullptr;
    };
    // The members made for unnamed members, keyed as the runs are.
    if (store == 4) {
        auto group = workspace->pending_members.upper_bound(offset);
        if (group != workspace->pending_members.begin())
            if (CDWARFEntry* found = in(std::prev(group)->second.entries))
                return found;
    }
    // A run is keyed by the first number its copies drew, so the run holding an offset is
    // normally the last one keyed at or below it; the others are searched only when it is not.
    auto run = runs.upper_bound(offset);
    if (run != runs.begin()) {
        if (CDWARFEntry* found = in(std::prev(run)->second))
            return found;
    }
    for (auto& keyed : runs)
        if (CDWARFEntry* found = in(keyed.second))
            return found;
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
