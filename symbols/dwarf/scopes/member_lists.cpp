// The member lists of structures, unions and classes: each member (or base member) of a class
// once, however many definition parts describe the class, through the class's member set, with
// what was delivered kept in the reader's members cache for later asks.

#include <algorithm>
#include <iterator>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/reader_processing.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"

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
    // An unnamed class is its own definition: nothing else can be known to describe it.
    if (structure_equivalence_ && *tag.name != '\0')
        for (const auto& named : structure_equivalence_->classes)
            for (const SortedVector<std::uint32_t>& group : named.second)
                if (std::binary_search(group.begin(), group.end(), tag.index))
                    return group.items;
    return {tag.index};
}

std::pair<CDWARF::MembersHalf, CDWARF::MembersHalf>& CDWARF::MembersEntry(std::uint32_t key) {
    const Guard guard(mutex_);
    auto at = members_cache_.find(key);
    if (at == members_cache_.end()) {
        at = members_cache_.emplace(key, std::pair<MembersHalf, MembersHalf>()).first;
        MakeMemberSet(at->second.first, false, *this);
        MakeMemberSet(at->second.second, true, *this);
    }
    return at->second;
}

CDWARF::MembersHalf& CDWARF::MembersCacheHalf(std::uint32_t key, bool base) {
    const Guard guard(mutex_);
    auto& entry = MembersEntry(key);
    MembersHalf& half = base ? entry.second : entry.first;
    if (key == kNoEntry) {
        half.set.reset();
        half.delivered.clear();
    }
    return half;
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
    if (!half.set)
        return;
    // Base classes are looked for only in a structure or class that the reading found bases in.
    const bool with_bases = std::any_of(parts.begin(), parts.end(), [&](std::uint32_t number) {
        const CDWARFEntry* part = entries_.At(number);
        return part != nullptr && part->type_kind == CDWARFEntry::tk_sc && part->has_bases;
    });
    for (const std::uint32_t number : base && !with_bases ? std::vector<std::uint32_t>() : parts) {
        CDWARFEntry* part = entries_.At(number);
        if (part == nullptr)
            continue;
        // The children's links are bounded by the store (a looping chain ends).
        entries_.ForEachChild(*part, [&](CDWARFEntry& m) {
            CDWARFEntry* delivered = nullptr;
            if (base) {
                if (IsInheritanceEntry(m))
                    delivered = &m;
            } else {
                TypeIndexOfEntry(m);
                if (m.symbol_kind == CDWARFEntry::ek_var ||
                    (m.symbol_kind == CDWARFEntry::ek_typedef &&
                     m.type_kind == CDWARFEntry::tk_func)) {
                    // A static member is its definition when one is known.
                    const std::set<std::uint32_t>* statics = StaticDefinitionsOf(m);
                    if (statics != nullptr && !statics->empty())
                        delivered = entries_.At(*statics->begin());
                    else if (*m.name != '\0')
                        delivered = &m;
                } else if ((m.symbol_kind == CDWARFEntry::ek_suc_memb && m.IsSynthetic()) ||
                           (*m.name != '\0' && !IsInheritanceEntry(m))) {
                    delivered = &m;
                }
            }
            if (delivered != nullptr && half.set->Insert(delivered))
                half.delivered.emplace_back(m.index, delivered->index);
            return true;
        });
    }
    // The list is complete: later asks read the pairs.
    half.set.reset();
}

CDWARF::MembersHalf& CDWARF::MemberListHalf(const CDWARFEntry* member, int list_kind) {
    const Guard guard(mutex_);
    const bool base = list_kind == 1;
    const CDWARFEntry* cls = member == nullptr ? nullptr : entries_.At(member->parent);
    if (cls == nullptr)
        return MembersCacheHalf(kNoEntry, base);
    const std::vector<std::uint32_t> parts = DefinitionParts(*cls);
    MembersHalf& half = MembersCacheHalf(*std::min_element(parts.begin(), parts.end()), base);
    CollectMembers(parts, half, base);
    return half;
}

CDWARF::ListH CDWARF::MembersListHandle(const TypeH& type, bool base) {
    const Guard guard(mutex_);
    if (IsABadHandle(type))
        return handles::NullHiSymListHandle();
    // The version's canonical form of the type, when it has one.
    std::uint64_t index = type.Index() | 1;
    const std::uint64_t canonical = CanonicalTypeIndex(index);
    if (canonical != ~std::uint64_t(0))
        index = canonical;
    CDWARFEntry* tag = entries_.At(EntryNumberOf(index));
    // A typedef lists the members of the type it names.
    if (tag != nullptr && tag->symbol_kind == CDWARFEntry::ek_typedef)
        tag = entries_.At(tag->target);
    if (tag == nullptr || !IsStructuredTag(*tag))
        return handles::NullHiSymListHandle();
    const std::vector<std::uint32_t> parts = DefinitionParts(*tag);
    MembersHalf& half = MembersCacheHalf(*std::min_element(parts.begin(), parts.end()), base);
    CollectMembers(parts, half, base);
    const CObjFileMux* mux = objfile_ == nullptr ? nullptr : objfile_->OwningMux();
    if (half.delivered.empty() || mux == nullptr)
        return handles::NullHiSymListHandle();
    const auto count = std::min<std::uint64_t>(half.delivered.size(), kMostListedCount);
    return makeHandle<ListH>(*mux, std::uint64_t(half.delivered.front().first) << 8 | count << 3 |
                                       (base ? 1u : 0u));
}

MemberListCursor::MemberListCursor(CDWARF& owner) : reader(&owner) {}

CDWARF::MembersHalf& MemberListCursor::StartFromListIndex(std::uint64_t list_index) {
    const CDWARF::Guard guard(reader->Mutex());
    kind = static_cast<int>(list_index & 7);
    index = list_index;
    const auto c = static_cast<std::uint32_t>(list_index >> 3 & 0x1f);
    count = c >= 1 && c <= 30 ? c - 1 : c;
    current = CDWARF::EntryNumberOf(list_index);
    last_resolved = ~std::uint64_t(0);
    half = &reader->MemberListHalf(reader->Entries().At(current), kind);
    return *half;
}

void MemberListCursor::NextRecorded() {
    const CDWARF::Guard guard(reader->Mutex());
    const auto& pairs = half->delivered;
    const auto at = std::find_if(pairs.begin(), pairs.end(),
                                 [&](const auto& pair) { return pair.first == current; });
    const CDWARFEntry* resolved = at == pairs.end() ? nullptr : reader->Entries().At(at->second);
    if (resolved == nullptr) {
        Reset();
        return;
    }
    last_resolved = reader->SymbolIndexOfEntry(*resolved);
    if (std::next(at) == pairs.end()) {
        Reset();
        return;
    }
    current = std::next(at)->first;
    index = std::uint64_t(current) << 8 | std::uint64_t(count) << 3 | std::uint64_t(kind);
}

std::size_t MemberListCursor::Remaining() const {
    const auto& pairs = half->delivered;
    const auto at = std::find_if(pairs.begin(), pairs.end(),
                                 [&](const auto& pair) { return pair.first == current; });
    return static_cast<std::size_t>(pairs.end() - at);
}

void MemberListCursor::Reset() {
    index = ~std::uint64_t(0);
}

} // namespace symbols
