#include <algorithm>
#include <unordered_set>

#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

const char* CDWARF::InternEntryName(const CDWARFEntry& entry, const char* name) {
    const Guard guard(mutex_);
    if (name == nullptr)
        return nullptr;
    const auto found = entry_names_.find(entry.index);
    if (found != entry_names_.end())
        return found->second;
    const char* pooled = pool_.Intern(name);
    entry_names_.emplace(entry.index, pooled);
    return pooled;
}

const char* CDWARF::InternLinkageName(const CDWARFEntry& entry, const char* name) {
    const Guard guard(mutex_);
    if (name == nullptr)
        return nullptr;
    const char* pooled = pool_.Intern(name);
    linkage_names_.emplace(entry.index, pooled);
    return pooled;
}

const char* CDWARF::LinkageNameOf(std::uint32_t number) const {
    const auto found = linkage_names_.find(number);
    return found == linkage_names_.end() ? nullptr : found->second;
}

const char* CDWARF::EntryNameOf(std::uint32_t number) const {
    const auto found = entry_names_.find(number);
    return found == entry_names_.end() ? nullptr : found->second;
}

void CDWARF::ResetStringPool() {
    const Guard guard(mutex_);
    entry_names_.clear();
    linkage_names_.clear();
    name_index_->Clear();
    pool_.Reset();
}

const char* CDWARF::RegisterName(const char* name, std::uint32_t offset) {
    const Guard guard(mutex_);
    return name_index_->Add(name, offset, true);
}

void CDWARF::SetEntryName(CDWARFEntry& entry, const char* name) {
    const Guard guard(mutex_);
    const char* kept = RegisterName(name, entry.offset);
    entry.name = kept == nullptr ? EmptyText() : kept;
}

void CDWARF::UnregisterName(const char* name, std::uint32_t offset) {
    const Guard guard(mutex_);
    name_index_->Remove(name, offset);
}

void CDWARF::ClearEntryName(CDWARFEntry& entry) {
    const Guard guard(mutex_);
    UnregisterName(entry.name, entry.offset);
    entry.name = EmptyText();
    if (entry.type_kind != CDWARFEntry::tk_func)
        return;
    entries_.ForEachChild(entry, [&](CDWARFEntry& child) {
        UnregisterName(child.name, child.offset);
        child.name = EmptyText();
        return true;
    });
}

void CDWARF::HideEntry(CDWARFEntry& entry, bool count) {
    const Guard guard(mutex_);
    // The subtree is walked with a list of its own, not by recursion, and each entry is hidden
    // once: no depth of nesting or damaged link can exhaust the stack or loop.
    std::unordered_set<const CDWARFEntry*> hidden;
    std::vector<CDWARFEntry*> pending{&entry};
    std::size_t steps = entries_.size() + 1;
    while (!pending.empty() && steps != 0) {
        CDWARFEntry* e = pending.back();
        pending.pop_back();
        if (!hidden.insert(e).second)
            continue;
        --steps;
        UnregisterName(e->name, e->offset);
        e->name_removed = 1;
        e->name = EmptyText();
        entries_.ForEachChild(*e, [&](CDWARFEntry& child) {
            if (hidden.count(&child) == 0)
                pending.push_back(&child);
            return true;
        });
    }
    if (count)
        AdvanceProgress();
}

void CDWARF::UnlinkEntry(CDWARFEntry& entry) {
    const Guard guard(mutex_);
    CDWARFEntry* parent = entries_.At(entry.parent);
    if (parent == nullptr)
        return;
    if (entries_.At(parent->first_child) == &entry) {
        parent->first_child = entry.next_sibling;
        return;
    }
    CDWARFEntry* previous = entries_.PreviousSibling(*parent, entry);
    if (previous != nullptr && previous != &entry)
        previous->next_sibling = entry.next_sibling;
}

void CDWARF::PropagateMark(EntryNumbers& numbers) {
    const Guard guard(mutex_);
    const bool any = std::any_of(numbers.begin(), numbers.end(), [&](std::uint32_t n) {
        const CDWARFEntry* e = entries_.At(n);
        return e != nullptr && e->mark;
    });
    if (!any)
        return;
    for (std::uint32_t n : numbers)
        if (CDWARFEntry* e = entries_.At(n))
            e->mark = 1;
}

void CDWARF::UnregisterDuplicates(const char* name, EntryNumbers& numbers) {
    const Guard guard(mutex_);
    if (numbers.empty())
        return;
    numbers.erase(numbers.begin());
    std::vector<std::uint32_t> offsets;
    offsets.reserve(numbers.size());
    for (std::uint32_t n : numbers)
        if (const CDWARFEntry* e = entries_.At(n))
            offsets.push_back(e->offset);
    // The offsets of ascending entry numbers need not ascend; the removal needs them so.
    std::sort(offsets.begin(), offsets.end());
    numbers.items = offsets;
    name_index_->RemoveAll(name, offsets);
}

void CDWARF::ResolveReferenceTargets(RefsToSpecs& list) {
    const Guard guard(mutex_);
    for (RefToSpec& r : list) {
        if (r.target_is_index)
            continue;
        r.target_is_index = 1;
        r.target = resolver_.IndexOf(r.target);
    }
}

void CDWARF::RecordTagReference(const CDWARFEntry& definition, const CDWARFEntry& declaration) {
    const Guard guard(mutex_);
    if (temp_s* workspace = TempState())
        workspace->suc_references.emplace(definition.index, declaration.index);
}

CDWARF::PendingGroups::value_type* CDWARF::FindMemberGroupOfOwner(const CDWARFEntry& entry) {
    const Guard guard(mutex_);
    temp_s* workspace = TempState();
    if (workspace == nullptr)
        return nullptr;
    for (auto& group : workspace->pending_members)
        if (group.second.owner == entry.index)
            return &group;
    return nullptr;
}

void CDWARF::BuildMemberChain(std::pair<std::uint32_t, std::uint32_t> member_type,
                              MemberChain& chain) {
    const Guard guard(mutex_);
    temp_s* workspace = TempState();
    // A type already on the chain is not entered again: a member whose type holds it ends there.
    std::unordered_set<std::uint32_t> on_chain;
    for (const auto& pair : chain)
        on_chain.insert(pair.first);
    // Depth first, with a list of the sibling walks under way instead of recursion; every
    // child visited counts against the store's size.
    std::vector<CDWARFEntry*> walks;
    std::size_t steps = entries_.size();
    const auto append = [&](std::uint32_t type, std::uint32_t member) {
        const bool known = !on_chain.insert(type).second;
        chain.emplace_back(type, member);
        if (workspace != nullptr)
            ++workspace->member_chain_pairs;
        if (!known)
            if (const CDWARFEntry* t = entries_.At(type))
                walks.push_back(entries_.At(t->first_child));
    };
    append(member_type.second, member_type.first);
    while (!walks.empty() && steps != 0) {
        CDWARFEntry* child = walks.back();
        if (child == nullptr) {
            walks.pop_back();
            continue;
        }
        --steps;
        walks.back() = entries_.At(child->next_sibling);
        if ((child->name != nullptr && *child->name != 0) ||
            child->symbol_kind != CDWARFEntry::ek_suc_memb || !die_reader_->Seek(child->offset) ||
            !die_reader_->FindAttribute(at_type))
            continue;
        const std::uint64_t type = die_reader_->ReadReference();
        if (type > 0xFFFFFFFFu)
            continue;
        append(resolver_.IndexOf(static_cast<std::uint32_t>(type)), child->index);
    }
}

} // namespace symbols
