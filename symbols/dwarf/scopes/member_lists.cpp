// The member lists of structures, unions and classes: each member (or base member) of a class
// once, however many definition parts describe the class, through the class's member set, with
// what was delivered kept in the reader's members cache for later asks.

#include <algorithm>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/reader_processing.h"

namespace symbols {

namespace {

constexpr std::uint32_t kMostListedCount = 31;

bool IsStructuredTag(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_tag &&
           (e.type_kind == CDWARFEntry::tk_sc || e.type_kind == CDWARFEntry::tk_union);
}

} // namespace

CDWARF::ListH CDWARF::SUCMembersHandle(const TypeH& type) {
    return MembersListHandle(type, false);
}

CDWARF::ListH CDWARF::SUCBaseMembersHandle(const TypeH& type) {
    return MembersListHandle(type, true);
}

std::vector<std::uint32_t> CDWARF::DefinitionParts(const CDWARFEntry& tag) {
    const Guard guard(mutex_);
    if (structure_equivalence_)
        for (const auto& named : structure_equivalence_->classes)
            for (const SortedVector<std::uint32_t>& group : named.second)
                if (std::binary_search(group.begin(), group.end(), tag.index))
                    return group.items;
    return {tag.index};
}

CDWARF::MembersHalf& CDWARF::MembersCacheHalf(std::uint32_t key, bool base) {
    const Guard guard(mutex_);
    auto at = members_cache_.find(key);
    if (at == members_cache_.end()) {
        at = members_cache_.emplace(key, std::pair<MembersHalf, MembersHalf>()).first;
        MakeMemberSet(at->second.first, false, *this);
        MakeMemberSet(at->second.second, true, *this);
    }
    return base ? at->second.second : at->second.first;
}

bool CDWARF::IsInheritanceEntry(const CDWARFEntry& entry) {
    const Guard guard(mutex_);
    if (entry.symbol_kind != CDWARFEntry::ek_suc_memb || entry.IsSynthetic() ||
        !die_reader_->Seek(entry.offset))
        return false;
    return die_reader_->ReadTag() == dk_inheritance;
}

void CDWARF::CollectMembers(const std::vector<std::uint32_t>& parts, MembersHalf& half, bool base) {
    const Guard guard(mutex_);
    for (const std::uint32_t number : parts) {
        CDWARFEntry* part = entries_.At(number);
        if (part == nullptr)
            continue;
        // The children's links are bounded by the store (a looping chain ends).
        entries_.ForEachChild(*part, [&](CDWARFEntry& m) {
            bool deliver;
            if (base)
                deliver = IsInheritanceEntry(m);
            else if (m.symbol_kind == CDWARFEntry::ek_suc_memb && m.IsSynthetic())
                deliver = true;
            else
                deliver = *m.name != '\0' && !IsInheritanceEntry(m);
            if (deliver && half.set->Insert(&m))
                half.delivered.emplace_back(m.index, m.index);
            return true;
        });
    }
}

CDWARF::ListH CDWARF::MembersListHandle(const TypeH& type, bool base) {
    const Guard guard(mutex_);
    if (IsABadHandle(type))
        return handles::NullHiSymListHandle();
    CDWARFEntry* tag = entries_.At(EntryNumberOf(type.Index()));
    if (tag == nullptr || !IsStructuredTag(*tag))
        return handles::NullHiSymListHandle();
    const std::vector<std::uint32_t> parts = DefinitionParts(*tag);
    MembersHalf& half = MembersCacheHalf(*std::min_element(parts.begin(), parts.end()), base);
    if (half.set) {
        CollectMembers(parts, half, base);
        // The list is complete: later asks read the pairs.
        half.set.reset();
    }
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (half.delivered.empty() || mux == nullptr)
        return handles::NullHiSymListHandle();
    const auto count = std::min<std::uint64_t>(half.delivered.size(), kMostListedCount);
    return makeHandle<ListH>(*mux, std::uint64_t(half.delivered.front().first) << 8 | count << 3 |
                                       (base ? 1u : 0u));
}

} // namespace symbols
