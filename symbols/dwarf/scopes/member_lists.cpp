// The member lists of structures, unions and classes: each member (or base member) of a class
// once, however many definition parts describe the class, through the class's member set, with
// what was delivered kept in the reader's members cache for later asks.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/processor/reader_processing.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"

namespace symbols {

namespace {

constexpr std::uint32_t kMostListedCount = 31;
// How many parts ahead of the one compared the walk asks the memory for: the parts lie far apart
// in the store, and their entries are read one after another otherwise, each a wait of its own.
constexpr std::ptrdiff_t kPartsAhead = 8;

bool IsStructuredTag(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_tag &&
           (e.type_kind == CDWARFEntry::tk_sc || e.type_kind == CDWARFEntry::tk_union);
}

bool IsReadDataMember(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_suc_memb && !e.IsSynthetic();
}

// Two data members that the member set holds for one: the same name and form of value, the
// same value where it is one. Where the value is a location, the equivalence pass proved it
// the same in every part of a group, one data member for one (the locations come from the
// file and do not change). The types are not compared: the set does not order by them, and a
// member's type is resolved only when the member is delivered, which a copy is not.
bool AlikeDataMembers(const CDWARFEntry& a, const CDWARFEntry& b) {
    return IsReadDataMember(b) && std::strcmp(a.name, b.name) == 0 &&
           a.value_kind == b.value_kind &&
           (a.value_kind == CDWARFEntry::vk_lv || a.value == b.value);
}

} // namespace

CDWARF::ListH CDWARF::SUCMembersHandle(const TypeH& type) {
    return MembersListHandle(type, false);
}

CDWARF::ListH CDWARF::SUCBaseMembersHandle(const TypeH& type) {
    return MembersListHandle(type, true);
}

const CDWARF::EntryNumbers& CDWARF::FindEquivalenceGroup(const CDWARFEntry* entry) {
    const Guard guard(mutex_);
    if (entry == nullptr || !structure_equivalence_)
        return no_equivalence_group_;
    const auto named = structure_equivalence_->classes.find(entry->name);
    if (named == structure_equivalence_->classes.end())
        return no_equivalence_group_;
    for (const EntryNumbers& group : named->second)
        if (std::binary_search(group.begin(), group.end(), entry->index))
            return group;
    return no_equivalence_group_;
}

bool CDWARF::CopiesHoldDataOnly(std::uint32_t first_part) {
    const Guard guard(mutex_);
    return structure_equivalence_ &&
           structure_equivalence_->representatives.count(first_part) != 0 &&
           structure_equivalence_->classes_with_more.count(first_part) == 0;
}

std::pair<CDWARF::MembersHalf, CDWARF::MembersHalf>& CDWARF::MembersEntry(std::uint32_t key) {
    const Guard guard(mutex_);
    auto at = members_cache_.find(key);
    if (at == members_cache_.end()) {
        const auto half = [this]() {
            return MembersHalf{nullptr, decltype(MembersHalf::delivered)(&members_pool_)};
        };
        at = members_cache_.emplace(key, std::pair<MembersHalf, MembersHalf>(half(), half())).first;
        MakeMemberSet(at->second.first, false, *this);
        MakeMemberSet(at->second.second, true, *this);
    }
    return at->second;
}

CDWARF::MembersHalf& CDWARF::MembersCacheHalf(const std::vector<std::uint32_t>& group,
                                              std::uint32_t key, bool base) {
    const Guard guard(mutex_);
    if (!group.empty())
        key = group.front();
    auto& entry = MembersEntry(key);
    MembersHalf& half = base ? entry.second : entry.first;
    if (group.empty() && key == kNoEntry) {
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

CDWARFEntry* CDWARF::DeliveredMember(CDWARFEntry& m) {
    const Guard guard(mutex_);
    TypeIndexOfEntry(m);
    if (m.symbol_kind == CDWARFEntry::ek_var ||
        (m.symbol_kind == CDWARFEntry::ek_typedef && m.type_kind == CDWARFEntry::tk_func)) {
        // A static member is its definition when one is known.
        const std::set<std::uint32_t>* statics = StaticDefinitionsOf(m);
        if (statics != nullptr && !statics->empty())
            if (CDWARFEntry* definition = entries_.At(*statics->begin()))
                return definition;
        return *m.name != '\0' ? &m : nullptr;
    }
    if ((m.symbol_kind == CDWARFEntry::ek_suc_memb && m.IsSynthetic()) ||
        (*m.name != '\0' && !IsInheritanceEntry(m)))
        return &m;
    return nullptr;
}

CDWARF::MembersHalf& CDWARF::MemberListHalf(const CDWARFEntry* member, int list_kind) {
    const Guard guard(mutex_);
    const CDWARFEntry* cls = member == nullptr ? nullptr : entries_.At(member->parent);
    const EntryNumbers& group = FindEquivalenceGroup(cls);
    MembersHalf& half =
        MembersCacheHalf(group.items, cls == nullptr ? kNoEntry : cls->index, list_kind == 1);
    if (cls != nullptr && half.set && IsStructuredTag(*cls)) {
        MemberListCursor walker(*this);
        walker.LinkClass(*cls, list_kind);
        walker.CompleteList(*cls);
    }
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
    MemberListCursor cursor(*this);
    cursor.LinkClass(*tag, base ? 1 : 0);
    cursor.CompleteList(*tag);
    const MembersHalf& half = *cursor.half;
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
    const CDWARFEntry* at = reader->Entries().At(current);
    classes =
        reader->FindEquivalenceGroup(at == nullptr ? nullptr : reader->Entries().At(at->parent))
            .items;
    half = &reader->MemberListHalf(at, kind);
    last_resolved = ~std::uint64_t(0);
    return *half;
}

void MemberListCursor::LinkClass(const CDWARFEntry& tag, int list_kind) {
    const CDWARF::Guard guard(reader->Mutex());
    kind = list_kind;
    index = ~std::uint64_t(0);
    count = kNotCounted;
    current = kNoEntry;
    last_resolved = ~std::uint64_t(0);
    const std::vector<std::uint32_t>& group = reader->FindEquivalenceGroup(&tag).items;
    classes = group;
    half = &reader->MembersCacheHalf(group, tag.index, list_kind == 1);
}

void MemberListCursor::CompleteList(const CDWARFEntry& tag) {
    const CDWARF::Guard guard(reader->Mutex());
    if (half == nullptr || !half->set)
        return;
    if (*tag.name != '\0')
        StartMembers(tag);
    else
        StartAtFirstChild(tag);
    if (index == ~std::uint64_t(0)) {
        Reset();
        return;
    }
    // Every step moves the position on (up the store along a part's children, or to a later
    // part), so the walk ends.
    while (index != ~std::uint64_t(0))
        kind == 1 ? NextBaseEntry() : NextMemberEntry();
}

void MemberListCursor::moveTo(std::uint32_t entry) {
    current = entry;
    index = std::uint64_t(entry) << 8 | std::uint64_t(count) << 3 | std::uint64_t(kind);
}

void MemberListCursor::StartAtFirstChild(const CDWARFEntry& entry) {
    const CDWARF::Guard guard(reader->Mutex());
    const CDWARFEntry* first = reader->Entries().At(entry.first_child);
    if (first == nullptr || first->index <= entry.index)
        return;
    count = kNotCounted;
    moveTo(first->index);
}

std::uint32_t MemberListCursor::FirstMemberEntry(const CDWARFEntry& entry) const {
    const CDWARF::Guard guard(reader->Mutex());
    CDWARFEntryList& entries = reader->Entries();
    // A child lies above its parent in the store; a link that does not is none.
    const auto child_of = [&](std::uint32_t number) -> std::uint32_t {
        const CDWARFEntry* cls = entries.At(number);
        if (cls == nullptr || cls->first_child <= cls->index ||
            entries.At(cls->first_child) == nullptr)
            return kNoEntry;
        return cls->first_child;
    };
    for (const std::uint32_t part : classes)
        if (const std::uint32_t first = child_of(part); first != kNoEntry)
            return first;
    return child_of(entry.index);
}

void MemberListCursor::StartMembers(const CDWARFEntry& entry) {
    const CDWARF::Guard guard(reader->Mutex());
    const bool structure = entry.type_kind == CDWARFEntry::tk_sc;
    if (!(structure ? kind != 1 || entry.has_bases : kind == 0))
        return;
    if (!classes.empty() && (half == nullptr || !half->set))
        return;
    const std::uint32_t first = FirstMemberEntry(entry);
    if (first == kNoEntry)
        return;
    count = kNotCounted;
    moveTo(first);
}

bool MemberListCursor::NextClass() {
    const CDWARF::Guard guard(reader->Mutex());
    CDWARFEntryList& entries = reader->Entries();
    const CDWARFEntry* at = entries.At(current);
    const CDWARFEntry* parent = at == nullptr ? nullptr : entries.At(at->parent);
    if (parent == nullptr)
        return false;
    current = kNoEntry;
    const auto from = std::upper_bound(classes.begin(), classes.end(), parent->index);
    const bool skipping = kind == 0 && first_part_covers && first_part != kNoEntry;
    // The equivalence pass proved every later part's data members alike to the first part's,
    // one for one, and found nothing else in them: the first part's members are the list.
    if (skipping && parent->index == first_part && reader->CopiesHoldDataOnly(first_part))
        return false;
    for (auto ahead = from; skipping && ahead != classes.end() && ahead - from < kPartsAhead;
         ++ahead)
        prefetchPart(*ahead);
    for (auto part = from; part != classes.end(); ++part) {
        if (skipping && classes.end() - part > kPartsAhead)
            prefetchPart(part[kPartsAhead]);
        const CDWARFEntry* cls = entries.At(*part);
        if (cls != nullptr && cls->first_child > cls->index &&
            entries.At(cls->first_child) != nullptr && !addsNothing(*cls)) {
            current = cls->first_child;
            return true;
        }
    }
    return false;
}

bool MemberListCursor::Accept(CDWARFEntry& member, CDWARFEntry& resolved) {
    const CDWARF::Guard guard(reader->Mutex());
    current = member.index;
    // Siblings lie up the store; a sibling link that does not ends the part.
    const CDWARFEntry* sibling = reader->Entries().At(member.next_sibling);
    if (sibling != nullptr && sibling->index > member.index)
        moveTo(sibling->index);
    else if (NextClass())
        moveTo(current);
    else
        index = ~std::uint64_t(0);
    const bool accepted = half != nullptr && half->set && half->set->Insert(&resolved);
    if (accepted) {
        half->delivered.emplace_back(member.index, resolved.index);
        // Only a member the set took is one to hand out: a repeated one is no symbol of the
        // list.
        last_resolved = reader->SymbolIndexOfEntry(resolved);
    }
    if (index == ~std::uint64_t(0))
        Reset();
    return accepted;
}

bool MemberListCursor::walk(bool bases) {
    const CDWARF::Guard guard(reader->Mutex());
    CDWARFEntryList& entries = reader->Entries();
    while (index != ~std::uint64_t(0)) {
        if (half == nullptr || !half->set) {
            index = ~std::uint64_t(0);
            return false;
        }
        CDWARFEntry* m = entries.At(CDWARF::EntryNumberOf(index));
        if (m == nullptr) {
            Reset();
            return false;
        }
        CDWARFEntry* delivered =
            bases ? (reader->IsInheritanceEntry(*m) ? m : nullptr) : reader->DeliveredMember(*m);
        if (!bases)
            noteFirstPart(*m, delivered);
        if (delivered != nullptr) {
            if (Accept(*m, *delivered))
                return true;
            continue;
        }
        current = m->index;
        const CDWARFEntry* sibling = entries.At(m->next_sibling);
        if (sibling != nullptr && sibling->index > m->index)
            moveTo(sibling->index);
        else if (NextClass())
            moveTo(current);
        else
            Reset();
    }
    return false;
}

void MemberListCursor::noteFirstPart(const CDWARFEntry& member, const CDWARFEntry* delivered) {
    if (!first_part_covers || classes.empty())
        return;
    if (first_part == kNoEntry) {
        // Only a walk of the group's first part from its first child knows all of that part.
        const CDWARFEntry* part = reader->Entries().At(member.parent);
        if (part == nullptr || part->index != classes.front() ||
            part->first_child != member.index) {
            first_part_covers = false;
            return;
        }
        first_part = part->index;
    }
    if (member.parent != first_part)
        return;
    first_part_members.push_back(&member);
    // A data member delivers itself or, unnamed and read from the file, nothing; a named one
    // that delivers nothing (an inheritance) may have a copy that is a member.
    if (!IsReadDataMember(member) || (delivered != &member && *member.name != '\0'))
        first_part_covers = false;
}

void MemberListCursor::prefetchPart(std::uint32_t number) const {
    // A part's entry and, as the reading stores them, its children after it.
    CDWARFEntryList& entries = reader->Entries();
    for (std::uint32_t i = 0; i <= first_part_members.size(); ++i)
        if (const CDWARFEntry* e = entries.At(std::uint64_t(number) + i))
            __builtin_prefetch(e);
}

bool MemberListCursor::addsNothing(const CDWARFEntry& part) const {
    if (kind != 0 || !first_part_covers || first_part == kNoEntry || part.index == first_part)
        return false;
    std::size_t at = 0;
    const bool alike = reader->Entries().ForEachChild(part, [&](const CDWARFEntry& child) {
        return at < first_part_members.size() && AlikeDataMembers(*first_part_members[at++], child);
    });
    return alike && at == first_part_members.size();
}

bool MemberListCursor::NextMemberEntry() {
    return walk(false);
}

bool MemberListCursor::NextBaseEntry() {
    return walk(true);
}

void MemberListCursor::NextRecorded() {
    const CDWARF::Guard guard(reader->Mutex());
    const auto& pairs = half->delivered;
    const auto at = std::find_if(pairs.begin(), pairs.end(),
                                 [&](const auto& pair) { return pair.first == current; });
    const CDWARFEntry* resolved = at == pairs.end() ? nullptr : reader->Entries().At(at->second);
    if (resolved == nullptr) {
        index = ~std::uint64_t(0);
        return;
    }
    last_resolved = reader->SymbolIndexOfEntry(*resolved);
    if (std::next(at) == pairs.end()) {
        index = ~std::uint64_t(0);
        return;
    }
    moveTo(std::next(at)->first);
}

std::size_t MemberListCursor::Remaining() const {
    const auto& pairs = half->delivered;
    const auto at = std::find_if(pairs.begin(), pairs.end(),
                                 [&](const auto& pair) { return pair.first == current; });
    return static_cast<std::size_t>(pairs.end() - at);
}

void MemberListCursor::Reset() {
    if (half != nullptr)
        half->set.reset();
    index = ~std::uint64_t(0);
}

} // namespace symbols
